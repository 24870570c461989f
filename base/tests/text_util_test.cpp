/*
 * Pins down the text helpers at their edges: empty input, null, full buffers and text that is not
 * valid Unicode. The tests call the helpers directly and share no state. Some helpers return a new
 * string, while others change the caller's buffer or string in place, so those tests look at the
 * buffer after each call.
 */
#include "base/text_util.h"

#include <gtest/gtest.h>

using namespace VRK::Util;

namespace {

TEST(TextUtil, TrimOnlySpaces)
{
    EXPECT_EQ(Trim("  a b  "), "a b");
    // A tab is not trimmed, and it also shields whatever stands inside it: only the last space
    // goes.
    EXPECT_EQ(Trim("\tx\t "), "\tx\t");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x "), "  x");
    EXPECT_EQ(Trim("   "), "");
}

TEST(TextUtil, SplitString)
{
    using V = std::vector<std::string>;
    // An empty field is dropped only behind the last separator; the one between b and c stays.
    EXPECT_EQ(SplitString("a,b,,c,", ','), (V{"a", "b", "", "c"}));
    EXPECT_EQ(SplitString("", ','), V{});
    // Fields keep their places: empty ones count, at either end too.
    EXPECT_EQ(SplitFields("a,,b,", ','), (V{"a", "", "b", ""}));
    EXPECT_EQ(SplitFields(",a", ','), (V{"", "a"}));
    EXPECT_EQ(SplitFields("", ','), (V{""}));
    EXPECT_EQ(SplitString(",a", ','), (V{"", "a"}));
    EXPECT_EQ(SplitString("abc", ','), V{"abc"});
}

// Three-letter names match in either case. A text that is no month comes back in capitals, so "xy"
// turns into "XY".
TEST(TextUtil, MonthNameToNumber)
{
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {{"sep", "9"}, {"JAN", "1"}, {"Dec", "12"}, {"SEPT", "SEPT"}, {"xy", "XY"}};
    for (const auto& c : cases) {
        std::string text = c.in;
        MonthNameToNumber(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(TextUtil, TextAfterColonCopy)
{
    EXPECT_EQ(TextAfterColonCopy("10.1.1.1:9000"), "9000");
    EXPECT_EQ(TextAfterColonCopy("abc"), "abc");
    EXPECT_EQ(TextAfterColonCopy("a:b:c"), "b:c");
}

TEST(TextUtil, CopiesAndCase)
{
    char out[8] = "keep";
    // An empty source leaves the target as it was, whereas a null given to CopyStringN empties it.
    SafeStrCopy(out, sizeof out, "");
    EXPECT_STREQ(out, "keep");
    // Seven characters and the closing zero fill the eight bytes.
    SafeStrCopy(out, sizeof out, "a long text");
    EXPECT_STREQ(out, "a long ");
    CopyStringN(out, "abcdef", 3);
    EXPECT_STREQ(out, "abc");
    CopyStringN(out, nullptr, 3);
    EXPECT_STREQ(out, "");
    char mixed[] = "AbC-xYz";
    // Five characters reach as far as the x, so "Yz" keeps its case.
    ToUpperN(mixed, 5);
    EXPECT_STREQ(mixed, "ABC-XYz");
    ToLowerN(mixed, 100);
    EXPECT_STREQ(mixed, "abc-xyz");
    EXPECT_EQ(SafeStrLen(nullptr), 0u);
    EXPECT_EQ(SafeStrLen(std::string(400, 'a').c_str()), kMaxPathChars);
}

TEST(TextUtil, WideConversionsRoundTrip)
{
    const std::u16string wide = u"NIFTY \u20b9 \U0001F600";
    EXPECT_EQ(StdStringToCString(CStringToStdString(wide)), wide);
    EXPECT_EQ(CStringToStdString(u""), "");
    EXPECT_EQ(IntToCString(-2147483647 - 1), u"-2147483648");
    // Half a surrogate pair has no UTF-8 form and becomes U+FFFD, three bytes long.
    EXPECT_EQ(CStringToStdString(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
    // The literal is split because the b would otherwise be read as part of the hex escape.
    EXPECT_EQ(StdStringToCString("a\xFF"
                                 "b"),
              u"a\uFFFDb");
}

}  // namespace
