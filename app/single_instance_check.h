#pragma once
// One running copy per application folder: the lock on "Log/KORVU.lock" (holding the
// owner's process id), and the question that may end the copy holding it.

#include <sys/types.h>

#include <chrono>
#include <functional>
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

// What the check does to other processes; the program's are ProcessOps::System().
struct InstanceProcessOps {
    // The program file a process runs ("/proc/<pid>/exe"), empty when it cannot be read.
    std::function<std::string(pid_t)> exeOf;
    // Ends the process at once (SIGKILL).
    std::function<bool(pid_t)> kill;
    std::function<void(std::chrono::milliseconds)> sleep;

    static InstanceProcessOps System();
};

// Thread: the UI thread at start-up, before any other thread; no lock of its own.
class CSingleInstanceCheck {
public:
    static constexpr std::chrono::milliseconds kPollInterval{500};
    static constexpr int kPolls = 20;  // 10 s at most

    CSingleInstanceCheck(UI::IMessageBox& box, InstanceProcessOps ops, std::string ownProgram)
        : m_box(box), m_ops(std::move(ops)), m_ownProgram(std::move(ownProgram))
    {}

    // True when this copy holds the folder's lock afterwards; false: it must end with
    // exit code 1 (the user said No, or the holder could not be ended).
    bool Run(Platform::CSingleInstanceLock& lock, const std::string& lockPath);

private:
    void Report(const char* text);

    UI::IMessageBox& m_box;
    InstanceProcessOps m_ops;
    std::string m_ownProgram;
};

}  // namespace VRK::KORV
