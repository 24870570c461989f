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

    int p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0, p7 = 0, p8 = 0;
    const int R = input.right;
    if (const int* w = width(kCornerCancelAll)) {
        button(kCornerCancelAll, R - *w, R);
        p1 = R - *w;
    }
    if (const int* w = width(kCornerStopAll)) {
        button(kCornerStopAll, p1 - *w, p1);
        p2 = p1 - *w;
    }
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
    if (const int* w = width(kCornerNetQty)) {
        button(kCornerNetQty, p3 - *w - kCornerFigureWidening, p4);
        p5 = p3 - *w - kCornerFigureWidening;
    } else {
        p4 = 0;
    }
    if (hasSeparator(kCornerNetQty)) {
        separator(kCornerNetQty, p5);
        p4 = p5;
        p5 = p5 - 1;
    }
    if (const int* w = width(kCornerTotalSellQty)) {
        button(kCornerTotalSellQty, p4 - *w - kCornerFigureWidening, p5);
        p6 = p4 - *w - kCornerFigureWidening;
    } else {
        p5 = 0;
    }
    if (hasSeparator(kCornerTotalSellQty)) {
        separator(kCornerTotalSellQty, p6);
        p5 = p6;
        p6 = p6 - 1;
    }
    if (const int* w = width(kCornerTotalBuyQty)) {
        button(kCornerTotalBuyQty, p5 - *w - kCornerFigureWidening, p6);
        p7 = p5 - *w - kCornerFigureWidening;
    }
    if (hasSeparator(kCornerTotalBuyQty)) {
        separator(kCornerTotalBuyQty, p7);
        p7 = p7 - 1;
    }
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

}  // namespace VRK::UI
