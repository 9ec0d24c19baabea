// Texts and limits of the simulated-bench panel, shared by the window shells. These are the
// simulator's own; the program's texts stay in host/texts.h, the panel's captions in its
// layout table.
#pragma once

#include "sim/sim_bench.h"

namespace simpanel {

const char* const kNothing = "—";

const struct {
    const char* label;
    SimCardKind kind;
} kCards[] = {
    {"无卡", SIM_CARD_NONE},
    {"空白卡", SIM_CARD_BLANK},
    {"其他密钥", SIM_CARD_FOREIGN_KEY},
    {"写保护", SIM_CARD_WRITE_PROTECTED},
    {"读回错误", SIM_CARD_BAD_READBACK},
};
const int kCardCount = (int)(sizeof kCards / sizeof kCards[0]);

// What the converter answers while not ready; both mean "not yet" from a converter.
const struct {
    const char* label;
    unsigned char byte;
} kBusyBytes[] = {
    {"FF", 0xFF},
    {"00", 0x00},
};
const int kBusyByteCount = (int)(sizeof kBusyBytes / sizeof kBusyBytes[0]);

// The reader needs a reply within 22 polls; a few more let the operator see it give up.
const int kMaxBusyPolls = 30;
// Changes made inside a handler that then opens a box show while the box is open.
const unsigned kPollMs = 200;

} // namespace simpanel
