#pragma once
// The host's private record of one loaded plug-in library.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugins/plugin_host.h"

namespace VRK::Plugins {

struct CPluginHost::Library {
    ModuleId Id = kHostModule;
    void* Handle = nullptr;
    std::string FileName;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> Ranges;  // its mapped segments
    int FaultSlot = -1;  // its row in the crash handler's table, unique in the process
};

// Names the library in the crash handler's table once its identity is known.
void NoteFaultName(int faultSlot, const char* name);

}  // namespace VRK::Plugins
