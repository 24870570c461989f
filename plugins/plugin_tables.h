#pragma once
// The tables of what the host knows about its plug-ins: identities, the callbacks they
// registered per kind of event (those by contract are in plugins/quote_subscriptions.h),
// menu commands, shortcuts, timers, windows and kept entry points. Only CPluginRegistry
// holds them (privately) and only it takes their lock; everyone else goes through its methods.
//
// Thread: the registry's lock guards every map below except the two CallbackRegistry
// members (their own locks) and CallbackCredits' counters (atomic).

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "net/broadcast/callback_registry.h"
#include "net/broadcast/market_records.h"
#include "plugins/handle_registry.h"
#include "plugins/plugin_records.h"

namespace VRK::Plugins {

struct PluginTables {
    using CallbackModules = std::map<HandleId, ModuleId>;  // callback -> its module, in registration order
    using CallbackSet = std::set<HandleId>;
    using KeyLess = VRK::Net::ContractKeyLess;
    using ContractKey = VRK::Net::ContractKey;

    std::map<std::uint16_t, CallbackModules> ServerCallbacks;
    std::map<std::uint16_t, CallbackSet> BroadcastCallbacks;
    std::map<ModuleId, std::map<std::u16string, std::vector<PluginMenuEntry>>> MenuCommands;
    std::map<std::string, std::string> PluginFiles;
    std::map<ModuleId, PluginIdentity> Identities;
    std::map<ModuleId, std::map<std::string, double>> PluginStatistics;
    std::map<std::u16string, std::map<std::u16string, std::vector<PluginMenuEntry>>> HostMenuItems;
    VRK::Net::CallbackRegistry DepthCallbacks;
    VRK::Net::CallbackRegistry WatchCallbacks;
    std::map<ModuleId, int> LoadedModules;
    std::multimap<std::uint16_t, ShortcutBytes> Accelerators;
    std::map<std::uint16_t, HandleId> CommandCallbacks;
    std::map<std::uint16_t, PluginMenuEntry> HostMenuCommands;
    std::map<std::uint16_t, std::uint16_t> RequestResponseCodes;
    std::map<int, HandleId> PluginTimers;
    std::map<ModuleId, KorvuOnPluginLoadCompleteFn> LoadCompleteEntries;
    std::map<std::uint16_t, CallbackModules> PluginMessageCallbacks;
    // Kept, never called; by module in load order -> (entry, entries before it).
    std::map<ModuleId, std::pair<KorvuOnApplicaionCloseFn, int>> CloseEntries;
    std::map<ModuleId, std::pair<KorvuOnApplicaionLogoutFn, int>> LogoutEntries;
    std::map<HandleId, HandleId> RegisteredWindows;  // window -> message callback
    std::map<std::uint16_t, CallbackSet> StartupRequests;
    // Switched-off callbacks: an entry of 0 or less is never called again.
    std::map<HandleId, std::atomic<int>> CallbackCredits;
};

}  // namespace VRK::Plugins
