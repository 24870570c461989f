#pragma once
// The right-hand end of the menu bar: where the order buttons and the figure buttons stand.
// Plain arithmetic over the elements present and their widths, so it is tested without a
// display; CCustomMenuBar applies the result.

#include <map>
#include <vector>

namespace VRK::UI {

// The elements, in the order they are placed from the right.
inline constexpr int kCornerCancelAll = 33145;
inline constexpr int kCornerStopAll = 33094;
inline constexpr int kCornerUseBalance = 35061;
inline constexpr int kCornerNetQty = 33117;
inline constexpr int kCornerTotalSellQty = 35055;
inline constexpr int kCornerTotalBuyQty = 35056;
inline constexpr int kCornerM2M = 32982;
inline constexpr int kCornerRefresh = 35062;

inline constexpr int kCornerUseBalanceGap = 24;  // between StopAll and Use Balance
inline constexpr int kCornerFigureWidening = 25;

struct CornerInput {
    std::map<int, int> widths;  // present buttons: command id -> current width
    // Separators present, each named by the button that follows it (Use Balance, Net Qty,
    // Total Sell Qty, Total Buy Qty, the refresh button).
    std::vector<int> separatorsBefore;
    int right = 0;  // the client area's right edge
};

struct CornerPlace {
    int id = 0;  // the button, or for a separator the button after it
    bool separator = false;
    int left = 0;
    int right = 0;
    bool operator==(const CornerPlace&) const = default;
};

// The placed elements in placing order (right to left).
std::vector<CornerPlace> PlaceCornerElements(const CornerInput& input);

// The width the placed elements take (from the leftmost to input.right).
int CornerWidth(const CornerInput& input);
// What of the corner fits in `room` pixels: the menus keep their room, and the elements
// give way, each with its separator, in this order: total buy, total sell and net quantity,
// the refresh button, use balance, M2M, then StopAll and CancelAll.
CornerInput FitCorner(CornerInput input, int room);

}  // namespace VRK::UI
