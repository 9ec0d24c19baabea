#include "platform/clock.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

// On 32-bit MinGW time_t is 32 bits (the run-time's _USE_32BIT_TIME_T), and switching it
// to 64 bits for our code alone would mismatch the prebuilt libraries that take a time_t
// (winpthreads' timespec among them). So the 64-bit functions are called by name here.
ClockTime SystemTime()
{
#ifdef _WIN32
    return (ClockTime)_time64(nullptr);
#else
    return (ClockTime)time(nullptr);
#endif
}

int64_t SystemTimeMs()
{
#ifdef _WIN32
    // 100 ns units since 1601-01-01; the 64-bit count needs no time_t.
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    int64_t ticks = (int64_t)(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
    return (ticks - 116444736000000000LL) / 10000;
#else
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return (int64_t)time(nullptr) * 1000;
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
#endif
}

int SystemLocalTime(ClockTime t, struct tm* out)
{
#ifdef _WIN32
    __time64_t value = (__time64_t)t;
    return _localtime64_s(out, &value) == 0;
#else
    time_t value = (time_t)t;
    if ((ClockTime)value != t) // a 32-bit time_t cannot hold it
        return 0;
    return localtime_r(&value, out) != nullptr;
#endif
}

ClockTime CSystemClock::Time()
{
    return SystemTime();
}

int CSystemClock::LocalTime(ClockTime t, struct tm* out)
{
    return SystemLocalTime(t, out);
}

void CSystemClock::Srand(unsigned seed)
{
    srand(seed);
}

// The bench's test block relies on values of 0 to 32767, as the Windows run-time gives
// them; glibc's rand has 31 bits, so keep the low 15.
int CSystemClock::Rand()
{
    return rand() & 0x7FFF;
}

int64_t CClock::MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CSystemClock::Sleep(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
