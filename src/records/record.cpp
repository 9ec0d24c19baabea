// rand_s is declared only when this comes before the run-time's first header.
#ifdef _WIN32
#define _CRT_RAND_S
#endif
#include "records/record.h"

#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <stdlib.h>
#else
#include <fcntl.h>
#include <unistd.h>
#include <random>
#endif

// IsMonitorTool, IsGidTool and ToolLabel compare against these very strings, so a change here must
// be made there too.
const char* ToolName(VerdictTool tool)
{
    switch (tool) {
    case VERDICT_MONITOR: return "monitor";
    case VERDICT_READER_GID: return "reader_gid";
    case VERDICT_CONVERTER_GID: return "converter_gid";
    case VERDICT_PRESET: return "preset";
    case VERDICT_CONSOLE: return "console";
    }
    return "unknown";
}

namespace {

void RandomBytes(unsigned char* out, size_t count)
{
#ifdef _WIN32
    // rand_s draws from the system's cryptographic generator (RtlGenRandom).
    for (size_t i = 0; i < count; i += 4) {
        // Each draw yields four bytes, lowest first; the inner bound handles a count that is no
        // multiple of four.
        unsigned int v = 0;
        rand_s(&v);
        for (size_t j = 0; j < 4 && i + j < count; ++j)
            out[i + j] = (unsigned char)(v >> (8 * j));
    }
#else
    // Counts the bytes filled so far: read may return fewer than asked, and the fallback fills
    // only the rest.
    size_t got = 0;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (got < count) {
            ssize_t n = read(fd, out + got, count - got);
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        close(fd);
    }
    if (got < count) {
        // No /dev/urandom (a chroot without /dev): the library's source is the next best.
        std::random_device rd;
        for (; got < count; ++got)
            out[got] = (unsigned char)rd();
    }
#endif
}

} // namespace

std::string NewUuid()
{
    unsigned char b[16];
    RandomBytes(b, sizeof b);
    b[6] = (unsigned char)((b[6] & 0x0F) | 0x40); // version 4
    b[8] = (unsigned char)((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    // 32 hex digits, 4 hyphens and the terminator.
    char text[37];
    snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// Howard Hinnant's civil calendar algorithms.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last. January and February belong to
    // the year before: 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero; subtracting 399 first makes negative years round down, so
    // yoe stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    // Takes out the leap days before dividing. On the last day of an era, 146096 - 100 + 4 - 1 =
    // 145999 still gives year 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = (int64_t)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = y + (*month <= 2);
}

namespace {

// Rounds down where / rounds toward zero. For one second before 1970, FloorDiv(-1, 86400) is -1,
// leaving 86399 seconds: 23:59:59 on 1969-12-31.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Expects seconds with the offset already added, and consults no system time zone.
void Clock(int64_t local, char* out, size_t size, char separator)
{
    int64_t days = FloorDiv(local, 86400);
    int64_t secs = local - days * 86400;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    snprintf(out, size, "%04lld-%02u-%02u%c%02d:%02d:%02d", (long long)y, m, d, separator, (int)(secs / 3600),
             (int)(secs / 60 % 60), (int)(secs % 60));
}

} // namespace

std::string FormatRecordTime(int64_t utc, int offset)
{
    char text[48];
    Clock(utc + offset, text, sizeof text, 'T');
    // The sign is written separately, so the parts must be positive: -12600 gives -03:30.
    int a = offset < 0 ? -offset : offset;
    char zone[16];
    snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return std::string(text) + zone;
}

std::string FormatLocalClock(int64_t utc, int offset)
{
    char text[48];
    Clock(utc + offset, text, sizeof text, ' ');
    return text;
}

// Reads the local date and time as if they were UTC; what they are ahead of utc is the offset,
// 28800 for +08:00. tm counts years from 1900 and months from 0.
int OffsetOf(int64_t utc, const struct tm& local)
{
    int64_t asUtc = DaysFromCivil((int64_t)local.tm_year + 1900, (unsigned)local.tm_mon + 1, (unsigned)local.tm_mday) *
                        86400 +
                    local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return (int)(asUtc - utc);
}
