#pragma once
// The start-up's update step: reads the command line's update switches and hands over a
// staged program or package with the real processes and clock. Runs before anything else.
//
// Thread: the main thread during start-up; no shared state.

#include <string>

#include "plugins/self_update.h"

namespace VRK::Plugins {

// The helper program beside the program that installs the dependency package.
inline constexpr const char* kUpdateHelperName = "korvu_update_helper";

// The environment of this process: its folder (installed name "KORVU64R"), its own file,
// the helper beside it, its process id, local time, kill(pid, 0), usleep and posix_spawn.
UpdateEnvironment SystemUpdateEnvironment(const std::string& appFolder);

// Parses the command line (argv[0] is the program) and runs ProcessUpdateCommandLine with the system environment.
StartupAction RunStartupUpdate(int argc, char** argv, const std::string& appFolder, std::string& message);

}  // namespace VRK::Plugins
