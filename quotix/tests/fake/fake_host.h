#pragma once
// A host for the plug-in's tests that behaves as KORVU64R's exports do, over small tables:
// a master of eleven contracts, quote caches, watch subscriptions, the plug-in messages the
// host serves, bar ids, properties, a clock, rates, days to expiry, settings trees in
// memory, and records of what the plug-in logged and focused.
//
// It serves as a resolver table (the plug-in's code in a unit test binds through Resolver)
// and, through fake_host_exports.cpp, as the exported functions of a test program that
// loads the real library. The functions reach the one current host (Current()).
//
// Thread: the test's thread; the plug-in's callbacks run on the thread that calls Tick or
// the function that answers.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/master/master_record.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "base/records/underlying_master_store.h"

namespace VRK::Quotix::Testing {

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The host the functions serve (the latest constructed one still alive).
    static FakeHost* Current();

    // Every function by name; those named in missing give null.
    std::function<void*(const char*)> Resolver(std::set<std::string> missing = {}) const;
    // The function of that name, or null when the fake has none.
    static void* FunctionNamed(const char* name);

    // --- the master -----------------------------------------------------------------
    // NSEFO: NIFTY futures of two expiries, NIFTY calls and puts at three strikes of the
    // first; NSECM: the NIFTY index and two equities. In this order (the master's order).
    std::vector<VRK::KORV::MasterRecord> Masters;
    static std::vector<VRK::KORV::MasterRecord> MakeMasters();
    // One contract as the master holds it: two price decimals, tick 0.05, the strike text
    // and a script id made from the texts.
    static VRK::KORV::MasterRecord MakeContract(const char* exchange, const char* id, const char* type,
                                                const char* symbol, const char* expiry, std::int64_t expiryTime,
                                                const char* option, double strike);
    // The underlying master: exchange|instrument|symbol|expiry -> its record.
    std::map<std::string, VRK::KORV::UnderlyingRecord> Underlyings;
    // The contract of that key (master kind 0; the last of a key wins), through an index
    // rebuilt when the master's vector changed (a key edited in place is not seen).
    const VRK::KORV::MasterRecord* FindById(const std::string& exchange, const std::string& securityId);
    // Index constituents (symbol info kind 3): exchange|index -> "SYMBOL,SERIES" texts.
    std::map<std::string, std::vector<std::string>> Constituents;

    // --- quotes ---------------------------------------------------------------------
    std::map<std::string, KorvuBroadCastRecord> WatchCache;  // by exchange|security id
    std::map<std::string, KorvuBroadCastRecord> DepthCache;
    void PutQuote(const KorvuBroadCastRecord& record);  // both caches
    // Watch subscriptions: (exchange|security id, callback) -> references.
    std::map<std::pair<std::string, const void*>, int> WatchSubscriptions;
    // Calls every subscribed watch callback of the record's contract.
    void PushWatch(const KorvuBroadCastRecord& record);
    // 5157 requests received (exchange|security id) and whether to answer them with 5158.
    std::vector<std::string> QuoteRequests;
    bool AnswerQuoteRequests = true;
    // The plug-in's broadcast callback (its 30027 registration) that 5158 answers reach,
    // and its plug-in callback (30007) that 32076, 7010 and 7011 reach.
    KorvuMessageCallback BroadcastCallback = nullptr;
    KorvuMessageCallback PluginCallback = nullptr;

    // --- plug-in messages ------------------------------------------------------------
    std::vector<std::uint16_t> PluginMessages;  // codes PluginDataSend received
    struct Timer {
        KorvuTimerCallback Callback = nullptr;
        std::int32_t PeriodMs = 0;
    };
    std::map<unsigned, Timer> Timers;  // by timer id
    // Calls every timer's callback once with its id.
    void Tick();
    std::vector<std::pair<KorvuHandleId, KorvuHandleId>> PropertySheets;  // (bar, fill callback)
    std::vector<std::string> ShownProperties;                             // 32004 names
    // The property pane: the page a plug-in filled through the list calls (the list its
    // fill callback is handed is &Page), and the change callback of the last 32003.
    struct PropertyItem {
        std::u16string Group;
        std::uint32_t Id = 0;
        std::int32_t AutomaticColor = -1;
        std::u16string Caption, Description;
        std::vector<std::u16string> Options;
        KorvuPropertyValue Start{}, Value{};
    };
    struct PropertyPage {
        int Clears = 0;
        std::vector<std::u16string> Groups;
        std::vector<PropertyItem> Items;
        PropertyItem* Find(std::uint32_t id);
    };
    PropertyPage Page;
    KorvuPropertyChangeCallback PropertyChange = nullptr;
    void* PropertyContext = nullptr;
    // An edit on the pane: the item takes the value and the change callback is told.
    bool EditProperty(std::uint32_t id, const KorvuPropertyValue& value);
    std::vector<std::string> Releases;                                    // 32020: type|exchange|id
    std::map<KorvuHandleId, KorvuHandleId> WindowCallbacks;               // 32021: window -> callback
    // Net positions the 32075 answer gives: exchange|security id -> (quantity, average).
    std::map<std::string, std::pair<std::int32_t, double>> Positions;
    std::vector<std::string> Exchanges{"NSECM", "NSEFO"};

    // --- handles --------------------------------------------------------------------
    KorvuHandleId Register(const void* address);
    const void* Resolve(KorvuHandleId id) const;

    // --- host values ----------------------------------------------------------------
    std::map<std::u16string, std::u16string> Properties;  // by caption
    std::u16string OrderLotQty = u"Qty";
    bool DefaultWatchShown = true;
    std::map<std::u16string, std::map<std::u16string, std::int32_t>> BarIds;
    std::set<std::int32_t> FreeBarIds;
    std::int32_t LastBarId = 10000;
    std::int64_t Now = 1'765'790'000;                   // seconds since 1970
    std::map<std::string, double> Rates;                // exchange|instrument -> percent
    std::map<std::string, KorvuDTEEntry> DaysToExpiry;  // by symbol

    // --- settings trees: admin flag -> key path -> value name -> bytes ---------------
    std::map<bool, std::map<std::string, std::map<std::string, std::string>>> Settings;

    // --- what the plug-in did -------------------------------------------------------
    std::vector<std::string> LogLines;
    std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> LogBinEntries;  // (kind, bytes)
    std::vector<std::pair<KorvuWindow, int>> FocusCalls;
    std::vector<std::vector<std::uint8_t>> SentToAccess;
    std::vector<std::uint16_t> Replies;     // codes of the replies handed to callbacks by id
    std::vector<KorvuHandleId> ClosedBars;  // windows the plug-in asked the host to close
    // Files the plug-in reported damaged: file, where the copy is, what is wrong.
    std::vector<std::array<std::string, 3>> DamagedFiles;
    // Docking: what the layout answers of every bar, the bars registered, the tabs and titles.
    std::int32_t LayoutAnswer = KORVU_LAYOUT_LACKS_BAR;
    std::vector<KorvuHandleId> DockedBars;
    std::set<KorvuHandleId> TabbedBars;
    std::map<KorvuHandleId, std::u16string> TabTitles;

    // Hands a built message to a plug-in callback, as the host does.
    static int Deliver(KorvuMessageCallback callback, std::vector<std::uint8_t> bytes);

private:
    FakeHost* m_previous = nullptr;
    std::map<std::string, const VRK::KORV::MasterRecord*> m_index;
    const VRK::KORV::MasterRecord* m_indexData = nullptr;
    std::size_t m_indexSize = 0;
    std::map<KorvuHandleId, const void*> m_handles;
    KorvuHandleId m_nextHandle = 1;
};

// The key of the caches and tables: exchange, '|', security id.
std::string KeyText(const KorvuContractKey& key);

}  // namespace VRK::Quotix::Testing
