/*
 * Tables of expected results pin down number-to-text conversion, tick rounding, double formatting
 * and tolerance comparison. The text calls share one caller-owned buffer and return the digits and
 * sign written, without the terminator.
 */
#include "base/number_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace VRK::Util;

namespace {

TEST(DecimalText, UnsignedAndSignedTable)
{
    char text[32];
    EXPECT_EQ(UInt64ToText(text, sizeof text, 0), 1u);
    EXPECT_STREQ(text, "0");
    EXPECT_EQ(UInt64ToText(text, sizeof text, UINT64_MAX), 20u);
    EXPECT_STREQ(text, "18446744073709551615");
    EXPECT_EQ(Int32ToText(text, sizeof text, INT32_MIN), 11u);
    EXPECT_STREQ(text, "-2147483648");
    EXPECT_EQ(Int64ToText(text, sizeof text, INT64_MIN), 20u);
    EXPECT_STREQ(text, "-9223372036854775808");
    EXPECT_EQ(UInt32ToText(text, sizeof text, 1000000), 7u);
    EXPECT_STREQ(text, "1000000");
    // Every digit-count boundary.
    for (std::uint64_t power = 1; power <= 1000000000000000000ull; power *= 10)
        for (const std::uint64_t value : {power - 1, power, power + 1, power * 9 + (power - 1)})
            EXPECT_EQ(UIntToString(value), std::to_string(value));
    // Checked apart from the loop, which stops at 10^18: there power * 9 + (power - 1) is 10^19 -
    // 1, but one step further power * 9 would overflow 64 bits.
    EXPECT_EQ(UIntToString(10000000000000000000ull), "10000000000000000000");
    EXPECT_EQ(IntToString(-42), "-42");
}

TEST(DecimalText, TooSmallBufferWritesNothing)
{
    char text[20];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(UInt64ToText(text, 20, UINT64_MAX), 0u);  // 20 digits need 21 bytes
    EXPECT_EQ(text[0], 'x');
    // "-10" is three characters, so with its terminator it needs four bytes.
    EXPECT_EQ(Int32ToText(text, 3, -10), 0u);
    EXPECT_EQ(text[0], 'x');
}

TEST(RoundToTick, Table)
{
    // `up` picks the direction for a value between ticks: 101 with tick 5 gives 105 or 100, and
    // down from -100.07 goes away from zero to -100.10. A value already on a tick stays.
    struct Case {
        int decimals;
        double value;
        double tick;
        bool up;
        double expected;
    } const cases[] = {
        {2, 101, 5, true, 105.00},
        {2, 101, 5, false, 100.00},
        {2, 100.07, 0.05, false, 100.05},
        {2, 100.07, 0.05, true, 100.10},
        {2, 100.05, 0.05, true, 100.05},
        {2, 100.07, 0.001, true, 100.07},
        {10, 100.07, 0.05, true, 100.07},
        {4, 1.23456, 0.0025, false, 1.2325},
        {0, 17, 10, true, 20},
        {2, -100.07, 0.05, false, -100.10},
        // Ticks whose units are a hair below a whole number as doubles.
        {2, 100.07, 0.29, false, 100.05},
        {2, 3.40, 1.15, true, 3.45},
        {2, 3.40, 0.005, true, 3.40},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundToTick(c.decimals, c.value, c.tick, c.up), c.expected)
            << c.decimals << " " << c.value << " " << c.tick << " " << c.up;
}

TEST(FormatDouble, DefaultAndGivenFormats)
{
    // The sum is stored just below 2.005, so two decimals give 2.00.
    EXPECT_EQ(FormatDouble(1.005 + 1), "2.00");
    EXPECT_EQ(FormatDouble(3.14159, "%.3lf"), "3.142");
    EXPECT_EQ(FormatDouble(2.5, "Rs %8.1f%%"), "Rs      2.5%");
    EXPECT_EQ(FormatDouble(2.5, "%s"), "2.50");     // not a double conversion
    EXPECT_EQ(FormatDouble(2.5, "%f %f"), "2.50");  // two conversions
}

TEST(IsNearlyEqual, AbsoluteOrRelative)
{
    EXPECT_TRUE(IsNearlyEqual(1.0, 1.0005, 0.001, 0));
    EXPECT_FALSE(IsNearlyEqual(1.0, 1.01, 0.001, 0));
    // The relative tolerance allows about 1000 here, so a gap of 10 passes with no absolute
    // tolerance.
    EXPECT_TRUE(IsNearlyEqual(1e9, 1e9 + 10, 0, 1e-6));
}

}  // namespace
