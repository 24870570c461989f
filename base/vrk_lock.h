#pragma once

#include <mutex>

namespace VRK::Thread {

// A recursive lock: the owning thread may enter it again. Thread: any may hold it;
// it guards whatever its owner says it guards. Satisfies Lockable, so std::lock_guard,
// std::unique_lock and std::scoped_lock work on it as well as CScopedLock.
class CVRKLock {
public:
    CVRKLock() = default;
    CVRKLock(const CVRKLock&) = delete;
    CVRKLock& operator=(const CVRKLock&) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a CVRKLock for its scope. Thread: the one that made it.
// Release may be called early; the destructor then leaves nothing a second time.
class CScopedLock {
public:
    explicit CScopedLock(CVRKLock& section) : m_section(&section), m_held(true) { section.Enter(); }
    explicit CScopedLock(CVRKLock* section) : m_section(section), m_held(section != nullptr)
    {
        if (m_held)
            section->Enter();
    }
    ~CScopedLock() { Release(); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

    void Release()
    {
        if (m_held) {
            m_held = false;
            m_section->Leave();
        }
    }
    bool IsHeld() const { return m_held; }

private:
    CVRKLock* m_section;  // not owned
    bool m_held;
};

}  // namespace VRK::Thread
