// The UI layer's text and number conversions, the tick truncation and the log-in
// record's exchange and title.
#include <gtest/gtest.h>

#include <clocale>

#include "base/app_globals.h"
#include "base/number_util.h"
#include "base/text_util.h"

using namespace VRK::Util;

namespace {

// Both converters read the number at the front and drop what follows, so "12abc" is 12, and text
// without a number gives 0. The integer one stops at the point, so "-1.5e2x" is -1 there but -150
// as a double. Numbers beyond 32 bits are held at the nearest end of the range.
TEST(TextConversions, ToNumbers)
{
    struct Case {
        const char* text;
        std::int32_t asInt;
        double asDouble;
    } const cases[] = {
        {"12abc", 12, 12},
        {"abc", 0, 0},
        {"-7", -7, -7},
        {"  +42", 42, 42},
        {"3.75", 3, 3.75},
        {"-1.5e2x", -1, -150},
        {"", 0, 0},
        {"+-3", 0, 0},
        {"99999999999", 2147483647, 99999999999.0},
        {"-99999999999", -2147483647 - 1, -99999999999.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CStringToInt(Utf8ToUtf16(c.text)), c.asInt) << c.text;
        EXPECT_DOUBLE_EQ(CStringToDouble(Utf8ToUtf16(c.text)), c.asDouble) << c.text;
    }
}

TEST(TextConversions, NumbersIgnoreTheProcessLocale)
{
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, since a later setlocale call may overwrite the text the pointer leads to.
    const std::string saved = before != nullptr ? before : "C";
    // A locale with a decimal comma, when the system has one; C otherwise.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(DoubleToCString(1234.5), u"1234.50");
    // Rounding to two decimals leaves zero, but the sign stays.
    EXPECT_EQ(DoubleToCString(-0.004), u"-0.00");
    EXPECT_DOUBLE_EQ(CStringToDouble(u"2.25"), 2.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TextConversions, TextHelpers)
{
    EXPECT_TRUE(StdStringIsTrue("true"));
    for (const char* no : {"True", "true ", "TRUE", "", "1"})
        EXPECT_FALSE(StdStringIsTrue(no)) << no;
    EXPECT_EQ(TextAfterColon("NSE:ABC:EQ"), "ABC:EQ");
    EXPECT_EQ(TextAfterColon("ABC"), "ABC");
    EXPECT_EQ(TextAfterColon("ABC:"), "");
    // The explicit length keeps the zero byte and the y behind it. That y stays small in the
    // upper-cased text: conversion ends at the zero, and bytes outside ASCII pass unchanged.
    const std::string mixed("aB\xC3\xA9z\0yZ", 7);
    EXPECT_EQ(ToUpperAscii(mixed), std::string("AB\xC3\xA9Z\0yZ", 7));
    EXPECT_EQ(ToLowerAscii(mixed), std::string("ab\xC3\xA9z\0yZ", 7));
}

// Cuts toward zero, so -101.37 at 0.05 gives -101.35. A price already on its tick, such as 0.29 at
// 0.01, must not fall to 0.28 through binary rounding. A tick finer than the decimals, or decimals
// of -1 or 10, leave the price as it was.
TEST(TruncateToTick, Table)
{
    struct Case {
        int decimals;
        double price, tick, expected;
    } const cases[] = {
        {2, 101.37, 0.05, 101.35},    {2, -101.37, 0.05, -101.35}, {2, 0.29, 0.01, 0.29},
        {2, 101.37, 0.001, 101.37},   {10, 101.37, 0.05, 101.37},  {0, 17.0, 5.0, 15.0},
        {4, 1.23456, 0.0025, 1.2325}, {2, 1.15, 1.15, 1.15},       {-1, 3.3, 0.1, 3.3},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TruncateToTick(c.decimals, c.price, c.tick), c.expected)
            << c.decimals << " " << c.price << " " << c.tick;
}

TEST(LoginInfoRecord, ExchangeAndTitle)
{
    VRK::KORV::LoginInfo login;
    EXPECT_EQ(login.GetExchange(), "");
    EXPECT_EQ(login.GetUserTitle(), "");
    login.SetExchange("NSECM");
    login.SetUserTitle("Desk 4");
    EXPECT_EQ(login.GetExchange(), "NSECM");
    EXPECT_EQ(login.GetUserTitle(), "Desk 4");
}

}  // namespace
