/*
 * Checks the time helpers against one fixed moment, written as epoch seconds for India's clock and
 * for UTC. Formatting and parsing are tested from tables of patterns, then against each other in a
 * round trip. The last argument of both chooses UTC when true and local time when false. The
 * expected numbers hold only for an offset of 19800 seconds.
 */
#include "base/time_util.h"

#include <gtest/gtest.h>

using namespace VRK::Util;

namespace {

// 5 March 2026 14:07:09 in India (UTC+05:30).
constexpr std::int64_t kMarch5Local = 1772699829;
// 14:07:09 is 50829 seconds into the day, and 1772699829 - 50829 = 1772649000. UTC reaches the
// same date's midnight 19800 seconds later.
constexpr std::int64_t kMarch5Midnight = 1772649000;
constexpr std::int64_t kMarch5MidnightUtc = 1772668800;

TEST(TimeZone, IndiaOffsets)
{
    EXPECT_EQ(GetLocalBiasSeconds(), -19800);
    EXPECT_EQ(GetUtcOffsetSeconds(), 19800);
    EXPECT_EQ(MakeLocalTime(2026, 3, 5, 14, 7, 9), kMarch5Local);
    EXPECT_EQ(MakeLocalTime(26, 3, 5, 14, 7, 9), kMarch5Local);  // two-digit year
    EXPECT_EQ(MakeUtcTime(2026, 3, 5, 0, 0, 0), kMarch5MidnightUtc);
}

TEST(OleDateToTime, LocalDaysToUtcSeconds)
{
    // OLE day 25569 is 1 January 1970; local midnight of 2 January is 18:30 UTC of the 1st.
    EXPECT_EQ(OleDateToTime(25570.0), 66600);
    // The fraction is the time of day: half a day adds 43200 seconds.
    EXPECT_EQ(OleDateToTime(25570.5), 66600 + 43200);
    EXPECT_EQ(OleDateToTime(25000.0), 0);  // before 1970
    EXPECT_EQ(OleDateToTime(-1.0), 0);
}

TEST(GetEpochNanoseconds, LocalFlagShiftsWholeSecondsAtHundredNanoResolution)
{
    const std::int64_t utc = GetEpochNanoseconds(false);
    const std::int64_t local = GetEpochNanoseconds(true);
    EXPECT_EQ(utc % 100, 0);
    // The local flag takes the offset off, so the local value is the smaller one and the
    // difference is positive.
    const std::int64_t shift = utc - local;  // about the UTC offset, give or take the calls' gap
    EXPECT_NEAR(static_cast<double>(shift), 19800e9, 1e9);
}

// An empty or unknown pattern falls back to day/month/year with slashes instead of failing.
TEST(FormatTimeByPattern, PatternTable)
{
    struct Case {
        const char* pattern;
        const char* expected;
    } const cases[] = {
        {"ddMMMyyyy", "05Mar2026"},
        {"ddMMMyy", "05Mar26"},
        {"dd-MMM-yyyy", "05-Mar-2026"},
        {"dd MMM yyyy HH:mm:ss", "05 Mar 2026 14:07:09"},
        {"dd MMMM yyyy", "05 March 2026"},
        {"MMddyy", "030526"},
        {"yyyy-MM-dd", "2026-03-05"},
        {"MM/dd/yyyy hh:mm:ss tt", "03/05/2026 02:07:09 PM"},
        {"yyyyMMdd-HH:mm:ss", "20260305-14:07:09"},
        {"yyyyMMdd_HHmm", "20260305_1407"},
        {"MMMyy", "Mar26"},
        {"ddMM", "0503"},
        {"", "05/03/2026"},
        {"no such pattern", "05/03/2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTime(kMarch5Local, c.pattern, false), c.expected) << c.pattern;
    EXPECT_EQ(FormatTime(kMarch5Local, "HH:mm:ss", true), "08:37:09");
    // Fourteen hours earlier it is 00:07:09, which a twelve-hour clock shows as 12 AM.
    EXPECT_EQ(FormatTime(kMarch5Local - 14 * 3600, "MM/dd/yyyy hh:mm:ss tt", false), "03/05/2026 12:07:09 AM");
}

TEST(FormatTimeByPattern, SmallBufferWritesNothing)
{
    char text[6] = "xxxxx";
    // The date needs ten characters and a closing zero. With six bytes the result is 0 and an
    // empty text, not a date cut short.
    EXPECT_EQ(FormatTimeByPattern(text, sizeof text, kMarch5Local, "yyyy-MM-dd", false), 0u);
    EXPECT_STREQ(text, "");
}

// A text that cannot be read gives 0, the same number as the start of 1970. Month names match in
// either case. A pattern without seconds reads them as zero, hence the 9 taken off for
// "yyyyMMdd_HHmm".
TEST(ParseDateTime, PatternTable)
{
    struct Case {
        const char* text;
        const char* pattern;
        std::int64_t expected;
    } const cases[] = {
        {"05-MAR-2026", "dd-MMM-yyyy", kMarch5Midnight},
        {"05mar2026", "ddMMMyyyy", kMarch5Midnight},
        {"05Mar26", "ddMMMyy", kMarch5Midnight},
        {"050326", "ddMMyy", kMarch5Midnight},
        {"2026/03/05", "yyyy/MM/dd", kMarch5Midnight},
        {"03-05-2026", "MM-dd-yyyy", kMarch5Midnight},
        {"20260305-14:07:09", "yyyyMMdd-HH:mm:ss", kMarch5Local},
        {"05/03/2026 14:07:09", "dd/MM/yyyy HH:mm:ss", kMarch5Local},
        {"05 Mar 2026 14:07:09", "dd MMM yyyy HH:mm:ss", kMarch5Local},
        {"20260305_1407", "yyyyMMdd_HHmm", kMarch5Local - 9},
        {"05 March 2026", "dd MMMM yyyy", kMarch5Midnight},
        {"05 May 2026", "dd MMMM yyyy", kMarch5Midnight + (31 + 30) * 86400},
        {"0503", "ddMMyy", 0},          // shorter than the pattern
        {"05032026", "dd.MM.yyyy", 0},  // not in the table
        {"05032026", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDateTime(c.text, c.pattern, false), c.expected) << c.text << " / " << c.pattern;
    // Read as UTC, so the result is 19800 seconds above India's midnight.
    EXPECT_EQ(ParseDateTime("2026-03-05", "yyyy-MM-dd", true), kMarch5MidnightUtc);
}

TEST(ParseDateTime, FormatRoundTrip)
{
    for (const char* pattern : {"dd-MMM-yyyy", "yyyyMMdd", "dd/MM/yyyy HH:mm:ss", "dd MMMM yyyy", "ddMMyyyy"}) {
        // Midnight is used because patterns with a date alone would lose a time of day.
        const std::string text = FormatTime(kMarch5Midnight, pattern, false);
        EXPECT_EQ(ParseDateTime(text, pattern, false), kMarch5Midnight) << pattern;
    }
}

}  // namespace
