/*
 * Locks the workspace on command or after too long without input. The event filter stamps the last
 * input time, each idle check compares it with the allowed minutes, and both ways of locking end
 * in OnLockWorkstation, which stays in the modal lock screen until the user unlocks. One flag
 * keeps a second lock from opening on top, the other leaves the timer to the unlock.
 */
#include "app/events/workspace_lock.h"

#include <QEvent>

namespace VRK::KORV {

CWorkspaceLock::CWorkspaceLock(IWorkspaceLockHost& host, Clock clock)
    : m_host(host), m_clock(std::move(clock)), m_lastInput(Now())
{}

std::chrono::steady_clock::time_point CWorkspaceLock::Now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void CWorkspaceLock::NoteInput() { m_lastInput = Now(); }

std::chrono::milliseconds CWorkspaceLock::Idle() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now() - m_lastInput);
}

void CWorkspaceLock::OnLockWorkstation()
{
    if (!m_host.IsLoggedIn() || m_lockScreenOpen)
        return;
    m_lockScreenOpen = true;
    m_host.RunLockScreen();
    m_lockScreenOpen = false;
    // Unlocking is input, and the idle check runs again from here.
    NoteInput();
    // Read only after the unlock, so a setting switched off meanwhile leaves the timer stopped.
    if (m_enabled)
        m_host.StartIdleTimer();
}

void CWorkspaceLock::SetIdleLockEnabled(bool enabled)
{
    m_enabled = enabled;
    // An idle lock on screen restarts the check itself once it is unlocked.
    if (m_idleLockShown)
        return;
    if (enabled)
        m_host.StartIdleTimer();
    else
        m_host.StopIdleTimer();
}

void CWorkspaceLock::CheckIdleLock(std::int32_t lockMinutes)
{
    // A negative setting counts as 0. With 5 minutes, 300000 ms idle does not lock yet, 300001 ms
    // does.
    const std::chrono::milliseconds allowed = std::chrono::minutes(std::max<std::int32_t>(lockMinutes, 0));
    if (allowed >= Idle())
        return;
    if (!m_host.IsLoggedIn() || m_lockScreenOpen)
        return;
    m_idleLockShown = true;
    m_host.StopIdleTimer();
    OnLockWorkstation();
    m_idleLockShown = false;
}

bool CIdleInputFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        m_lock.NoteInput();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace VRK::KORV
