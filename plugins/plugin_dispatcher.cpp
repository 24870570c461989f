/*
 * Takes messages from plug-ins and from the host, carries out the codes the host serves, and
 * offers the others, and some served ones, to the callbacks plug-ins registered. The Dispatch
 * overloads end in the one taking a reader: it looks the code up, serves it here or through a copy
 * posted to the UI thread, then rewinds and calls Offer. Handlers read their fields through
 * request tables and act through m_services, the registries and the fan-out; several answer by
 * dispatching new messages, so calls nest. Expense rows gather under m_requestLock until a commit
 * takes them.
 */
#include "plugins/plugin_dispatcher.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_dispatch_read.h"
#include "plugins/plugin_fanout.h"
#include "plugins/plugin_loader.h"
#include "plugins/plugin_message.h"
#include "positions/manual_trade_operations.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/net_position_manager.h"

namespace VRK::Plugins {

namespace {

using Base::CTagValueMessage;
using Base::CTagValueReader;
using namespace DispatchRead;

constexpr std::size_t kClientIdChars = 20;
constexpr std::size_t kRuleSetChars = 64;
constexpr std::size_t kKeyChars = 48;
constexpr std::size_t kHostMenuTextBytes = 2 * 64;  // 64 UTF-16 characters
// Used when a release names no type. The type has to match the one the subscription was added
// with, so a sender releasing a watch must name it.
constexpr std::int32_t kDefaultReleaseType = 2;
// The feature that, like 0, lets a new virtual trade through ServeNewVirtualTrade without the keep
// flag.
constexpr std::uint8_t kTradeFeatureVirtual = 15;
constexpr std::int32_t kLocalTradeView = 3;

void LogLine(const std::string& text, const char* function, int line)
{
    Util::CVRKLog::Log(text.c_str(), 0, function, line);
}

// Multiplier within 1e-8 of 0 becomes 1; no price decimals become 2.
void ApplyTradeDefaults(TradeRecord& trade)
{
    // Called after LinkMaster, so values taken from the contract come first and these fill only
    // what is still zero.
    if (std::abs(trade.Multiplier) <= 1e-8)
        trade.Multiplier = 1;
    if (trade.PriceDecimals == 0)
        trade.PriceDecimals = 2;
}

// Whole days of UTC seconds.
std::int64_t UtcDay(std::int64_t seconds) { return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400; }

// "yyyyMMdd-HH:mm:ss" (or its date alone) as UTC seconds; false when it is not a date.
bool ParseExpiry(std::string_view text, std::int64_t& seconds)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // A string_view need not end in a zero byte, and sscanf reads until it finds one.
    const std::string copy(text);
    // The widths split the unseparated date: "20240229-15:30:00" fills all six numbers, and
    // "20240229" fills three, which leaves the time at midnight. Fewer than three is no date, and
    // seconds is then left untouched.
    const int read = std::sscanf(copy.c_str(), "%4d%2d%2d-%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
    if (read < 3 || mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    // Days from civil (proleptic Gregorian).
    y -= mo <= 2;
    // The year now starts in March, which puts the leap day last. The -399 makes the division
    // round down for negative years, so yoe stays within 0 to 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0. For 1 March the month term is 0 and the result 0; for
    // 29 February the month counts as 11, giving (153 * 11 + 2) / 5 = 337, plus 28, so 365.
    const unsigned doy = (153 * static_cast<unsigned>(mo + (mo > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 days lie between 1 March of year 0 and 1 January
    // 1970. That date checks it: era 4, yoe 369 and doy 306 give doe 135080, and 584388 + 135080 -
    // 719468 is 0.
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
    seconds = days * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

// ---- the requests' fields: one table a request, read by ReadRequest

struct TradeStateRequest {
    // The state is kept at full width so that ServeCode can compare the whole number before
    // folding it; a message without one counts as state 0.
    std::int64_t state = 0, time = 0;
    std::string exchange, orderId, tradeId, securityId;
};
constexpr RequestField<TradeStateRequest> kTradeStateFields[] = {
    IntField<&TradeStateRequest::state>(Tag::TradeState),
    IntField<&TradeStateRequest::time>(Tag::ExchangeTradeTime),
    TextField<&TradeStateRequest::exchange, kKeyChars>(Tag::Exchange),
    TextField<&TradeStateRequest::orderId, 50>(Tag::ExchangeOrderID),
    TextField<&TradeStateRequest::tradeId, 50>(Tag::ExchangeTradeID),
    TextField<&TradeStateRequest::securityId, kKeyChars>(Tag::SecurityID),
};

struct PropertySheetRequest {
    // The plug-in's own pointer, carried as a number. The host does not look into it but hands it
    // back to the change and fill callbacks.
    std::uint64_t context = 0;
    HandleId fill = 0, change = 0;
    std::string title;
};
constexpr RequestField<PropertySheetRequest> kPropertySheetFields[] = {
    IntField<&PropertySheetRequest::context>(Tag::PluginWindow),
    IntField<&PropertySheetRequest::fill>(Tag::ReplyCallback),
    IntField<&PropertySheetRequest::change>(Tag::PluginChangeCallback),
    TextField<&PropertySheetRequest::title, 256>(Tag::PropertyCaption),
};

// Shared by window registration, the routed window codes and the exchange list request, which
// takes its reply callback from the window field.
struct WindowRequest {
    HandleId window = 0, callback = 0;
};
constexpr RequestField<WindowRequest> kWindowFields[] = {
    IntField<&WindowRequest::window>(Tag::PluginWindow),
    IntField<&WindowRequest::callback>(Tag::ReplyCallback),
};

struct ContractRequest {
    std::string exchange, securityId;
};
constexpr RequestField<ContractRequest> kContractFields[] = {
    TextField<&ContractRequest::exchange, kKeyChars>(Tag::Exchange),
    TextField<&ContractRequest::securityId, kKeyChars>(Tag::SecurityID),
};

struct ReleaseRequest {
    std::int32_t type = kDefaultReleaseType;
    // Arrives under the window tag but is resolved as a callback; ServeReleaseSubscription gets no
    // address for an id of another kind.
    HandleId callback = 0;
    std::string exchange, securityId;
};
constexpr RequestField<ReleaseRequest> kReleaseFields[] = {
    IntField<&ReleaseRequest::type>(Tag::ReleaseType),
    IntField<&ReleaseRequest::callback>(Tag::PluginWindow),
    TextField<&ReleaseRequest::exchange, kKeyChars>(Tag::Exchange),
    TextField<&ReleaseRequest::securityId, kKeyChars>(Tag::SecurityID),
};

struct ExpenseCommitRequest {
    // A commit message without the flag tag reads as 0, which ExpenseCommitOf takes as the order
    // to clear the client's rules.
    std::uint8_t flag = 0;
    std::string clientId, name;
};
constexpr RequestField<ExpenseCommitRequest> kExpenseCommitFields[] = {
    IntField<&ExpenseCommitRequest::flag>(Tag::ExpenseCommitFlag),
    TextField<&ExpenseCommitRequest::clientId, kClientIdChars>(Tag::UserID),
    TextField<&ExpenseCommitRequest::name, kRuleSetChars>(Tag::ExpenseRuleSet),
};

struct BonusSplitRequest {
    std::uint8_t flag = 0;
    std::int64_t date = 0;
};
constexpr RequestField<BonusSplitRequest> kBonusSplitFields[] = {
    IntField<&BonusSplitRequest::flag>(Tag::BonusSplitFlag),
    IntField<&BonusSplitRequest::date>(Tag::BonusSplitDate),
};

struct ChatBadgeRequest {
    std::int64_t count = 0;
};
constexpr RequestField<ChatBadgeRequest> kChatBadgeFields[] = {
    IntField<&ChatBadgeRequest::count>(Tag::ChatBadgeCount),
};

struct PluginNameRequest {
    std::string name;
};
constexpr RequestField<PluginNameRequest> kPluginNameFields[] = {
    TextField<&PluginNameRequest::name, kPluginNameChars>(Tag::PluginName),
};

// The key and the changes of a virtual trade to modify.
using T = TradeRecord;
// These write straight into a trade record. A character field is zeroed behind its text, so
// ServeModifyVirtualTrade can later copy whole arrays without old characters left at the end.
constexpr RequestField<T> kModifyTradeFields[] = {
    IntField<&T::Quantity>(Tag::TradedQuantity),
    IntField<&T::ProductType>(Tag::ProductType),
    DoubleField<&T::Price>(Tag::Price),
    IntField<&T::ExchangeTradeTime>(Tag::ExchangeTradeTime),
    TextField<&T::Exchange, 48>(Tag::Exchange),
    TextField<&T::ManagerID, 20>(Tag::ManagerID),
    TextField<&T::ExchangeOrderID, 50>(Tag::ExchangeOrderID),
    TextField<&T::ExchangeTradeID, 50>(Tag::ExchangeTradeID),
    TextField<&T::ClientID, 20>(Tag::ClientID),
    TextField<&T::Symbol, 32>(Tag::Symbol),
    TextField<&T::SecurityID, 48>(Tag::SecurityID),
    TextField<&T::StrategyName, 32>(Tag::StrategyName),
    TextField<&T::PluginID, 32>(Tag::PluginID),
};

// 32077: items for the host's menus. A caption names an item under the reply callback and
// menu name read before it; a caption before any callback is passed over.
struct HostMenuItemsRequest {
    struct Item {
        // The full texts are the keys the registry files the item under; the entry beside them
        // holds its own shortened copies.
        std::u16string menu, caption;
        PluginMenuEntry entry;
    };
    // Callback and menu name stay in force for the captions that follow until replaced, so one
    // message can fill several menus. That makes the order of the tags part of the message's
    // meaning.
    HandleId callback = 0;
    std::u16string menuName;
    std::vector<Item> items;
};
constexpr RequestField<HostMenuItemsRequest> kHostMenuItemsFields[] = {
    IntField<&HostMenuItemsRequest::callback>(Tag::ReplyCallback),
    WideField<&HostMenuItemsRequest::menuName, kHostMenuTextBytes>(Tag::HostMenuName),
    {Tag::HostMenuCaption,
     [](CTagValueReader& reader, HostMenuItemsRequest& request) {
         const std::u16string caption = ReadWide(reader, kHostMenuTextBytes);
         if (request.callback == 0)
             return;
         HostMenuItemsRequest::Item item{request.menuName, caption, {}};
         // ReadWide may give 64 characters, but at most 63 are copied, 126 bytes. The entry starts
         // zeroed, so the unit after the text stays 0 and ends it.
         std::memcpy(item.entry.Caption, caption.data(), std::min<std::size_t>(caption.size(), 63) * 2);
         std::memcpy(item.entry.MenuName, request.menuName.data(),
                     std::min<std::size_t>(request.menuName.size(), 63) * 2);
         item.entry.Callback = request.callback;
         request.items.push_back(std::move(item));
     }},
};

// The fields of a new virtual trade the trade decoder does not read, read after it; the
// first two start as the decoder left them.
struct VirtualTradeFlags {
    // ServeNewVirtualTrade fills the first two by position from the decoded trade, so their order
    // here must not change.
    std::uint8_t deleted = 0, field5029 = 0;
    // Read as a number and turned into a bool, so any value other than 0 counts as set.
    bool keep = false;  // kept whatever the trade's kind
};
constexpr RequestField<VirtualTradeFlags> kVirtualTradeFlagFields[] = {
    IntField<&VirtualTradeFlags::deleted>(Tag::Deleted),
    IntField<&VirtualTradeFlags::field5029>(Tag::Field5029),
    IntField<&VirtualTradeFlags::keep>(Tag::VirtualTradeFlag),
};

// The id a window's host container is filed under: the window's own when it is its container;
// when the window is watched (it ends with its widget), its container, one of its ancestors,
// is watched too, so a closed bar's container id names nothing either. (A container other
// than the window itself is only found on the UI thread, where the ancestors may be walked.)
HandleId ContainerIdOf(CHandleRegistry& handles, HandleId window, const HandleEntry& entry, const void* container)
{
    if (container == entry.Address)
        return window;
    // Looks for the container among the window's parents, because only a live QObject can be
    // registered with a watch. The window is resolved again here, as the entry holds just an
    // address.
    for (QObject* up = handles.ResolveWindow(window); up != nullptr; up = up->parent()) {
        if (static_cast<const void*>(up) == container)
            return handles.RegisterWindow(up, entry.Module);
    }
    // Reached when the window resolves to no live widget or none of its parents is the container:
    // the address is filed as it is, without a watch.
    return handles.Register(HandleKind::Window, container, entry.Module);
}

}  // namespace

// ---- the dispatcher

CPluginDispatcher::CPluginDispatcher(CPluginRegistry& registry, CHandleRegistry& handles,
                                     CQuoteSubscriptions& subscriptions, IPluginHostServices& hostServices,
                                     CPluginLoader& loader, CPluginFanout& fanout)
    : m_registry(registry),
      m_handles(handles),
      m_subscriptions(subscriptions),
      m_hostServices(hostServices),
      m_loader(loader),
      m_fanout(fanout)
{}

// Null puts the built-in defaults back, so the handlers call through m_services without a check.
// Only the pointer is kept: the services must outlive their use here or be replaced first.
void CPluginDispatcher::SetServices(IPluginDispatchServices* services)
{
    m_services = services != nullptr ? services : &m_defaultServices;
}

// Gives null for id 0, an unknown id or an id of another kind. Callers resolve just before use and
// do not store the address, since a handle can go away between messages.
const void* CPluginDispatcher::ResolveAddress(HandleId id, HandleKind kind) const
{
    HandleEntry entry;
    if (id == 0 || !m_handles.Resolve(id, kind, entry))
        return nullptr;
    return entry.Address;
}

// Entry for messages built by plug-ins. The result is 0 only when a plug-in callback claimed the
// message by returning 0; a refused message gives 1 and reaches no handler.
int CPluginDispatcher::Dispatch(KorvuMessage* message)
{
    CTagValueReader reader;
    if (message != nullptr && message->bytes != nullptr) {
        if (!FinishPluginMessage(message, reader)) {
            LogLine("Plugin message refused: not a plain tag-value message",
                    "VRK::Plugins::CPluginDispatcher::Dispatch", __LINE__);
            return 1;
        }
        return Dispatch(reader);
    }
    // No buffer: a reader with code 0, offered to the handlers of code 0.
    return Dispatch(reader);
}

int CPluginDispatcher::Dispatch(CTagValueMessage& message)
{
    // Finished here, so callers only add their tags; a message that cannot be attached is dropped
    // with result 1.
    message.Finish();
    CTagValueReader reader;
    if (!reader.Attach(message))
        return 1;
    return Dispatch(reader);
}

int CPluginDispatcher::Dispatch(CTagValueReader& reader)
{
    const std::uint16_t code = reader.GetCode();
    // Serving reads the tags to wherever its handler stops. This position, just behind the code,
    // is restored before the offer so that callbacks start at the first tag.
    const std::uint16_t body = reader.GetPosition();
    const ServedCode served = ServedCodeOf(code);
    if (served.Served) {
        if (served.NeedsUiThread && !m_services->OnUiThread())
            ServeOnUiThread(code, reader);
        else
            ServeCode(code, reader);
        // Codes that need the UI thread are not offered as well in the table. If one were, the
        // callbacks could run before the posted work had.
        if (!served.Offered)
            return 1;
    }
    reader.SetPosition(body);
    return Offer(reader);
}

int CPluginDispatcher::Offer(CTagValueReader& reader)
{
    // Callbacks may dispatch messages or change registrations themselves, so the walk uses a list
    // of its own. Each id is resolved right before its call, which skips a callback that has gone
    // since the lookup.
    PluginTables::CallbackModules callbacks;
    if (!m_registry.FindMessageCallbacks(reader.GetCode(), callbacks))
        return 1;
    const std::uint16_t start = reader.GetPosition();
    for (const auto& [id, module] : callbacks) {
        HandleEntry entry;
        if (!m_handles.Resolve(id, HandleKind::Callback, entry))
            continue;
        // A fresh view for each callback: how far one plug-in reads does not move the start for
        // the next.
        KorvuMessageView view{reader.GetData(), reader.GetEnd(), start, reader.GetCode(), {}};
        // A callback that returns 0 claims the message; the remaining ones are not called.
        if (reinterpret_cast<KorvuMessageCallback>(const_cast<void*>(entry.Address))(&view) == 0)
            return 0;
    }
    return 1;
}

void CPluginDispatcher::ServeOnUiThread(std::uint16_t code, CTagValueReader& reader)
{
    // The message is the sender's and valid only during the call: the UI thread gets a copy.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(reader.GetData(), reader.GetData() + reader.GetEnd());
    // The work shares ownership of the bytes, so they live until it has run, however late. The
    // dispatcher itself is captured as a bare pointer and must still exist then.
    m_services->PostToUi([this, code, bytes] {
        CTagValueReader copy(bytes->data(), bytes->size());
        if (!copy.Frame()) {
            LogLine("Plugin message " + std::to_string(code) + " could not be read again on the UI thread",
                    "VRK::Plugins::CPluginDispatcher::ServeOnUiThread", __LINE__);
            return;
        }
        ServeCode(code, copy);
    });
}

// Sends a message that is only its code, used as an end mark, a reply or a plain notice. It passes
// through Dispatch like any other, so a plug-in callback can claim it.
void CPluginDispatcher::SendEmpty(std::uint16_t code)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    Dispatch(message);
}

// Carries out one served code, with the reader standing behind the code. It runs on the sender's
// thread unless Dispatch moved it, so the cases here must not touch windows; those that do fall
// through to ServeWindowCode.
int CPluginDispatcher::ServeCode(std::uint16_t code, CTagValueReader& reader)
{
    IPluginDispatchServices& services = *m_services;
    switch (code) {
    case kCodeDerivativeChain: {
        // Each record becomes a message of its own and is dispatched before the next is encoded,
        // so plug-in callbacks run inside the store's walk.
        services.ForEachChainSecurity([this](const IPluginDispatchServices::RecordEncoder& encode) {
            CTagValueMessage record;
            record.Add(Tag::MessageCode, kCodeMasterRecord);
            encode(record);
            Dispatch(record);
        });
        // Sent after the last record, and also when there were none, so a plug-in can tell an
        // empty chain from one still arriving.
        SendEmpty(kCodeMasterEnd);
        break;
    }
    case kCodeUnderlyingRequest: {
        services.ForEachUnderlying([this](const IPluginDispatchServices::RecordEncoder& encode) {
            CTagValueMessage record;
            record.Add(Tag::MessageCode, kCodeUnderlyingRecord);
            encode(record);
            Dispatch(record);
        });
        SendEmpty(kCodeUnderlyingEnd);
        break;
    }
    case kCodeExchangeListRequest:
        ServeExchangeList(reader);
        break;
    case kCodeTradeToPositions: {
        TradeRecord trade = VRK::KORV::MakeEmptyTrade();
        // A trade that cannot be decoded is not filed, yet Dispatch still offers its message to
        // the plug-ins afterwards.
        if (!services.DecodePositionTrade(reader, trade))
            break;
        services.AddPositionTrade(services.LoginName(), trade);
        if (VRK::KORV::CNetPositionManager* positions = services.Positions())
            positions->OnTrade(trade, kLocalTradeView);
        break;
    }
    case kCodeDepthFeed:
        // Read tag by tag and not through a request table, since one message may name several
        // callbacks and each that resolves gets its own depth feed.
        while (reader.NextTag()) {
            if (reader.GetTag() != Tag::ReplyCallback)
                continue;
            const HandleId callback = ReadHandle(reader);
            HandleEntry entry;
            if (!m_handles.Resolve(callback, HandleKind::Callback, entry))
                continue;
            m_subscriptions.AddDepthFeed(callback, entry.Module);
        }
        break;
    case kCodeReleaseSubscription:
        ServeReleaseSubscription(reader);
        break;
    case kCodeRegisterWindow: {
        WindowRequest request;
        ReadRequest(reader, kWindowFields, request);
        const HandleId window = request.window, callback = request.callback;
        HandleEntry entry;
        if (callback == 0 || !m_handles.Resolve(window, HandleKind::Window, entry))
            break;
        // ServeRoutedWindow works out its key the same way. The two must stay in step, or a
        // registered window would no longer be found.
        const HandleId key = ContainerIdOf(m_handles, window, entry, services.FindHostContainer(entry.Address));
        m_registry.RegisterWindow(key, callback);
        break;
    }
    case kCodeSelectedScriptRequest:
    case kCodeRowUpdate:
    case kCodeAddScripts:
    case kCodeWindowMessage:
        ServeRoutedWindow(reader);
        break;
    case kCodeNewVirtualTrade:
        ServeNewVirtualTrade(reader);
        break;
    case kCodeModifyVirtualTrade:
        ServeModifyVirtualTrade(reader);
        break;
    case kCodePositionQuery: {
        ContractRequest request;
        ReadRequest(reader, kContractFields, request);
        if (VRK::KORV::CNetPositionManager* positions = services.Positions())
            positions->ReplyContractPosition(Net::MakeContractKey(request.exchange, request.securityId));
        break;
    }
    case kCodeHostMenuItems:
        ServeHostMenuItems(reader);
        break;
    case kCodeExpenseCommit:
        ServeExpenseCommit(reader);
        break;
    case kCodeExpenseSpec: {
        // Plug-ins may send expense rows from different threads; the lock covers the parsing
        // because it ends by writing to the tables.
        std::lock_guard<std::mutex> guard(m_requestLock);
        ParseExpenseSpecRow(reader, m_requestTables);
        break;
    }
    case kCodeExpenseRule: {
        std::lock_guard<std::mutex> guard(m_requestLock);
        ParseExpenseRuleRow(reader, m_requestTables);
        break;
    }
    case kCodeRefreshPositions:
        if (VRK::KORV::CNetPositionManager* positions = services.Positions())
            positions->RefreshAll();
        // Follows the refresh, so a callback that asks for positions on this notice meets the new
        // figures. It goes out even when there is no position manager.
        SendEmpty(kCodePositionsChanged);
        break;
    case kCodePing:
        SendEmpty(kCodePingReply);
        break;
    case kCodeAddTrade: {
        TradeRecord trade = VRK::KORV::DecodeManualTradeFields(reader);
        // Runs before the trade is stored, so the store receives the version already matched to
        // its contract.
        services.ReconcileWithMaster(trade);
        if (VRK::KORV::IManualTradeOperations* trades = services.ManualTrades())
            trades->AddOrRestoreTrade(trade);
        break;
    }
    case kCodeSetTradeState: {
        TradeStateRequest r;
        ReadRequest(reader, kTradeStateFields, r);
        // Folds the number into three states: 0 and 1 stay as they are, and anything else, such as
        // 7 or -1, becomes 2.
        const std::int32_t value = r.state == 0 ? 0 : r.state == 1 ? 1 : 2;
        VRK::KORV::IManualTradeOperations* trades = services.ManualTrades();
        // The security id is the one part of the key that must be present; the others are passed
        // on even when empty.
        if (!r.securityId.empty() && trades != nullptr)
            trades->SetTradesState(r.exchange, r.securityId, r.orderId, r.tradeId, r.time, value);
        break;
    }
    case kCodeContractQuery:
        services.AnswerContractQuery(reader);
        break;
    default:
        ServeWindowCode(code, reader);
        break;
    }
    return 1;
}

// The codes that touch windows; called on the UI thread.
void CPluginDispatcher::ServeWindowCode(std::uint16_t code, CTagValueReader& reader)
{
    IPluginDispatchServices& services = *m_services;
    switch (code) {
    case kCodePropertySheet: {
        PropertySheetRequest r;
        ReadRequest(reader, kPropertySheetFields, r);
        void* contextValue = reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.context));
        const void* changeAddress = ResolveAddress(r.change, HandleKind::Callback);
        // The source is set before the list is filled, so the change callback is in place by then.
        // Either callback may be absent without stopping the other.
        if (changeAddress != nullptr && services.HasPropertyPane())
            services.SetPropertySource(reinterpret_cast<KorvuPropertyChangeCallback>(const_cast<void*>(changeAddress)),
                                       contextValue, r.title);
        const void* fillAddress = ResolveAddress(r.fill, HandleKind::Callback);
        if (fillAddress != nullptr && services.HasPropertyPane())
            reinterpret_cast<KorvuPropertyFillCallback>(const_cast<void*>(fillAddress))(services.PropertyList(),
                                                                                        contextValue);
        break;
    }
    case kCodeShowProperties: {
        PluginNameRequest request;
        ReadRequest(reader, kPluginNameFields, request);
        if (services.HasPropertyPane())
            services.ShowProperties(request.name);
        break;
    }
    case kCodeSetTimer: {
        // The callback holds for the periods after it, so tag order matters: callback A, 1000,
        // callback B, 500 sets a timer of 1000 ms for A and one of 500 ms for B. A period before
        // any callback is skipped, as is a period of 0.
        HandleId callback = 0;
        while (reader.NextTag()) {
            if (reader.GetTag() == Tag::ReplyCallback) {
                callback = ReadHandle(reader);
                continue;
            }
            if (reader.GetTag() != Tag::PluginTimerPeriod)
                continue;
            const auto period = static_cast<std::int32_t>(ReadInt(reader));
            if (period == 0 || callback == 0)
                continue;
            services.SetFrameTimer(m_registry.AddTimer(kFirstPluginTimerId, callback), period);
        }
        break;
    }
    case kCodeSaveSettingsFile:
        services.SaveSettingsFile();
        break;
    case kCodeChatBadge: {
        ChatBadgeRequest request;
        ReadRequest(reader, kChatBadgeFields, request);
        services.ShowChatBadge(static_cast<int>(request.count));
        break;
    }
    case kCodeUpdateAccelerators: {
        // Without a menu bar neither the accelerators nor the host menus are touched.
        if (!services.HasMenuBar())
            break;
        m_loader.UpdateAccelerators();
        services.RebuildHostMenus(m_registry.CopyHostMenuItems());
        break;
    }
    case kCodeActivateBar:
        while (reader.NextTag()) {
            if (reader.GetTag() != Tag::ReplyCallback)
                continue;
            // One message may name several windows; an id that does not resolve to a window is
            // skipped and the rest are still tried.
            if (const void* window = ResolveAddress(ReadHandle(reader), HandleKind::Window))
                services.ActivateBar(window);
        }
        break;
    case kCodeRefreshTradeBook:
        services.RefreshTradeBook();
        // Sent whether or not the trade book's grid exists, since plug-ins follow this notice for
        // their own windows.
        SendEmpty(kCodePositionsChanged);
        break;
    case kCodeBonusSplit: {
        BonusSplitRequest request;
        ReadRequest(reader, kBonusSplitFields, request);
        services.OpenBonusSplit(request.flag, request.date);
        break;
    }
    default:
        break;
    }
}

void CPluginDispatcher::ServeExchangeList(CTagValueReader& reader)
{
    WindowRequest request;  // the reply goes to the callback sent as the window
    ReadRequest(reader, kWindowFields, request);
    const HandleId callback = request.window;
    CTagValueMessage reply;
    reply.Add(Tag::MessageCode, kCodeExchangeList);
    // Each name is added under the same tag, one after another, cut to kExchangeNameChars. With no
    // exchanges the reply is still sent, holding just its code.
    for (const std::string& name : m_hostServices.TradableExchanges())
        reply.AddString(Tag::ExchangeNameList, name.substr(0, kExchangeNameChars));
    reply.Finish();
    if (callback != 0)
        m_fanout.CallReply(callback, reply);
}

void CPluginDispatcher::ServeRoutedWindow(CTagValueReader& reader)
{
    WindowRequest request;
    ReadRequest(reader, kWindowFields, request);
    HandleId target = request.window;
    const HandleId replyCallback = request.callback;
    // A window is filed under its host container (32021); a message naming the window, a
    // child of it or the container itself meets it there.
    // A window that is gone (or never was) meets nobody: the empty reply.
    HandleEntry entry;
    HandleId windowCallback = 0;
    if (m_handles.Resolve(target, HandleKind::Window, entry)) {
        const void* container = m_services->FindHostContainer(entry.Address);
        // Turns the sender's id into the key used at registration. If no container is given, the
        // window's own id is looked up instead.
        if (container != nullptr)
            target = ContainerIdOf(m_handles, target, entry, container);
        m_registry.FindWindowCallback(target, windowCallback);
    }
    if (windowCallback != 0) {
        // The target reads the whole message from its first byte.
        if (const void* address = ResolveAddress(windowCallback, HandleKind::Callback)) {
            KorvuMessageView view{reader.GetData(), reader.GetEnd(), 0, reader.GetCode(), {}};
            reinterpret_cast<KorvuMessageCallback>(const_cast<void*>(address))(&view);
        }
        return;
    }
    const void* reply = ResolveAddress(replyCallback, HandleKind::Callback);
    if (reply == nullptr)
        return;  // an unregistered window without a reply callback: dropped
    // The asker gets an answer with no fields and so need not wait for one. The message is local
    // to this call, so the callback must read it before it returns.
    CTagValueMessage empty;
    empty.Add(Tag::MessageCode, kCodeSelectedScriptReply);
    empty.Finish();
    KorvuMessageView view{empty.GetData(), empty.GetSize(), 0, kCodeSelectedScriptReply, {}};
    reinterpret_cast<KorvuMessageCallback>(const_cast<void*>(reply))(&view);
}

void CPluginDispatcher::ServeReleaseSubscription(CTagValueReader& reader)
{
    ReleaseRequest request;
    ReadRequest(reader, kReleaseFields, request);
    const std::int32_t type = request.type;
    const HandleId callback = request.callback;
    const std::string& exchange = request.exchange;
    const std::string& securityId = request.securityId;
    if (exchange.empty() || securityId.empty() || !m_services->HasBroadcast())
        return;
    const Net::ContractKey key = Net::MakeContractKey(exchange, securityId);
    // The fan-out gives up its hold on the callback first, then the broadcast client loses one
    // reference. The second step happens even when the callback no longer resolves.
    if (const void* address = ResolveAddress(callback, HandleKind::Callback)) {
        m_fanout.ReleaseQuoteCallback(key, reinterpret_cast<Net::RecordCallback>(const_cast<void*>(address)), type);
    }
    // The type released is the type that was added: watch 1, depth 2.
    m_services->RemoveBroadcastRequest(key, type);
}

void CPluginDispatcher::ServeHostMenuItems(CTagValueReader& reader)
{
    HostMenuItemsRequest request;
    // The items are collected while the message is read and registered afterwards in the order of
    // their captions.
    ReadRequest(reader, kHostMenuItemsFields, request);
    for (const HostMenuItemsRequest::Item& item : request.items)
        m_registry.AddHostMenuItem(item.menu, item.caption, item.entry);
}

void CPluginDispatcher::ServeNewVirtualTrade(CTagValueReader& reader)
{
    IPluginDispatchServices& services = *m_services;
    services.LogMessage("New Virtual Trade", reader.GetData(), reader.GetEnd());
    const std::uint16_t start = reader.GetPosition();
    TradeRecord trade = VRK::KORV::DecodeManualTradeFields(reader);
    // The decoder has read through the tags, so the reader goes back for a second pass that picks
    // up the fields it leaves out.
    reader.SetPosition(start);
    // Seeded with the decoded values, so a tag missing from the message leaves the trade as the
    // decoder made it.
    VirtualTradeFlags flags{trade.Deleted, trade.Field5029};
    ReadRequest(reader, kVirtualTradeFlagFields, flags);
    trade.Deleted = flags.deleted;
    trade.Field5029 = flags.field5029;
    // A trade of another feature is dropped unless the sender set the keep flag: feature 3 without
    // the flag ends here, after being logged.
    if (!(trade.Feature == kTradeFeatureVirtual || trade.Feature == 0 || flags.keep))
        return;
    const std::string expiry(VRK::KORV::FieldText(trade.ExpiryDate, sizeof trade.ExpiryDate));
    const std::string securityId(VRK::KORV::FieldText(trade.SecurityID, sizeof trade.SecurityID));
    std::int64_t expirySeconds = 0;
    const bool expiryKnown = ParseExpiry(expiry, expirySeconds);
    const auto today = UtcDay(static_cast<std::int64_t>(std::time(nullptr)));
    // Security ids that begin with '~' are left out of the expiry check; an empty id is checked,
    // and testing for it first keeps the index valid.
    auto checkExpiry = [&] {
        if (securityId.empty() || securityId[0] != '~')
            services.MarkIfExpired(trade);
    };
    // Expiry is compared by whole UTC days, so a contract that expired at 10:00 today still counts
    // as current at 15:30. A past one is not linked to its contract at all; the others, including
    // those without a readable date, are checked for expiry only when linking fails.
    if (expiryKnown && UtcDay(expirySeconds) < today) {
        checkExpiry();
    } else if (trade.Master == nullptr && !services.LinkMaster(trade, true)) {
        checkExpiry();
    }
    ApplyTradeDefaults(trade);
    if (VRK::KORV::IManualTradeOperations* trades = services.ManualTrades())
        trades->SaveTrade(trade, true);
    services.AddDeleteDataRow(trade);
}

void CPluginDispatcher::ServeModifyVirtualTrade(CTagValueReader& reader)
{
    IPluginDispatchServices& services = *m_services;
    services.LogMessage("Modify Virtual Trade", reader.GetData(), reader.GetEnd());
    // Starts from an empty trade, so a field the message leaves out is empty or zero, and the
    // values copied below overwrite the stored ones regardless. A sender must therefore include
    // the unchanged client, manager, product, price, quantity, strategy and plug-in too.
    TradeRecord read = VRK::KORV::MakeEmptyTrade();
    ReadRequest(reader, kModifyTradeFields, read);
    VRK::KORV::IManualTradeOperations* trades = services.ManualTrades();
    if (trades == nullptr)
        return;
    // GetTrade is given the whole record but is used here for its key; what it returns is compared
    // again because a miss also comes back as a record.
    TradeRecord trade = trades->GetTrade(read);
    // A key the store does not hold would be saved as a trade of zeros.
    if (!VRK::KORV::SameTradeKey(trade, read)) {
        LogLine("Modify Virtual Trade refused: no stored trade " +
                    std::string(VRK::KORV::FieldText(read.Exchange, sizeof read.Exchange)) + " " +
                    std::string(VRK::KORV::FieldText(read.SecurityID, sizeof read.SecurityID)) + " " +
                    std::string(VRK::KORV::FieldText(read.ExchangeTradeID, sizeof read.ExchangeTradeID)),
                "VRK::Plugins::CPluginDispatcher::ServeModifyVirtualTrade", __LINE__);
        return;
    }
    std::memcpy(trade.ClientID, read.ClientID, sizeof trade.ClientID);
    std::memcpy(trade.ManagerID, read.ManagerID, sizeof trade.ManagerID);
    trade.ProductType = read.ProductType;
    trade.Price = read.Price;
    trade.Quantity = read.Quantity;
    std::memcpy(trade.StrategyName, read.StrategyName, sizeof trade.StrategyName);
    std::memcpy(trade.PluginID, read.PluginID, sizeof trade.PluginID);
    // Only the link is wanted here: the stored trade keeps its own price decimals and multiplier,
    // and the defaults below step in where those are zero.
    if (trade.Master == nullptr)
        services.LinkMaster(trade, false);
    ApplyTradeDefaults(trade);
    trades->SaveTrade(trade, true);
    services.UpdateTradeBookRow(trade);
}

void CPluginDispatcher::ServeExpenseCommit(CTagValueReader& reader)
{
    ExpenseCommitRequest request;
    ReadRequest(reader, kExpenseCommitFields, request);
    const std::uint8_t flag = request.flag;
    const std::string& clientId = request.clientId;
    const std::string& name = request.name;
    VRK::KORV::ClientExpenseRules staged;
    {
        // Copied and cleared under one hold, so a row arriving meanwhile is not lost. The lock
        // ends with this block, before the position manager is called. The rows are used up by
        // every commit, whatever its flag and even without a position manager.
        std::lock_guard<std::mutex> guard(m_requestLock);
        staged = m_requestTables.Staged();
        m_requestTables.Clear();
    }
    VRK::KORV::CNetPositionManager* positions = m_services->Positions();
    if (positions == nullptr)
        return;
    switch (ExpenseCommitOf(flag, name)) {
    case ExpenseCommit::Clear:
        // An empty rule set stands for no rules, so clearing takes the same path as replacing.
        positions->ReplaceExpenseRules(clientId, {});
        break;
    case ExpenseCommit::Replace:
        positions->ReplaceExpenseRules(clientId, std::move(staged));
        break;
    case ExpenseCommit::Keep:
        break;
    }
}

// Hands out a copy made under the lock, so the caller can read it while plug-ins go on staging
// rows.
PluginRequestTables CPluginDispatcher::CopyRequestTables() const
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    return m_requestTables;
}

void CPluginDispatcher::SendPropertyChanged(const std::u16string& caption)
{
    const HostPropertyValues values = m_services->PropertyValues();
    const std::string narrow = Util::Utf16ToUtf8(caption);
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodePropertyChanged);
    // The length counts the closing zero byte: "Font" goes out with length 5.
    message.AddString(Tag::PropertyCaption, narrow.c_str(), static_cast<std::uint16_t>(narrow.size() + 1), true);
    auto flag = [&message](bool on) { message.Add(Tag::PropertyFlag, static_cast<std::uint8_t>(on ? 1 : 0)); };
    // Colours travel in the eight bytes their tag gives, the colour in the low four.
    auto colour = [&message](std::uint32_t value) { message.Add(Tag::PropertyColour, std::uint64_t{value}); };
    // The caption picks one value tag, and that tag differs by kind: flag, colour, number, text or
    // font record. A caption not listed here still goes out, with its name and no value.
    if (caption == u"Font") {
        message.AddBytes(Tag::PropertyFont, &values.Font, static_cast<std::uint16_t>(sizeof values.Font));
    } else if (caption == u"Column Freeze") {
        message.Add(Tag::PropertyInt, values.FrozenColumns);
    } else if (caption == u"Whole Row Select") {
        flag(values.WholeRowSelect);
    } else if (caption == u"Show Grid Line") {
        flag(values.ShowGridLine);
    } else if (caption == u"Header Hide") {
        flag(values.HeaderHide);
    } else if (caption == u"Buy Color") {
        colour(values.BuyColor);
    } else if (caption == u"Sell Color") {
        colour(values.SellColor);
    } else if (caption == u"Font Buy Color") {
        colour(values.FontBuyColor);
    } else if (caption == u"Font Sell Color") {
        colour(values.FontSellColor);
    } else if (caption == u"Interest Rate") {
        message.Add(Tag::PropertyDouble, values.InterestRate);
    } else if (caption == u"M2M Calculation") {
        message.AddString(Tag::ValueText, values.M2MCalculation);
    } else if (caption == u"Expiry Difference") {
        message.AddString(Tag::ValueText, values.ExpiryDifference);
    } else if (narrow == "USD/INR") {
        // A text tag carries text: the rate as its shortest decimal form.
        char text[32];
        // The shortest form of a double needs at most 24 characters, so 32 are enough. to_chars
        // writes no closing zero, which is why the text is passed by its length; 83.25 goes out as
        // the five characters "83.25".
        const auto end = std::to_chars(text, text + sizeof text, values.UsdInr).ptr;
        message.AddString(Tag::ValueText, std::string_view(text, static_cast<std::size_t>(end - text)));
    } else if (narrow == "Qty/Lot ToolTip") {
        flag(values.QtyLotToolTip);
    } else if (caption == u"IV Display") {
        message.AddString(Tag::ValueText, values.IVDisplay);
    }
    Dispatch(message);
}

void CPluginDispatcher::SendHostEvent()
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeHostEvent);
    // A user id field that is present but blank: 20 characters and the closing zero, 21 bytes in
    // all.
    const char zeros[kClientIdChars + 1] = {};
    message.AddBytes(Tag::UserID, zeros, static_cast<std::uint16_t>(sizeof zeros));
    Dispatch(message);
}

void CPluginDispatcher::SendUserRiskRequest()
{
    // The startup notice goes out first, then the dialog, which is modal and so holds up this call
    // until it is closed, and last the plug-ins' load-complete entries. Those run even when the
    // dialog is not shown.
    SendEmpty(kCodeStartup);
    const std::int32_t userType = m_hostServices.UserType();
    if (m_services->DefaultWatchShow() && (userType == 2 || userType == 3))
        m_services->RunUserRiskDialog();
    m_fanout.CallLoadCompleteEntries();
}

}  // namespace VRK::Plugins
