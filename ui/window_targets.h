#pragma once
// Long-lived message targets, one per window role. Workers hold the role's target, never
// a window: the target forwards to the window attached now, through a QPointer, and drops
// what arrives while no window is attached or after it was deleted. So a closed window
// never leaves a worker with a dangling target, and a window may come and go many times.

#include <QObject>
#include <QPointer>
#include <array>
#include <cstddef>

#include "ui/qt_message_target.h"

namespace VRK::UI {

// Implemented by a window that takes window messages. Thread: the UI thread.
class IWindowMessageHandler {
public:
    virtual ~IWindowMessageHandler() = default;
    // A handler-owned payload is the handler's to free (base/session_codes/window_messages.h).
    virtual LRESULT OnWindowMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
};

// Thread: as CQtMessageTarget; the attached window is set and read on the UI thread only.
class CWindowProxyTarget final : public CQtMessageTarget {
public:
    // UI thread. `window` and `handler` are one object; null detaches.
    void Attach(QObject* window, IWindowMessageHandler* handler);
    template <class Window>
    void Attach(Window* window)
    {
        Attach(window, window);
    }
    void Detach() { Attach(nullptr, nullptr); }
    // UI thread: a window is attached and alive.
    bool HasWindow() const { return !m_window.isNull(); }

protected:
    LRESULT Deliver(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    QPointer<QObject> m_window;
    IWindowMessageHandler* m_handler = nullptr;  // valid while m_window is
};

enum class WindowRole : std::size_t {
    MainFrame,
    StartupPage,
    ForgotPasswordDialog,
    BroadcastStatusDialog,
};
inline constexpr std::size_t kWindowRoleCount = 4;

// The targets of every role. Thread: built, closed and destroyed on the UI thread, after
// every worker that holds one of its targets has stopped.
class CWindowTargets {
public:
    CWindowProxyTarget& Target(WindowRole role) { return m_targets[static_cast<std::size_t>(role)]; }
    // Before the shell stops a session: every waiting Send returns 0, later ones at once.
    void CloseAll();

private:
    std::array<CWindowProxyTarget, kWindowRoleCount> m_targets;
};

}  // namespace VRK::UI
