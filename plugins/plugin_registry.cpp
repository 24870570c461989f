/*
 * Carries out each registry call as one step under the table lock, exclusive where a map is
 * changed and shared for lookups and TakeCredit. Results are copied or moved out before the lock
 * is released, so two calls in a row are not one step: the tables may change between them. Menu
 * entries are added first and numbered later; the numbering files the ids that FindCommand answers
 * from and returns shortcuts, which take effect only through SetShortcuts. Credits are kept apart
 * from registrations, so a callback without credits is still found by its code.
 */
#include "plugins/plugin_registry.h"

#include <cstring>
#include <mutex>

#include "plugins/plugin_codes.h"

namespace VRK::Plugins {

using Shared = std::shared_lock<std::shared_mutex>;
using Unique = std::unique_lock<std::shared_mutex>;

void CPluginRegistry::SetIdentity(ModuleId module, const PluginIdentity& identity)
{
    Unique guard(m_lock);
    m_tables.Identities[module] = identity;
}

std::string CPluginRegistry::PluginName(ModuleId module) const
{
    Shared guard(m_lock);
    const auto found = m_tables.Identities.find(module);
    // The host gets an empty name even when an identity is stored for it.
    if (found == m_tables.Identities.end() || module == kHostModule)
        return {};
    // strnlen stops at kPluginNameChars, so a name that fills its field without a terminator is
    // not read past that limit.
    return std::string(found->second.Name, ::strnlen(found->second.Name, kPluginNameChars));
}

void CPluginRegistry::AddPluginFile(const std::string& fileName)
{
    Unique guard(m_lock);
    // emplace leaves a file name that is already listed untouched.
    m_tables.PluginFiles.emplace(fileName, std::string());
}

void CPluginRegistry::AddLoadedModule(ModuleId module)
{
    Unique guard(m_lock);
    // Only the key matters to LoadedModuleCount, so adding a module twice counts it once.
    m_tables.LoadedModules[module] = 0;
}

std::size_t CPluginRegistry::LoadedModuleCount() const
{
    Shared guard(m_lock);
    return m_tables.LoadedModules.size();
}

void CPluginRegistry::KeepEntryPoints(ModuleId module, KorvuOnPluginLoadCompleteFn loadComplete,
                                      KorvuOnApplicaionLogoutFn logout, KorvuOnApplicaionCloseFn close)
{
    Unique guard(m_lock);
    if (loadComplete != nullptr)
        m_tables.LoadCompleteEntries[module] = loadComplete;
    // The right side of the assignment is evaluated before operator[] inserts the module, so the
    // number is the count of entries before it: 0 for the first module, 1 for the second.
    // Splitting this into an insert followed by size() would shift the numbers by one.
    if (logout != nullptr)
        m_tables.LogoutEntries[module] = {logout, static_cast<int>(m_tables.LogoutEntries.size())};
    if (close != nullptr)
        m_tables.CloseEntries[module] = {close, static_cast<int>(m_tables.CloseEntries.size())};
}

std::map<ModuleId, KorvuOnPluginLoadCompleteFn> CPluginRegistry::LoadCompleteEntries() const
{
    Shared guard(m_lock);
    return m_tables.LoadCompleteEntries;
}

void CPluginRegistry::RegisterCode(CodeTable table, std::uint16_t code, HandleId callback, ModuleId owner)
{
    Unique guard(m_lock);
    switch (table) {
    case CodeTable::Server:
        // The first use of a code creates its map; registering the same callback again for that
        // code only replaces its owner.
        m_tables.ServerCallbacks[code][callback] = owner;
        break;
    case CodeTable::PluginMessage:
        m_tables.PluginMessageCallbacks[code][callback] = owner;
        break;
    case CodeTable::Startup:
        // Start-up and broadcast sets keep no owner, so `owner` is ignored for them and a repeated
        // callback changes nothing.
        m_tables.StartupRequests[code].insert(callback);
        break;
    case CodeTable::Broadcast:
        m_tables.BroadcastCallbacks[code].insert(callback);
        break;
    }
}

void CPluginRegistry::SetResponseCode(std::uint16_t request, std::uint16_t response)
{
    Unique guard(m_lock);
    m_tables.RequestResponseCodes[request] = response;
}

bool CPluginRegistry::IsRequestCode(std::uint16_t code) const
{
    Shared guard(m_lock);
    return m_tables.RequestResponseCodes.count(code) != 0;
}

std::map<std::uint16_t, std::uint16_t> CPluginRegistry::ResponseCodes() const
{
    Shared guard(m_lock);
    return m_tables.RequestResponseCodes;
}

bool CPluginRegistry::FindServerCallbacks(std::uint16_t code, CallbackModules& callbacks) const
{
    Shared guard(m_lock);
    const auto found = m_tables.ServerCallbacks.find(code);
    if (found == m_tables.ServerCallbacks.end())
        return false;
    // The copy is made under the lock; when the code is unknown, the caller's `callbacks` is left
    // as it was.
    callbacks = found->second;
    return true;
}

bool CPluginRegistry::FindMessageCallbacks(std::uint16_t code, CallbackModules& callbacks) const
{
    Shared guard(m_lock);
    const auto found = m_tables.PluginMessageCallbacks.find(code);
    if (found == m_tables.PluginMessageCallbacks.end())
        return false;
    callbacks = found->second;
    return true;
}

CPluginRegistry::CallbackSet CPluginRegistry::FindBroadcastCallbacks(std::uint16_t code) const
{
    Shared guard(m_lock);
    const auto found = m_tables.BroadcastCallbacks.find(code);
    return found != m_tables.BroadcastCallbacks.end() ? found->second : CallbackSet{};
}

std::map<std::uint16_t, CPluginRegistry::CallbackSet> CPluginRegistry::TakeStartupRequests()
{
    std::map<std::uint16_t, CallbackSet> requests;
    Unique guard(m_lock);
    // Swapping with an empty map reads and clears the table in one step. A request registered at
    // the same moment is either in this result or kept for the next call, never lost or taken
    // twice.
    requests.swap(m_tables.StartupRequests);
    return requests;
}

void CPluginRegistry::AddMenuCommands(ModuleId module, const std::u16string& menu, std::vector<PluginMenuEntry> entries)
{
    Unique guard(m_lock);
    auto& kept = m_tables.MenuCommands[module][menu];
    // Entries are appended, so a second call for the same menu keeps the earlier ones in front.
    // They have no id filed until NumberMenuCommands runs.
    kept.insert(kept.end(), entries.begin(), entries.end());
}

CPluginRegistry::MenuCommandMap CPluginRegistry::CopyMenuCommands() const
{
    Shared guard(m_lock);
    return m_tables.MenuCommands;
}

void CPluginRegistry::AddHostMenuItem(const std::u16string& menu, const std::u16string& caption,
                                      const PluginMenuEntry& entry)
{
    Unique guard(m_lock);
    m_tables.HostMenuItems[menu][caption].push_back(entry);
}

HostMenuMap CPluginRegistry::CopyHostMenuItems() const
{
    Shared guard(m_lock);
    return m_tables.HostMenuItems;
}

CPluginRegistry::Shortcuts CPluginRegistry::NumberMenuCommands(std::uint16_t first, const ShortcutLookup& lookup)
{
    Shortcuts shortcuts;
    // The exclusive lock is held while `lookup` runs, and it is not recursive, so `lookup` must
    // not call back into this registry.
    Unique guard(m_lock);
    std::uint16_t id = first;
    // Ids follow module order, then menu name, then the order of adding. With `first` 100, a
    // module with menus of two entries and one entry gets 100, 101 and 102. Numbering again after
    // a command was added can therefore shift the ids of others.
    for (auto& [module, byName] : m_tables.MenuCommands) {
        for (auto& [name, entries] : byName) {
            for (PluginMenuEntry& entry : entries) {
                entry.CommandId = id;
                m_tables.CommandCallbacks[id] = entry.Callback;
                lookup(id, entry, shortcuts);
                id = static_cast<std::uint16_t>(id + 1);
            }
        }
    }
    return shortcuts;
}

CPluginRegistry::Shortcuts CPluginRegistry::NumberHostMenuItems(std::uint16_t first, const ShortcutLookup& lookup)
{
    Shortcuts shortcuts;
    Unique guard(m_lock);
    std::uint16_t id = first;
    for (auto& [menu, byCaption] : m_tables.HostMenuItems) {
        for (auto& [caption, entries] : byCaption) {
            for (PluginMenuEntry& entry : entries) {
                // The id is written before the entry is copied into HostMenuCommands, so the item
                // FindCommand returns carries its own id.
                entry.CommandId = id;
                m_tables.HostMenuCommands[id] = entry;
                lookup(id, entry, shortcuts);
                id = static_cast<std::uint16_t>(id + 1);
            }
        }
    }
    return shortcuts;
}

void CPluginRegistry::SetShortcuts(Shortcuts shortcuts)
{
    Unique guard(m_lock);
    // Replaces the whole table, so the caller must pass the merged set and not just additions.
    m_tables.Accelerators = std::move(shortcuts);
}

bool CPluginRegistry::FindCommand(std::uint16_t id, HandleId& callback, PluginMenuEntry& item, bool& hostMenu) const
{
    Shared guard(m_lock);
    // Plug-in menu commands are looked up first and win if both tables hold the id; `item` is then
    // left unchanged.
    if (const auto found = m_tables.CommandCallbacks.find(id); found != m_tables.CommandCallbacks.end()) {
        callback = found->second;
        hostMenu = false;
        return true;
    }
    if (const auto menu = m_tables.HostMenuCommands.find(id); menu != m_tables.HostMenuCommands.end()) {
        item = menu->second;
        callback = item.Callback;
        hostMenu = true;
        return true;
    }
    return false;
}

void CPluginRegistry::AddStatistic(ModuleId module, const std::string& name, double value)
{
    Unique guard(m_lock);
    // A new name starts at zero and values add up: 2.5 followed by 1.5 leaves 4.0.
    m_tables.PluginStatistics[module][name] += value;
}

int CPluginRegistry::AddTimer(int first, HandleId callback)
{
    Unique guard(m_lock);
    // The id comes from the number of timers filed: with `first` 1000 and two timers present, the
    // new one is 1002. This relies on no timer being erased and on callers passing the same
    // `first`; otherwise an id in use could be given out again.
    const int id = first + static_cast<int>(m_tables.PluginTimers.size());
    m_tables.PluginTimers[id] = callback;
    return id;
}

bool CPluginRegistry::FindTimer(int id, HandleId& callback) const
{
    Shared guard(m_lock);
    const auto found = m_tables.PluginTimers.find(id);
    if (found == m_tables.PluginTimers.end())
        return false;
    callback = found->second;
    return true;
}

std::vector<int> CPluginRegistry::TimerIds() const
{
    std::vector<int> ids;
    Shared guard(m_lock);
    for (const auto& [id, callback] : m_tables.PluginTimers)
        ids.push_back(id);
    return ids;
}

void CPluginRegistry::RegisterWindow(HandleId window, HandleId callback)
{
    Unique guard(m_lock);
    m_tables.RegisteredWindows[window] = callback;
}

bool CPluginRegistry::FindWindowCallback(HandleId window, HandleId& callback) const
{
    Shared guard(m_lock);
    const auto found = m_tables.RegisteredWindows.find(window);
    if (found == m_tables.RegisteredWindows.end())
        return false;
    callback = found->second;
    return true;
}

bool CPluginRegistry::SetCredit(HandleId callback, int credits)
{
    Unique guard(m_lock);
    // try_emplace builds the atomic in place, since it can be neither copied nor moved. For a
    // callback already listed it changes nothing, and the store below replaces the old credits
    // instead of adding to them: 3 left and 5 given makes 5.
    const auto [at, added] = m_tables.CallbackCredits.try_emplace(callback, credits);
    if (!added)
        at->second.store(credits);
    return added;
}

bool CPluginRegistry::TakeCredit(HandleId callback)
{
    // A shared lock is enough because the map keeps its shape and the counter is atomic. A
    // callback with no entry is unlimited.
    Shared guard(m_lock);
    const auto found = m_tables.CallbackCredits.find(callback);
    if (found == m_tables.CallbackCredits.end())
        return true;
    // fetch_sub returns the value before the subtraction, so a credit of 1 allows this call and
    // leaves 0, and the next call is refused and leaves -1. Two threads cannot both take the last
    // credit.
    return found->second.fetch_sub(1) > 0;
}

bool CPluginRegistry::IsEnabled(HandleId callback) const
{
    Shared guard(m_lock);
    const auto found = m_tables.CallbackCredits.find(callback);
    // Only looks and takes nothing, so another thread may use the last credit before the caller
    // gets to TakeCredit.
    return found == m_tables.CallbackCredits.end() || found->second.load() > 0;
}

}  // namespace VRK::Plugins
