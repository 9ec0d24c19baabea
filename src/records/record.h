// One production record: a verdict of a bench tool with where, when and under which lot
// it was given.
#pragma once

#include <cstdint>
#include <string>

#include "tools/verdict_sink.h"

struct CRecord {
    std::string uuid;
    int64_t utc = 0;     // seconds since 1970-01-01 UTC
    int offset = 0;      // the local time's offset from UTC, in seconds, when it was given
    int64_t lastUtc = 0; // the last repeat of an identical failure (utc when none)
    int repeats = 1;
    std::string bench; // host name
    std::string station;
    std::string lot;
    std::string tool; // ToolName()
    std::string device;
    std::string outcome;
    std::string text;
    std::string uid;
    int readers = 0;
    std::string gidWritten;
    std::string gidRead;
    std::string preset;
    long durationMs = -1;
    bool simulated = false;
    std::string version;
    std::string attachment; // the uuid of the attachment's first record
};

// "monitor", "reader_gid", "converter_gid", "preset", "console".
const char* ToolName(VerdictTool tool);
// Whether the tally counts readers of this tool, and GID stamps of these.
inline bool IsMonitorTool(const std::string& tool)
{
    return tool == "monitor";
}
inline bool IsGidTool(const std::string& tool)
{
    return tool == "reader_gid" || tool == "converter_gid";
}

// A random (version 4) UUID in its usual text form, from the system's random source.
std::string NewUuid();

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day);
// ISO 8601 with the offset: "2026-05-01T10:20:30+08:00".
std::string FormatRecordTime(int64_t utc, int offset);
// "2026-05-01 10:20:30", the local time alone.
std::string FormatLocalClock(int64_t utc, int offset);

// The local date and time of `t` through `localTime` (the clock's), and its offset from UTC.
struct tm;
int OffsetOf(int64_t utc, const struct tm& local);
