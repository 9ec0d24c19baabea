// A clock for tests: a chosen local time, recorded sleeps that take no time, and the
// standard generator as the real clock uses it.
#pragma once

#include <vector>

#include "platform/clock.h"

class CFakeClock : public CClock {
public:
    // Local time of day; the fake treats its time values as local time (no zone).
    void SetLocal(int year, int month, int day, int hour, int minute, int second);
    void Advance(ClockTime seconds) { m_now += seconds; }

    ClockTime Time() override { return m_now; }
    int LocalTime(ClockTime t, struct tm* out) override;
    void Srand(unsigned seed) override;
    int Rand() override;
    void Sleep(unsigned ms) override
    {
        m_sleeps.push_back(ms);
        m_monotonicMs += ms;
    }
    // Runs on only by the sleeps, so durations are the waits the code asked for.
    int64_t MonotonicMs() override { return m_monotonicMs; }

    std::vector<unsigned> m_sleeps;
    std::vector<unsigned> m_seeds;
    ClockTime m_now = 1714558830; // 2024-05-01 10:20:30
    bool m_failLocalTime = false;
    int64_t m_monotonicMs = 0;

private:
    unsigned m_state = 1;
};
