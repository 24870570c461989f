// korvu_update_helper <application folder> <program> <old process id> [echooff]
// Installs the staged dependency package once the old program has ended and starts the
// program again; see RunPackageUpdate. Started by the program itself, never by a shell.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "plugins/self_update.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: korvu_update_helper <folder> <program> <process id> [echooff]\n";
        return 2;
    }
    const bool echoOff = argc > 4 && std::string(argv[4]) == "echooff";
    std::int64_t processId = 0;
    bool hadMore = false;
    if (!VRK::Plugins::ParseProcessIdValue(argv[3], processId, hadMore))
        processId = 0;
    VRK::Plugins::CSystemUpdate system;
    const int code = VRK::Plugins::RunPackageUpdate(argv[1], argv[2], processId, echoOff, system);
    return code == 0 ? 0 : 1;
}
