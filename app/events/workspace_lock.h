#pragma once
// When the workspace locks: on the lock command while logged in, and after the idle time
// of "LockWorkSpaceMinutes" without input to this program. The idle check's timer runs
// exactly while "LockWorkSpace" is on (a program at rest with locking off does not wake for
// it): switched on, it starts; switched off, it stops. While it is on the idle lock is never
// quietly switched off: while logged out or while a lock screen is open the idle check does
// nothing and its timer runs on; the timer stops only while an idle lock shows. A manual
// lock never gets an idle lock stacked on it.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>

namespace VRK::KORV {

// The frame's side of the lock. Thread: the UI thread.
class IWorkspaceLockHost {
public:
    virtual ~IWorkspaceLockHost() = default;
    virtual bool IsLoggedIn() const = 0;
    // Timer 2 (1000 ms), the idle check.
    virtual void StartIdleTimer() = 0;
    virtual void StopIdleTimer() = 0;
    // Runs the lock screen modally; returns once the user has unlocked.
    virtual void RunLockScreen() = 0;
};

// Thread: the UI thread; no lock.
class CWorkspaceLock {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kIdleCheckInterval{1000};

    explicit CWorkspaceLock(IWorkspaceLockHost& host, Clock clock = {});

    // Any input to the program (the application-wide filter calls it).
    void NoteInput();
    // Command 32936, and the idle check's lock.
    void OnLockWorkstation();
    // Timer 2's tick when "LockWorkSpace" is on.
    void CheckIdleLock(std::int32_t lockMinutes);
    // "LockWorkSpace" at creation and at each change: starts or stops the idle check.
    void SetIdleLockEnabled(bool enabled);
    bool IdleLockEnabled() const { return m_enabled; }

    bool IdleLockShown() const { return m_idleLockShown; }
    bool LockScreenOpen() const { return m_lockScreenOpen; }
    std::chrono::milliseconds Idle() const;

private:
    std::chrono::steady_clock::time_point Now() const;

    IWorkspaceLockHost& m_host;
    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastInput;
    bool m_idleLockShown = false;  // m_bIdleLockShown
    bool m_lockScreenOpen = false;
    bool m_enabled = true;  // until the frame says what the setting is
};

// Watches every input event of the application for the idle check. Thread: the UI thread.
class CIdleInputFilter : public QObject {
    Q_OBJECT
public:
    explicit CIdleInputFilter(CWorkspaceLock& lock, QObject* parent = nullptr) : QObject(parent), m_lock(lock) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CWorkspaceLock& m_lock;
};

}  // namespace VRK::KORV
