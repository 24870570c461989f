#include <gtest/gtest.h>

#include "settings/shortcut_type_ahead.h"

namespace VRK::Settings {
namespace {

const std::vector<std::string> kNames = {"Orders", "Buy", "Sell", "Market", "B2B", "About", "", "Watch"};

TEST(TypeAheadSearch, FindsRowsByTypedTextWithinThePause)
{
    std::int64_t now = 1000;
    CTypeAheadSearch search([&now] { return now; });
    struct Step {
        const char* what;
        std::int64_t advance;
        char32_t typed;
        bool modifier;
        bool filter;
        bool selected;
        bool consumed;
        int row;
        const char* text;
    };
    const Step steps[] = {
        {"a letter finds the first row starting with it", 0, U'b', false, false, true, true, 1, "B"},
        {"a digit within 500 ms searches both", 400, U'2', false, false, true, true, 4, "B2"},
        {"exactly 500 ms later still adds", 500, U'B', false, false, true, true, 4, "B2B"},
        {"after a pause a new search starts", 501, U's', false, false, true, true, 2, "S"},
        {"lower case typed text finds a mixed-case name", 600, U'a', false, false, true, true, 5, "A"},
        {"case ignored beyond the first letter", 100, U'b', false, false, true, true, 5, "AB"},
        {"no match empties the text and leaves the key", 100, U'z', false, false, true, false, -1, ""},
        {"not a letter or digit", 100, U'-', false, false, true, false, -1, ""},
        {"Shift held: no search", 100, U'w', true, false, true, false, -1, ""},
        {"filter row shown: no search", 100, U'w', false, true, true, false, -1, ""},
        {"no row selected: the key goes nowhere", 100, U'w', false, false, false, true, -1, ""},
        {"the next letter after a miss starts afresh", 100, U'w', false, false, true, true, 7, "W"},
    };
    for (const Step& step : steps) {
        now += step.advance;
        const TypeAheadResult result = search.Key(step.typed, step.modifier, step.filter, step.selected, kNames);
        EXPECT_EQ(result.Consumed, step.consumed) << step.what;
        EXPECT_EQ(result.Row, step.row) << step.what;
        EXPECT_EQ(search.Text(), step.text) << step.what;
    }
}

TEST(TypeAheadSearch, PauseCountsFromTheLastKeyThatFoundARow)
{
    std::int64_t now = 0;
    CTypeAheadSearch search([&now] { return now; });
    EXPECT_EQ(search.Key(U'S', false, false, true, kNames).Row, 2);
    now = 300;
    EXPECT_EQ(search.Key(U'e', false, false, true, kNames).Row, 2);
    now = 700;  // 700 ms after the first key, 400 after the last hit
    EXPECT_EQ(search.Key(U'l', false, false, true, kNames).Row, 2);
    EXPECT_EQ(search.Text(), "SEL");
    now = 1300;
    EXPECT_EQ(search.Key(U'w', false, false, true, kNames).Row, 7);
    EXPECT_EQ(search.Text(), "W");
}

}  // namespace
}  // namespace VRK::Settings
