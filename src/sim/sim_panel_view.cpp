/*
 * Turns the state of the simulated devices into display strings, reading parameter memory, the GID
 * store and the reader's records without changing them.
 */
#include "sim/sim_panel_view.h"

#include <cstdio>

#include "commands/gid.h"
#include "sim/sim_gid_store.h"
#include "sim/sim_panel_texts.h"
#include "sim/sim_reader.h"

namespace simpanel {

// Address and byte count: the last row covers 0x7A to 0x7F.
const ParamRow kParamRows[kParamRowCount] = {{0x10, 16}, {0x20, 16}, {0x7A, 6}};

std::string Hex(const unsigned char* bytes, int count)
{
    std::string text;
    // Room for a space, two digits and the terminating zero.
    char pair[4];
    for (int i = 0; i < count; ++i) {
        snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string ParamRowText(const unsigned char* params, const ParamRow& row)
{
    char head[8];
    snprintf(head, sizeof head, "%02X: ", row.address);
    return head + Hex(params + row.address, row.count);
}

std::string ParamRowsText(const unsigned char* params, const char* lineEnd)
{
    std::string text;
    for (const ParamRow& r : kParamRows) {
        if (!text.empty())
            text += lineEnd;
        text += ParamRowText(params, r);
    }
    return text;
}

std::string GidText(const CSimGidStore& store)
{
    // Without this test the erased FF bytes would be taken for a stored time.
    if (!store.Stamped())
        return kNothing;
    const std::string text = FormatGidTime(store.Time());
    // A value that is no date still shows what the device keeps.
    return text.empty() ? Hex(store.Plain(), 8) : text;
}

std::string IndicatorText(const CSimReader& reader)
{
    if (reader.m_indicatorMode < 0)
        return kNothing;
    return "模式 " + std::to_string(reader.m_indicatorMode);
}

std::string SignalText(const CSimReader& reader)
{
    if (reader.m_signals.empty())
        return kNothing;
    // Total() rather than size(): the history drops old entries past its bound, and the number
    // shown must keep rising.
    return Hex(reader.m_signals.back().data(), 3) + "（共 " + std::to_string(reader.m_signals.Total()) + " 次）";
}

} // namespace simpanel
