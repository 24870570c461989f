#include "ui/menubar/menu_bar_layout.h"

#include <algorithm>

namespace VRK::UI {

std::vector<CornerPlace> PlaceCornerElements(const CornerInput& input)
{
    std::vector<CornerPlace> placed;
    const auto width = [&](int id) -> const int* {
        auto it = input.widths.find(id);
        return it == input.widths.end() ? nullptr : &it->second;
    };
    const auto hasSeparator = [&](int before) {
        return std::find(input.separatorsBefore.begin(), input.separatorsBefore.end(), before) !=
               input.separatorsBefore.end();
    };
    const auto button = [&](int id, int left, int right) { placed.push_back({id, false, left, right}); };
    const auto separator = [&](int before, int right) { placed.push_back({before, true, right - 1, right}); };

    // An absent element takes no room: the cursor stays where it was, so the figures of a
    // user who cannot cancel orders, or of a bar before log-in, still stand at the right
    // edge rather than left of the bar's origin.
    const int R = input.right;
    int p1 = R;
    if (const int* w = width(kCornerCancelAll)) {
        button(kCornerCancelAll, R - *w, R);
        p1 = R - *w;
    }
    int p2 = p1;
    if (const int* w = width(kCornerStopAll)) {
        button(kCornerStopAll, p1 - *w, p1);
        p2 = p1 - *w;
    }
    int p3 = p2, p4 = p2;
    if (const int* w = width(kCornerUseBalance)) {
        const int right = p2 - kCornerUseBalanceGap;
        button(kCornerUseBalance, right - *w, right);
        p3 = right;
        p4 = right - *w;
    }
    if (hasSeparator(kCornerUseBalance)) {
        separator(kCornerUseBalance, p4);
        p3 = p4;
        p4 = p4 - 1;
    }
    // Each figure reaches from the separator on its right to its width plus 25 short of
    // that separator's right edge, so it is 24 pixels wider than the button itself.
    int p5 = p4;
    if (const int* w = width(kCornerNetQty)) {
        button(kCornerNetQty, p3 - *w - kCornerFigureWidening, p4);
        p5 = p3 - *w - kCornerFigureWidening;
    } else {
        // The next figure takes Net Qty's place: its left edge counts from p3 as this one's.
        p4 = p3;
    }
    if (hasSeparator(kCornerNetQty)) {
        separator(kCornerNetQty, p5);
        p4 = p5;
        p5 = p5 - 1;
    }
    int p6 = p5;
    if (const int* w = width(kCornerTotalSellQty)) {
        button(kCornerTotalSellQty, p4 - *w - kCornerFigureWidening, p5);
        p6 = p4 - *w - kCornerFigureWidening;
    } else {
        p5 = p4;
    }
    if (hasSeparator(kCornerTotalSellQty)) {
        separator(kCornerTotalSellQty, p6);
        p5 = p6;
        p6 = p6 - 1;
    }
    int p7 = p6;
    if (const int* w = width(kCornerTotalBuyQty)) {
        button(kCornerTotalBuyQty, p5 - *w - kCornerFigureWidening, p6);
        p7 = p5 - *w - kCornerFigureWidening;
    }
    if (hasSeparator(kCornerTotalBuyQty)) {
        separator(kCornerTotalBuyQty, p7);
        p7 = p7 - 1;
    }
    int p8 = p7;
    if (const int* w = width(kCornerM2M)) {
        button(kCornerM2M, p7 - *w - kCornerFigureWidening, p7);
        p8 = p7 - *w - kCornerFigureWidening;
    }
    if (hasSeparator(kCornerRefresh)) {
        separator(kCornerRefresh, p8);
        p8 = p8 - 1;
    }
    if (const int* w = width(kCornerRefresh))
        button(kCornerRefresh, p8 - *w, p8);
    return placed;
}

int CornerWidth(const CornerInput& input)
{
    int leftmost = input.right;
    for (const CornerPlace& place : PlaceCornerElements(input))
        leftmost = std::min(leftmost, place.left);
    return input.right - leftmost;
}

CornerInput FitCorner(CornerInput input, int room)
{
    // The quantities go first, then the balance with its refresh; M2M, the figure a trader
    // watches most, goes last of the figures; the order buttons stay longest.
    static constexpr int kGiveWayOrder[] = {kCornerTotalBuyQty, kCornerTotalSellQty, kCornerNetQty, kCornerRefresh,
                                            kCornerUseBalance,  kCornerM2M,          kCornerStopAll, kCornerCancelAll};
    for (int id : kGiveWayOrder) {
        if (CornerWidth(input) <= std::max(0, room))
            break;
        input.widths.erase(id);
        std::erase(input.separatorsBefore, id);
    }
    // Anything the order does not name (none today) goes last, leftmost first.
    while (!input.widths.empty() && CornerWidth(input) > std::max(0, room)) {
        int last = 0;
        for (const CornerPlace& place : PlaceCornerElements(input))
            if (!place.separator)
                last = place.id;
        input.widths.erase(last);
        std::erase(input.separatorsBefore, last);
    }
    return input;
}

}  // namespace VRK::UI
