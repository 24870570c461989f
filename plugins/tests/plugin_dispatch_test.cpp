// The message dispatcher headless: each served code's effect and result over fake windows
// and stores, the offer to the plug-ins' handlers, the notice builders, the expense tables
// and the bar-id table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_host.h"
#include "plugins/tests/plugin_host_access.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/net_position_manager.h"
#include "positions/tests/manual_trade_operations_fake.h"

namespace VRK::Plugins {
namespace {

using Base::CTagValueMessage;
using Base::CTagValueReader;

// What the fake plug-in callbacks saw, in order.
std::vector<std::string> g_seen;
// What Handler returns to the host. 0 takes the message and ends the offer; 1 passes it on to the
// next handler.
int g_handlerAnswer = 0;
KorvuMessageView g_lastView{};

int Handler(KorvuMessageView* view)
{
    g_seen.push_back("handler " + std::to_string(view->code));
    return g_handlerAnswer;
}
int SecondHandler(KorvuMessageView* view)
{
    g_seen.push_back("second " + std::to_string(view->code));
    return 0;
}
// Stands for the callback a request names for its answer. It notes the code read from the bytes,
// not view->code, so the log shows what was really encoded. Copying the view copies only the
// pointer to the bytes, which is not kept alive here.
int Reply(KorvuMessageView* view)
{
    g_lastView = *view;
    CTagValueReader reader(view->bytes, view->length);
    reader.Frame();
    g_seen.push_back("reply " + std::to_string(reader.GetCode()) + " at " + std::to_string(view->position));
    return 1;
}
// Logs like Reply but under another word, so a test can tell a message delivered to a window from
// an answer sent to the requester.
int WindowCallback(KorvuMessageView* view)
{
    CTagValueReader reader(view->bytes, view->length);
    reader.Frame();
    g_seen.push_back("window " + std::to_string(reader.GetCode()) + " at " + std::to_string(view->position));
    return 1;
}
// Writes both pointers down as numbers and never follows them, so the tests can pass small made-up
// values such as 77 and 9.
void Fill(void* list, void* context)
{
    g_seen.push_back("fill " + std::to_string(reinterpret_cast<std::uintptr_t>(list)) + " " +
                     std::to_string(reinterpret_cast<std::uintptr_t>(context)));
}
void Change(void*, void*) {}
void Timer(unsigned) {}

// The frame, session and stores as calls written down.
class FakeServices final : public IPluginDispatchServices {
public:
    std::vector<std::string> calls;
    bool uiThread = true;
    // Work handed to the UI thread is kept here and not run, so a test decides when the UI thread
    // takes it.
    std::vector<std::function<void()>> posted;
    KORV::Testing::CRecordingManualTradeOperations trades;
    // Null unless a test sets it, so the table of served codes also runs the host without a
    // position manager.
    KORV::CNetPositionManager* positions = nullptr;
    HostPropertyValues values;
    int windowBox = 0;                   // a host container the window lies in
    // FindHostContainer answers windowBox for this window and gives other windows back unchanged.
    // Only the address of windowBox matters, not its value.
    const void* windowInBox = nullptr;  // the one window that lies in it

    bool OnUiThread() override { return uiThread; }
    void PostToUi(std::function<void()> work) override { posted.push_back(std::move(work)); }
    std::string LoginName() override { return "DEALER1"; }
    KORV::CNetPositionManager* Positions() override { return positions; }
    KORV::IManualTradeOperations* ManualTrades() override { return &trades; }
    // Ignores the message and fills in a fixed security, so the 35001 in the recorded
    // AddPositionTrade call comes from here and not from the encoded fields.
    bool DecodePositionTrade(CTagValueReader&, TradeRecord& trade) override
    {
        std::strcpy(trade.SecurityID, "35001");
        return true;
    }
    void AddPositionTrade(const std::string& login, const TradeRecord& trade) override
    {
        calls.push_back("AddPositionTrade " + login + " " + trade.SecurityID);
    }
    void ReconcileWithMaster(TradeRecord&) override { calls.push_back("ReconcileWithMaster"); }
    void MarkIfExpired(TradeRecord&) override { calls.push_back("MarkIfExpired"); }
    // Reports success and records which way it was called, so a test sees whether the host asked
    // for the master's values or only for the link.
    bool LinkMaster(TradeRecord&, bool takeValues) override
    {
        calls.push_back(std::string("LinkMaster ") + (takeValues ? "values" : "link"));
        return true;
    }
    // Two securities make the derivative chain answer with two records before its end message.
    void ForEachChainSecurity(const std::function<void(const RecordEncoder&)>& each) override
    {
        for (const char* id : {"1", "2"})
            each([id](CTagValueMessage& message) { message.AddString(Tag::SecurityID, id); });
    }
    void ForEachUnderlying(const std::function<void(const RecordEncoder&)>& each) override
    {
        each([](CTagValueMessage& message) { message.AddString(Tag::Symbol, "NIFTY"); });
    }
    void AnswerContractQuery(CTagValueReader&) override { calls.push_back("AnswerContractQuery"); }
    bool HasBroadcast() override { return true; }
    void RemoveBroadcastRequest(const Net::ContractKey& key, int type) override
    {
        calls.push_back("RemoveBroadcastRequest " + std::string(key.SecurityID) + " " + std::to_string(type));
    }
    bool HasPropertyPane() override { return true; }
    void SetPropertySource(KorvuPropertyChangeCallback, void* context, const std::string& title) override
    {
        calls.push_back("SetPropertySource " + title + " " + std::to_string(reinterpret_cast<std::uintptr_t>(context)));
    }
    // A recognisable value that is not null; it comes back as the 77 in the log of the Fill
    // callback.
    void* PropertyList() override { return reinterpret_cast<void*>(std::uintptr_t{77}); }
    void ShowProperties(const std::string& name) override { calls.push_back("ShowProperties " + name); }
    void SetFrameTimer(int id, int period) override
    {
        calls.push_back("SetFrameTimer " + std::to_string(id) + " " + std::to_string(period));
    }
    void SaveSettingsFile() override { calls.push_back("SaveSettingsFile"); }
    void ShowChatBadge(int count) override { calls.push_back("ShowChatBadge " + std::to_string(count)); }
    bool HasMenuBar() override { return true; }
    void RebuildHostMenus(const HostMenuMap& items) override
    {
        calls.push_back("RebuildHostMenus " + std::to_string(items.size()));
    }
    void ActivateBar(const void*) override { calls.push_back("ActivateBar"); }
    bool RefreshTradeBook() override
    {
        calls.push_back("RefreshTradeBook");
        return true;
    }
    void UpdateTradeBookRow(const TradeRecord&) override { calls.push_back("UpdateTradeBookRow"); }
    void AddDeleteDataRow(const TradeRecord&) override { calls.push_back("AddDeleteDataRow"); }
    void OpenBonusSplit(std::uint8_t flag, std::int64_t date) override
    {
        calls.push_back("OpenBonusSplit " + std::to_string(flag) + " " + std::to_string(date));
    }
    const void* FindHostContainer(const void* window) override
    {
        return window == windowInBox ? static_cast<const void*>(&windowBox) : window;
    }
    HostPropertyValues PropertyValues() override { return values; }
    std::int64_t SendToAccess(CTagValueMessage&) override { return 0; }
};

class PluginDispatchTest : public ::testing::Test {
protected:
    // The log and the handler's answer are globals that outlive a test, so they are reset here.
    // The services must be set before a message is sent, because the host reaches windows and
    // stores through them.
    void SetUp() override
    {
        g_seen.clear();
        g_handlerAnswer = 0;
        m_host.SetDispatchServices(&m_services);
    }
    // Messages carry handles and not raw addresses, so a callback or window has to be registered
    // before its handle can go into a message.
    HandleId Callback(const void* address) { return m_host.Handles().Register(HandleKind::Callback, address, 1); }
    HandleId Window(const void* address) { return m_host.Handles().Register(HandleKind::Window, address, 1); }
    // Puts the handler straight into the host's table instead of sending a registration message,
    // so the tests of the offer do not depend on how registration works.
    void Offer(std::uint16_t code, int (*handler)(KorvuMessageView*) = &Handler)
    {
        TablesOf(m_host).PluginMessageCallbacks[code][Callback(reinterpret_cast<const void*>(handler))] = 1;
    }
    std::vector<std::string>& Calls() { return m_services.calls; }

    // Declared before the host, so it is destroyed after it and the pointer given in SetUp stays
    // valid for the host's whole life.
    FakeServices m_services;
    CPluginHost m_host;
};

CTagValueMessage Message(std::uint16_t code)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    return message;
}

// ---- every served code: its effect, and whether a handler of the code is offered it after.
struct ServedCase {
    // The code under test; a code the host does not serve may stand here too, as 40000 does in the
    // last row.
    std::uint16_t code;
    bool offered;
    std::vector<std::string> calls;  // the fake services' calls
    std::vector<std::string> seen;   // what plug-in callbacks saw (the offer included)
};

TEST_F(PluginDispatchTest, EachServedCodeHasItsEffectAndIsOfferedOnlyWhenMarked)
{
    const HandleId reply = Callback(reinterpret_cast<const void*>(&Reply));
    int windowA = 0;
    const HandleId window = Window(&windowA);
    // Builds the smallest message that gives each code its visible effect. Codes that fall to the
    // default need nothing but the code itself.
    auto build = [&](std::uint16_t code) {
        CTagValueMessage m = Message(code);
        switch (code) {
        // This request names its reply callback under PluginWindow, where the depth feed uses
        // ReplyCallback.
        case kCodeExchangeListRequest:
            m.Add(Tag::PluginWindow, reply);
            break;
        // The 9 sent as PluginWindow is an opaque context: it must come back both in the
        // SetPropertySource call and as the second argument of the Fill callback, which is sent
        // under ReplyCallback.
        case kCodePropertySheet:
            m.Add(Tag::PluginWindow, std::uint64_t{9});
            m.Add(Tag::ReplyCallback, Callback(reinterpret_cast<const void*>(&Fill)));
            m.Add(Tag::PluginChangeCallback, Callback(reinterpret_cast<const void*>(&Change)));
            m.AddString(Tag::PropertyCaption, "Watch");
            break;
        case kCodeShowProperties:
            m.AddString(Tag::PluginName, "Scanner");
            break;
        case kCodeDepthFeed:
            m.Add(Tag::ReplyCallback, reply);
            break;
        case kCodeReleaseSubscription:
            m.Add(Tag::ReleaseType, std::uint8_t{1});
            m.AddString(Tag::Exchange, "NSEFO");
            m.AddString(Tag::SecurityID, "35001");
            break;
        case kCodeChatBadge:
            m.Add(Tag::ChatBadgeCount, std::int32_t{5});
            break;
        // Here ReplyCallback carries a window handle and not a callback.
        case kCodeActivateBar:
            m.Add(Tag::ReplyCallback, window);
            break;
        case kCodeSetTradeState:
            m.Add(Tag::TradeState, std::int32_t{1});
            m.AddString(Tag::SecurityID, "35001");
            break;
        case kCodeBonusSplit:
            m.Add(Tag::BonusSplitFlag, std::uint8_t{1});
            m.Add(Tag::BonusSplitDate, std::int64_t{1700000000});
            break;
        // The expiry date lies far in the future, so the outcome does not depend on the day the
        // test is run.
        case kCodeNewVirtualTrade: {
            KORV::TradeRecord trade = KORV::MakeEmptyTrade();
            std::strcpy(trade.SecurityID, "35001");
            std::strcpy(trade.ExpiryDate, "20991231-14:30:00");
            KORV::EncodeManualTrade(m, trade, false);
            break;
        }
        default:
            break;
        }
        return m;
    };
    // The seen column holds what the host sends out itself, followed by the offer of the message
    // where that applies. Refreshing the positions gives 32100, the notice, and then 32095, the
    // request itself. Refreshing the trade book gives the 32100 notice alone, because that request
    // is not offered. The chain gives 7010 once for each of the two fake securities and then 7011.
    const std::vector<ServedCase> cases = {
        {kCodeDerivativeChain, false, {}, {"handler 7010", "handler 7010", "handler 7011"}},
        {kCodeExchangeListRequest, false, {}, {"reply 30012 at 15"}},
        {kCodeTradeToPositions, true, {"AddPositionTrade DEALER1 35001"}, {"handler 30028"}},
        {kCodePropertySheet, false, {"SetPropertySource Watch 9"}, {"fill 77 9"}},
        {kCodeShowProperties, false, {"ShowProperties Scanner"}, {}},
        {kCodeSaveSettingsFile, false, {"SaveSettingsFile"}, {}},
        {kCodeDepthFeed, false, {}, {}},
        {kCodeReleaseSubscription, false, {"RemoveBroadcastRequest 35001 1"}, {}},
        {kCodeChatBadge, false, {"ShowChatBadge 5"}, {}},
        {kCodeUpdateAccelerators, false, {"RebuildHostMenus 0"}, {}},
        {kCodeActivateBar, false, {"ActivateBar"}, {}},
        {kCodeNewVirtualTrade, false, {"LinkMaster values", "AddDeleteDataRow"}, {}},
        {kCodeRefreshPositions, true, {}, {"handler 32100", "handler 32095"}},
        {kCodePing, false, {}, {"handler 32097"}},
        {kCodeAddTrade, false, {"ReconcileWithMaster"}, {}},
        {kCodeRefreshTradeBook, false, {"RefreshTradeBook"}, {"handler 32100"}},
        {kCodeSetTradeState, false, {}, {}},
        {kCodeContractQuery, true, {"AnswerContractQuery"}, {"handler 32107"}},
        {kCodeBonusSplit, false, {"OpenBonusSplit 1 1700000000"}, {}},
        {kCodeUnderlyingRequest, false, {}, {"handler 60113", "handler 60114"}},
        {kCodeExpenseCommit, true, {}, {"handler 32088"}},
        {kCodeExpenseSpec, true, {}, {"handler 32089"}},
        {kCodeExpenseRule, true, {}, {"handler 32090"}},
        {40000, true, {}, {"handler 40000"}},
    };
    // These are codes the host sends out while serving others. Without handlers for them the
    // records, ends and notices would go nowhere and the log could not show them.
    for (const std::uint16_t code : {kCodeMasterRecord, kCodeMasterEnd, kCodePositionsChanged, kCodePingReply,
                                     kCodeUnderlyingRecord, kCodeUnderlyingEnd})
        Offer(code);
    for (const ServedCase& c : cases) {
        SCOPED_TRACE(c.code);
        // Codes that must not be offered get a handler as well. Their silence then proves that the
        // host kept the message, not merely that nobody was listening.
        Offer(c.code);
        Calls().clear();
        g_seen.clear();
        CTagValueMessage message = build(c.code);
        const int result = m_host.HandlePluginData(message);
        // Handler answers 0, so 0 means that the offer took place and was taken, and 1 that the
        // host finished without one.
        EXPECT_EQ(result, c.offered ? 0 : 1);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(g_seen, c.seen);
        // The host's own table of codes must agree with the behaviour just observed.
        EXPECT_EQ(ServedCodeOf(c.code).Offered, c.offered);
    }
    // The depth feed makes no service call; its only effect is this subscription, so it is checked
    // after the loop.
    const std::vector<HandleId> feeds = m_host.Subscriptions().DepthFeeds();
    EXPECT_EQ(std::count(feeds.begin(), feeds.end(), reply), 1);
    // The store's log is not cleared between cases, so it holds the calls of the whole loop in
    // table order: the new virtual trade, the added trade and the changed state.
    ASSERT_EQ(m_services.trades.Calls().size(), 3u);
    EXPECT_EQ(m_services.trades.Calls()[0].Operation, "SaveTrade");
    EXPECT_TRUE(m_services.trades.Calls()[0].Flag);
    EXPECT_EQ(m_services.trades.Calls()[1].Operation, "AddOrRestoreTrade");
    EXPECT_EQ(m_services.trades.Calls()[2].Operation, "SetTradesState");
}

TEST_F(PluginDispatchTest, TheOfferStopsAtTheFirstHandlerThatTakesTheMessage)
{
    struct Case {
        int firstAnswer;
        int result;
        std::vector<std::string> seen;
    };
    // With answer 0 the first handler takes the message and the second never sees it. With answer
    // 1 the second is asked and answers 0 itself, so the result is 0 in both cases and only the
    // log tells them apart.
    const Case cases[] = {{0, 0, {"handler 40001"}}, {1, 0, {"handler 40001", "second 40001"}}};
    Offer(40001, &Handler);
    Offer(40001, &SecondHandler);
    for (const Case& c : cases) {
        g_seen.clear();
        g_handlerAnswer = c.firstAnswer;
        CTagValueMessage message = Message(40001);
        EXPECT_EQ(m_host.HandlePluginData(message), c.result);
        EXPECT_EQ(g_seen, c.seen);
    }
    // No handler is registered for 40002, so the offer finds nobody and the result is 1.
    CTagValueMessage unknown = Message(40002);
    EXPECT_EQ(m_host.HandlePluginData(unknown), 1);
}

TEST_F(PluginDispatchTest, TwoPeriodsAfterOneCallbackSetConsecutiveTimers)
{
    CTagValueMessage message = Message(kCodeSetTimer);
    message.Add(Tag::ReplyCallback, Callback(reinterpret_cast<const void*>(&Timer)));
    // The period is sent as raw little-endian bytes, 0x64 being 100. The length is given
    // explicitly because the bytes contain zeros, which would end a C string early.
    message.AddBytes(Tag::PluginTimerPeriod, "\x64\0\0\0", 4);
    message.AddBytes(Tag::PluginTimerPeriod, "\0\0\0\0", 4);  // a period of 0 sets nothing
    message.AddBytes(Tag::PluginTimerPeriod, "\xc8\0\0\0", 4);
    EXPECT_EQ(m_host.HandlePluginData(message), 1);
    // The second timer is 51 and not 52: the zero period between the two uses up no id. Both
    // periods belong to the one callback sent before them, so a callback must precede its periods.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetFrameTimer 50 100", "SetFrameTimer 51 200"}));
    EXPECT_EQ(TablesOf(m_host).PluginTimers.size(), 2u);
}

TEST_F(PluginDispatchTest, AWindowCodeFromAnotherThreadRunsWhenTheUiThreadTakesIt)
{
    m_services.uiThread = false;
    CTagValueMessage message = Message(kCodeChatBadge);
    message.Add(Tag::ChatBadgeCount, std::int32_t{3});
    // The sender gets its answer at once, while the window's work still waits in the posted list.
    EXPECT_EQ(m_host.HandlePluginData(message), 1);
    EXPECT_TRUE(Calls().empty());
    ASSERT_EQ(m_services.posted.size(), 1u);
    // Overwriting the message proves that the posted work holds a copy of its own; if it referred
    // to the sender's message it would now see a trade state code and no badge count.
    message = Message(kCodeSetTradeState);  // the sender's bytes are gone by now
    // uiThread is still false, so the posted work must carry out the code itself and not ask for
    // the thread and post again.
    m_services.posted[0]();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChatBadge 3"}));
}

TEST_F(PluginDispatchTest, WindowMessagesReachTheRegisteredWindowElseAnEmptyReply)
{
    int windowA = 0, unknown = 0;
    // Set before the registration is sent, since the host looks up the container while it handles
    // that message.
    m_services.windowInBox = &windowA;
    const HandleId window = Window(&windowA);
    CTagValueMessage registration = Message(kCodeRegisterWindow);
    registration.Add(Tag::PluginWindow, window);
    registration.Add(Tag::ReplyCallback, Callback(reinterpret_cast<const void*>(&WindowCallback)));
    m_host.HandlePluginData(registration);
    // Registered under the host container the window lies in.
    const HandleId container = Window(&m_services.windowBox);
    ASSERT_EQ(TablesOf(m_host).RegisteredWindows.count(container), 1u);

    struct Case {
        HandleId target;
        bool withReply;
        std::vector<std::string> seen;
    };
    // The first two targets reach the window callback although the message also names a reply
    // callback, so a registered window wins over the empty reply. An unknown window gets the reply
    // if one was named and otherwise nothing happens.
    const Case cases[] = {
        {container, true, {"window 32022 at 0"}},
        {window, true, {"window 32022 at 0"}},  // the window itself meets its container's entry
        {Window(&unknown), true, {"reply 32023 at 0"}},
        {Window(&unknown), false, {}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        CTagValueMessage message = Message(kCodeSelectedScriptRequest);
        message.Add(Tag::PluginWindow, c.target);
        if (c.withReply)
            message.Add(Tag::ReplyCallback, Callback(reinterpret_cast<const void*>(&Reply)));
        EXPECT_EQ(m_host.HandlePluginData(message), 1);
        EXPECT_EQ(g_seen, c.seen);
    }
}

TEST_F(PluginDispatchTest, TradeStateSevenBecomesTwo)
{
    struct Case {
        std::int32_t sent;
        const char* state;
    };
    // 0 and 1 pass through unchanged, while 7 and -1 both arrive as 2.
    for (const Case& c : {Case{0, "0"}, Case{1, "1"}, Case{7, "2"}, Case{-1, "2"}}) {
        CTagValueMessage message = Message(kCodeSetTradeState);
        message.Add(Tag::TradeState, c.sent);
        message.AddString(Tag::Exchange, "NSEFO");
        message.AddString(Tag::SecurityID, "35001");
        m_host.HandlePluginData(message);
        // The fake store writes the call's arguments as text separated by bars, with the state
        // last, so the part after the final bar is compared.
        const std::string text = m_services.trades.Calls().back().Text;
        EXPECT_EQ(text.substr(text.rfind('|') + 1), c.state) << c.sent;
    }
    // A state without a security has no trade to apply to, so the store must not be called at all.
    CTagValueMessage noSecurity = Message(kCodeSetTradeState);
    noSecurity.Add(Tag::TradeState, std::int32_t{1});
    const std::size_t before = m_services.trades.Calls().size();
    m_host.HandlePluginData(noSecurity);
    EXPECT_EQ(m_services.trades.Calls().size(), before);
}

TEST_F(PluginDispatchTest, ANewVirtualTradeIsKeptByItsKindOrItsFlagWithTheLastFlagsSent)
{
    struct Case {
        std::int32_t feature;
        std::vector<std::uint8_t> keep;  // 5041 values sent, in order
        bool saved;
    };
    // Kinds 15 and 0 are saved with no flag sent. Kind 7 needs a flag that is not zero, and the
    // last one sent decides: 1 then 0 is dropped, 0 then 2 is saved.
    const Case cases[] = {
        {15, {}, true}, {0, {}, true}, {7, {}, false}, {7, {1}, true}, {7, {1, 0}, false}, {7, {0, 2}, true},
    };
    for (const Case& c : cases) {
        KORV::TradeRecord trade = KORV::MakeEmptyTrade();
        std::strcpy(trade.SecurityID, "35001");
        std::strcpy(trade.ExpiryDate, "20991231-14:30:00");
        trade.Feature = c.feature;
        trade.Deleted = 4;
        CTagValueMessage message = Message(kCodeNewVirtualTrade);
        KORV::EncodeManualTrade(message, trade, false);
        // Added after the encoded trade, so 5 is the later value for this tag than the record's 4.
        // The host must let later fields override what it decoded earlier.
        message.Add(Tag::Deleted, std::uint8_t{5});
        message.Add(Tag::Field5029, std::uint8_t{6});
        for (const std::uint8_t keep : c.keep)
            message.Add(Tag::VirtualTradeFlag, keep);
        // The store's log grows from case to case, so each case compares with the count just
        // before its own message.
        const std::size_t before = m_services.trades.Calls().size();
        m_host.HandlePluginData(message);
        const auto& calls = m_services.trades.Calls();
        ASSERT_EQ(calls.size(), before + (c.saved ? 1u : 0u)) << c.feature;
        if (!c.saved)
            continue;
        EXPECT_EQ(calls.back().Operation, "SaveTrade");
        EXPECT_EQ(calls.back().Trade.Deleted, 5) << "the last value sent";
        EXPECT_EQ(calls.back().Trade.Field5029, 6);
    }
}

TEST_F(PluginDispatchTest, ModifyingATradeTheStoreDoesNotHoldIsRefused)
{
    CTagValueMessage message = Message(kCodeModifyVirtualTrade);
    message.AddString(Tag::Exchange, "NSEFO");
    message.AddString(Tag::SecurityID, "35001");
    message.AddString(Tag::ExchangeTradeID, "T1");
    message.Add(Tag::TradedQuantity, std::int32_t{10});
    m_host.HandlePluginData(message);
    // Only a save is ruled out; the host may still make other calls on the store, such as looking
    // for the trade.
    for (const auto& call : m_services.trades.Calls())
        EXPECT_NE(call.Operation, "SaveTrade");
    // A refused change must not touch the trade book or the other services either.
    EXPECT_TRUE(Calls().empty());
}

// ---- expense tables

CTagValueMessage RuleRow(std::int32_t table, std::int32_t row, double buy, std::int32_t buyKind)
{
    CTagValueMessage m = Message(kCodeExpenseRule);
    m.Add(Tag::ExpenseTable, table);
    m.Add(Tag::ExpenseRow, row);
    m.AddString(Tag::ExpenseRuleName, "Brokerage");
    m.Add(Tag::ProductType, std::int32_t{3});
    m.Add(Tag::BuyAmount, buy);
    m.Add(Tag::ExpenseBuyKind, buyKind);
    // The sell side gets the same amount as the buy side but a fixed kind of 2, so it serves as a
    // control: it must arrive unscaled whatever the buy kind is.
    m.Add(Tag::SellAmount, buy);
    m.Add(Tag::ExpenseSellKind, std::int32_t{2});
    m.AddString(Tag::ExpenseRuleSet, "Set A");
    return m;
}

TEST_F(PluginDispatchTest, ARuleRowPriceWithFlagOneArrivesInTenMillionths)
{
    struct Case {
        std::int32_t kind;
        double sent, buy;
    };
    // Kind 1 scales the amount by one ten-millionth: 25000 becomes 0.0025. Kinds 0 and 2 leave it
    // as sent.
    for (const Case& c : {Case{1, 25000.0, 0.0025}, Case{0, 25000.0, 25000.0}, Case{2, 3.5, 3.5}}) {
        // The kind doubles as the row number, so each case lands in a row of its own in table 4
        // and cannot overwrite an earlier one.
        CTagValueMessage message = RuleRow(4, c.kind, c.sent, c.kind);
        m_host.HandlePluginData(message);
        // The tables come back as a temporary copy, so the rule is taken by value; a reference
        // into the copy would dangle after this statement.
        const KORV::ExpenseRule rule = m_host.CopyRequestTables().Rules.at(4).at(c.kind).Rule;
        EXPECT_DOUBLE_EQ(rule.BuyValue, c.buy) << c.kind;
        EXPECT_DOUBLE_EQ(rule.SellValue, c.sent) << c.kind;  // its flag is 2
        EXPECT_EQ(rule.Name, "Brokerage");
    }
}

TEST_F(PluginDispatchTest, TheCommitReplacesClearsOrKeepsAndAlwaysEmptiesTheTables)
{
    KORV::CNetPositionManager engine;
    m_services.positions = &engine;
    struct Case {
        std::uint8_t flag;
        const char* name;
        std::size_t rulesAfter;  // the client's rules in group 4
    };
    // Replace first, so the keep and the clear have rules to keep or clear.
    const Case cases[] = {{1, "Set A", 1}, {1, "", 1}, {0, "Set A", 0}};
    for (const Case& c : cases) {
        CTagValueMessage rule = RuleRow(4, 1, 0.5, 2);
        m_host.HandlePluginData(rule);
        CTagValueMessage contract = Message(kCodeExpenseSpec);
        contract.Add(Tag::ExpenseTable, std::int32_t{4});
        contract.AddString(Tag::Exchange, "NSEFO");
        contract.AddString(Tag::Symbol, "NIFTY");
        m_host.HandlePluginData(contract);
        // Shows that the contract row really reached the request tables; otherwise finding them
        // empty after the commit would prove nothing.
        ASSERT_EQ(m_host.CopyRequestTables().Specs.at(4).size(), 1u);

        CTagValueMessage commit = Message(kCodeExpenseCommit);
        commit.Add(Tag::ExpenseCommitFlag, c.flag);
        commit.AddString(Tag::UserID, "CLIENT1");
        commit.AddString(Tag::ExpenseRuleSet, c.name);
        m_host.HandlePluginData(commit);
        EXPECT_EQ(engine.CopyExpenseRules("CLIENT1", 4).size(), c.rulesAfter) << int(c.flag) << c.name;
        // The request tables are emptied whatever the flag, so rows gathered for one commit cannot
        // leak into the next.
        EXPECT_TRUE(m_host.CopyRequestTables().Rules.empty());
        EXPECT_TRUE(m_host.CopyRequestTables().Specs.empty());
    }
}

// ---- notice builders

std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> Fields(const KorvuMessageView& view)
{
    // Splits a message into its tags and raw value bytes in the order sent, so a test can compare
    // the exact encoding. A message whose frame cannot be read gives an empty list, which the size
    // checks of the callers then catch.
    CTagValueReader reader(view.bytes, view.length);
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> fields;
    if (!reader.Frame())
        return fields;
    while (reader.NextTag()) {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::uint16_t length = 0;
        // The width decides how a value is read: length-prefixed values are fetched with their own
        // length, and the others are copied as that many raw bytes from the reader's position.
        const int width = Base::TagValueWidth(reader.GetTag());
        std::vector<std::uint8_t> value;
        if (width == Base::kTagValueLengthPrefixed) {
            reader.GetAlloc(bytes, length);
            value.assign(bytes.get(), bytes.get() + length);
        } else {
            value.assign(reader.GetData() + reader.GetPosition(), reader.GetData() + reader.GetPosition() + width);
        }
        fields.emplace_back(reader.GetTag(), value);
    }
    return fields;
}

int Keep(KorvuMessageView* view)
{
    g_lastView = *view;
    // The view's bytes belong to the sender and need not outlive the call, so they are copied into
    // a static buffer and g_lastView is pointed at it. The next call overwrites that buffer, so
    // only the latest message can be examined.
    static std::vector<std::uint8_t> copy;
    copy.assign(view->bytes, view->bytes + view->length);
    g_lastView.bytes = copy.data();
    return 1;
}

TEST_F(PluginDispatchTest, APropertyChangeCarriesItsCaptionAndTheValueItsCaptionNames)
{
    Offer(kCodePropertyChanged, &Keep);
    m_services.values.HeaderHide = true;
    m_services.values.FrozenColumns = 3;
    m_services.values.BuyColor = 0x00112233;
    m_services.values.UsdInr = 83.25;
    m_services.values.ExpiryDifference = "Exclude";
    struct Case {
        std::u16string caption;
        std::uint16_t tag;
        std::vector<std::uint8_t> value;
    };
    // Fixed-width values are listed as little-endian bytes: 3 takes four bytes, and the colour
    // 0x00112233 becomes 33 22 11 followed by zeros up to eight. The rate 83.25 travels as text.
    // Whole Row Select was never set above, so it shows the default of 0. Tag 0 marks a caption
    // that names no value.
    const Case cases[] = {
        {u"Header Hide", Tag::PropertyFlag, {1}},
        {u"Whole Row Select", Tag::PropertyFlag, {0}},
        {u"Column Freeze", Tag::PropertyInt, {3, 0, 0, 0}},
        {u"Buy Color", Tag::PropertyColour, {0x33, 0x22, 0x11, 0, 0, 0, 0, 0}},
        {u"USD/INR", Tag::ValueText, {'8', '3', '.', '2', '5'}},
        {u"Expiry Difference", Tag::ValueText, {'E', 'x', 'c', 'l', 'u', 'd', 'e'}},
        {u"Font", Tag::PropertyFont, std::vector<std::uint8_t>(92, 0)},
        {u"Unknown", 0, {}},
    };
    for (const Case& c : cases) {
        // Narrowing character by character is enough because the captions are plain ASCII.
        const std::string narrow(c.caption.begin(), c.caption.end());
        SCOPED_TRACE(narrow);
        m_host.SendPropertyChanged(c.caption);
        EXPECT_EQ(g_lastView.code, kCodePropertyChanged);
        const auto fields = Fields(g_lastView);
        // An unknown caption still sends its message, with the caption as the only field.
        ASSERT_EQ(fields.size(), c.tag == 0 ? 1u : 2u);
        std::vector<std::uint8_t> caption(narrow.begin(), narrow.end());
        // The caption travels with its terminating zero, whereas the text values in the table
        // above have none.
        caption.push_back(0);
        EXPECT_EQ(fields[0], std::make_pair(std::uint16_t{Tag::PropertyCaption}, caption));
        if (c.tag != 0) {
            EXPECT_EQ(fields[1], std::make_pair(c.tag, c.value));
        }
    }
}

TEST_F(PluginDispatchTest, TheHostEventCarriesTwentyZeroCharactersAndItsTerminator)
{
    Offer(kCodeHostEvent, &Keep);
    m_host.SendHostEvent();
    const auto fields = Fields(g_lastView);
    ASSERT_EQ(fields.size(), 1u);
    // 21 is the twenty characters plus the terminator, so the field keeps its full length although
    // each byte is zero.
    EXPECT_EQ(fields[0], std::make_pair(std::uint16_t{Tag::UserID}, std::vector<std::uint8_t>(21, 0)));
}

// The positions' notices reach the plug-ins' handlers through the host.
TEST_F(PluginDispatchTest, PositionNoticesReachTheHandlers)
{
    Offer(kCodePositionsChanged);
    // Calls through the interface the positions use, so the test covers the route they take and
    // not a direct call on the host.
    KORV::IPositionNoticeSink& sink = m_host;
    CTagValueMessage notice = Message(kCodePositionsChanged);
    EXPECT_EQ(sink.SendNotice(notice), 0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"handler 32100"}));
}

// ---- bar ids

TEST(PluginBarIdTableTest, IdsAreKeptReusedAndOnlyTheirOwnerChangesThem)
{
    std::map<std::string, std::map<std::string, std::int32_t>> bars;
    std::set<std::int32_t> free;
    std::atomic<std::int32_t> last{10000};
    // The table works on containers and a counter that the caller owns and passes by address,
    // which lets the test inspect them afterwards. They have to outlive the table.
    PluginBarIdTable table{&bars, &free, &last};
    struct Step {
        const char* op;
        const char* plugin;
        const char* bar;
        std::int32_t id;  // given (set, remove) or expected (get)
    };
    // The first five different bars get 10001 to 10005. Removing 10003 frees it, so Fourth reuses
    // it before Fifth takes the new 10006. A rename or removal that names another plug-in's id
    // changes nothing. Once 10004 is renamed from Second to Renamed it answers to the new name, so
    // asking for Second again creates 10007.
    const Step steps[] = {
        {"get", "Option Chain", "Chain", 10001},
        {"get", "OptionChain", "Chain", 10001},  // blanks do not count
        {"get", "Option Chain", "Greeks", 10002},
        {"get", "Scanner", "Main", 10003},
        {"get", "Scanner", "Second", 10004},
        {"get", "Scanner", "Third", 10005},
        {"remove", "Scanner", "", 10003},
        {"get", "Scanner", "Fourth", 10003},
        {"get", "Scanner", "Fifth", 10006},
        {"rename", "Scanner", "Renamed", 10001},  // not the scanner's id: nothing changes
        {"remove", "Unknown", "", 10004},         // an unknown plug-in: nothing changes
        {"rename", "Scanner", "Renamed", 10004},
        {"get", "Scanner", "Renamed", 10004},
        {"get", "Scanner", "Second", 10007},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.op) + " " + s.plugin + " " + s.bar);
        if (std::string(s.op) == "get")
            EXPECT_EQ(table.GetPluginBarID(s.plugin, s.bar), s.id);
        else if (std::string(s.op) == "remove")
            table.PluginRemoveBarID(s.id, s.plugin);
        else
            table.SetPluginBarName(s.id, s.plugin, s.bar);
    }
    // Both spellings of the plug-in share one entry, stored without the blank, which holds Chain
    // and Greeks.
    EXPECT_EQ(bars.at("OptionChain").size(), 2u);
    // The one freed id was handed out again, and the refused removal of 10004 must not have freed
    // another.
    EXPECT_TRUE(free.empty());
    // The counter moved seven times from 10000; reusing 10003 did not advance it.
    EXPECT_EQ(last.load(), 10007);
}

}  // namespace
}  // namespace VRK::Plugins
