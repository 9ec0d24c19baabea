// Time, random numbers and sleeping come through here, so tests run without real sleeps
// and with a chosen local time.
#pragma once

#include <cstdint>
#include <ctime>

// Seconds since 1970-01-01 UTC, 64 bits wide on every build. The 32-bit Windows run-time's
// time_t ends at 2038-01-19 03:14:07 UTC, after which time() and localtime() fail.
typedef int64_t ClockTime;

class CClock {
public:
    virtual ~CClock() {}
    virtual ClockTime Time() = 0;                           // time(nullptr)
    virtual int LocalTime(ClockTime t, struct tm* out) = 0; // localtime; zero on failure
    virtual void Srand(unsigned seed) = 0;                  // srand
    virtual int Rand() = 0;                                 // rand, 0 to 32767
    virtual void Sleep(unsigned ms) = 0;
    // Milliseconds from a fixed start that never goes back, for how long an operation took.
    virtual int64_t MonotonicMs();
};

// The system's clock and time zone, 64-bit on every build; zero on failure.
ClockTime SystemTime();
int64_t SystemTimeMs(); // milliseconds since 1970-01-01 UTC
int SystemLocalTime(ClockTime t, struct tm* out);

// The real clock: time, localtime, srand/rand and a real sleep.
class CSystemClock : public CClock {
public:
    ClockTime Time() override;
    int LocalTime(ClockTime t, struct tm* out) override;
    void Srand(unsigned seed) override;
    int Rand() override;
    void Sleep(unsigned ms) override;
};
