#pragma once
// The program's start-up and exit of the process-wide services that exist below the
// shell: crash handlers, cipher keys, "config.ini" defaults, reject reasons and the two
// logs. Runs on the UI thread before any other thread of the program exists.

#include <string>

namespace VRK::KORV {

inline constexpr const char* kProductName = "KORVU";

enum class StartupResult {
    Ok,
    AlreadyOpen,  // another copy holds this folder's log: "Application is already open."
};

// The global initialiser's share of the start-up: crash handlers and the shutdown hook,
// the settings folder, the [COMMON] switches and cipher keys, the reject-reason table.
// `shutdownFd` is written one byte when SIGINT or SIGTERM asks for an orderly shutdown
// (-1: none).
void GlobalsInit(int shutdownFd);

// The application object's log start-up: the binary log, then the text log. A second
// copy in the same folder fails here.
StartupResult StartLogs();

// Flushes and stops the logs; at process exit.
void GlobalsExit();

}  // namespace VRK::KORV
