#include <gtest/gtest.h>

#include <random>

#include "ui/grid/text_contrast.h"

using namespace VRK::UI;

namespace {

QColor Rgb(int r, int g, int b) { return QColor(r, g, b); }

}  // namespace

// The ratios the watch's highlights gave white text, and the ends of the scale.
TEST(TextContrast, RatiosOfKnownPairs)
{
    struct Case {
        QColor first, second;
        double ratio;
    };
    const Case cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::black, 21.0},
        {Qt::white, Qt::white, 1.0},
        {Rgb(135, 206, 250), Qt::white, 1.72},  // light sky blue, the high highlight
        {Rgb(250, 128, 114), Qt::white, 2.50},  // salmon, the low highlight
        {Rgb(118, 118, 118), Qt::white, 4.54},  // the lightest grey that still passes on white
        {Rgb(119, 119, 119), Qt::white, 4.48},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ContrastRatio(c.first, c.second), c.ratio, 0.01) << c.first.name().toStdString() << " "
                                                                        << c.second.name().toStdString();
}

TEST(TextContrast, ReadableTextKeepsThePreferredColourOnlyWhereItReads)
{
    struct Case {
        const char* name;
        QColor background, preferred, expected;
    };
    const Case cases[] = {
        {"white on light sky blue", Rgb(135, 206, 250), Qt::white, Qt::black},
        {"white on salmon", Rgb(250, 128, 114), Qt::white, Qt::black},
        {"white on black", Qt::black, Qt::white, Qt::white},
        {"black on white", Qt::white, Qt::black, Qt::black},
        {"white on navy", Rgb(0, 0, 128), Qt::white, Qt::white},
        {"black on dark red", Rgb(139, 0, 0), Qt::black, Qt::white},
        {"white on yellow", Rgb(255, 255, 0), Qt::white, Qt::black},
        {"red on light sky blue", Rgb(135, 206, 250), Rgb(255, 0, 0), Qt::black},
        {"dark blue on light sky blue", Rgb(135, 206, 250), Rgb(0, 0, 139), Rgb(0, 0, 139)},
        {"grey 118 on white", Qt::white, Rgb(118, 118, 118), Rgb(118, 118, 118)},
        {"grey 119 on white", Qt::white, Rgb(119, 119, 119), Qt::black},
        {"no preferred colour on mid grey", Rgb(100, 100, 100), QColor(), Qt::white},
        {"no background", QColor(), Qt::white, Qt::white},
        {"no background, no preferred", QColor(), QColor(), QColor()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadableTextColor(c.background, c.preferred), c.expected) << c.name;
}

// Black or white always reaches the least contrast, so no background leaves text unreadable.
TEST(TextContrast, EveryBackgroundGetsReadableText)
{
    std::mt19937 random(20261217);
    for (int i = 0; i < 20000; ++i) {
        const QColor background(static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                                static_cast<int>(random() % 256));
        const QColor preferred(static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                               static_cast<int>(random() % 256));
        const QColor chosen = ReadableTextColor(background, preferred);
        ASSERT_GE(ContrastRatio(background, chosen), kMinTextContrast) << background.name().toStdString();
        if (ContrastRatio(background, preferred) >= kMinTextContrast) {
            ASSERT_EQ(chosen, preferred);
        }
    }
}
