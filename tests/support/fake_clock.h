// A clock for tests: a chosen local time, recorded sleeps that take no time, and the
// standard generator as the real clock uses it.
#pragma once

#include <vector>

#include "platform/clock.h"

class CFakeClock : public CClock {
public:
    // Local time of day; the fake treats `time_t` values as local time (no zone).
    void SetLocal(int year, int month, int day, int hour, int minute, int second);
    void Advance(time_t seconds) { m_now += seconds; }

    time_t Time() override { return m_now; }
    int LocalTime(time_t t, struct tm* out) override;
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
    time_t m_now = 1714558830;   // 2024-05-01 10:20:30
    bool m_failLocalTime = false;
    int64_t m_monotonicMs = 0;

private:
    unsigned m_state = 1;
};
