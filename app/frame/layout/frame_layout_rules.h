#pragma once
// The frame's layout decisions as plain functions, so each is a table of cases: the order
// and figure buttons of the menu bar, the tab context menu's items, where the focus goes
// when the frame gets it, which box Insert Script focuses, and which frame fonts are taken.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/frame/layout/tab_group_area.h"
#include "platform/message_target.h"

namespace VRK::KORV {

// Window messages of the layout (numbers as the plug-ins and panes send them).
inline constexpr std::uint32_t WM_CLOSE_DOCKING_BAR = VRK::Platform::WM_USER + 189;
inline constexpr std::uint32_t WM_QUERY_CLOSE_BAR = VRK::Platform::WM_USER + 308;

// The tab menus (their commands and allowed-item bits come with the tab-group area).
inline constexpr int kMenuTabContext = 177;
inline constexpr int kMenuTabDrop = 178;

// A frame font taller than this (either sign) is ignored.
inline constexpr std::int32_t kLargestFrameFont = 16;

// ---- the menu bar's order and figure buttons

// A button to append at the end of the menu bar's buttons; command 0 is a separator.
struct MenuBarButton {
    int command = 0;
    std::string text;
    int image = -1;  // -1: text only
    bool showText = true;
    bool showImage = false;
    bool operator==(const MenuBarButton&) const = default;
};

struct OrderButtonPlan {
    std::vector<MenuBarButton> append;
    // The remembered position (the separator in front) of each figure button 35056, 35055,
    // 33117, 35061, 35062; -1 when it has none.
    std::map<int, int> positions;
};

// What AddOrderToolbarButtons appends to a menu bar whose buttons are `present` (command ids
// in order, 0 for a separator): CancelAll and StopAll when absent, and with "M2M Toolbar
// show" on the M2M box and the four figures, each behind a separator. A command counts as
// present anywhere after the first position.
OrderButtonPlan PlanOrderButtons(const std::vector<int>& present, bool m2mToolbarShow);
// The buttons a user type that does not trade loses: CancelAll and StopAll, by command id,
// each once; nothing for user types 2 and 3.
std::vector<int> OrderButtonsToRemove(const std::vector<int>& present, std::int32_t userType);
bool TradesOrders(std::int32_t userType);

// ---- the focus when the frame gets it

enum class FrameFocusAction { None, FocusSavedWindow, FocusMostRecent, DropMostRecent };
struct FrameFocusState {
    bool restoreFocus = false;      // m_bRestoreFocus
    bool savedWindowAlive = false;  // m_pFocusAtClose still names a window
    bool previousGiven = false;     // the window that lost the focus is known
    bool historyEmpty = true;       // the focus history
    bool recentAliveAndVisible = false;
};
// The action, and whether the restore flag and the saved window are cleared.
FrameFocusAction DecideFrameFocus(const FrameFocusState& state, bool& clearRestore);

// ---- Insert Script (538)

// The position on bar 538 whose box takes the focus: 2 (Symbol) unless its text is empty,
// then 0 (Exchange) when that box has an edit; -1 when neither can.
int InsertScriptFocusPosition(bool symbolHasEdit, bool symbolEmpty, bool exchangeHasEdit);

// ---- the frame font
bool AcceptsFrameFont(std::int32_t height);

}  // namespace VRK::KORV
