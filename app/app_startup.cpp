#include "app/app_startup.h"

#include <unistd.h>

#include <atomic>

#include "base/app_globals.h"
#include "base/app_paths.h"
#include "base/crash_handler.h"
#include "base/version.h"
#include "base/vrk_log.h"
#include "base/vrk_log_bin.h"
#include "korvu_version.h"
#include "net/access_globals.h"
#include "net/reject_reasons.h"
#include "platform/file_util.h"

namespace VRK::KORV {
namespace {

std::atomic<int> g_shutdownFd{-1};

// Version number of the user-interface layer, logged beside the base library's own.
constexpr int kUiLayerVersion = 116;
// This build has no build counter; the banner's build-number field stays 0.
constexpr int kBuildNumber = 0;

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

void GlobalsInit(int shutdownFd)
{
    g_shutdownFd.store(shutdownFd, std::memory_order_relaxed);
    Base::CVRKExceptionHandler::SetShutdownHook(&OnShutdownSignal);
    Base::CVRKExceptionHandler::SetProcessExceptionHandlers();

    SetSettingsFolder(Platform::ApplicationFolder());
    const std::string& configIni = ConfigIniPath();
    InstallCipherKeys(configIni);
    ReadCommonSettings(configIni);
    Net::ReadAccessSettings(configIni);

    Net::g_RejectReasonTable.Fill();
}

StartupResult StartLogs()
{
    auto& binaryLog = ProcessBinaryLog();
    binaryLog.AddVersion(kProductName, KORVU_VERSION_TEXT);
    const std::string folder = Util::MakeAppFolderPath(Util::CVRKLog::kFolderName);
    if (binaryLog.Open(folder, kProductName, u"KORVU", Util::CVRKLog::kBinaryLogExtension))
        Util::CVRKLogBin::SetProcessLogBin(&binaryLog);
    binaryLog.WriteFormat("CiCiCiCiCCCiC", kProductName, 64, " bit ", KORVU_VERSION_MAJOR, ".", KORVU_VERSION_MINOR,
                          ".", KORVU_VERSION_PATCH, "( ", __DATE__, " : ", kBuildNumber, " )");

    auto& textLog = ProcessTextLog();
    if (!textLog.Initialize(kProductName, Platform::ApplicationFolder()))
        return StartupResult::AlreadyOpen;
    Util::CVRKLog::SetProcessLog(&textLog);
    textLog.WriteEntry(Util::CVRKLog::kPrintLevel, true, "\t\tInitialize logger.");
    Util::CVRKLog::Print("VRK Version: #i VRK_MFC: #i", 1, Base::GetVRKVersion(), kUiLayerVersion);
    Util::CVRKLog::Print("KORVU Version: #C", 1, KORVU_VERSION_TEXT);
    return StartupResult::Ok;
}

void GlobalsExit()
{
    Util::CVRKLog::Print("Application exit.", 1);
    ProcessTextLog().Flush();
    Util::CVRKLog::SetProcessLog(nullptr);
    Util::CVRKLogBin::SetProcessLogBin(nullptr);
}

}  // namespace VRK::KORV
