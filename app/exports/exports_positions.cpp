// Host functions: positions, trades, bars, messaging and the focus history. Services not
// connected to the exports yet give the caller's default and log once.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <type_traits>
#include <vector>

#include "app/shell_globals.h"
#include "app/exports/export_support.h"
#include "app/exports/host_api_world.h"
#include "base/text_util.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_message.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/net_position_manager.h"
#include "positions/net_position_record.h"
#include "trades/trade_book_bridge.h"

using VRK::KORV::NetPositionRecord;
using VRK::KORV::TradeRecord;

// TradeOf fills the whole host record from the plug-in's with memcpy, so both must have the same
// size.
static_assert(sizeof(KorvuTradeRecord) == sizeof(TradeRecord));

namespace {

// The plug-in's filter or trade as the host's record; the master link is the host's own.
TradeRecord TradeOf(const KorvuTradeRecord& record)
{
    TradeRecord trade;
    std::memcpy(&trade, &record, sizeof trade);
    // The copy also brought over the plug-in's pointer value. It is cleared so that the host does
    // not follow an address it did not set itself.
    trade.Master = nullptr;
    return trade;
}

void AppendRows(KorvuRecordSink* rows, const std::vector<NetPositionRecord>& list)
{
    // Without a usable sink the rows are dropped, and the query has still run.
    if (rows == nullptr || rows->append == nullptr)
        return;
    // Each pointer leads into a vector local to the calling export, so the sink has to copy the
    // row before that export returns.
    for (const NetPositionRecord& row : list)
        rows->append(rows->context, &row, static_cast<std::uint32_t>(sizeof row));
}

// Each name once, as a fixed text of `width` bytes (terminator included).
void AppendNames(KorvuRecordSink* set, const std::set<std::string>& names, std::size_t width)
{
    if (set == nullptr || set->append == nullptr)
        return;
    // One buffer serves all the names. Its width must be at least 1, because width - 1 below would
    // wrap around for 0.
    std::vector<char> text(width);
    for (const std::string& name : names) {
        // Cleared for each name, or a short one would keep the end of the one before: "BO" after
        // "ALPHA" would come out as "BOPHA".
        std::fill(text.begin(), text.end(), '\0');
        // A name is cut to width - 1 bytes, so the last byte stays null: 32 bytes of text for a
        // width of 33, 20 for a width of 21.
        std::memcpy(text.data(), name.data(), std::min(name.size(), width - 1));
        set->append(set->context, text.data(), static_cast<std::uint32_t>(width));
    }
}

// Refuses null as well as views outside 1 to 3, so the Insert functions can read *view once this
// has passed.
bool IsNameView(const std::int32_t* view) { return view != nullptr && *view >= 1 && *view <= 3; }

// Null becomes an empty text. Other input has to be null-terminated, as no length comes with it.
std::string TextOf(const char16_t* text) { return text != nullptr ? VRK::Util::Utf16ToUtf8(text) : std::string(); }

// The program's engine and manual trades in the installed world; null before it and after.
VRK::KORV::CNetPositionManager* Engine()
{
    // Looked up on each call and not kept, since the world can be installed or removed between two
    // calls.
    VRK::KORV::Exports::HostApiWorld* world = VRK::KORV::Exports::ActiveHostApiWorld();
    return world != nullptr ? world->Positions : nullptr;
}
VRK::KORV::CManualTradeProfile* Trades()
{
    VRK::KORV::Exports::HostApiWorld* world = VRK::KORV::Exports::ActiveHostApiWorld();
    return world != nullptr ? world->ManualTrades : nullptr;
}
VRK::KORV::PositionNames NamesOf(std::int32_t view)
{
    VRK::KORV::CNetPositionManager* engine = Engine();
    // Without an engine the name sets are empty, and the Insert functions then append nothing.
    return engine != nullptr ? engine->CopyNames(view) : VRK::KORV::PositionNames{};
}

// Runs `use` on the installed program's bar-id table under the world's lock; `fallback`
// when no table is installed.
template <typename Result, typename Use>
Result WithBarIds(Result fallback, Use use)
{
    VRK::KORV::Exports::HostApiWorld* world = VRK::KORV::Exports::ActiveHostApiWorld();
    if (world == nullptr)
        return fallback;
    // Held while the table is checked and while `use` runs. std::mutex cannot be locked twice by
    // one thread, so `use` must not lead back into WithBarIds.
    std::lock_guard<std::mutex> guard(world->PluginBarsLock);
    VRK::Plugins::PluginBarIdTable& table = world->PluginBars;
    // The table object is part of the world itself, so its being there proves nothing; it counts
    // as installed only when all three pointers are set.
    if (table.Bars == nullptr || table.FreeIds == nullptr || table.LastId == nullptr)
        return fallback;
    return use(table);
}

}  // namespace

KORVU_HOST_EXPORT void GetNetPositions(const KorvuTradeRecord* filter, const std::int32_t* view, KorvuRecordSink* rows)
{
    KORVU_EXPORT_CALLER();
    // Filter and view are required because both are dereferenced below; rows may be null.
    if (filter == nullptr || view == nullptr)
        return;
    VRK::KORV::Exports::GuardedVoid("GetNetPositions", [&] {
        // The engine fills this list first, and the plug-in's callback runs only after the query
        // has returned. Without an engine the list stays empty and nothing is appended.
        std::vector<NetPositionRecord> list;
        if (VRK::KORV::CNetPositionManager* engine = Engine())
            engine->GetNetPositions(TradeOf(*filter), *view, list);
        AppendRows(rows, list);
    });
}

KORVU_HOST_EXPORT void GetNetPositionsOA(const KorvuTradeRecord* filter, const std::int32_t* view,
                                         KorvuRecordSink* rows, std::uint8_t* branch)
{
    KORVU_EXPORT_CALLER();
    if (filter == nullptr || view == nullptr)
        return;
    VRK::KORV::Exports::GuardedVoid("GetNetPositionsOA", [&] {
        std::vector<NetPositionRecord> list;
        if (VRK::KORV::CNetPositionManager* engine = Engine())
            engine->GetNetPositionsOA(TradeOf(*filter), *view, list, branch != nullptr ? *branch : 0);
        AppendRows(rows, list);
    });
}

// The rows of the combination query; the texts the query collects per kind have no way
// back through the interface's read-only combination list, so none are asked for.
KORVU_HOST_EXPORT void GetNetPositionCombo(const KorvuTradeRecord* filter, const std::int32_t* view,
                                           const KorvuFixedTexts* combinations, KorvuRecordSink* rows)
{
    KORVU_EXPORT_CALLER();
    if (filter == nullptr || view == nullptr)
        return;
    VRK::KORV::Exports::GuardedVoid("GetNetPositionCombo", [&] {
        std::vector<NetPositionRecord> list;
        VRK::KORV::CNetPositionManager::ComboSets sets;
        // The filter passes through TradeOf here too, so the engine gets a copy whose master link
        // is null.
        if (VRK::KORV::CNetPositionManager* engine = Engine())
            engine->GetNetPositionCombo(TradeOf(*filter), *view, list, sets);
        AppendRows(rows, list);
    });
}

KORVU_HOST_EXPORT std::uint8_t GetNetPositionClientID(const std::int32_t* view, char* clientId)
{
    KORVU_EXPORT_CALLER();
    if (view == nullptr || clientId == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("GetNetPositionClientID", std::uint8_t{0}, [&] {
        // The id is built in a local buffer so that clientId stays untouched when the engine finds
        // no single client.
        char id[21] = {};
        VRK::KORV::CNetPositionManager* engine = Engine();
        const bool found = engine != nullptr && engine->GetSingleClientId(*view, id);
        if (found)
            std::memcpy(clientId, id, sizeof id);
        return static_cast<std::uint8_t>(found ? 1 : 0);
    });
}

KORVU_HOST_EXPORT std::uint8_t CheckUserEODPos(const char* id)
{
    KORVU_EXPORT_CALLER();
    if (id == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("CheckUserEODPos", std::uint8_t{0}, [&] {
        VRK::KORV::CNetPositionManager* engine = Engine();
        // At most 20 bytes of the id are read, so a 20-character id without a terminator is
        // accepted and anything after that is ignored. No engine gives the same 0 as no positions.
        return static_cast<std::uint8_t>(
            engine != nullptr && engine->HasEODPositions(std::string_view(id, ::strnlen(id, 20))) ? 1 : 0);
    });
}

KORVU_HOST_EXPORT std::int64_t OnTrade(const KorvuTradeRecord* trade, const std::int32_t* view)
{
    KORVU_EXPORT_CALLER();
    if (trade == nullptr || view == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("OnTrade", std::int64_t{0}, [&] {
        // Without an engine the result is 0, the same value as for a null argument and as
        // Guarded's fallback.
        VRK::KORV::CNetPositionManager* engine = Engine();
        return engine != nullptr ? static_cast<std::int64_t>(engine->OnTradeResult(TradeOf(*trade), *view))
                                 : std::int64_t{0};
    });
}

KORVU_HOST_EXPORT double OnEOD(const KorvuEodPositionRecord* record)
{
    KORVU_EXPORT_CALLER();
    if (record == nullptr)
        return 0.0;
    return VRK::KORV::Exports::Guarded("OnEOD", 0.0, [&] {
        NetPositionRecord row;
        // Copies as many bytes as the host's row has, so the plug-in's record must be laid out
        // like NetPositionRecord, from its first field to its last.
        std::memcpy(&row, record, sizeof row);
        VRK::KORV::CNetPositionManager* engine = Engine();
        // The row goes to the engine as a local copy, so the plug-in's record is not changed by
        // the call.
        return engine != nullptr ? engine->OnEOD(row, true) : 0.0;
    });
}

KORVU_HOST_EXPORT std::int32_t GetLocalTrades(const char* name, KorvuRecordSink* trades)
{
    KORVU_EXPORT_CALLER();
    if (name == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("GetLocalTrades", std::int32_t{0}, [&] {
        std::vector<TradeRecord> list;
        if (VRK::KORV::CManualTradeProfile* store = Trades())
            store->GetLocalTrades(std::string_view(name, ::strnlen(name, 32)), list);
        // The sink is optional: the count below is returned either way, so a caller can ask just
        // for the number of trades.
        if (trades != nullptr && trades->append != nullptr)
            for (const TradeRecord& trade : list)
                trades->append(trades->context, &trade, static_cast<std::uint32_t>(sizeof trade));
        return static_cast<std::int32_t>(list.size());
    });
}

KORVU_HOST_EXPORT std::int64_t SendToAccess(KorvuMessage* message)
{
    KORVU_EXPORT_CALLER();
    // This export depends on the active plug-in host and not on the installed world that the
    // position calls use.
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    if (host == nullptr || message == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("SendToAccess", std::int64_t{0}, [&] {
        VRK::Base::CTagValueReader reader;
        VRK::Base::CTagValueMessage copy;
        // The order matters: FinishPluginMessage has to succeed and set up the reader before
        // CopyPluginMessage can fill the host's own message from it. If either step fails, nothing
        // is sent and the result is 0.
        if (!VRK::Plugins::FinishPluginMessage(message, reader) || !VRK::Plugins::CopyPluginMessage(reader, copy))
            return std::int64_t{0};
        // Only the host's copy is passed on, so the sending side does not work on the plug-in's
        // message object.
        return host->DispatchServices().SendToAccess(copy);
    });
}

KORVU_HOST_EXPORT std::int32_t GetPluginBarID(const char16_t* pluginName, const char16_t* barName)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("GetPluginBarID", std::int32_t{0}, [&] {
        // The id is looked up while the table's lock is held, and it leaves as a plain number. 0
        // is the answer when no table is installed.
        return WithBarIds(std::int32_t{0}, [&](VRK::Plugins::PluginBarIdTable& table) {
            return table.GetPluginBarID(TextOf(pluginName), TextOf(barName));
        });
    });
}

KORVU_HOST_EXPORT void SetPluginBarName(const std::int32_t* id, const char16_t* pluginName, const char16_t* barName)
{
    KORVU_EXPORT_CALLER();
    if (id == nullptr)
        return;
    VRK::KORV::Exports::GuardedVoid("SetPluginBarName", [&] {
        // This export returns nothing; false and true are there only because WithBarIds needs a
        // result type. Without a table the name is not stored, and the caller is not told.
        WithBarIds(false, [&](VRK::Plugins::PluginBarIdTable& table) {
            table.SetPluginBarName(*id, TextOf(pluginName), TextOf(barName));
            return true;
        });
    });
}

KORVU_HOST_EXPORT void PluginRemoveBarID(const std::int32_t* id, const char16_t* pluginName)
{
    KORVU_EXPORT_CALLER();
    if (id == nullptr)
        return;
    VRK::KORV::Exports::GuardedVoid("PluginRemoveBarID", [&] {
        // The id and the plug-in's name go to the table together, under the same lock as the other
        // two bar calls. Without a table nothing happens.
        WithBarIds(false, [&](VRK::Plugins::PluginBarIdTable& table) {
            table.PluginRemoveBarID(*id, TextOf(pluginName));
            return true;
        });
    });
}

KORVU_HOST_EXPORT void InsertPluginID(KorvuRecordSink* set, const std::int32_t* view)
{
    KORVU_EXPORT_CALLER();
    // The view is tested before Guarded work starts, so a null or unknown view leaves the caller's
    // set as it was.
    if (!IsNameView(view))
        return;
    VRK::KORV::Exports::GuardedVoid(
        "InsertPluginID", [&] { AppendNames(set, NamesOf(*view).Plugins, 33); });
}

KORVU_HOST_EXPORT void InsertStrategyName(KorvuRecordSink* set, const std::int32_t* view)
{
    KORVU_EXPORT_CALLER();
    if (!IsNameView(view))
        return;
    // Strategy names go out in the same 33-byte form as plug-in ids, so a receiver can read both
    // as fixed texts of up to 32 bytes.
    VRK::KORV::Exports::GuardedVoid(
        "InsertStrategyName", [&] { AppendNames(set, NamesOf(*view).Strategies, 33); });
}

KORVU_HOST_EXPORT void InsertClientDealer(KorvuRecordSink* set, const std::int32_t* view)
{
    KORVU_EXPORT_CALLER();
    if (!IsNameView(view))
        return;
    // Ids use 21 bytes, the size of the client id buffer in GetNetPositionClientID, and not the 33
    // of the other two name lists.
    VRK::KORV::Exports::GuardedVoid("InsertClientDealer",
                                    [&] { AppendNames(set, NamesOf(*view).Ids, 21); });
}

// A plug-in's message: served by the host, then offered to the plug-ins' handlers of its
// code (0: one of them took it).
KORVU_HOST_EXPORT std::int32_t PluginDataSend(KorvuMessage* message)
{
    KORVU_EXPORT_CALLER();
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    // Without a plug-in host no handler can take the message, so the answer is 1, which is also
    // the fallback given to Guarded.
    if (host == nullptr)
        return 1;
    return VRK::KORV::Exports::Guarded("PluginDataSend", std::int32_t{1},
                                       [&] { return static_cast<std::int32_t>(host->HandlePluginData(message)); });
}

KORVU_HOST_EXPORT std::int32_t OnManualTradeMessage(KorvuMessage* message)
{
    KORVU_EXPORT_CALLER();
    // Both the message and its bytes must be there, because the bridge is given the raw bytes and
    // their length.
    if (message == nullptr || message->bytes == nullptr)
        return 1;
    return VRK::KORV::Exports::Guarded("OnManualTradeMessage", std::int32_t{1}, [&] {
        // Answered from the named grid's snapshot: no wait on the UI thread.
        VRK::KORV::CTradeBookBridge* tradeBook = VRK::KORV::CTradeBookBridge::Active();
        // Without an active trade book bridge the answer is 1, as for an unusable message, so the
        // caller cannot tell the two apart.
        return tradeBook != nullptr ? tradeBook->AnswerPluginRequest(message->bytes, message->length) : 1;
    });
}

// Ties each export to its declared function type, so that a signature changed on one side alone
// does not build.
static_assert(std::is_same_v<decltype(&GetNetPositions), GetNetPositionsFn>);
static_assert(std::is_same_v<decltype(&GetNetPositionsOA), GetNetPositionsOAFn>);
static_assert(std::is_same_v<decltype(&GetNetPositionCombo), GetNetPositionComboFn>);
static_assert(std::is_same_v<decltype(&GetNetPositionClientID), GetNetPositionClientIDFn>);
static_assert(std::is_same_v<decltype(&CheckUserEODPos), CheckUserEODPosFn>);
static_assert(std::is_same_v<decltype(&OnTrade), OnTradeFn>);
static_assert(std::is_same_v<decltype(&OnEOD), OnEODFn>);
static_assert(std::is_same_v<decltype(&GetLocalTrades), GetLocalTradesFn>);
static_assert(std::is_same_v<decltype(&SendToAccess), SendToAccessFn>);
static_assert(std::is_same_v<decltype(&GetPluginBarID), GetPluginBarIDFn>);
static_assert(std::is_same_v<decltype(&SetPluginBarName), SetPluginBarNameFn>);
static_assert(std::is_same_v<decltype(&PluginRemoveBarID), PluginRemoveBarIDFn>);
static_assert(std::is_same_v<decltype(&InsertPluginID), InsertPluginIDFn>);
static_assert(std::is_same_v<decltype(&InsertStrategyName), InsertStrategyNameFn>);
static_assert(std::is_same_v<decltype(&InsertClientDealer), InsertClientDealerFn>);
static_assert(std::is_same_v<decltype(&PluginDataSend), PluginDataSendFn>);
static_assert(std::is_same_v<decltype(&OnManualTradeMessage), OnManualTradeMessageFn>);
