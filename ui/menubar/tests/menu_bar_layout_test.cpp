#include "ui/menubar/menu_bar_layout.h"

#include <gtest/gtest.h>

namespace VRK::UI {
namespace {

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

TEST(CornerLayoutTest, EveryElementPresent)
{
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
    input.separatorsBefore.pop_back();
    const std::vector<CornerPlace> placed = PlaceCornerElements(input);
    ASSERT_EQ(placed.size(), 11u);
    EXPECT_EQ(placed.back(), (CornerPlace{kCornerM2M, false, 465, 560}));
}

TEST(CornerLayoutTest, WithoutNetQtyTheFollowingStartFromZero)
{
    CornerInput input = AllPresent();
    input.widths.erase(kCornerNetQty);
    input.separatorsBefore = {kCornerUseBalance, kCornerTotalSellQty, kCornerTotalBuyQty, kCornerRefresh};
    const std::vector<CornerPlace> placed = PlaceCornerElements(input);
    // Net Qty absent: p4 = 0 and p5 stays 0, so Total Sell Qty reaches from 0 leftwards.
    const std::vector<CornerPlace> expected = {
        {kCornerCancelAll, false, 940, 1000},   {kCornerStopAll, false, 890, 940},
        {kCornerUseBalance, false, 756, 866},   {kCornerUseBalance, true, 755, 756},
        {kCornerTotalSellQty, false, -65, 0},   {kCornerTotalSellQty, true, -66, -65},
        {kCornerTotalBuyQty, false, -130, -66}, {kCornerTotalBuyQty, true, -131, -130},
        {kCornerM2M, false, -226, -131},        {kCornerRefresh, true, -227, -226},
        {kCornerRefresh, false, -247, -227},
    };
    EXPECT_EQ(placed, expected);
}

TEST(CornerLayoutTest, OrderButtonsOnly)
{
    CornerInput input;
    input.right = 300;
    input.widths = {{kCornerCancelAll, 60}, {kCornerStopAll, 50}};
    EXPECT_EQ(PlaceCornerElements(input),
              (std::vector<CornerPlace>{{kCornerCancelAll, false, 240, 300}, {kCornerStopAll, false, 190, 240}}));
}

}  // namespace
}  // namespace VRK::UI
