#pragma once
// The program's start-up and exit of the process-wide services: the steps of the process
// globals (crash handlers, single instance, cipher keys, "config.ini" defaults), the two
// logs, and the exit in reverse. Runs on the UI thread before any other thread exists.

#include <string>

#include "app/globals_init.h"
#include "platform/single_instance.h"

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

struct ReferenceProfiles;
class CAppGlobals;

inline constexpr const char* kProductName = "KORVU";

enum class StartupResult {
    Ok,
    AlreadyOpen,  // another copy holds this folder's log: "Application is already open."
};

// What the program's start-up hands to its exit. Thread: the UI thread.
struct ProgramProcess {
    // Written one byte when SIGINT or SIGTERM asks for an orderly shutdown (-1: none).
    int shutdownFd = -1;
    int argc = 0;
    char** argv = nullptr;
    // Asks the single-instance question; the program's Qt box.
    UI::IMessageBox* messageBox = nullptr;
    Platform::CSingleInstanceLock instanceLock;
    // The reference profiles opened once the logs have started (null: none).
    ReferenceProfiles* profiles = nullptr;
};

// The program's own start-up steps (GlobalsInit) over the process. Steps the program has
// nothing for do nothing. The root may take the profile stores out of the sequence, to open
// them once the logs have started. Thread: the UI thread.
class CProgramStartup final : public IStartupSteps {
public:
    CProgramStartup(ProgramProcess& process, CAppGlobals& globals) : m_process(process), m_globals(globals) {}

    // OpenProfileStores does nothing from now on; OpenDeferredProfileStores runs it once.
    void DeferProfileStores() { m_storesDeferred = true; }
    void OpenDeferredProfileStores();

    void FirstSettingsValues() override {}
    void SettingsKeyText() override {}
    void Members() override;
    bool SelfUpdate() override;
    void FirstLogin() override;
    bool SingleInstance() override;
    void CrashHandlers() override;
    void ResetPointers() override {}
    void PacketKey() override;
    void SettingsKey() override {}
    void PlainMembers() override;
    void StoreNamesAndThemes() override {}
    void Categories() override {}
    void LoginFlags() override;
    void ConfigDefaults() override;
    void MoreMembers() override;
    void OpenProfileStores() override;
    void LastMembers() override {}

private:
    void OpenStores();

    ProgramProcess& m_process;
    CAppGlobals& m_globals;
    bool m_storesDeferred = false;
    bool m_storesOpened = false;
};

// The application object's log start-up: the binary log, then the text log (which uses
// the folder lock the process already holds). A second copy in the same folder fails here.
StartupResult StartLogs(const Platform::CSingleInstanceLock* heldLock);

// The next UTC midnight after `now` (seconds since 1970).
std::int64_t NextUtcMidnight(std::int64_t now);

// The exit of the process globals: the lock released, the logs flushed and stopped.
void GlobalsExit(ProgramProcess& process);

}  // namespace VRK::KORV
