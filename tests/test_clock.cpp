// The system clock's conversions hold past 2038 on every build, the 32-bit Windows one
// included, whose time_t ends at 2038-01-19 03:14:07 UTC.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"

TEST(SystemClock, LocalTimePast2038)
{
    struct Case {
        ClockTime utcNoon; // noon UTC: the local date is that day or the next in every zone
        int year, month, day;
    } cases[] = {
        {2147483648LL + 12 * 3600 - 3 * 3600 - 14 * 60 - 8, 2038, 1, 19}, // noon of the day time_t runs out
        {4102444800LL + 12 * 3600, 2100, 1, 1},
        {32503680000LL + 12 * 3600, 3000, 1, 1},
    };
    CSystemClock clock;
    for (const Case& c : cases) {
        struct tm local;
        memset(&local, 0, sizeof local);
        ASSERT_NE(clock.LocalTime(c.utcNoon, &local), 0) << c.year;
        EXPECT_EQ(local.tm_year + 1900, c.year);
        EXPECT_EQ(local.tm_mon + 1, c.month);
        EXPECT_TRUE(local.tm_mday == c.day || local.tm_mday == c.day + 1) << local.tm_mday;
    }
}

TEST(SystemClock, NowAgreesWithItselfInSecondsAndMilliseconds)
{
    ClockTime before = SystemTime();
    int64_t ms = SystemTimeMs();
    ClockTime after = SystemTime();
    EXPECT_GT(before, 1700000000); // the build machine's clock is past 2023
    EXPECT_GE(ms / 1000, before - 1);
    EXPECT_LE(ms / 1000, after + 1);
}
