/*
 * Converts calendar fields to seconds and back as UTC, so a set time reads back the same in any
 * time zone, and steps a seeded generator.
 */
#include "support/fake_clock.h"

#include <cstring>

void CFakeClock::SetLocal(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
#ifdef _WIN32
    m_now = _mkgmtime64(&t);
#else
    m_now = timegm(&t);
#endif
}

int CFakeClock::LocalTime(ClockTime t, struct tm* out)
{
    // Fails before writing anything to out.
    if (m_failLocalTime)
        return 0;
#ifdef _WIN32
    __time64_t value = t;
    return _gmtime64_s(out, &value) == 0;
#else
    time_t value = (time_t)t;
    return gmtime_r(&value, out) != nullptr;
#endif
}

// The generator of the Windows run-time (MSVC rand), so values are the same everywhere.
void CFakeClock::Srand(unsigned seed)
{
    m_seeds.push_back(seed);
    m_state = seed;
}

int CFakeClock::Rand()
{
    // Unsigned overflow wraps modulo 2^32; from the initial state 1 this gives 2745024, so the
    // first value returned is 41.
    m_state = m_state * 214013u + 2531011u;
    return (int)((m_state >> 16) & 0x7FFF);
}
