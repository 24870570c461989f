/*
 * Checks the arithmetic that places the corner's buttons and figures, with plain numbers and no
 * widgets. An input gives the right edge, a width per id and the ids that have a separator;
 * placing walks from that edge to the left and returns the pieces in that order. Fitting removes
 * elements until the total width is within the room. The tests start from a full input and take
 * parts out of it, keeping widths and separators in step.
 */
#include "ui/menubar/menu_bar_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace VRK::UI {
namespace {

// The full corner, 1000 wide at its right edge. It is returned by value, so a test may erase from
// its copy without touching the others.
CornerInput AllPresent()
{
    CornerInput input;
    input.right = 1000;
    input.widths = {{kCornerCancelAll, 60}, {kCornerStopAll, 50},      {kCornerUseBalance, 110},
                    {kCornerNetQty, 40},    {kCornerTotalSellQty, 40}, {kCornerTotalBuyQty, 40},
                    {kCornerM2M, 70},       {kCornerRefresh, 20}};
    input.separatorsBefore = {kCornerUseBalance, kCornerNetQty, kCornerTotalSellQty, kCornerTotalBuyQty,
                              kCornerRefresh};
    return input;
}

// On a narrow screen the quantities give way first, the balance and its refresh next; M2M,
// the figure a trader watches most, stays longest of the figures, and the order buttons
// longer still.
TEST(CornerLayoutTest, TheQuantitiesGiveWayFirstAndM2MLastOfTheFigures)
{
    // 60 + 50 for the order buttons, 24 + 110 + 1 for the balance, three times 40 + 24 + 1 for the
    // quantities, 70 + 25 for M2M and 1 + 20 for the refresh.
    EXPECT_EQ(CornerWidth(AllPresent()), 556);
    const struct {
        int room;
        std::vector<int> left;  // what stays, by id
        int width;
    } cases[] = {
        {600, {kCornerCancelAll, kCornerStopAll, kCornerUseBalance, kCornerNetQty, kCornerTotalSellQty,
               kCornerTotalBuyQty, kCornerM2M, kCornerRefresh},
         556},
        {540, {kCornerCancelAll, kCornerStopAll, kCornerUseBalance, kCornerNetQty, kCornerTotalSellQty, kCornerM2M,
               kCornerRefresh},
         491},
        {490, {kCornerCancelAll, kCornerStopAll, kCornerUseBalance, kCornerNetQty, kCornerM2M, kCornerRefresh}, 426},
        {400, {kCornerCancelAll, kCornerStopAll, kCornerUseBalance, kCornerM2M, kCornerRefresh}, 361},
        {300, {kCornerCancelAll, kCornerStopAll, kCornerM2M}, 205},
        {200, {kCornerCancelAll, kCornerStopAll}, 110},
        {60, {kCornerCancelAll}, 60},
        {0, {}, 0},
        {-30, {}, 0},
    };
    // A quantity takes 65 with its separator, so 556 falls to 491, 426 and 361. At 490 the 491 is
    // one too wide and a second quantity goes. At 300, dropping the balance alone would give 226,
    // which fits, but its refresh leaves with it and 205 remains. A width equal to the room is
    // kept, as 60 in 60 shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        const CornerInput fitted = FitCorner(AllPresent(), c.room);
        std::vector<int> left;
        for (const auto& [id, width] : fitted.widths)
            left.push_back(id);
        // The ids come out of widths in ascending order, so the readable order of the table is
        // sorted before comparing.
        std::vector<int> expected = c.left;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
        EXPECT_EQ(CornerWidth(fitted), c.width);
        for (int id : fitted.separatorsBefore)
            EXPECT_EQ(fitted.widths.count(id), 1u) << "a separator without its button: " << id;
    }
}

TEST(CornerLayoutTest, EveryElementPresent)
{
    // A place is the id, whether it is the separator, and its left and right edges; the right edge
    // is where its neighbour begins. Use Balance ends at 890 - 24 = 866 and starts at 866 - 110 =
    // 756. The refresh has its separator on its right, towards M2M, so it is listed before the
    // button.
    const std::vector<CornerPlace> expected = {
        {kCornerCancelAll, false, 940, 1000},  {kCornerStopAll, false, 890, 940},
        {kCornerUseBalance, false, 756, 866},                                     // a 24-pixel gap after StopAll
        {kCornerUseBalance, true, 755, 756},   {kCornerNetQty, false, 691, 755},  // 40 + 24
        {kCornerNetQty, true, 690, 691},       {kCornerTotalSellQty, false, 626, 690},
        {kCornerTotalSellQty, true, 625, 626}, {kCornerTotalBuyQty, false, 561, 625},
        {kCornerTotalBuyQty, true, 560, 561},  {kCornerM2M, false, 465, 560},  // 70 + 25
        {kCornerRefresh, true, 464, 465},      {kCornerRefresh, false, 444, 464},
    };
    EXPECT_EQ(PlaceCornerElements(AllPresent()), expected);
}

TEST(CornerLayoutTest, WithoutRefreshM2MIsStillPlaced)
{
    CornerInput input = AllPresent();
    input.widths.erase(kCornerRefresh);
    // Removes the refresh's separator, which relies on it being the last one in AllPresent.
    input.separatorsBefore.pop_back();
    const std::vector<CornerPlace> placed = PlaceCornerElements(input);
    // The full corner gives 13 places; the refresh and its separator are the two that go.
    ASSERT_EQ(placed.size(), 11u);
    EXPECT_EQ(placed.back(), (CornerPlace{kCornerM2M, false, 465, 560}));
}

TEST(CornerLayoutTest, AnAbsentFigureLeavesItsPlaceToTheNext)
{
    CornerInput input = AllPresent();
    input.widths.erase(kCornerNetQty);
    // Net Qty leaves this list as well as the widths. What stands to its left then moves 65 to the
    // right: M2M starts at 530 instead of 465.
    input.separatorsBefore = {kCornerUseBalance, kCornerTotalSellQty, kCornerTotalBuyQty, kCornerRefresh};
    const std::vector<CornerPlace> expected = {
        {kCornerCancelAll, false, 940, 1000},   {kCornerStopAll, false, 890, 940},
        {kCornerUseBalance, false, 756, 866},   {kCornerUseBalance, true, 755, 756},
        {kCornerTotalSellQty, false, 691, 755},  // where Net Qty would stand
        {kCornerTotalSellQty, true, 690, 691},  {kCornerTotalBuyQty, false, 626, 690},
        {kCornerTotalBuyQty, true, 625, 626},   {kCornerM2M, false, 530, 625},
        {kCornerRefresh, true, 529, 530},       {kCornerRefresh, false, 509, 529},
    };
    EXPECT_EQ(PlaceCornerElements(input), expected);
}

TEST(CornerLayoutTest, WithoutTheOrderButtonsTheFiguresStartAtTheRightEdge)
{
    // A user type that does not trade, or the bar before log-in: no CancelAll or StopAll.
    CornerInput input = AllPresent();
    input.widths.erase(kCornerCancelAll);
    input.widths.erase(kCornerStopAll);
    input.widths.erase(kCornerUseBalance);
    input.separatorsBefore = {kCornerNetQty, kCornerTotalSellQty, kCornerTotalBuyQty};
    input.widths.erase(kCornerRefresh);
    // With nothing to its right, Net Qty starts at the edge itself and is 65 wide, 40 + 25, while
    // the two quantities after it keep 40 + 24.
    const std::vector<CornerPlace> expected = {
        {kCornerNetQty, false, 935, 1000},      {kCornerNetQty, true, 934, 935},
        {kCornerTotalSellQty, false, 870, 934}, {kCornerTotalSellQty, true, 869, 870},
        {kCornerTotalBuyQty, false, 805, 869},  {kCornerTotalBuyQty, true, 804, 805},
        {kCornerM2M, false, 709, 804},
    };
    const std::vector<CornerPlace> placed = PlaceCornerElements(input);
    EXPECT_EQ(placed, expected);
    // An element pushed past the left edge of the corner would have a negative left.
    for (const CornerPlace& place : placed)
        EXPECT_GE(place.left, 0) << place.id;
}

TEST(CornerLayoutTest, OrderButtonsOnly)
{
    CornerInput input;
    input.right = 300;
    input.widths = {{kCornerCancelAll, 60}, {kCornerStopAll, 50}};
    // The 24-pixel gap belongs to Use Balance, so it does not appear here: 300 - 60 = 240 and 240
    // - 50 = 190.
    EXPECT_EQ(PlaceCornerElements(input),
              (std::vector<CornerPlace>{{kCornerCancelAll, false, 240, 300}, {kCornerStopAll, false, 190, 240}}));
}

}  // namespace
}  // namespace VRK::UI
