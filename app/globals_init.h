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
    std::function<void()> members;              // 1: members in their order
    std::function<bool()> selfUpdate;           // 2: self-update switches; the restart hand-over
    std::function<void()> firstLogin;           // 3: first-log-in flag, traffic counters
    std::function<bool()> singleInstance;       // 4: one copy per application folder
    std::function<void()> crashHandlers;        // 5
    std::function<void()> resetPointers;        // 6
    std::function<void()> packetKey;            // 7
    std::function<void()> settingsKey;          // 8
    std::function<void()> plainMembers;         // 9: log level, user type, pointers
    std::function<void()> storeNamesAndThemes;  // 10: profile store names, pop-up themes
    std::function<void()> categories;           // 11: notification categories
    std::function<void()> loginFlags;           // 12
    std::function<void()> configDefaults;       // 13: "config.ini" [COMMON]
    std::function<void()> moreMembers;          // 14: status text, bar ids, midnight
    std::function<void()> openProfileStores;    // 15
    std::function<void()> lastMembers;          // 16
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
