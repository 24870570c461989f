#pragma once
// The frame's mailbox: every message the sessions post or send to the frame's target comes
// here and reaches its handler by number, with the payload rule of base/session_codes/window_messages.h for
// a number without one; and the command router in front of the frame's command map. The
// frame fills the map with its handlers; the messages that need nothing of the frame (the
// sender's message box, the second factor, the plug-in load and update list, the manual
// trades) the mailbox answers itself through the log-in services.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/message_target.h"

class QWidget;

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

struct FrameLoginServices;
class CFrameMailbox;

// What the frame gives the router: its handlers by number, the commands it takes before
// plug-ins and the focus (an accelerator's high word included), and its command map.
// Thread: the UI thread.
class IFrameMailboxRoutes {
public:
    virtual ~IFrameMailboxRoutes() = default;
    virtual void FillMessageMap(CFrameMailbox& mailbox) = 0;
    virtual bool OnFirstCommand(VRK::Platform::WPARAM wParam) = 0;
    virtual bool OnMapCommand(int id) = 0;
};

// Thread: the UI thread, as the frame that owns it.
class CFrameMailbox {
public:
    using WPARAM = VRK::Platform::WPARAM;
    using LPARAM = VRK::Platform::LPARAM;
    using LRESULT = VRK::Platform::LRESULT;
    using Handler = std::function<LRESULT(WPARAM wParam, LPARAM lParam)>;

    // window: the frame (the owner of boxes, where the focus walk stops); messageBox and
    // services may be null (tests), the mailbox then logs and does without.
    CFrameMailbox(QWidget& window, VRK::UI::IMessageBox* messageBox, FrameLoginServices* services);
    CFrameMailbox(const CFrameMailbox&) = delete;
    CFrameMailbox& operator=(const CFrameMailbox&) = delete;

    // Unset (tests): only the mailbox's own handlers, and no command is taken.
    void SetRoutes(IFrameMailboxRoutes* routes) { m_routes = routes; }
    // A handler for a number; a later one replaces an earlier one.
    void Add(std::uint32_t message, Handler handler) { m_map[message] = std::move(handler); }
    // Fills the run-time part of the map once; true the first time.
    bool BuildMessageMap();

    // A message to the frame's target: its handler's answer; a number without a handler
    // has its handler-owned payload freed (and is told once in the log).
    LRESULT Deliver(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    // A menu or accelerator command (lParam 0) or a control's (lParam not 0); true when handled.
    bool RouteCommand(WPARAM wParam, LPARAM lParam);

    // Logs a text once in the mailbox's life.
    void TellOnce(const std::string& what, const char* where);
    // Handled messages by number.
    const std::map<std::uint32_t, int>& HandledMessages() const { return m_handledMessages; }

    // Tests set the re-entry flag through app/tests/main_frame_access.h.
    friend struct MainFrameAccess;

private:
    void AddOwnHandlers();
    LRESULT OnShowMessageBox(WPARAM wParam);
    LRESULT OnShowSecondFactor(WPARAM wParam);
    LRESULT OnLoadPlugins();
    LRESULT OnPluginUpdateList();

    QWidget& m_window;
    VRK::UI::IMessageBox* m_messageBox;
    FrameLoginServices* m_services;
    IFrameMailboxRoutes* m_routes = nullptr;
    std::map<std::uint32_t, Handler> m_map;
    std::map<std::uint32_t, int> m_handledMessages;
    bool m_messageMapBuilt = false;
    bool m_bInOnCommand = false;
    bool m_bPluginsLoadAsked = false;
    std::set<std::string> m_told;  // what TellOnce has logged
};

}  // namespace VRK::KORV
