#include "app/single_instance_check.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/app_startup.h"
#include "base/log/vrk_log.h"
#include "ui/message_box.h"

namespace VRK::KORV {

std::string SingleInstanceLockPath(const std::string& appFolder)
{
    std::string folder = appFolder;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + "/" + Util::CVRKLog::kFolderName + "/" + kProductName + ".lock";
}

std::string CSystemInstanceProcesses::ExeOf(pid_t pid)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : target.string();
}

bool CSystemInstanceProcesses::Kill(pid_t pid) { return ::kill(pid, SIGKILL) == 0; }

void CSystemInstanceProcesses::Sleep(std::chrono::milliseconds period) { std::this_thread::sleep_for(period); }

bool CSingleInstanceCheck::Run(Platform::CSingleInstanceLock& lock, const std::string& lockPath)
{
    static constexpr const char* kFunction = "VRK::KORV::CSingleInstanceCheck::Run";
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path(), error);
    if (lock.Acquire(lockPath))
        return true;

    UI::MessageBoxRequest question;
    question.caption = kProductName;
    question.text = kAlreadyRunningText;
    question.buttonKind = UI::MB_KIND_YESNO;
    question.iconKind = UI::MB_ICON_KIND_QUESTION;
    if (m_box.Show(nullptr, question) != UI::IDYES)
        return false;

    // Only a copy of this very program is ended, and only the one the lock file names.
    const pid_t owner = Platform::CSingleInstanceLock::ReadOwner(lockPath);
    const std::string program = owner > 0 && owner != ::getpid() ? m_processes.ExeOf(owner) : std::string();
    if (program.empty() || program != m_ownProgram) {
        Util::CVRKLog::Log(("the lock " + lockPath + " is held by process " + std::to_string(owner) + " (" +
                            (program.empty() ? std::string("unknown") : program) + "), not by this program")
                               .c_str(),
                           0, kFunction, __LINE__);
        Report(kOtherHolderText);
        return false;
    }
    m_processes.Kill(owner);
    for (int poll = 0; poll < kPolls; ++poll) {
        m_processes.Sleep(kPollInterval);
        if (lock.Acquire(lockPath))
            return true;
    }
    Util::CVRKLog::Log(("process " + std::to_string(owner) + " still holds " + lockPath).c_str(), 0, kFunction,
                       __LINE__);
    Report(kStillHeldText);
    return false;
}

void CSingleInstanceCheck::Report(const char* text)
{
    UI::MessageBoxRequest report;
    report.caption = kProductName;
    report.text = text;
    report.buttonKind = UI::MB_KIND_OK;
    report.iconKind = UI::MB_ICON_KIND_STOP;
    m_box.Show(nullptr, report);
}

}  // namespace VRK::KORV
