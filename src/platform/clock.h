// Time, random numbers and sleeping come through here, so tests run without real sleeps
// and with a chosen local time.
#pragma once

#include <cstdint>
#include <ctime>

class CClock {
public:
    virtual ~CClock() {}
    virtual time_t Time() = 0;                               // time(nullptr)
    virtual int LocalTime(time_t t, struct tm* out) = 0;     // localtime; zero on failure
    virtual void Srand(unsigned seed) = 0;                   // srand
    virtual int Rand() = 0;                                  // rand, 0 to 32767
    virtual void Sleep(unsigned ms) = 0;
    // Milliseconds from a fixed start that never goes back, for how long an operation took.
    virtual int64_t MonotonicMs();
};

// The real clock: time, localtime, srand/rand and a real sleep.
class CSystemClock : public CClock {
public:
    time_t Time() override;
    int LocalTime(time_t t, struct tm* out) override;
    void Srand(unsigned seed) override;
    int Rand() override;
    void Sleep(unsigned ms) override;
};
