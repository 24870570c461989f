#pragma once
// One running copy per application folder: the lock on "Log/KORVU.lock" (holding the
// owner's process id), and the question that may end the copy holding it.

#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/single_instance.h"

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

inline constexpr const char* kAlreadyRunningText = "Application already running Terminate Old Application?";
inline constexpr const char* kOtherHolderText =
    "The copy holding this folder cannot be ended: the lock is held by another program.";
inline constexpr const char* kStillHeldText = "The old copy did not let go of this folder in time.";

// The lock file of an application folder: one per folder.
std::string SingleInstanceLockPath(const std::string& appFolder);

// What the check does to other processes, and its pause between polls of the lock.
class IInstanceProcesses {
public:
    virtual ~IInstanceProcesses() = default;
    // The program file a process runs ("/proc/<pid>/exe"), empty when it cannot be read.
    virtual std::string ExeOf(pid_t pid) = 0;
    // Ends the process at once (SIGKILL).
    virtual bool Kill(pid_t pid) = 0;
    virtual void Sleep(std::chrono::milliseconds period) = 0;
};

// The system's: /proc, kill(2) and a real sleep. Thread: any; no state.
class CSystemInstanceProcesses final : public IInstanceProcesses {
public:
    std::string ExeOf(pid_t pid) override;
    bool Kill(pid_t pid) override;
    void Sleep(std::chrono::milliseconds period) override;
};

// Thread: the UI thread at start-up, before any other thread; no lock of its own.
class CSingleInstanceCheck {
public:
    static constexpr std::chrono::milliseconds kPollInterval{500};
    static constexpr int kPolls = 20;  // 10 s at most

    // The box and the processes outlive the check.
    CSingleInstanceCheck(UI::IMessageBox& box, IInstanceProcesses& processes, std::string ownProgram)
        : m_box(box), m_processes(processes), m_ownProgram(std::move(ownProgram))
    {}

    // True when this copy holds the folder's lock afterwards; false: it must end with
    // exit code 1 (the user said No, or the holder could not be ended).
    bool Run(Platform::CSingleInstanceLock& lock, const std::string& lockPath);

private:
    void Report(const char* text);

    UI::IMessageBox& m_box;
    IInstanceProcesses& m_processes;
    std::string m_ownProgram;
};

}  // namespace VRK::KORV
