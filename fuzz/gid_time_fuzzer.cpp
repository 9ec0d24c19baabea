// FormatGidTime on any 8 bytes read as a double: the text is empty exactly outside the
// valid range (and for NaN), and otherwise names a date and time that lies within half a
// second of the value, read back by the OLE Automation date rule.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/gid.h"
#include "fuzz_input.h"

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = (unsigned)(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long)doe - 719468;
}

bool ValidDay(long y, unsigned m, unsigned d)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1u : 0u);
}

void Check(double value)
{
    std::string text = FormatGidTime(value);
    bool inRange = value >= -657434.0 && value <= 2958465.0;
    if (!inRange) {
        FUZZ_CHECK(text.empty());
        return;
    }
    FUZZ_CHECK(text.size() == 19);
    long y;
    unsigned mo, d, h, mi, s;
    char tail;
    FUZZ_CHECK(sscanf(text.c_str(), "%4ld-%2u-%2u %2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6);
    FUZZ_CHECK(y >= 100 && y <= 9999 && ValidDay(y, mo, d) && h < 24 && mi < 60 && s < 60);

    // The day counts from 1899-12-30; before it, the time of day still counts forward
    // from midnight of that day, so the value is the day minus the fraction.
    long day = DaysFromCivil(y, mo, d) - DaysFromCivil(1899, 12, 30);
    double fraction = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    const double tolerance = (0.5 + 1e-3) / 86400.0;
    double asShown = day < 0 ? day - fraction : day + fraction;
    bool close = std::fabs(asShown - value) <= tolerance;
    // Day 0 holds both the values just below and just above zero.
    if (day == 0 && !close)
        close = std::fabs(-fraction - value) <= tolerance;
    FUZZ_CHECK(close);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput in(data, size);
    double value;
    while (in.Take(&value, sizeof value))
        Check(value);
    return 0;
}
