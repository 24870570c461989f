#include "app/plugin_bar_ids.h"

#include <vector>

#include "base/log/vrk_log.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

void WalkPluginBarIds(const std::set<std::int32_t>& used, PluginBarIds& ids)
{
    std::int32_t candidate = kFirstPluginBarId;
    auto it = used.begin();
    while (it != used.end()) {
        if (candidate == *it) {
            ++it;
        } else {
            ids.freeIds.insert(candidate);
        }
        ++candidate;
    }
    ids.lastId = candidate - 1;
}

PluginBarIds RestorePluginBarIds(VRK::UI::CVRKPRegistry& registry)
{
    PluginBarIds ids;
    std::vector<std::string> plugins;
    if (!registry.Open(kPluginBarIdKey) || !registry.ReadSubKeys(plugins)) {
        WalkPluginBarIds({}, ids);
        return ids;
    }
    const std::string root = std::string(kPluginBarIdKey) + "\\";
    // One bar-key list for all plug-ins, as the workspace has always been read: a bar key
    // of one plug-in is also looked for under every other.
    std::vector<std::string> bars;
    for (const std::string& plugin : plugins) {
        if (registry.Open(root + plugin))
            registry.ReadSubKeys(bars);
    }
    std::set<std::int32_t> used;
    for (const std::string& plugin : plugins) {
        for (const std::string& bar : bars) {
            if (!registry.Open(root + plugin + "\\" + bar))
                continue;
            std::int32_t id = 0;
            std::string name;
            registry.Read("ID", id);
            registry.Read("BarName", name);
            if (id == 0 || name.empty())
                continue;
            if (id < kFirstPluginBarId) {
                const std::string line = "stored plug-in bar id " + std::to_string(id) + " of " + plugin +
                                         " is below " + std::to_string(kFirstPluginBarId) + "; ignored";
                VRK::Util::CVRKLog::Log(line.c_str(), 0, "VRK::KORV::RestorePluginBarIds", __LINE__);
                continue;
            }
            if (used.insert(id).second)
                ids.barMap[plugin][name] = id;
        }
    }
    WalkPluginBarIds(used, ids);
    return ids;
}

}  // namespace VRK::KORV
