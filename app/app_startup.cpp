#include "app/app_startup.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <utility>

#include "app/shell_globals.h"
#include "app/single_instance_check.h"
#include "base/app_globals.h"
#include "base/app_paths.h"
#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/version.h"
#include "korvu_version.h"
#include "net/access/access_globals.h"
#include "net/wire/reject_reasons.h"
#include "platform/file_util.h"
#include "platform/process_restart.h"
#include "positions/reference/reference_profiles.h"

namespace VRK::KORV {
namespace {

// Process-wide because a signal handler takes no context: the write end of the root's
// shutdown pipe, the one thing the handler touches.
std::atomic<int> g_shutdownFd{-1};

// Version number of the user-interface layer, logged beside the base library's own.
constexpr int kUiLayerVersion = 116;
// The banner's build-number field: the version's fourth number.
constexpr int kBuildNumber = KORVU_VERSION_TWEAK;
constexpr const char* kCorporateActionStoreName = "BonusSplit";

// Signal context: only note the request; the UI thread reads the pipe and closes in order.
void OnShutdownSignal(int signal)
{
    const int fd = g_shutdownFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    }
}

// The process's two logs outlive the root: code may still log from static destructors once
// the root has gone, and Qt's message handler and the crash handler reach them by the
// process's log pointers, which must never dangle.
Util::CVRKLogBin& ProcessBinaryLog()
{
    static Util::CVRKLogBin log;
    return log;
}

Util::CVRKLog& ProcessTextLog()
{
    static Util::CVRKLog log;
    return log;
}

}  // namespace

// The settings object is the root's, made with its first values; its files come later.
// Member 5 first: every later step that builds a path reads the application folder.
void CProgramStartup::Members()
{
    const std::string folder = Platform::ApplicationFolder();
    SetSettingsFolder(folder);
    m_globals.m_strAppFolder = folder;
    m_globals.m_strConfigIni = ConfigIniPath();
    m_globals.m_strSettingsFile = Platform::JoinPath(folder, "Settings.xml");
    m_globals.m_strTempSettingsFile = Platform::JoinPath(folder, "~Settings.xml");
}

bool CProgramStartup::SelfUpdate()
{
    // A restarted copy finds the user's credentials in an inherited pipe.
    const int fd = Platform::CredentialFdFromArguments(m_process.argc, m_process.argv);
    if (fd >= 0 && !Platform::ReadCredentialPipe(fd, m_globals.m_strRestartLoginId, m_globals.m_strRestartPassword))
        Util::CVRKLog::Log("the restart hand-over pipe holds no credentials", 0, "VRK::KORV::CProgramStartup::SelfUpdate",
                           __LINE__);
    return true;
}

void CProgramStartup::FirstLogin() { m_globals.g_FirstLogin = true; }

bool CProgramStartup::SingleInstance()
{
    if (m_process.messageBox == nullptr)
        return m_process.instanceLock.Acquire(SingleInstanceLockPath(m_globals.m_strAppFolder));
    CSystemInstanceProcesses processes;
    CSingleInstanceCheck check(*m_process.messageBox, processes, Platform::SelfExecutablePath());
    return check.Run(m_process.instanceLock, SingleInstanceLockPath(m_globals.m_strAppFolder));
}

void CProgramStartup::CrashHandlers()
{
    g_shutdownFd.store(m_process.shutdownFd, std::memory_order_relaxed);
    Base::CVRKExceptionHandler::SetShutdownHook(&OnShutdownSignal);
    Base::CVRKExceptionHandler::SetProcessExceptionHandlers();
}

// Both cipher key records are installed by one call (the settings key with it).
void CProgramStartup::PacketKey() { InstallCipherKeys(ConfigIniPath()); }

void CProgramStartup::PlainMembers() { m_globals.m_nSecondUserValue = 4; }

void CProgramStartup::LoginFlags() { m_globals.g_LoggedIn = false; }

void CProgramStartup::ConfigDefaults()
{
    m_globals.m_commonSettings = ReadCommonSettings(ConfigIniPath());
    m_globals.m_accessSettings = Net::ReadAccessSettings(ConfigIniPath());
}

void CProgramStartup::MoreMembers()
{
    m_globals.m_nLastPluginBarId = 10000;
    m_globals.g_AutoLogin = true;
    m_globals.m_nNextUtcMidnight = NextUtcMidnight(static_cast<std::int64_t>(std::time(nullptr)));
}

void CProgramStartup::OpenProfileStores()
{
    if (!m_storesDeferred)
        OpenStores();
}

void CProgramStartup::OpenDeferredProfileStores()
{
    if (m_storesDeferred)
        OpenStores();
}

// Corporate actions first, then interest rates and days to expiry; once.
void CProgramStartup::OpenStores()
{
    if (std::exchange(m_storesOpened, true))
        return;
    m_globals.CorporateActions().Load(kCorporateActionStoreName, true);
    if (m_process.profiles != nullptr)
        m_process.profiles->OpenProfileStores();
}

std::int64_t NextUtcMidnight(std::int64_t now)
{
    constexpr std::int64_t kDay = 86400;
    return now - now % kDay + kDay;
}

StartupResult StartLogs(const Platform::CSingleInstanceLock* heldLock)
{
    auto& binaryLog = ProcessBinaryLog();
    binaryLog.AddVersion(kProductName, KORVU_VERSION_TEXT);
    const std::string folder = Util::MakeAppFolderPath(Util::CVRKLog::kFolderName);
    if (binaryLog.Open(folder, kProductName, u"KORVU", Util::CVRKLog::kBinaryLogExtension))
        Util::CVRKLogBin::SetProcessLogBin(&binaryLog);
    binaryLog.WriteFormat("CiCiCiCiCCCiC", kProductName, 64, " bit ", KORVU_VERSION_MAJOR, ".", KORVU_VERSION_MINOR,
                          ".", KORVU_VERSION_PATCH, "( ", __DATE__, " : ", kBuildNumber, " )");

    auto& textLog = ProcessTextLog();
    textLog.UseInstanceLock(heldLock);
    if (!textLog.Initialize(kProductName, Platform::ApplicationFolder()))
        return StartupResult::AlreadyOpen;
    Util::CVRKLog::SetProcessLog(&textLog);
    textLog.WriteEntry(Util::CVRKLog::kPrintLevel, true, "\t\tInitialize logger.");
    Util::CVRKLog::Print("VRK Version: #i VRK_MFC: #i", 1, Base::GetVRKVersion(), kUiLayerVersion);
    Util::CVRKLog::Print("KORVU Version: #C", 1, KORVU_VERSION_TEXT);
    return StartupResult::Ok;
}

namespace {

// The live servers and windows belong to the composition root and the frame, which close
// before this runs. Thread: the UI thread.
class CProgramExit final : public IGlobalsExitSteps {
public:
    explicit CProgramExit(ProgramProcess& process) : m_process(process) {}
    void ReleaseLock() override { m_process.instanceLock.Release(); }
    void DeleteLiveObjects() override {}
    void DestroyMembers() override
    {
        Util::CVRKLog::Print("Application exit.", 1);
        ProcessTextLog().Flush();
        ProcessTextLog().UseInstanceLock(nullptr);
        Util::CVRKLog::SetProcessLog(nullptr);
        Util::CVRKLogBin::SetProcessLogBin(nullptr);
    }

private:
    ProgramProcess& m_process;
};

}  // namespace

void GlobalsExit(ProgramProcess& process)
{
    CProgramExit steps(process);
    RunGlobalsExit(steps);
}

}  // namespace VRK::KORV
