// The GID record's value, byte order, sealing and text form, and the GID key.
#include "commands/gid.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/des.h"

#ifndef HIDBENCH_GID_KEY_DEFAULT
#error "HIDBENCH_GID_KEY_DEFAULT must name the built-in GID key (16 hex digits)"
#endif

namespace {

// Days from 1970-01-01 to 1899-12-30, the day the DATE scale starts from.
const long kDateEpochFromUnix = -25569;
const double kMinDate = -657434.0; // 0100-01-01
const double kMaxDate = 2958465.0; // 9999-12-31
const double kHalfSecond = 0.5 / 86400.0;

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long)doe - 719468;
}

void CivilFromDays(long z, long* year, unsigned* month, unsigned* day)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = (long)yoe + era * 400 + (*month <= 2);
}

uint64_t BitsOf(DATE value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int GidTimeValue(CClock& clock, DATE* value)
{
    struct tm local;
    memset(&local, 0, sizeof local);
    if (!clock.LocalTime(clock.Time(), &local))
        return 0;
    long days = DaysFromCivil(local.tm_year + 1900L, (unsigned)(local.tm_mon + 1), (unsigned)local.tm_mday) -
                kDateEpochFromUnix;
    long seconds = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
    *value = (double)days + (double)seconds * (1.0 / 86400.0);
    return 1;
}

void GidPlainBlock(DATE value, unsigned char plain[8])
{
    uint64_t bits = BitsOf(value);
    uint32_t low = (uint32_t)bits;
    uint32_t high = (uint32_t)(bits >> 32);
    for (int i = 0; i < 4; ++i) {
        plain[i] = (unsigned char)(low >> (24 - 8 * i));
        plain[4 + i] = (unsigned char)(high >> (24 - 8 * i));
    }
}

DATE GidValueFromPlain(const unsigned char plain[8])
{
    uint32_t low = 0, high = 0;
    for (int i = 0; i < 4; ++i) {
        low = (low << 8) | plain[i];
        high = (high << 8) | plain[4 + i];
    }
    uint64_t bits = ((uint64_t)high << 32) | low;
    DATE value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void GidSeal(const unsigned char plain[8], const unsigned char key[8], unsigned char sealed[16])
{
    unsigned char complement[8];
    for (int i = 0; i < 8; ++i)
        complement[i] = (unsigned char)~plain[i];
    DesCrypt(plain, sealed, key, 0x65);
    DesCrypt(complement, sealed + 8, key, 0x65);
}

std::string FormatGidTime(DATE value)
{
    // NaN fails both comparisons.
    if (!(value >= kMinDate && value <= kMaxDate))
        return std::string();

    // To the nearest second: the half second goes away from zero, since for a negative
    // value the fraction is the time of day as well, taken as its absolute value.
    double rounded = value + (value > 0.0 ? kHalfSecond : -kHalfSecond);
    long days = (long)rounded; // towards zero: negative values count days back
    double fraction = std::fabs(rounded - (double)days);
    long seconds = (long)(fraction * 86400.0);
    if (seconds >= 86400) {
        // fraction * 86400 can round up to a whole day
        seconds -= 86400;
        days += rounded < 0.0 ? -1 : 1;
    }

    long year;
    unsigned month, day;
    CivilFromDays(days + kDateEpochFromUnix, &year, &month, &day);

    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = (int)(year - 1900);
    t.tm_mon = (int)month - 1;
    t.tm_mday = (int)day;
    t.tm_hour = (int)(seconds / 3600);
    t.tm_min = (int)(seconds / 60 % 60);
    t.tm_sec = (int)(seconds % 60);
    long unixDays = days + kDateEpochFromUnix;
    t.tm_wday = (int)(((unixDays % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    t.tm_yday = (int)(unixDays - DaysFromCivil(year, 1, 1));
    t.tm_isdst = 0;

    char text[128];
    size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    if (length == 0)
        return std::string();

    // glibc writes years below 1000 with fewer digits, msvcrt pads them to four. No '-'
    // gives npos, which is not below 4.
    std::string result(text, length);
    size_t yearDigits = result.find('-');
    if (yearDigits < 4)
        result.insert(0, 4 - yearDigits, '0');
    return result;
}

int ParseGidKey(const char* hex, unsigned char key[8])
{
    if (!hex || strlen(hex) != 16)
        return 0;
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
        int high = HexDigit(hex[2 * i]);
        int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return 0;
        bytes[i] = (unsigned char)(high << 4 | low);
    }
    memcpy(key, bytes, sizeof bytes);
    return 1;
}

int LoadGidKey(unsigned char key[8], std::string* error, bool* fromEnvironment)
{
    if (fromEnvironment)
        *fromEnvironment = false;
    // An empty value counts as unset: on Windows setting a variable to empty removes it.
    const char* variable = getenv("HIDBENCH_GID_KEY");
    if (variable && *variable) {
        if (ParseGidKey(variable, key)) {
            if (fromEnvironment)
                *fromEnvironment = true;
            return 1;
        }
        if (error)
            *error = "HIDBENCH_GID_KEY in the environment is not exactly 16 hex digits";
        return 0;
    }
    if (BuiltInGidKey(key))
        return 1;
    if (error)
        *error = "the built-in GID key is not exactly 16 hex digits";
    return 0;
}

int BuiltInGidKey(unsigned char key[8])
{
    return ParseGidKey(HIDBENCH_GID_KEY_DEFAULT, key);
}
