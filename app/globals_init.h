#pragma once
// The start-up order of the process: what used to run as static initialisation is a list
// of explicit steps that main() runs right after the QApplication exists, and the exit
// steps in reverse. Each step is a method of one interface, so the program's steps cannot
// miss one and a test can record the order.

namespace VRK::KORV {

// The steps before the application object's own start-up, in their order; a step giving
// false ends start-up and the process exits with code 1. The program's CProgramStartup
// implements them. Thread: the UI thread, before any other thread of the program exists.
class IStartupSteps {
public:
    virtual ~IStartupSteps() = default;
    virtual void FirstSettingsValues() = 0;  // the settings object's first values
    virtual void SettingsKeyText() = 0;      // the settings cipher key text
    // GlobalsInit:
    virtual void Members() = 0;              // members in their order
    virtual bool SelfUpdate() = 0;           // self-update switches; the restart hand-over
    virtual void FirstLogin() = 0;           // first-log-in flag, traffic counters
    virtual bool SingleInstance() = 0;       // one copy per application folder
    virtual void CrashHandlers() = 0;        // crash and shutdown-signal handlers
    virtual void ResetPointers() = 0;        // live-object pointers cleared
    virtual void PacketKey() = 0;            // the packet cipher key
    virtual void SettingsKey() = 0;          // the settings cipher key
    virtual void PlainMembers() = 0;         // log level, user type, pointers
    virtual void StoreNamesAndThemes() = 0;  // profile store names, pop-up themes
    virtual void Categories() = 0;           // notification categories
    virtual void LoginFlags() = 0;           // logged-in flag cleared
    virtual void ConfigDefaults() = 0;       // "config.ini" [COMMON]
    virtual void MoreMembers() = 0;          // status text, bar ids, midnight
    virtual void OpenProfileStores() = 0;    // corporate actions, rates, days to expiry
    virtual void LastMembers() = 0;          // the members declared last
};

// Runs the steps in order; false when one of them ended start-up.
bool RunStartup(IStartupSteps& steps);

// The exit steps, in their order: the lock released, the live servers and windows
// deleted, the members destroyed in reverse.
class IGlobalsExitSteps {
public:
    virtual ~IGlobalsExitSteps() = default;
    virtual void ReleaseLock() = 0;
    virtual void DeleteLiveObjects() = 0;
    virtual void DestroyMembers() = 0;
};

void RunGlobalsExit(IGlobalsExitSteps& steps);

}  // namespace VRK::KORV
