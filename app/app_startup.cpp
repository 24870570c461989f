#include "app/app_startup.h"

#include <unistd.h>

#include <atomic>
#include <ctime>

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

StartupHooks ProgramStartupHooks(ProgramProcess& process, CAppGlobals& globals)
{
    StartupHooks hooks;
    hooks.appSettings = [] {
        // The settings object is the root's, made with its first values; its files come later.
    };
    // Member 5 first: every later step that builds a path reads the application folder.
    hooks.members = [&globals] {
        const std::string folder = Platform::ApplicationFolder();
        SetSettingsFolder(folder);
        globals.m_strAppFolder = folder;
        globals.m_strConfigIni = ConfigIniPath();
        globals.m_strSettingsFile = Platform::JoinPath(folder, "Settings.xml");
        globals.m_strTempSettingsFile = Platform::JoinPath(folder, "~Settings.xml");
    };
    hooks.selfUpdate = [&process, &globals] {
        // A restarted copy finds the user's credentials in an inherited pipe.
        const int fd = Platform::CredentialFdFromArguments(process.argc, process.argv);
        if (fd >= 0 && !Platform::ReadCredentialPipe(fd, globals.m_strRestartLoginId, globals.m_strRestartPassword))
            Util::CVRKLog::Log("the restart hand-over pipe holds no credentials", 0, "VRK::KORV::ProgramStartupHooks",
                               __LINE__);
        return true;
    };
    hooks.firstLogin = [&globals] { globals.g_FirstLogin = true; };
    hooks.singleInstance = [&process, &globals] {
        if (process.messageBox == nullptr)
            return process.instanceLock.Acquire(SingleInstanceLockPath(globals.m_strAppFolder));
        CSingleInstanceCheck check(*process.messageBox, InstanceProcessOps::System(), Platform::SelfExecutablePath());
        return check.Run(process.instanceLock, SingleInstanceLockPath(globals.m_strAppFolder));
    };
    hooks.crashHandlers = [&process] {
        g_shutdownFd.store(process.shutdownFd, std::memory_order_relaxed);
        Base::CVRKExceptionHandler::SetShutdownHook(&OnShutdownSignal);
        Base::CVRKExceptionHandler::SetProcessExceptionHandlers();
    };
    // Both cipher key records are installed by one call (the settings key with it).
    hooks.packetKey = [] { InstallCipherKeys(ConfigIniPath()); };
    hooks.plainMembers = [&globals] { globals.m_nSecondUserValue = 4; };
    hooks.loginFlags = [&globals] { globals.g_LoggedIn = false; };
    hooks.configDefaults = [&globals] {
        globals.m_commonSettings = ReadCommonSettings(ConfigIniPath());
        globals.m_accessSettings = Net::ReadAccessSettings(ConfigIniPath());
    };
    hooks.moreMembers = [&globals] {
        globals.m_nLastPluginBarId = 10000;
        globals.g_AutoLogin = true;
        globals.m_nNextUtcMidnight = NextUtcMidnight(static_cast<std::int64_t>(std::time(nullptr)));
    };
    // Corporate actions first, then interest rates and days to expiry.
    hooks.openProfileStores = [&process, &globals] {
        globals.CorporateActions().Load(kCorporateActionStoreName, true);
        if (process.profiles != nullptr)
            process.profiles->OpenProfileStores();
    };
    // Later subsystems fill these in place: the self-update switches, the pop-up themes and
    // the notification categories.
    return hooks;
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

void GlobalsExit(ProgramProcess& process)
{
    ExitHooks hooks;
    hooks.releaseLock = [&process] { process.instanceLock.Release(); };
    // The live servers and windows belong to the composition root and the frame, which
    // close before this runs.
    hooks.destroyMembers = [] {
        Util::CVRKLog::Print("Application exit.", 1);
        ProcessTextLog().Flush();
        ProcessTextLog().UseInstanceLock(nullptr);
        Util::CVRKLog::SetProcessLog(nullptr);
        Util::CVRKLogBin::SetProcessLogBin(nullptr);
    };
    RunGlobalsExit(hooks);
}

}  // namespace VRK::KORV
