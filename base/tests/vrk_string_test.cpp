#include "base/vrk_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

using VRK::Base::CVRKString;

namespace {

struct FormatCase {
    const char* name;
    std::string (*run)(bool& ok);
    const char* expected;
    bool expectedOk;
};

template <typename... Args>
std::string Fmt(bool& ok, const char* format, Args... args)
{
    CVRKString text;
    ok = text.Format(format, args...);
    return text.ToStdString();
}

const FormatCase kFormatCases[] = {
    {"hash", [](bool& ok) { return Fmt(ok, "a##b"); }, "a#b", true},
    {"char", [](bool& ok) { return Fmt(ok, "[#c]", 'x'); }, "[x]", true},
    {"text", [](bool& ok) { return Fmt(ok, "#C=#C", "key", "value"); }, "key=value", true},
    {"null text", [](bool& ok) { return Fmt(ok, "<#C>#i", static_cast<const char*>(nullptr), 5); }, "<>5", true},
    {"wide", [](bool& ok) { return Fmt(ok, "#W", u"Ab\u00e9"); }, "Ab\xc3\xa9", true},
    {"int8", [](bool& ok) { return Fmt(ok, "#t #T", static_cast<std::int8_t>(-128), static_cast<std::uint8_t>(255)); },
     "-128 255", true},
    {"int16",
     [](bool& ok) { return Fmt(ok, "#s #S", static_cast<std::int16_t>(-32768), static_cast<std::uint16_t>(65535)); },
     "-32768 65535", true},
    {"int32", [](bool& ok) { return Fmt(ok, "#i #I", INT32_MIN, UINT32_MAX); }, "-2147483648 4294967295", true},
    {"int64", [](bool& ok) { return Fmt(ok, "#l", INT64_MIN); }, "-9223372036854775808", true},
    {"uint64", [](bool& ok) { return Fmt(ok, "#L #Z", UINT64_MAX, std::uint64_t{0}); }, "18446744073709551615 0", true},
    {"double", [](bool& ok) { return Fmt(ok, "#d", 2.5); }, "2.50", true},
    {"double 0 decimals", [](bool& ok) { return Fmt(ok, "#d0", 2.5); }, "3", true},
    {"double 6 decimals", [](bool& ok) { return Fmt(ok, "#D6|", 1.25); }, "1.250000|", true},
    {"double 9 writes nothing", [](bool& ok) { return Fmt(ok, "<#d9>#i", 1.5, 7); }, "<>7", true},
    {"float", [](bool& ok) { return Fmt(ok, "#f #F1", static_cast<double>(1.5f), -0.25); }, "1.50 -0.3", true},
    {"unknown letter", [](bool& ok) { return Fmt(ok, "ab#xcd", 1); }, "ab", false},
    {"hash at end", [](bool& ok) { return Fmt(ok, "abc#"); }, "abc", false},
};

TEST(CVRKStringFormat, LettersTable)
{
    for (const auto& c : kFormatCases) {
        bool ok = !c.expectedOk;
        EXPECT_EQ(c.run(ok), c.expected) << c.name;
        EXPECT_EQ(ok, c.expectedOk) << c.name;
    }
}

TEST(CVRKStringFormat, NullFormatChangesNothing)
{
    CVRKString text("keep");
    EXPECT_TRUE(text.AppendFormat(nullptr));
    EXPECT_TRUE(text.Format(nullptr));
    EXPECT_EQ(text, "keep");
}

TEST(CVRKStringFormat, LongOutputGrowsPastTheReserve)
{
    const std::string longText(1000, 'z');
    CVRKString text;
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(text.AppendFormat("#C#i,", longText.c_str(), i));
        expected += longText + std::to_string(i) + ",";
    }
    EXPECT_EQ(text.View(), expected);
    EXPECT_EQ(text.GetCapacity() % 16, 0u);
}

TEST(CVRKStringDouble, RoundingTable)
{
    struct Case {
        double value;
        int decimals;
        const char* expected;
    } const cases[] = {
        {2.5, 2, "2.50"},
        {-0.5, 2, "-0.50"},
        {-0.996, 2, "-1.00"},
        {9.996, 2, "10.00"},
        {99.5, 0, "100"},
        {-2.5, 0, "-3"},
        {0.0, 2, "0.00"},
        {123456.789, 1, "123456.8"},
        {-0.001, 2, "-0.00"},
        {1.0 / 3, 8, "0.33333333"},
        {1e19, 2, "10000000000000000000.00"},
    };
    for (const auto& c : cases) {
        CVRKString text;
        EXPECT_TRUE(text.AppendDouble(c.value, c.decimals));
        EXPECT_EQ(text, c.expected) << c.value << " at " << c.decimals;
    }
    CVRKString text("x");
    EXPECT_FALSE(text.AppendDouble(1.0, 9));
    EXPECT_EQ(text, "x");
}

TEST(CVRKString, InlineUntilSixteenCharacters)
{
    CVRKString text;
    text.Append("123456789012345");
    EXPECT_FALSE(text.IsOnHeap());
    EXPECT_EQ(text.GetCapacity(), 16u);
    text.AppendChar('6');
    EXPECT_TRUE(text.IsOnHeap());
    EXPECT_EQ(text.GetCapacity(), 32u);
    EXPECT_EQ(text, "1234567890123456");

    text.Assign("short");  // a shorter text keeps the heap array
    EXPECT_TRUE(text.IsOnHeap());
    EXPECT_EQ(text, "short");
    text.Free();
    EXPECT_FALSE(text.IsOnHeap());
    EXPECT_EQ(text.GetLength(), 0u);
    EXPECT_STREQ(text.c_str(), "");
}

TEST(CVRKString, AppendHexAndInt)
{
    CVRKString text;
    const unsigned char bytes[] = {0x00, 0xAB};
    EXPECT_TRUE(text.AppendHex(bytes, 2));
    EXPECT_EQ(text, "00 AB ");
    text.AppendInt(INT32_MIN);
    EXPECT_EQ(text, "00 AB -2147483648");
}

TEST(CVRKString, CopyMoveAndSelfAppend)
{
    CVRKString a("a fairly long text on the heap");
    CVRKString b(a);
    EXPECT_EQ(a, b);
    CVRKString c(std::move(b));
    EXPECT_EQ(c, a);
    EXPECT_TRUE(b.IsEmpty());
    c.AppendString(c);
    EXPECT_EQ(c.View(), std::string("a fairly long text on the heap") + "a fairly long text on the heap");
    CVRKString inlineText("tiny");
    CVRKString moved(std::move(inlineText));
    EXPECT_EQ(moved, "tiny");
}

TEST(CVRKString, ReserveEmptiesAndMakesRoom)
{
    CVRKString text("old");
    EXPECT_TRUE(text.Reserve(100));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_GE(text.GetCapacity(), 101u);
}

TEST(CVRKString, AssignCurrentDirectory)
{
    CVRKString text;
    ASSERT_TRUE(text.AssignCurrentDirectory());
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_EQ(text.c_str()[0], '/');
}

}  // namespace
