#pragma once
// The start-up order of the process: what used to run as static initialisation is a list
// of explicit steps that main() runs right after the QApplication exists, and the exit
// steps in reverse. Each step is a hook, so a test can record the order.

#include <functional>

namespace VRK::KORV {

// The steps before the application object's own start-up, in their order. A hook left
// empty is skipped; a step giving false ends start-up and the process exits with code 1.
// Thread: the UI thread, before any other thread of the program exists.
struct StartupHooks {
    std::function<void()> appSettings;      // the settings object's first values
    std::function<void()> settingsKeyText;  // the settings cipher key text
    // GlobalsInit:
    std::function<void()> members;              // members in their order
    std::function<bool()> selfUpdate;           // self-update switches; the restart hand-over
    std::function<void()> firstLogin;           // first-log-in flag, traffic counters
    std::function<bool()> singleInstance;       // one copy per application folder
    std::function<void()> crashHandlers;        // crash and shutdown-signal handlers
    std::function<void()> resetPointers;        // live-object pointers cleared
    std::function<void()> packetKey;            // the packet cipher key
    std::function<void()> settingsKey;          // the settings cipher key
    std::function<void()> plainMembers;         // log level, user type, pointers
    std::function<void()> storeNamesAndThemes;  // profile store names, pop-up themes
    std::function<void()> categories;           // notification categories
    std::function<void()> loginFlags;           // logged-in flag cleared
    std::function<void()> configDefaults;       // "config.ini" [COMMON]
    std::function<void()> moreMembers;          // status text, bar ids, midnight
    std::function<void()> openProfileStores;    // corporate actions, rates, days to expiry
    std::function<void()> lastMembers;          // the members declared last
};

// Runs the steps in order; false when one of them ended start-up.
bool RunStartup(const StartupHooks& hooks);

// The exit steps, in their order: the lock released, the live servers and windows
// deleted, the members destroyed in reverse. Each hook may be empty.
struct ExitHooks {
    std::function<void()> releaseLock;
    std::function<void()> deleteLiveObjects;
    std::function<void()> destroyMembers;
};

void RunGlobalsExit(const ExitHooks& hooks);

}  // namespace VRK::KORV
