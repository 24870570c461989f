#pragma once
// One running copy per folder: an exclusive advisory lock (flock) on a lock file that
// holds the owner's process id. The lock dies with its process, so a crash never leaves
// a stale owner behind.

#include <sys/types.h>
#include <string>

namespace VRK::Platform {

// Thread: the one that acquires it; holds no lock of its own.
class CSingleInstanceLock {
public:
    CSingleInstanceLock() = default;
    ~CSingleInstanceLock();
    CSingleInstanceLock(const CSingleInstanceLock&) = delete;
    CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

    // Takes the lock on the file (created when missing) and writes our process id into it.
    // False when another holder (any process, or another lock object of this one) has it.
    bool Acquire(const std::string& path);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

    // The process id written by the current holder of the lock file, or 0.
    static pid_t ReadOwner(const std::string& path);

private:
    int m_fd = -1;
    std::string m_path;
};

}  // namespace VRK::Platform
