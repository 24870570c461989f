#pragma once
// The plug-in docking bars' ids, restored from the workspace tree at start-up: which ids
// stored bars hold, which ids below the highest are free to hand out again, and the last
// id given. Ids start at 10001, above every id of the program's own windows.

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace VRK::UI {
class CVRKPRegistry;
}

namespace VRK::KORV {

// Every id of the program's own windows is at most this one.
inline constexpr std::int32_t LAST_FIXED_BAR_ID = 10000;
inline constexpr std::int32_t kFirstPluginBarId = LAST_FIXED_BAR_ID + 1;
inline constexpr const char* kPluginBarIdKey = "PluginBarID";

struct PluginBarIds {
    std::map<std::string, std::map<std::string, std::int32_t>> barMap;  // plug-in -> (bar name -> id)
    std::set<std::int32_t> freeIds;
    std::int32_t lastId = kFirstPluginBarId - 1;
};

// The walk of the used ids from 10001: each gap becomes a free id, the last id is the
// highest used (10000 with none).
void WalkPluginBarIds(const std::set<std::int32_t>& used, PluginBarIds& ids);

// Reads "PluginBarID\<plug-in>\<bar>" ("ID", "BarName") from the registry's current tree.
// A stored id below 10001 is ignored with a log line: it would collide with the program's
// own windows and the walk could not place it. A repeated id is recorded once.
PluginBarIds RestorePluginBarIds(VRK::UI::CVRKPRegistry& registry);

}  // namespace VRK::KORV
