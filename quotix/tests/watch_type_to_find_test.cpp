// Type-to-find in the watch's key entry looks from the row after the selected one, so the
// same letter pressed again (after the pause that starts a new text) walks on through the
// rows that begin with it and wraps round to the top.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <QString>

#include "quotix/grid/watch_key_entry.h"

namespace VRK::Quotix {
namespace {

TEST(WatchTypeToFind, RepeatingALetterWalksThroughItsMatches)
{
    std::int64_t now = 0;
    CTypeToFind find([&now] { return now; });
    const std::vector<QString> symbols{"NIFTY", "RELIANCE", "NTPC", "INFY", "NMDC"};
    struct Step {
        char16_t key;
        int selected;
        int found;
    } const steps[] = {
        {u'N', 0, 2},   // from the selected NIFTY on: NTPC, not NIFTY again
        {u'N', 2, 4},   // NMDC
        {u'N', 4, 0},   // round to NIFTY
        {u'N', -1, 0},  // nothing selected: from the top
        {u'I', 3, 3},   // the selected row is the only match: found last
    };
    for (const Step& step : steps) {
        now += CTypeToFind::kWindowMs + 1;  // each press a text of its own
        SCOPED_TRACE(testing::Message() << step.selected << " " << static_cast<char>(step.key));
        EXPECT_EQ(find.Find(step.key, symbols, step.selected), std::optional<int>(step.found));
    }
}

}  // namespace
}  // namespace VRK::Quotix
