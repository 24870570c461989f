#include "plugins/startup_update.h"

#include <unistd.h>

#include <vector>

#include "platform/file_util.h"

namespace VRK::Plugins {

UpdateEnvironment SystemUpdateEnvironment(const std::string& appFolder)
{
    UpdateEnvironment environment;
    environment.AppFolder = appFolder;
    std::vector<char> own(4096);
    const ssize_t length = ::readlink("/proc/self/exe", own.data(), own.size() - 1);
    if (length > 0)
        environment.OwnProgram.assign(own.data(), static_cast<std::size_t>(length));
    environment.HelperProgram = Platform::JoinPath(appFolder, kUpdateHelperName);
    environment.OwnProcess = static_cast<std::int64_t>(::getpid());
    // It keeps no state, so one serves every start.
    static CSystemUpdate system;
    environment.System = &system;
    return environment;
}

StartupAction RunStartupUpdate(int argc, char** argv, const std::string& appFolder, std::string& message)
{
    CCmdLineInfo info;
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    info.ParseArguments(arguments);
    return ProcessUpdateCommandLine(info, SystemUpdateEnvironment(appFolder), message);
}

}  // namespace VRK::Plugins
