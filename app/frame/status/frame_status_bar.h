#pragma once
// The main frame's status bar as a part of its own: the eleven panes and which of them
// carries the messages, the traffic, the chat and the error reports; the connection icons
// and the badges; the session's status text in the message pane; the unread error-report
// count. Other windows ask this part, never the frame's members, for what the bar shows.

#include <cstddef>
#include <string>
#include <vector>

#include "app/frame/status/status_bar.h"

class QLabel;
class QStatusBar;
class QWidget;

namespace VRK::KORV {

// The status bar's panes in their order.
inline constexpr int kStatusPaneCount = 11;
inline constexpr const char* kLoginToContinue = "Login TO Continue";

// Thread: the UI thread, as the frame that owns it; no lock.
class CFrameStatusBar {
public:
    // The panes that carry a meaning of their own beyond their indicator.
    static constexpr int kFirstStyledPane = 1;
    static constexpr int kErrorPane = 3;
    static constexpr int kMessagePane = 4;
    static constexpr int kChatPane = 6;
    static constexpr int kTrafficPane = 7;

    // The eleven panes on the bar; false when they could not all be made.
    bool Create(QStatusBar& bar);
    // The view that draws icons and badges and sends a pane's double-click as its indicator
    // id to command; its actions are looked for below commandWindow (the view's parent).
    void AttachView(QWidget& commandWindow, CStatusBarView::Command command);
    CStatusBarView* View() const { return m_view; }

    QLabel* Pane(int index) const;
    std::size_t PaneCount() const { return m_panes.size(); }
    QLabel* MessagePane() const { return Pane(kMessagePane); }
    QLabel* TrafficPane() const { return Pane(kTrafficPane); }
    QLabel* ChatPane() const { return Pane(kChatPane); }
    QLabel* ErrorPane() const { return Pane(kErrorPane); }

    void SetInteractiveIcon(int index);
    void SetBroadcastIcon(int index);
    void SetErrorReportBadge(int count);
    void SetChatBadge(int count);
    void SetPaneText(int pane, const std::string& text);
    void SetTrafficText(const std::string& text);
    // The chat pane names the command when a chat plug-in is there; its badge starts at 0.
    void ShowChatPane(bool enabled);
    // The error-report pane emptied (a non-Branch user's), the count read.
    void ClearErrorReports(bool badgeShown, bool clearText);
    // The UAT warning on its pane, whole in the tip; it replaces the session's status text.
    void ShowUatWarning(const std::string& text);

    // The session's status text in the message pane; its removal leaves any other text.
    void ShowConnectionText(const std::string& text);
    void ClearConnectionText();

    int UnreadErrorReports() const { return m_unreadErrorReports; }
    void SetUnreadErrorReports(int count) { m_unreadErrorReports = count; }

private:
    void Repaint() const;

    QStatusBar* m_bar = nullptr;
    std::vector<QLabel*> m_panes;  // children of the bar
    CStatusBarView* m_view = nullptr;  // a child of the command window
    bool m_paneShowsConnection = false;  // the message pane holds the session's status text
    int m_unreadErrorReports = 0;
};

}  // namespace VRK::KORV
