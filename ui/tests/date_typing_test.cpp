// Digits typed into a day-month-year box, keystroke by keystroke.
#include "ui/date_typing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VRK::UI {
namespace {

TEST(DateTyping, DigitsFillTheDatePartByPart)
{
    const TypedDay start{2026, 12, 1};
    struct Case {
        DatePart part;
        const char* typed;
        TypedDay finished;
        bool whole;  // the last digit completed the date
    };
    const Case cases[] = {
        {DatePart::Day, "17012026", {2026, 1, 17}, true},
        {DatePart::Day, "05112026", {2026, 11, 5}, true},
        {DatePart::Day, "5", {2026, 12, 5}, false},    // 5 cannot start a day of two digits
        {DatePart::Day, "2", {2026, 12, 2}, false},    // 2 may still become 23
        {DatePart::Day, "0", {2026, 12, 1}, false},    // a lone 0 is no day
        {DatePart::Day, "4", {2026, 12, 4}, false},
        {DatePart::Day, "99", {2026, 9, 9}, false},    // 9 is a whole day; the next 9 the month
        {DatePart::Day, "3102", {2026, 2, 28}, false}, // the day gives way to a shorter month
        {DatePart::Day, "29022028", {2028, 2, 29}, true},
        {DatePart::Month, "3", {2026, 3, 1}, false},
        {DatePart::Month, "12", {2026, 12, 1}, false},
        {DatePart::Month, "00", {2026, 12, 1}, false},  // no month: the month stays
        {DatePart::Month, "2", {2026, 2, 1}, false},
        {DatePart::Year, "2027", {2027, 12, 1}, true},
        {DatePart::Year, "202", {2026, 12, 1}, false},  // three digits keep the year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed));
        CDateTypingRules rules;
        rules.Begin(start, c.part);
        bool whole = false;
        for (const char* at = c.typed; *at != '\0'; ++at)
            whole = rules.Digit(*at - '0').whole;
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(rules.Start(), start);
        const TypedDay finished = rules.Finish();
        EXPECT_EQ(finished.year, c.finished.year);
        EXPECT_EQ(finished.month, c.finished.month);
        EXPECT_EQ(finished.day, c.finished.day);
        EXPECT_FALSE(rules.Active());
    }
}

TEST(DateTyping, EachDigitShowsTheDateSoFarAndWhereTheNextGoes)
{
    CDateTypingRules rules;
    rules.Begin({2026, 12, 1}, DatePart::Day);
    std::vector<DatePart> parts;
    std::vector<TypedDay> shown;
    for (int digit : {1, 7, 0, 1, 2, 0, 2, 6}) {
        const CDateTypingRules::Step step = rules.Digit(digit);
        parts.push_back(step.part);
        shown.push_back(step.shown);
    }
    EXPECT_EQ(parts, (std::vector<DatePart>{DatePart::Day, DatePart::Month, DatePart::Month, DatePart::Year,
                                            DatePart::Year, DatePart::Year, DatePart::Year, DatePart::Year}));
    EXPECT_EQ(shown[0], (TypedDay{2026, 12, 1}));
    EXPECT_EQ(shown[1], (TypedDay{2026, 12, 17}));
    EXPECT_EQ(shown[3], (TypedDay{2026, 1, 17}));
    EXPECT_EQ(shown[7], (TypedDay{2026, 1, 17}));
    // Not begun, or not a digit: nothing moves.
    CDateTypingRules idle;
    EXPECT_EQ(idle.Digit(5).shown, TypedDay{});
    EXPECT_EQ(rules.Digit(12).shown, (TypedDay{2026, 1, 17}));
}

}  // namespace
}  // namespace VRK::UI
