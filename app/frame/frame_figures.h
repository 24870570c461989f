#pragma once
// The menu bar's figures as a part of their own: the M2M, buy, sell, net and use-balance
// buttons at the right end of the menus with their remembered widths, the totals written
// into them each second (the quote drain decides what moved), the use-balance refresh and
// its throttle, and the order buttons (CancelAll, StopAll) the users who trade get. Other
// windows ask it, never the frame, for a button or the bar.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "app/frame/main_frame_config.h"
#include "platform/message_target.h"
#include "positions/position_totals.h"

class QToolBar;
class QToolButton;

namespace VRK::KORV {

class CFrameMailbox;
class CQuoteDrain;
struct MainFrameContext;

// Thread: the UI thread, as the frame that owns it.
class CFrameFigures {
public:
    using WPARAM = VRK::Platform::WPARAM;
    using LPARAM = VRK::Platform::LPARAM;
    using LRESULT = VRK::Platform::LRESULT;

    // quotes: what the figures show and when they moved; command: a button's click, as the
    // frame's command of that id.
    CFrameFigures(const MainFrameContext& context, CQuoteDrain& quotes, std::function<void(int id)> command);
    CFrameFigures(const CFrameFigures&) = delete;
    CFrameFigures& operator=(const CFrameFigures&) = delete;

    // The widths config.ini remembers, which the buttons take at creation.
    void SetWidths(const M2MToolbarWidths& widths) { m_widths = widths; }
    // The five figure buttons on the corner of the menus.
    void Create(QToolBar& corner);
    // The corner bar (null before Create), and a button by its command (null when absent).
    QToolBar* Bar() const { return m_bar; }
    QToolButton* Button(int command) const;
    // The bar laid out again after its buttons changed.
    void AdjustSize() const;

    // Timer 1: the totals as figures, each rewritten only when it moved.
    void ShowTotals(const PositionTotals& totals);
    // Timer 1's use-balance throttle: true when a refresh waits and its request goes now.
    bool BalanceTick();
    // WM_USE_BALANCE_REFRESH into the frame's mailbox.
    void FillMessageMap(CFrameMailbox& mailbox);

    // ---- the order buttons
    // CancelAll and StopAll (and with "M2M Toolbar show" the figures again), when absent.
    void AddOrderButtons();
    // A user type that does not trade loses CancelAll and StopAll, each once.
    void RemoveOrderButtons(std::int32_t userType);
    // The theme's change: CancelAll and StopAll go by their command ids, whatever stands
    // where they stood.
    void DropOrderButtons();
    // The figure buttons' remembered positions on the menu bar's button strip.
    const std::map<int, int>& Positions() const { return m_positions; }

private:
    LRESULT OnUseBalanceRefresh();
    // The menus first (-1), then each button's command (0 for a separator).
    std::vector<int> MenuBarCommands() const;

    const MainFrameContext& m_ctx;
    CQuoteDrain& m_quotes;
    std::function<void(int id)> m_command;
    M2MToolbarWidths m_widths;
    QToolBar* m_bar = nullptr;  // the menu bar's corner, a child of the menu bar
    std::map<int, QToolButton*> m_buttons;
    std::map<int, int> m_positions;
    double m_useBalance = 0;
    std::int32_t m_balanceTicks = 0;
    bool m_balanceRefreshPending = false;
};

}  // namespace VRK::KORV
