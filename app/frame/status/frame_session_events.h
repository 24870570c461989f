#pragma once
// The frame's session events as a part of their own: notifications routed to toasts and
// sounds, the status bar's icons, badges and texts as the gateways and the session change,
// error reports, the start-up page, the broadcast client's start, the connection pop-up, the
// chat pane, and the lock with its idle check. It registers its handlers in the frame's
// mailbox and answers the status bar's commands; other windows ask it, never the frame.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/frame/status/connection_lights.h"
#include "app/frame/status/status_bar_rules.h"
#include "platform/message_target.h"

class QMainWindow;

namespace VRK::Net {
class CVRKLogQueue;
}

namespace VRK::KORV {

class CAppGlobals;
class CFrameMailbox;
class CFrameStatusBar;
struct MainFrameContext;

// What the session events ask of the frame itself. Thread: the UI thread.
class ISessionEventsFrame {
public:
    virtual ~ISessionEventsFrame() = default;
    // A status pane's double-click, as the frame's command of that id.
    virtual void OnStatusPaneCommand(int id) = 0;
    // Timer 2, the idle check: started (true) or stopped.
    virtual void RunIdleTimer(bool run) = 0;
    // An accepted log-in, the log-in flow's part of it.
    virtual void OnSessionLoginAccepted() = 0;
};

// Thread: the UI thread, as the frame that owns it. Session threads reach it only through
// the frame's mailbox (posted messages).
class CFrameSessionEvents {
public:
    using WPARAM = VRK::Platform::WPARAM;
    using LPARAM = VRK::Platform::LPARAM;
    using LRESULT = VRK::Platform::LRESULT;

    // What the frame lends: its window (the owner of the lock screen and the pop-up), its
    // status bar, what the program gave it, the process's log-in flags and its mailbox.
    struct Parts {
        QMainWindow* frame = nullptr;
        CFrameStatusBar* status = nullptr;
        const MainFrameContext* context = nullptr;
        CAppGlobals* globals = nullptr;
        CFrameMailbox* mailbox = nullptr;
        ISessionEventsFrame* owner = nullptr;  // null: the frame's part is left out
    };

    explicit CFrameSessionEvents(Parts parts);
    ~CFrameSessionEvents();
    CFrameSessionEvents(const CFrameSessionEvents&) = delete;
    CFrameSessionEvents& operator=(const CFrameSessionEvents&) = delete;

    // At the frame's creation: the sound queue, the status bar's icons and clicks, the idle
    // filter, the lock panes.
    void Create();
    // Once the log queue runs: the session's events feed it.
    void AttachLogFeed(VRK::Net::CVRKLogQueue* queue);
    // At close and in the frame's destructor: the sound queue stops, the start-up page goes,
    // the session's events stop reaching the log queue.
    void Close();
    // The session's messages this part handles, into the frame's mailbox.
    void FillMessageMap(CFrameMailbox& mailbox);
    // Commands of this part (107, 108, 32936, the chat); false for any other id.
    bool OnCommand(int id);

    // ---- the lock
    void OnLockWorkstation();
    // Timer 2's tick while "LockWorkSpace" is on.
    void CheckIdleLock();
    // The idle check runs only while "LockWorkSpace" is on: at creation and at each change.
    void FollowIdleLockSetting();
    // An idle lock showed at the last idle check.
    bool IdleLockShown() const { return m_idleLockShown; }

    // ---- notifications and the status bar
    void RouteNotification(const std::string& category, const std::string& text, const std::string& extra);
    // The session's status text in the message pane, and its removal once the log-in has
    // completed (another text in the pane stays).
    void ShowConnectionText();
    void ClearConnectionText();
    // The chat pane follows whether a chat plug-in registered; the chat command opens it.
    void UpdateChatPane();
    void OnChat();
    void ClearErrorReportPane();
    // The connection pop-up above the status bar (one row per exchange). Null without the
    // session tables.
    QWidget* ShowConnectionStatus();
    // The connection pop-up while it stands; null once it closed.
    QWidget* StatusPopup() const { return m_statusPopup.data(); }
    // A log-out: the password check forgets the log-in.
    void OnLoggedOut();
    // A closed session: both lamps stay, grey.
    void OnSessionClosed();

private:
    class LockHost;

    LRESULT OnSessionNotification(WPARAM wParam, LPARAM lParam);
    LRESULT OnBroadcastStart();
    LRESULT OnBroadcastConnected();
    // WM_BROADCAST_STATE: the line dropped (or, with wParam 2, is connected).
    LRESULT OnBroadcastState(WPARAM state);
    // The broadcast gateways' icon (GatewayIcon); empty: the list gives none.
    std::optional<int> BroadcastGatewayIcon() const;
    LRESULT UpdateAccessGatewayIcon();
    LRESULT UpdateBroadcastGatewayIcon();
    LRESULT UpdateSessionIcons();
    LRESULT OnLoginAccepted();
    LRESULT OnUatWarning();
    LRESULT OnErrorReportRecord(WPARAM wParam, LPARAM lParam);
    LRESULT OnStartUpPage();
    void ShowConnectionStatusPopup();

    Parts m_parts;
    QMainWindow& m_frame;
    CFrameStatusBar& m_status;
    const MainFrameContext& m_ctx;
    std::unique_ptr<LockHost> m_lockHost;  // made at Create
    bool m_idleLockShown = false;
    CBroadcastLamp m_broadcastLamp;
    QPointer<QWidget> m_statusPopup;
    // The pop-up's grid reads it; made with the first pop-up over the context's tables,
    // which live as long as the session.
    std::unique_ptr<CSessionConnectionLights> m_connectionLights;
};

}  // namespace VRK::KORV
