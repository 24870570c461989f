#pragma once
// The frame's status bar as shown: the connection icons from the status image list, the
// numeric badges of the error-report and chat commands (on the pane and on every action of
// the command), the keyboard lock panes, and a double-click on a pane sent as its
// indicator id. What each shows is decided by status_bar_rules.h.

#include <QObject>
#include <QPixmap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/frame/status/status_bar_rules.h"

class QLabel;
class QWidget;

namespace VRK::KORV {

// Thread: the UI thread; no lock.
class CStatusBarView : public QObject {
    Q_OBJECT
public:
    using Command = std::function<void(int indicatorId)>;

    // panes: the eleven panes in their order (each with its "indicatorId" property);
    // commandWindow: where the badged commands' actions are looked for.
    CStatusBarView(std::vector<QLabel*> panes, QWidget* commandWindow, Command command, QObject* parent = nullptr);
    ~CStatusBarView() override;

    // The status image list's icon (16 by 16) of an index: 0 not connected, 1 all up,
    // 5 connected, 6 some up; other indexes give an empty pixmap.
    static QPixmap StatusIcon(int index);
    // A command's badge: the count in a filled circle of the colour.
    static QPixmap BadgeIcon(int count, std::uint32_t colour);

    void SetIcon(int pane, int index);
    // The index a pane shows (-1: none set).
    int Icon(int pane) const;

    // The badge of a command shown on its pane and actions; the pane's text colour when
    // paneColour is given.
    void SetBadge(int pane, int command, const BadgeState& badge, std::optional<std::uint32_t> paneColour);
    std::optional<BadgeState> Badge(int command) const;

    void SetPaneText(int pane, const std::string& text);
    std::string PaneText(int pane) const;

    // The keyboard lock panes from the display (empty where it cannot tell).
    void UpdateLockKeys();
    void ShowLockKeys(const LockKeyTexts& texts);
    // The display's lock indicators: from the X keyboard extension on X11, else none.
    static std::optional<std::uint32_t> DisplayLockIndicators();
    // The lock panes follow the keyboard's indicators as the display reports their changes:
    // a poll would wake the program and the display server every second while nothing
    // happens. False where the display cannot tell (not X11); the panes then stay as shown.
    bool FollowLockKeys();
    // Whether an xcb event is the keyboard extension's notice that the indicators changed;
    // xkbEventBase: the extension's first event code on the display.
    static bool IsIndicatorChange(const void* xcbEvent, int xkbEventBase);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* PaneAt(int pane) const;
    void ApplyBadge(int pane, int command);

    std::vector<QLabel*> m_panes;
    QWidget* m_commandWindow;
    Command m_command;
    std::map<int, int> m_icons;
    std::map<int, BadgeState> m_badges;
    std::map<int, std::string> m_paneTexts;
    class LockKeyEvents;
    std::unique_ptr<LockKeyEvents> m_lockKeyEvents;  // while following the indicators
};

}  // namespace VRK::KORV
