#include "plugins/plugin_fanout.h"

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <type_traits>
#include <vector>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "base/wire/tag_value.h"
#include "plugins/plugin_loader.h"

namespace VRK::Plugins {

namespace {

// Bytes of a TER record before what its callbacks read first: the contract key.
constexpr std::size_t kTerKeyBytes = sizeof(Net::ContractKey);

// The total milliseconds of a plug-in's menu commands, shown in the plug-in status grid.
constexpr const char* kCommandTimeStatistic = "Command Time";

template <class Fn>
Fn As(const HandleEntry& entry)
{
    return reinterpret_cast<Fn>(const_cast<void*>(entry.Address));
}

}  // namespace

CPluginFanout::CPluginFanout(CPluginRegistry& registry, CHandleRegistry& handles, CQuoteSubscriptions& subscriptions,
                             const CPluginLoader& loader)
    : m_registry(registry), m_handles(handles), m_subscriptions(subscriptions), m_loader(loader)
{}

void CPluginFanout::SetQuoteRegistries(Net::CallbackRegistry* watch, Net::CallbackRegistry* depth)
{
    m_watchRegistry = watch != nullptr ? watch : &m_registry.WatchCallbacks();
    m_depthRegistry = depth != nullptr ? depth : &m_registry.DepthCallbacks();
}

void CPluginFanout::ReleaseQuoteCallback(const Net::ContractKey& key, Net::RecordCallback callback, std::int32_t type)
{
    if (type == 2)
        m_depthRegistry->Release(key, callback);
    else if (type == 1)
        m_watchRegistry->Release(key, callback);
}

void CPluginFanout::SetCallbackCredit(HandleId callback, int credits)
{
    if (m_registry.SetCredit(callback, credits))
        m_creditEntries.fetch_add(1, std::memory_order_release);
}

bool CPluginFanout::TakeCredit(HandleId callback)
{
    // Almost always empty: no callback has thrown and none was given a count.
    if (m_creditEntries.load(std::memory_order_acquire) == 0)
        return true;
    return m_registry.TakeCredit(callback);
}

bool CPluginFanout::TakeAddressCredit(const void* address)
{
    if (m_creditEntries.load(std::memory_order_acquire) == 0)
        return true;
    // The same address always gets the same id, so this finds the entry a throw made.
    return TakeCredit(m_handles.Register(HandleKind::Callback, address, m_loader.GetCallerPluginModule(address)));
}

void CPluginFanout::OnCallbackException(HandleId callback, const void* address)
{
    // The walk must happen inside the handler, while the thrower's frames are known.
    Base::VRKStackWalker walker;
    walker.WriteCrashReport();
    if (callback == 0)
        callback = m_handles.Register(HandleKind::Callback, address, m_loader.GetCallerPluginModule(address));
    SetCallbackCredit(callback, 0);
    char line[128];
    std::snprintf(line, sizeof line, "Plugin callback %p threw; it is switched off", address);
    Util::CVRKLog::Log(line, 0, "VRK::Plugins::CPluginFanout::OnCallbackException", __LINE__);
}

template <class Call>
void CPluginFanout::GuardedCall(HandleId callback, const void* address, Call&& call)
{
    if (callback != 0 ? !TakeCredit(callback) : !TakeAddressCredit(address))
        return;
    try {
        call();
    } catch (...) {
        OnCallbackException(callback, address);
    }
}

// Every callback id of the set, in the set's (registration) order, guarded.
template <class Set, class Call>
void CPluginFanout::CallEach(const Set& callbacks, Call&& call)
{
    for (const auto& item : callbacks) {
        HandleId id;
        if constexpr (std::is_same_v<std::decay_t<decltype(item)>, HandleId>)
            id = item;
        else
            id = item.first;
        HandleEntry entry;
        if (!m_handles.Resolve(id, HandleKind::Callback, entry))
            continue;
        GuardedCall(id, entry.Address, [&] { call(entry); });
    }
}

template <class PluginRecord>
void CPluginFanout::CallEachRegistered(const std::pair<Net::RecordCallback, std::int32_t>* callbacks,
                                       std::size_t count, const PluginRecord* record)
{
    for (std::size_t i = 0; i < count; ++i) {
        const auto& registered = callbacks[i];
        if (registered.first == nullptr || registered.second <= 0)
            continue;
        // Called through any other type (the registry's own), the call would be undefined.
        const auto callback = reinterpret_cast<void (*)(const PluginRecord*)>(registered.first);
        GuardedCall(0, reinterpret_cast<const void*>(callback), [callback, record] { callback(record); });
    }
}

template <class PluginRecord>
void CPluginFanout::CallRegistry(Net::CallbackRegistry& registry, const Net::ContractKey& key,
                               const PluginRecord* record, const Net::CallbackBite* bite, std::size_t at)
{
    // The bite's copy, when nothing changed the registry since it was taken (a callback that
    // subscribes, releases or drains again ends it): the same callbacks a look-up would find.
    if (bite != nullptr && at < bite->Count && bite->Contracts[at].Known && registry.Unchanged(*bite)) {
        const Net::CallbackBite::Contract& contract = bite->Contracts[at];
        CallEachRegistered(contract.Callbacks, contract.Count, record);
        return;
    }
    // One copy per record reused across the drain; a callback that dispatches again (a
    // nested event loop) gets its own.
    Net::CallbackCounts nested;
    Net::CallbackCounts& callbacks = m_walkingQuotes ? nested : m_quoteScratch;
    const bool outer = !m_walkingQuotes;
    m_walkingQuotes = true;
    registry.GetCallbacks(callbacks, key);
    CallEachRegistered(callbacks.data(), callbacks.size(), record);
    if (outer)
        m_walkingQuotes = false;
}

namespace {

// The contracts of a bite's records, as the registry's look-up takes them.
template <class R>
void LookUpBite(const Net::CallbackRegistry& registry, const R* records, std::size_t count, Net::CallbackBite& bite)
{
    const Net::ContractKey* keys[Net::CallbackBite::kMost];
    count = count < Net::CallbackBite::kMost ? count : Net::CallbackBite::kMost;
    for (std::size_t i = 0; i < count; ++i)
        keys[i] = &records[i].Key;
    registry.LookUpBite(keys, count, bite);
}

}  // namespace

void CPluginFanout::LookUpDepthBite(const Net::BroadCastRecord* records, std::size_t count, Net::CallbackBite& bite)
{
    LookUpBite(*m_depthRegistry, records, count, bite);
}

void CPluginFanout::LookUpWatchBite(const Net::BroadCastRecord* records, std::size_t count, Net::CallbackBite& bite)
{
    LookUpBite(*m_watchRegistry, records, count, bite);
}

void CPluginFanout::DispatchWatchRecord(Net::BroadCastRecord* record, const Net::CallbackBite* bite, std::size_t at)
{
    const Net::ContractKey key = record->Key;
    CallRegistry(*m_watchRegistry, key, reinterpret_cast<const KorvuBroadCastRecord*>(record), bite, at);
}

void CPluginFanout::DispatchDepthRecord(Net::BroadCastRecord* record, const Net::CallbackBite* bite, std::size_t at)
{
    const Net::ContractKey key = record->Key;

    constexpr int kDepthType = 2;
    std::vector<HandleId> scripts, feeds;
    m_subscriptions.FindDepth(key, kDepthType, scripts, feeds);
    const auto call = [record](const HandleEntry& entry) {
        As<KorvuDepthCallback>(entry)(reinterpret_cast<const KorvuBroadCastRecord*>(record));
    };
    CallEach(scripts, call);
    CallRegistry(*m_depthRegistry, key, reinterpret_cast<const KorvuBroadCastRecord*>(record), bite, at);
    CallEach(feeds, call);
}

void CPluginFanout::DispatchIndexRecord(Net::IndexRecord* record)
{
    const CallbackSet callbacks = m_subscriptions.Find(QuoteEvent::Index, record->Key);
    CallEach(callbacks, [record](const HandleEntry& entry) {
        As<KorvuIndexCallback>(entry)(reinterpret_cast<const KorvuIndexRecord*>(record));
    });
}

void CPluginFanout::DispatchTerRecord(Net::TerRecord* record)
{
    const std::vector<HandleId> live = m_subscriptions.TakeLiveTer(record->Key);
    const char* afterKey = reinterpret_cast<const char*>(record) + kTerKeyBytes;
    CallEach(live, [record, afterKey](const HandleEntry& entry) {
        As<KorvuTerCallback>(entry)(afterKey, reinterpret_cast<const KorvuTerRecord*>(record));
    });
}

void CPluginFanout::DispatchBroadCastRecord(const Net::ContractKey* key)
{
    const std::size_t hash = Net::ContractKeyHash{}(*key);
    DispatchBroadCastRecords(&key, &hash, 1);
}

void CPluginFanout::DispatchBroadCastRecords(const Net::ContractKey* const* keys, const std::size_t* hashes,
                                             std::size_t count)
{
    // Most often no plug-in asked for arrivals: the run costs one load of a flag.
    if (!m_subscriptions.AnyArrival())
        return;
    std::vector<CQuoteSubscriptions::ArrivalMatch> found;
    m_subscriptions.FindArrivals(keys, hashes, count, found);
    for (const auto& [at, callback] : found) {
        // The key lies inside the record being received.
        const auto* record = reinterpret_cast<const KorvuBroadCastRecord*>(
            reinterpret_cast<const std::uint8_t*>(keys[at]) - offsetof(Net::BroadCastRecord, Key));
        const HandleId one[1] = {callback};
        CallEach(one, [record](const HandleEntry& entry) { As<KorvuArrivalCallback>(entry)(record); });
    }
}

void CPluginFanout::DispatchEventRecord(const Net::ContractKey* key, const Net::BroadCastEventRecord* record)
{
    const CallbackSet callbacks = m_subscriptions.Find(QuoteEvent::Event, *key);
    CallEach(callbacks, [key, record](const HandleEntry& entry) {
        As<KorvuEventCallback>(entry)(reinterpret_cast<const char*>(key),
                                      reinterpret_cast<const KorvuBroadCastEventRecord*>(record));
    });
}

bool CPluginFanout::DispatchServerMessage(Base::CTagValueReader& reader, std::uint16_t position)
{
    CallbackModules callbacks;
    if (!m_registry.FindServerCallbacks(reader.GetCode(), callbacks))
        return false;
    bool read = false;
    CallEach(callbacks, [&](const HandleEntry& entry) {
        if (position <= reader.GetEnd())
            reader.SetPosition(position);
        KorvuMessageView view{reader.GetData(), reader.GetEnd(), reader.GetPosition(), reader.GetCode(), {}};
        As<KorvuMessageCallback>(entry)(&view);
        if (view.position != position) {
            read = true;
            if (view.position <= reader.GetEnd())
                reader.SetPosition(static_cast<std::uint16_t>(view.position));
        }
    });
    return read;
}

std::uint16_t CPluginFanout::CallMessageCallbacks(Base::CTagValueReader& reader, std::uint16_t savedPosition)
{
    const CallbackSet callbacks = m_registry.FindBroadcastCallbacks(reader.GetCode());
    // Unguarded: an exception leaves the broadcast client's handler.
    for (const HandleId id : callbacks) {
        HandleEntry entry;
        if (!m_handles.Resolve(id, HandleKind::Callback, entry))
            continue;
        if (savedPosition <= reader.GetEnd())
            reader.SetPosition(savedPosition);
        KorvuMessageView view{reader.GetData(), reader.GetEnd(), reader.GetPosition(), reader.GetCode(), {}};
        As<KorvuMessageCallback>(entry)(&view);
    }
    if (savedPosition <= reader.GetEnd())
        reader.SetPosition(savedPosition);
    return savedPosition;
}

void CPluginFanout::CallReply(std::uint64_t callback, Base::CTagValueMessage& message)
{
    HandleEntry entry;
    if (!m_handles.Resolve(callback, HandleKind::Callback, entry)) {
        Util::CVRKLog::Log("Plugin reply to an unknown callback id dropped", 0, "VRK::Plugins::CPluginFanout::CallReply",
                           __LINE__);
        return;
    }
    Base::CTagValueReader reader(message);
    KorvuMessageView view{reader.GetData(), reader.GetEnd(), reader.GetPosition(), reader.GetCode(), {}};
    GuardedCall(callback, entry.Address, [&] { As<KorvuMessageCallback>(entry)(&view); });
}

void CPluginFanout::CallLoadCompleteEntries()
{
    const std::map<ModuleId, KorvuOnPluginLoadCompleteFn> entries = m_registry.LoadCompleteEntries();
    for (const auto& loaded : entries) {
        const auto entry = loaded.second;
        if (entry != nullptr)
            GuardedCall(0, reinterpret_cast<const void*>(entry), [entry] { entry(); });
    }
}

void CPluginFanout::OnPluginTimer(int timerId)
{
    if (m_closing.load(std::memory_order_acquire))
        return;
    HandleId callback = 0;
    if (!m_registry.FindTimer(timerId, callback))
        return;
    CallEach(std::vector<HandleId>{callback},
             [timerId](const HandleEntry& entry) { As<KorvuTimerCallback>(entry)(static_cast<unsigned>(timerId)); });
}

int CPluginFanout::OnPluginCommand(std::uint16_t commandId)
{
    HandleId callback = 0;
    bool hostMenu = false;
    PluginMenuEntry item;
    if (!m_registry.FindCommand(commandId, callback, item, hostMenu))
        return 0;
    const std::string label = std::to_string(commandId) + " Command Time ";
    const std::uint64_t start = Util::CVRKLog::SteadyTickMs();
    ModuleId module = kHostModule;
    CallEach(std::vector<HandleId>{callback}, [&](const HandleEntry& entry) {
        module = entry.Module;
        if (hostMenu)
            As<KorvuHostMenuCallback>(entry)(item.MenuName, item.Caption);
        else
            As<KorvuCommandCallback>(entry)();
    });
    // Written whether or not the command threw.
    Util::CVRKLog::LogElapsedTime(start, label.c_str());
    const auto elapsed = static_cast<double>(Util::CVRKLog::SteadyTickMs() - start);
    m_registry.AddStatistic(module, kCommandTimeStatistic, elapsed);
    return 1;
}

}  // namespace VRK::Plugins
