// What the benchmarks share: a clock that never sleeps, a host that keeps the list but
// drops what the pane and the boxes would show, and a data.ini of many rows.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "support/test_host.h"

// The real time and generator, with the waits between polls taken out: what is left is
// the program's own work.
class CNoSleepClock : public CSystemClock {
public:
    void Sleep(unsigned) override {}
};

// The list as the tests keep it; nothing piles up in the pane or the boxes.
class CBenchHost : public CTestHost {
public:
    void PaneAppend(const std::string& text) override { m_paneBytes += text.size(); }
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override { ++m_boxCount; }
    size_t m_paneBytes = 0;
    int m_boxCount = 0;
};

// A data.ini of `rows` rows as the program writes it: section i holds row number i + 1,
// with a Chinese name, so every value goes through code page 936.
inline std::string ManyRowsIni(int rows)
{
    std::string text;
    char line[160];
    for (int i = 0; i < rows; ++i) {
        snprintf(line, sizeof line,
                 "[%d]\r\nnum=%d\r\nname=\xB6\xC1\xBF\xA8 %d\r\ndata=0%X 20 52 %02X %02X\r\nbAutoGetLen=%d\r\n", i,
                 i + 1, i + 1, i % 16, i & 0xFF, (i >> 8) & 0xFF, i % 2);
        text += line;
    }
    return text;
}
