#pragma once
// CPluginRegistry: what the host knows of its plug-ins (plugins/plugin_tables.h) behind one
// lock of its own: identities, the callbacks registered by code, menu commands, host-menu
// items and their shortcuts, timers, windows, kept entry points, switched-off callbacks and
// statistics. Callers register, find and take through its methods; none sees
// a table or the lock. (Subscriptions by contract and depth feeds are CQuoteSubscriptions'.)
//
// Thread: any thread; each call holds the lock for its own duration only and a find answers
// a copy, so callbacks are called with no lock held. The two numbering calls run the lookup
// they are given under the lock (UI thread).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "plugins/plugin_dispatch_services.h"
#include "plugins/plugin_tables.h"

namespace VRK::Plugins {

class CPluginRegistry {
public:
    using CallbackModules = PluginTables::CallbackModules;
    using CallbackSet = PluginTables::CallbackSet;
    using MenuCommandMap = std::map<ModuleId, std::map<std::u16string, std::vector<PluginMenuEntry>>>;
    // Shortcuts by command id; one id may have several.
    using Shortcuts = std::multimap<std::uint16_t, ShortcutBytes>;
    // Adds the shortcuts of a command just given its id.
    using ShortcutLookup = std::function<void(std::uint16_t id, const PluginMenuEntry& entry, Shortcuts& shortcuts)>;

    // The tables a registration message files a callback under by code.
    enum class CodeTable { Server, PluginMessage, Startup, Broadcast };

    // ---- identities, files, modules and their kept entry points
    void SetIdentity(ModuleId module, const PluginIdentity& identity);
    // The plug-in's name, or "" for the host and unknown modules.
    std::string PluginName(ModuleId module) const;
    void AddPluginFile(const std::string& fileName);
    void AddLoadedModule(ModuleId module);
    std::size_t LoadedModuleCount() const;
    // The entry points a library exports for load-complete, log-out and close (null: none).
    void KeepEntryPoints(ModuleId module, KorvuOnPluginLoadCompleteFn loadComplete, KorvuOnApplicaionLogoutFn logout,
                         KorvuOnApplicaionCloseFn close);
    std::map<ModuleId, KorvuOnPluginLoadCompleteFn> LoadCompleteEntries() const;

    // ---- callbacks by code
    void RegisterCode(CodeTable table, std::uint16_t code, HandleId callback, ModuleId owner);
    // A server request code and the code of its response.
    void SetResponseCode(std::uint16_t request, std::uint16_t response);
    bool IsRequestCode(std::uint16_t code) const;
    std::map<std::uint16_t, std::uint16_t> ResponseCodes() const;
    // False when no callback has the code.
    bool FindServerCallbacks(std::uint16_t code, CallbackModules& callbacks) const;
    bool FindMessageCallbacks(std::uint16_t code, CallbackModules& callbacks) const;
    CallbackSet FindBroadcastCallbacks(std::uint16_t code) const;
    // The start-up requests by code, leaving none.
    std::map<std::uint16_t, CallbackSet> TakeStartupRequests();

    // ---- menu commands, host-menu items and their shortcuts
    void AddMenuCommands(ModuleId module, const std::u16string& menu, std::vector<PluginMenuEntry> entries);
    MenuCommandMap CopyMenuCommands() const;
    void AddHostMenuItem(const std::u16string& menu, const std::u16string& caption, const PluginMenuEntry& entry);
    HostMenuMap CopyHostMenuItems() const;
    // Numbers the menu commands (or the host-menu items) from `first` in table order, files
    // each under its id and collects the shortcuts `lookup` gives them.
    Shortcuts NumberMenuCommands(std::uint16_t first, const ShortcutLookup& lookup);
    Shortcuts NumberHostMenuItems(std::uint16_t first, const ShortcutLookup& lookup);
    // The shortcuts in effect, after the frame's own have been merged in.
    void SetShortcuts(Shortcuts shortcuts);
    // The callback of a command id: a menu command's, else a host-menu item's (then `item`
    // is that item and `hostMenu` true). False when the id is neither.
    bool FindCommand(std::uint16_t id, HandleId& callback, PluginMenuEntry& item, bool& hostMenu) const;
    void AddStatistic(ModuleId module, const std::string& name, double value);

    // ---- timers and windows
    // The next timer id from `first` up, filed for the callback.
    int AddTimer(int first, HandleId callback);
    bool FindTimer(int id, HandleId& callback) const;
    std::vector<int> TimerIds() const;
    void RegisterWindow(HandleId window, HandleId callback);
    // The window's message callback; false when the window is not registered.
    bool FindWindowCallback(HandleId window, HandleId& callback) const;

    // ---- switched-off callbacks
    // Gives the callback `credits` more calls; true when it had no entry before.
    bool SetCredit(HandleId callback, int credits);
    // Takes one credit; false when the callback has none left.
    bool TakeCredit(HandleId callback);
    bool IsEnabled(HandleId callback) const;

    // ---- the host's own quote registries (each with its own lock)
    VRK::Net::CallbackRegistry& WatchCallbacks() { return m_tables.WatchCallbacks; }
    VRK::Net::CallbackRegistry& DepthCallbacks() { return m_tables.DepthCallbacks; }

private:
    // The tests' view of the tables (plugins/tests/plugin_host_access.h).
    friend struct PluginHostAccess;

    mutable std::shared_mutex m_lock;
    PluginTables m_tables;
};

}  // namespace VRK::Plugins
