#include "platform/clock.h"

#include <chrono>
#include <cstdlib>
#include <thread>

time_t CSystemClock::Time() { return time(nullptr); }

int CSystemClock::LocalTime(time_t t, struct tm* out)
{
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

void CSystemClock::Srand(unsigned seed) { srand(seed); }

// The bench's test block relies on values of 0 to 32767, as the Windows run-time gives
// them; glibc's rand has 31 bits, so keep the low 15.
int CSystemClock::Rand() { return rand() & 0x7FFF; }

int64_t CClock::MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CSystemClock::Sleep(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
