#pragma once
// CPluginFanout: hands what arrives to the callbacks the plug-ins registered for it: drained
// quote records (watch, depth, index, TER), records as they are received, server and
// broadcast messages, replies, the load-complete entries, timer ticks and menu commands.
// Every call but the broadcast messages' is guarded: a callback that throws gets a crash
// report and is switched off for good (its credit drops to 0); the credits are kept in the
// registry, and while none was ever given no call looks them up.
//
// Thread: the quote records, timers, commands and load-complete entries on the UI thread;
// arrivals, events and broadcast messages on the broadcast and UDP workers; server messages
// and replies on the session's threads. The sets are copied under the registry's and the
// subscriptions' locks and called with no lock held; the drain's scratch copy is the UI
// thread's alone.

#include <atomic>
#include <cstdint>

#include "net/broadcast/callback_registry.h"
#include "net/broadcast/market_records.h"
#include "plugins/handle_registry.h"
#include "plugins/plugin_registry.h"
#include "plugins/quote_subscriptions.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::Plugins {

class CPluginLoader;

class CPluginFanout {
public:
    // The loader names the module a callback's address lies in (for its credit entry).
    CPluginFanout(CPluginRegistry& registry, CHandleRegistry& handles, CQuoteSubscriptions& subscriptions,
                  const CPluginLoader& loader);
    CPluginFanout(const CPluginFanout&) = delete;
    CPluginFanout& operator=(const CPluginFanout&) = delete;

    // ---- quote records (UI thread, from the drains; the record is the drain's copy)
    // Depth goes to the script subscribers, then the depth registry, then the depth feeds.
    // bite: the drain's bite the record is at `at` of, whose registry callbacks were looked up
    // ahead (LookUp*Bite); used only while the registry has not changed since.
    void DispatchDepthRecord(VRK::Net::BroadCastRecord* record, const VRK::Net::CallbackBite* bite = nullptr,
                             std::size_t at = 0);
    void DispatchIndexRecord(VRK::Net::IndexRecord* record);
    void DispatchWatchRecord(VRK::Net::BroadCastRecord* record, const VRK::Net::CallbackBite* bite = nullptr,
                             std::size_t at = 0);
    // The registry callbacks of a drain's bite of records, looked up together.
    void LookUpDepthBite(const VRK::Net::BroadCastRecord* records, std::size_t count, VRK::Net::CallbackBite& bite);
    void LookUpWatchBite(const VRK::Net::BroadCastRecord* records, std::size_t count, VRK::Net::CallbackBite& bite);
    void DispatchTerRecord(VRK::Net::TerRecord* record);
    // ---- as received (the broadcast and UDP workers)
    void DispatchBroadCastRecord(const VRK::Net::ContractKey* key);
    // A run of received records: their arrival callbacks found under one hold of the
    // subscriptions' lock, then called record by record, in order.
    void DispatchBroadCastRecords(const VRK::Net::ContractKey* const* keys, const std::size_t* hashes,
                                  std::size_t count);
    void DispatchEventRecord(const VRK::Net::ContractKey* key, const VRK::Net::BroadCastEventRecord* record);
    // Unguarded: an exception leaves the broadcast client's handler.
    std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader& reader, std::uint16_t savedPosition);
    // ---- server messages and replies (the session's threads)
    // True when a callback read past the position.
    bool DispatchServerMessage(VRK::Base::CTagValueReader& reader, std::uint16_t position);
    void CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& message);

    // ---- the UI thread's
    // The load-complete entries in module order.
    void CallLoadCompleteEntries();
    // A plug-in timer's tick (nothing once the program is closing).
    void OnPluginTimer(int timerId);
    // 1 when a plug-in command or host-menu item has the id, else 0.
    int OnPluginCommand(std::uint16_t commandId);

    // ---- set-up and credits
    // The registries the quote drains read: the session's, which the broadcast client also
    // reads to decide what it queues; null: the registry's own. Set before the drains run.
    void SetQuoteRegistries(VRK::Net::CallbackRegistry* watch, VRK::Net::CallbackRegistry* depth);
    // Drops a plug-in's record callback for the contract from the watch (type 1) or depth
    // (type 2) registry the drains read; any other type drops nothing.
    void ReleaseQuoteCallback(const VRK::Net::ContractKey& key, VRK::Net::RecordCallback callback, std::int32_t type);
    // Set when the main window starts closing; timers call nothing afterwards.
    void SetClosing(bool closing) { m_closing.store(closing, std::memory_order_release); }
    // The one way an entry enters the credits: a callback gets `credits` more calls (0 or
    // less: never called again). Any thread.
    void SetCallbackCredit(HandleId callback, int credits);

private:
    using CallbackModules = PluginTables::CallbackModules;
    using CallbackSet = PluginTables::CallbackSet;

    // Takes one credit of the callback; false when it has none left (any thread).
    bool TakeCredit(HandleId callback);
    // Takes one credit of a callback known by its address only (the quote registries).
    bool TakeAddressCredit(const void* address);
    // After a callback threw (called inside the catch handler): report and switch off.
    void OnCallbackException(HandleId callback, const void* address);
    template <class Call>
    void GuardedCall(HandleId callback, const void* address, Call&& call);
    template <class Set, class Call>
    void CallEach(const Set& callbacks, Call&& call);
    // The registry keeps plug-in functions taking a PluginRecord (KorvuBroadCastRecord for the
    // watch and depth callbacks): each is called through that, its own type.
    // bite: as the dispatchers take it; the registry is looked up when it is null or stale.
    template <class PluginRecord>
    void CallRegistry(VRK::Net::CallbackRegistry& registry, const VRK::Net::ContractKey& key,
                      const PluginRecord* record, const VRK::Net::CallbackBite* bite, std::size_t at);
    template <class PluginRecord>
    void CallEachRegistered(const std::pair<VRK::Net::RecordCallback, std::int32_t>* callbacks, std::size_t count,
                            const PluginRecord* record);

    CPluginRegistry& m_registry;
    CHandleRegistry& m_handles;
    CQuoteSubscriptions& m_subscriptions;
    const CPluginLoader& m_loader;

    VRK::Net::CallbackRegistry* m_watchRegistry = &m_registry.WatchCallbacks();
    VRK::Net::CallbackRegistry* m_depthRegistry = &m_registry.DepthCallbacks();
    std::atomic<bool> m_closing{false};
    // Entries of the credits: while 0, no dispatch looks them up.
    std::atomic<int> m_creditEntries{0};
    VRK::Net::CallbackCounts m_quoteScratch;  // UI thread: reused per record of the drain
    bool m_walkingQuotes = false;             // UI thread: a nested dispatch takes its own copy
};

}  // namespace VRK::Plugins
