#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "ui/grid/grid_model.h"

using namespace VRK::UI;

namespace {

QString Shown(double value, int decimals)
{
    CVRKPGridItem item;
    item.SetNumber(value, decimals);
    return item.Text();
}

bool RoundsToZero(const QString& text)
{
    for (QChar c : text)
        if (c != u'-' && c != u'0' && c != u'.')
            return false;
    return true;
}

}  // namespace

TEST(GridNumberText, TableOfCases)
{
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {0.125, 2, "0.13"},             // an exact tie rounds away from zero
        {-0.125, 2, "-0.13"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.0625, 3, "0.063"},
        {123456789.125, 2, "123456789.13"},
        {1.005, 2, "1.00"},             // just below the tie in binary
        {0.05, 1, "0.1"},
        {-3.14159, 3, "-3.142"},
        {7, 0, "7"},
        {1234.5678, 4, "1234.5678"},
        {0, 2, "0.00"},
        {-0.0, 2, "0.00"},              // a value that rounds to zero shows no sign
        {-0.001, 2, "0.00"},
        {-0.4, 0, "0"},
        {-0.5, 0, "-1"},
        {-0.005, 2, "-0.01"},           // rounds away from zero, so it keeps its sign
        {-1e-20, 18, "0.000000000000000000"},
        {1e20, 2, "100000000000000000000.00"},
        {-1e20, 0, "-100000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shown(c.value, c.decimals), QString::fromLatin1(c.expected)) << c.value << " " << c.decimals;
    EXPECT_EQ(Shown(std::numeric_limits<double>::quiet_NaN(), 2), QString::number(std::nan(""), 'f', 2));
    EXPECT_EQ(Shown(std::numeric_limits<double>::infinity(), 2),
              QString::number(std::numeric_limits<double>::infinity(), 'f', 2));
}

// The quick road agrees with Qt's own formatting everywhere but the sign of a zero: values
// with few binary fraction digits (many exact ties) and values of any fraction.
TEST(GridNumberText, AgreesWithQtFormatting)
{
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 200000; ++i) {
        const double magnitude = static_cast<double>(random() % 100'000'000) / static_cast<double>(1 << (random() % 14));
        const double tie = (random() & 1) != 0 ? magnitude : std::ldexp(static_cast<double>(random() % 1000000), -20);
        const double value = (random() & 1) != 0 ? tie : -tie;
        const int decimals = static_cast<int>(random() % 7);
        QString expected = QString::number(value, 'f', decimals);
        if (RoundsToZero(expected) && expected.startsWith(u'-'))
            expected.remove(0, 1);
        ASSERT_EQ(Shown(value, decimals), expected) << value << " " << decimals;
    }
}

// The cell reuses its text's buffer, and a copy taken before (a view's, a clipboard's)
// keeps what it held.
TEST(GridNumberText, RewritesKeepCopiesApart)
{
    CVRKPGridItem item;
    item.SetNumber(12345.678, 3);
    const QString copy = item.Text();
    item.SetNumber(1.5, 1);
    EXPECT_EQ(copy, QStringLiteral("12345.678"));
    EXPECT_EQ(item.Text(), QStringLiteral("1.5"));
    item.SetNumber(-98765.4321, 4);
    EXPECT_EQ(item.Text(), QStringLiteral("-98765.4321"));
    EXPECT_TRUE(item.isNumber);
    EXPECT_EQ(item.number, -98765.4321);
    item.SetText(QStringLiteral("abc"));
    item.SetNumber(2, 0);
    EXPECT_EQ(item.Text(), QStringLiteral("2"));
}

// The text is made when read, from the last number written and its decimals: what a cell
// shows is what it showed when the text was made at once, however writes and reads mix.
TEST(GridNumberText, TextMadeWhenReadFollowsTheLastWrite)
{
    struct Write {
        double value;
        int decimals;
        bool read;  // the text read after this write
    };
    struct Case {
        std::vector<Write> writes;
        const char* expected;
    };
    const Case cases[] = {
        {{{1.5, 2, false}}, "1.50"},
        {{{1.5, 2, true}, {2.25, 1, false}}, "2.3"},
        {{{1.5, 2, false}, {2.25, 1, false}}, "2.3"},
        {{{-0.001, 2, true}, {-0.001, 3, false}}, "-0.001"},
        {{{-0.001, 3, true}, {-0.001, 2, false}}, "0.00"},
        {{{-0.0, 0, true}, {0.0, 0, false}}, "0"},
        {{{3, 0, true}, {3, 0, true}}, "3"},
        {{{1e20, 2, false}}, "100000000000000000000.00"},
        {{{1e20, 2, true}, {12.5, 0, false}}, "13"},
    };
    for (const Case& c : cases) {
        CVRKPGridItem item;
        for (const Write& write : c.writes) {
            item.SetNumber(write.value, write.decimals);
            if (write.read)
                (void)item.Text();
        }
        EXPECT_FALSE(item.IsTextEmpty());
        const CVRKPGridItem copy = item;  // a copy (a virtual cell, a sort key) makes its own
        EXPECT_EQ(copy.Text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(item.Text(), QString::fromLatin1(c.expected));
    }
    // Writing the number field itself (a sort value) leaves the text as written; a text
    // replaces the number's, and a blank text is empty.
    CVRKPGridItem item;
    item.SetNumber(7.125, 2);
    item.number = 9;
    EXPECT_EQ(item.Text(), QStringLiteral("7.13"));
    item.SetNumber(8, 1);
    item.SetText(QString());
    EXPECT_TRUE(item.IsTextEmpty());
    EXPECT_TRUE(item.Text().isEmpty());
    EXPECT_FALSE(item.isNumber);
}
