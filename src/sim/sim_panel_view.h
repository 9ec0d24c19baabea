// What the simulated bench's panel shows of the devices, as text, for both window shells:
// each puts these strings in its own controls.
#pragma once

#include <string>

class CSimGidStore;
class CSimReader;

namespace simpanel {

// Bytes as "01 0A FF": upper-case pairs, one space between.
std::string Hex(const unsigned char* bytes, int count);

// The rows of parameter memory the presets write: the factory block and the identity,
// kind and label bytes.
struct ParamRow {
    int address, count;
};
extern const ParamRow kParamRows[3];
const int kParamRowCount = 3;

// One row, "7A: 00 00 00 00 00 5A".
std::string ParamRowText(const unsigned char* params, const ParamRow& row);
// Every row, each but the last ended by lineEnd (the shell's own line end).
std::string ParamRowsText(const unsigned char* params, const char* lineEnd);

// The time a GID store holds, "—" before its first record.
std::string GidText(const CSimGidStore& store);
// The indicator mode last set, and the signal last given with how many so far.
std::string IndicatorText(const CSimReader& reader);
std::string SignalText(const CSimReader& reader);

} // namespace simpanel
