#include "app/frame/layout/frame_layout_rules.h"

#include <algorithm>

#include "app/frame/main_frame.h"

namespace VRK::KORV {
namespace {

// Present when it stands at any position after the first (the first is the menu bar's own).
int PositionOf(const std::vector<int>& present, int command)
{
    for (std::size_t i = 1; i < present.size(); ++i) {
        if (present[i] == command)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

bool TradesOrders(std::int32_t userType) { return userType == 2 || userType == 3; }

OrderButtonPlan PlanOrderButtons(const std::vector<int>& present, bool m2mToolbarShow)
{
    OrderButtonPlan plan;
    int next = static_cast<int>(present.size());
    auto append = [&](MenuBarButton button) {
        plan.append.push_back(std::move(button));
        return next++;
    };
    if (PositionOf(present, kCommandCancelAll) < 0)
        append({kCommandCancelAll, "CancelAll", 12, true, true});
    if (PositionOf(present, kCommandStopAll) < 0)
        append({kCommandStopAll, "StopAll", 13, true, true});
    if (m2mToolbarShow) {
        if (PositionOf(present, kButtonM2M) < 0)
            append({kButtonM2M, "0", -1, true, false});
        for (int command : {kButtonBuyQty, kButtonSellQty, kButtonNetQty, kButtonUseBalance, kCommandUseBalance}) {
            const int at = PositionOf(present, command);
            if (at >= 0) {
                plan.positions[command] = at - 1;
                continue;
            }
            plan.positions[command] = append({0, "", -1, false, false});
            if (command == kCommandUseBalance)
                append({command, "", 15, true, true});
            else
                append({command, "0", -1, true, false});
        }
    }
    return plan;
}

std::vector<int> OrderButtonsToRemove(const std::vector<int>& present, std::int32_t userType)
{
    std::vector<int> removed;
    if (TradesOrders(userType))
        return removed;
    for (int command : {kCommandCancelAll, kCommandStopAll}) {
        if (std::find(present.begin(), present.end(), command) != present.end())
            removed.push_back(command);
    }
    return removed;
}

FrameFocusAction DecideFrameFocus(const FrameFocusState& state, bool& clearRestore)
{
    clearRestore = false;
    if (state.restoreFocus) {
        clearRestore = true;
        return state.savedWindowAlive ? FrameFocusAction::FocusSavedWindow : FrameFocusAction::None;
    }
    if (!state.previousGiven && !state.historyEmpty)
        return state.recentAliveAndVisible ? FrameFocusAction::FocusMostRecent : FrameFocusAction::DropMostRecent;
    return FrameFocusAction::None;
}

int InsertScriptFocusPosition(bool symbolHasEdit, bool symbolEmpty, bool exchangeHasEdit)
{
    if (symbolHasEdit && !symbolEmpty)
        return 2;
    if (exchangeHasEdit)
        return 0;
    return symbolHasEdit ? 2 : -1;
}

bool AcceptsFrameFont(std::int32_t height) { return height >= -kLargestFrameFont && height <= kLargestFrameFont; }

}  // namespace VRK::KORV
