// The access session's message dispatch: every code of the table reaches its row, the
// order of trade path, binary log, plug-in offer and handler, secrets kept out of the
// copies that leave the session, and the notices handled inline.

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/records/order_store.h"
#include "base/records/trade_store.h"
#include "base/tags.h"
#include "base/tests/packed_value.h"
#include "net/access/access_client.h"
#include "net/access/access_dispatch.h"
#include "net/orders/order_messages.h"
#include "net/orders/trade_messages.h"
#include "net/session/session_dispatch.h"
#include "net/tests/access_dispatch_fakes.h"
#include "net/tests/position_seams_fakes.h"
#include "net/tests/session_handlers_test_support.h"
#include "platform/tests/recording_target.h"

using VRK::Testing::ByValue;

namespace VRK::Net::Test {
namespace {

using VRK::Base::CTagValueReader;

struct LoggedEntry {
    int kind;
    std::vector<std::uint8_t> bytes;
};

// A dispatch with every row this library registers, over recording seams.
struct DispatchRig : HandlerRig {
    DispatchRig()
    {
        services.Plugins = &plugins;
        services.Sequence = &sequence;
        services.BinaryLog = [this](int kind, const std::uint8_t* data, std::size_t size) {
            logged.push_back({kind, std::vector<std::uint8_t>(data, data + size)});
        };
        services.Traffic = &net;
        dispatch = std::make_unique<CAccessDispatch>(services);

        dctx.Owner = owner.Target();
        dctx.MainFrame = mainFrame.Target();
        dctx.Net = &net;
        dctx.Tables = &tables;
        dctx.Handlers = &Handlers();
        dctx.Sequence = &sequence;
        RegisterInlineRows(*dispatch, dctx);
        RegisterSessionHandlerRows(*dispatch, dctx);
        RegisterSequenceRows(*dispatch, sequence);

        tctx.Net = &net;
        tctx.Session = &flags;
        tctx.Trades = &trades;
        tctx.Positions = &positions;
        tctx.ManualTrades = &manual;
        tctx.PositionMessages = &positionMessages;
        tctx.PushEvent = [this](std::unique_ptr<LogQueueItem> item) { events.push_back(std::move(item)); };
        tradeMessages = std::make_unique<CTradeMessages>(tctx);
        tradeMessages->Register(*dispatch);

        octx.Net = &net;
        octx.Session = &flags;
        octx.Orders = &orders;
        octx.Reasons = &reasons;
        octx.PushEvent = tctx.PushEvent;
        orderMessages = std::make_unique<COrderMessages>(octx);
        orderMessages->Register(*dispatch);
    }

    // As the session's line does: logged as it arrives, then handled.
    void Deliver(MessageBuilder& message)
    {
        LogReceivedMessage(message.Reader(), services.BinaryLog);
        dispatch->OnMessage(message.Reader());
    }
    void Deliver(std::uint16_t code)
    {
        MessageBuilder message(code);
        Deliver(message);
    }

    CRecordingServerMessagePlugins plugins;
    CRecordingDownloadSequence sequence;
    std::vector<LoggedEntry> logged;
    CAccessDispatch::Services services;
    std::unique_ptr<CAccessDispatch> dispatch;
    DispatchContext dctx;

    SessionFlags flags;
    VRK::KORV::CVRKTrade trades;
    VRK::KORV::CRecordingPositionEngine positions;
    VRK::KORV::CRecordingManualTrades manual;
    CRecordingPositionMessages positionMessages;
    std::vector<std::unique_ptr<LogQueueItem>> events;
    TradeMessagesContext tctx;
    std::unique_ptr<CTradeMessages> tradeMessages;
    VRK::KORV::COrderCtrl orders;
    OrderMessagesContext octx;
    std::unique_ptr<COrderMessages> orderMessages;
};

struct DispatchFixture : ::testing::Test, DispatchRig {};

// ---- the table ---------------------------------------------------------------------------------

TEST_F(DispatchFixture, EveryHandledCodeHasARowAndLiveTradesAndUnknownCodesHaveNone)
{
    // The codes this library handles; the stores' rows need their maps and are left out here.
    const MessageCode codes[] = {
        10,   11,    12,    13,    14,    16,    17,    102,   108,   109,   113,   116,   118,  121,  127,  129,  138,
        155,  157,   159,   161,   163,   165,   167,   169,   172,   185,   188,   190,   212,  222,  257,  258,  275,
        374,  431,   9112,  390,   397,   399,   400,   407,   408,   447,   449,   450,   451,  506,  507,  6003, 6009,
        7002, 7033,  8111,  8001,  8114,  8115,  8121,  8126,  8129,  9000,  9010,  9102,  9103, 9108, 9114, 9116, 9154,
        9212, 25021, 60000, 60004, 60009, 60010, 60015, 60046, 60073, 60080, 60090, 60091, 60134};
    for (const MessageCode code : codes)
        EXPECT_TRUE(dispatch->HasRow(code)) << code;
    // Live trades and everything unknown go to the sequence's response matching.
    for (const MessageCode code : {MSG_LIVE_TRADE, MessageCode{0}, MessageCode{144}, MessageCode{65535}})
        EXPECT_FALSE(dispatch->HasRow(code)) << code;
}

TEST_F(DispatchFixture, EachSequenceCodeReachesItsHandler)
{
    const struct {
        MessageCode code;
        const char* call;
    } cases[] = {
        {10, "connect"},
        {7002, "master step 7002"},
        {7033, "master step 7033"},
        {8129, "master step 8129"},
        {374, "symbol step"},
        {60090, "volatility step"},
        {60046, "master time"},
        {60073, "symbol time"},
        {60091, "volatility time"},
        {60080, "holiday"},
        {6003, "plugin file"},
        {144, "missing 144"},
        {9101, "missing 9101"},
        {4242, "missing 4242"},
    };
    for (const auto& c : cases) {
        sequence.ClearCalls();
        Deliver(c.code);
        EXPECT_EQ(sequence.Calls(), std::vector<std::string>{c.call}) << c.code;
    }
}

TEST_F(DispatchFixture, CodesWithoutEffectTouchNothing)
{
    for (const MessageCode code : {11, 14, 157, 159, 212, 257, 8121, 9212, 60134, 222, 60009, 60010, 9103, 9154}) {
        MessageBuilder message(code);
        message.Text(Tag::AddressLine1, "x").Text(Tag::AddressLine2, "y");
        Deliver(message);
    }
    EXPECT_TRUE(sequence.Calls().empty());
    EXPECT_TRUE(owner.Recorder().Entries().empty());
    EXPECT_TRUE(mainFrame.Recorder().Entries().empty());
}

TEST_F(DispatchFixture, UnknownCodeTakenByAPluginIsReportedAsTaken)
{
    plugins.TakeCode(4242);
    MessageBuilder message(4242);
    message.Int(Tag::OrderID, 7);
    Deliver(message);
    EXPECT_EQ(sequence.Calls(), std::vector<std::string>{"missing 4242 taken"});
}

TEST(AccessDispatch, UnknownCodeWithoutASequenceIsOnlyLogged)
{
    CAccessDispatch dispatch({});
    MessageBuilder message(4242);
    EXPECT_NO_THROW(dispatch.OnMessage(message.Reader()));
}

// ---- order of the steps --------------------------------------------------------------------------

TEST_F(DispatchFixture, PluginsAreOfferedTheMessageBeforeItsHandlerWhichReadsFromTheStart)
{
    plugins.TakeCode(4243);
    std::vector<std::string> order;
    std::int32_t seen = 0;
    dispatch->Register(4243, "probe", [&](CTagValueReader& reader, const DispatchCall& call) {
        order.push_back(plugins.Offers().empty() ? "handler first" : "plug-in first");
        EXPECT_TRUE(call.takenByPlugin);
        while (reader.NextTag())
            if (reader.GetTag() == Tag::OrderID)
                reader.Get(seen);
    });
    MessageBuilder message(4243);
    message.Int(Tag::OrderID, 99);
    Deliver(message);
    EXPECT_EQ(order, std::vector<std::string>{"plug-in first"});
    EXPECT_EQ(seen, 99);
}

TEST_F(DispatchFixture, AThrowingHandlerIsCaughtAndTheNextMessageIsHandled)
{
    dispatch->Register(4244, "throws", [](CTagValueReader&) { throw std::runtime_error("broken record"); });
    EXPECT_NO_THROW(Deliver(4244));
    Deliver(10);
    EXPECT_EQ(sequence.Calls(), std::vector<std::string>{"connect"});
}

TEST_F(DispatchFixture, BinaryLogLeavesOutMasterRecordsCode157AndLongMessages)
{
    Deliver(157);
    Deliver(7001);
    MessageBuilder large(4245);
    large.Text(Tag::RejectText, std::string(40000, 'x'));
    Deliver(large);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(sequence.Calls().back(), "missing 4245");  // handled all the same

    Deliver(4246);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].kind, kBinaryLogReceived);
}

TEST_F(DispatchFixture, ReceivedBytesAreCounted)
{
    MessageBuilder message(4247);
    message.Text(Tag::RejectText, "twelve chars");
    CTagValueReader& reader = message.Reader();
    const std::uint64_t size = reader.GetEnd();
    dispatch->OnMessage(reader);
    Deliver(4248);
    EXPECT_GT(net.TakeTcpBytes(), size);
}

TEST_F(DispatchFixture, SecretsAreMaskedInTheBinaryLogAndInThePluginOffer)
{
    MessageBuilder message(4249);
    message.Text(Tag::UserID, "USER1").Text(Tag::Password, "hunter2").Text(Tag::OneTimeCode, "123456");
    Deliver(message);
    ASSERT_EQ(logged.size(), 1u);
    const std::string log(logged[0].bytes.begin(), logged[0].bytes.end());
    EXPECT_NE(log.find("USER1"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("123456"), std::string::npos);
    const auto offers = plugins.Offers();
    ASSERT_EQ(offers.size(), 1u);
    const std::string offered(offers[0].bytes.begin(), offers[0].bytes.end());
    EXPECT_NE(offered.find("USER1"), std::string::npos);
    EXPECT_EQ(offered.find("hunter2"), std::string::npos);
}

TEST_F(DispatchFixture, TheLoginReplysPropertyPasswordLeavesTheSessionMasked)
{
    const std::string settings = "CTCLID\xFFNSECM:111\xFEPROPERTY PASSWORD\xFFpr0p-s3cret";
    MessageBuilder message(MSG_LOGIN_RESPONSE);
    message.Text(Tag::MessageText, "Welcome").Text(Tag::LoginSettings, settings);
    Deliver(message);
    ASSERT_EQ(logged.size(), 1u);
    const auto offers = plugins.Offers();
    ASSERT_EQ(offers.size(), 1u);
    for (const std::string& copy : {std::string(logged[0].bytes.begin(), logged[0].bytes.end()),
                                    std::string(offers[0].bytes.begin(), offers[0].bytes.end())}) {
        EXPECT_EQ(copy.find("pr0p"), std::string::npos);
        // The rest of the settings still reaches the log and the plug-ins.
        EXPECT_NE(copy.find("CTCLID\xFFNSECM:111\xFEPROPERTY PASSWORD\xFF" + std::string(kSecretMask)),
                  std::string::npos);
        EXPECT_NE(copy.find("Welcome"), std::string::npos);
    }
}

// ---- inline rows ----------------------------------------------------------------------------------

TEST_F(DispatchFixture, NotImplementedAtTheCursorTellsTheUserAndMovesTheSequenceOn)
{
    MessageSequence entries;
    ASSERT_TRUE(AppendFromCatalog(entries, MSG_SLICING_REQUEST));
    sequence.SetCursor(entries[0]);
    MessageBuilder message(MSG_NOT_IMPLEMENTED);
    message.Value<std::uint16_t>(Tag::MessageCode, MSG_SLICING_REQUEST);
    Deliver(message);
    EXPECT_EQ(sequence.Calls(), std::vector<std::string>{"missing " + std::to_string(MSG_SLICING_RESPONSE)});
    ASSERT_EQ(mainFrame.notifications.size(), 1u);
    EXPECT_EQ(mainFrame.notifications[0].category, "NotImpl Msg");
    EXPECT_EQ(mainFrame.notifications[0].text,
              "NotImpl Msg: \n" + std::string(entries[0].RequestName.View()) + "\nPlease contact admin");
}

// The plug-in list request is the program's own and optional: a server without it is logged,
// the user sees nothing, and the walk goes on.
TEST_F(DispatchFixture, NotImplementedForTheOptionalPluginListIsNotShown)
{
    MessageSequence entries;
    ASSERT_TRUE(AppendFromCatalog(entries, MSG_DLL_LIST_REQUEST));
    sequence.SetCursor(entries[0]);
    MessageBuilder message(MSG_NOT_IMPLEMENTED);
    message.Value<std::uint16_t>(Tag::MessageCode, MSG_DLL_LIST_REQUEST);
    Deliver(message);
    EXPECT_EQ(sequence.Calls(), std::vector<std::string>{"missing " + std::to_string(MSG_DLL_LIST_RESPONSE)});
    EXPECT_TRUE(mainFrame.notifications.empty());
}

TEST_F(DispatchFixture, NotImplementedCases)
{
    const struct {
        MessageCode named;
        std::vector<std::string> calls;
    } cases[] = {
        {MSG_MASTER_UPDATE_REQUEST, {"master not implemented"}},
        {0, {}},
        {MSG_SLICING_REQUEST, {}},  // not the request under the cursor
    };
    for (const auto& c : cases) {
        sequence.ClearCalls();
        MessageBuilder message(MSG_NOT_IMPLEMENTED);
        message.Value<std::uint16_t>(Tag::MessageCode, c.named);
        Deliver(message);
        EXPECT_EQ(sequence.Calls(), c.calls) << c.named;
    }
    EXPECT_TRUE(mainFrame.notifications.empty());
}

TEST_F(DispatchFixture, EndOfTradeHistoryResumesTheSequenceOnlyWhileItWaits)
{
    net.SetTradeHistoryWait(true);
    Deliver(MSG_TRADE_HISTORY_RESPONSE);
    EXPECT_FALSE(net.TradeHistoryWait());
    Deliver(MSG_TRADE_HISTORY_RESPONSE);
    EXPECT_EQ(sequence.Calls(), (std::vector<std::string>{"next", "missing 8115 taken"}));
}

TEST_F(DispatchFixture, PasswordResetReplyMovesOnWhenDoneElseAsksAgain)
{
    MessageBuilder refused(MSG_OTP_NEW_PASSWORD_RESPONSE);
    refused.Text(Tag::RejectText, "wrong code");
    Deliver(refused);
    EXPECT_EQ(sequence.Calls(), std::vector<std::string>{"back"});

    sequence.ClearCalls();
    tables.PasswordResetDone = true;
    Deliver(MSG_OTP_NEW_PASSWORD_RESPONSE);
    EXPECT_EQ(sequence.Calls(), (std::vector<std::string>{"clear pre-login text", "missing 397", "remove 395"}));
}

TEST_F(DispatchFixture, ErrorReportEndClosesTheWaitingPageAndAnswersTheRequest)
{
    Deliver(MSG_ERROR_REPORT_RESPONSE);
    EXPECT_EQ(mainFrame.Count(WM_ERROR_REPORT_RECORD), 1u);
    EXPECT_EQ(sequence.Calls(), std::vector<std::string>{"missing 507"});
}

TEST_F(DispatchFixture, NoticesReachTheirWindows)
{
    MessageBuilder spin(MSG_SPIN_ERROR);
    spin.Text(Tag::MessageText, "limit crossed").Text(Tag::SpinName, "SPIN7").Text(Tag::CancelUserID, "id");
    Deliver(spin);
    MessageBuilder spinWithoutName(MSG_SPIN_ERROR);
    spinWithoutName.Text(Tag::MessageText, "limit crossed");
    Deliver(spinWithoutName);
    MessageBuilder orderError(MSG_ORDER_ERROR);
    orderError.Value<std::int16_t>(Tag::RejectCode, 5).Text(Tag::RejectText, "margin short");
    Deliver(orderError);
    MessageBuilder orderNoError(MSG_ORDER_ERROR);
    orderNoError.Value<std::int16_t>(Tag::RejectCode, 0).Text(Tag::RejectText, "ignored");
    Deliver(orderNoError);
    EXPECT_EQ(owner.notifications, (std::vector<Notification>{{"Spin Error", "Spin: SPIN7\nlimit crossed"},
                                                              {"Order Error", "margin short"}}));

    MessageBuilder status(MSG_STATUS_TEXTS);
    status.Text(Tag::RejectText, "first")
        .Text(Tag::Exchange, "NSE")
        .End()
        .Text(Tag::Exchange, "BSE")
        .End()
        .Text(Tag::RejectText, "second")
        .End();
    Deliver(status);
    EXPECT_EQ(mainFrame.notifications,
              (std::vector<Notification>{{"Access Server Status", "first"}, {"Access Server Status", "second"}}));
}

TEST_F(DispatchFixture, RiskSquareUpRecalcAndUseBalanceEnd)
{
    MessageBuilder other(MSG_RMS_NOTICE);
    other.Int(Tag::SurveillanceType, 3);
    Deliver(other);
    MessageBuilder squareUp(MSG_RMS_NOTICE);
    squareUp.Int(Tag::SurveillanceType, 12);
    Deliver(squareUp);
    EXPECT_EQ(mainFrame.Count(WM_RMS_SQUARE_UP), 1u);

    Deliver(MSG_NETPOSITION_RECALC);
    EXPECT_EQ(mainFrame.Count(WM_NETPOSITION_RECALC), 1u);

    Deliver(MSG_USE_BALANCE_END);  // nobody asked
    net.SetUseBalanceRequested(true);
    MessageBuilder balance(MSG_USE_BALANCE);
    balance.Value<double>(Tag::UseBalance, 1500.5);
    Deliver(balance);
    Deliver(MSG_USE_BALANCE_END);
    Deliver(balance);  // after the end: no longer added
    EXPECT_EQ(mainFrame.Count(WM_USE_BALANCE_REFRESH), 1u);
    EXPECT_FALSE(net.UseBalanceRequested());
    EXPECT_DOUBLE_EQ(net.UseBalanceTotal(), 1500.5);
}

TEST_F(DispatchFixture, RestartRequestPostsItsTexts)
{
    std::vector<std::pair<std::string, std::string>> prompts;
    mainFrame.Recorder().SetHandler([&](const VRK::Platform::CRecordingTarget::Entry& entry) -> VRK::Platform::LRESULT {
        if (entry.message == WM_RESTART_PROMPT) {
            std::unique_ptr<std::string> a(reinterpret_cast<std::string*>(entry.wParam));
            std::unique_ptr<std::string> b(reinterpret_cast<std::string*>(entry.lParam));
            prompts.emplace_back(*a, *b);
        }
        return 0;
    });
    Deliver(MSG_RESTART_REQUEST);
    MessageBuilder request(MSG_RESTART_REQUEST);
    request.Text(Tag::RejectText, "New version installed");
    Deliver(request);
    EXPECT_EQ(prompts,
              (std::vector<std::pair<std::string, std::string>>{{"TerminalRestart", "New version installed"}}));
}

TEST_F(DispatchFixture, LogoutReplyClearsTheErrorReportFlag)
{
    net.SetErrorReportReceived(true);
    Deliver(MSG_LOGOUT_REPLY);
    EXPECT_FALSE(net.ErrorReportReceived());
}

// ---- trades through the dispatch ------------------------------------------------------------------

MessageBuilder TradeMessage(MessageCode code, std::int32_t tradeId, const char* exchangeTradeId)
{
    MessageBuilder m(code);
    m.Int(Tag::KORVTradeID, tradeId)
        .Text(Tag::UserID, "USER1")
        .Text(Tag::ExchangeOrderID, "ORD1")
        .Text(Tag::ExchangeTradeID, exchangeTradeId)
        .End();
    m.Text(Tag::Exchange, "NSE")
        .Text(Tag::SecurityID, "2885")
        .Value<std::uint8_t>(Tag::Side, 1)
        .Int(Tag::TradedQuantity, 10)
        .Value<double>(Tag::Price, 101.5);
    return m;
}

TEST_F(DispatchFixture, ALiveTradeIsAppliedOnceAndThenReportedAsMissing)
{
    net.SetLocalTrade(true);
    auto first = TradeMessage(MSG_LIVE_TRADE, 1, "T1");
    Deliver(first);
    auto again = TradeMessage(MSG_LIVE_TRADE, 1, "T1");
    Deliver(again);
    ASSERT_EQ(positions.fed.size(), 1u);
    EXPECT_EQ(positions.fed[0].view, VRK::KORV::kPositionViewLive);
    EXPECT_EQ(ByValue(positions.fed[0].trade.Quantity), 10);
    EXPECT_EQ(manual.trades.size(), 1u);
    EXPECT_EQ(sequence.Calls(), (std::vector<std::string>{"missing 9101", "missing 9101"}));
    EXPECT_TRUE(net.NewTradeArrived());
}

TEST_F(DispatchFixture, DownloadedTradesDoNotMarkANewTrade)
{
    net.SetTradeDownloadActive(true);
    auto live = TradeMessage(MSG_LIVE_TRADE, 1, "T1");
    Deliver(live);
    auto downloaded = TradeMessage(MSG_TRADE_DOWNLOAD_RECORD, 2, "T2");
    Deliver(downloaded);
    net.SetTradeDownloadActive(false);
    auto downloadedLate = TradeMessage(MSG_TRADE_DOWNLOAD_RECORD, 3, "T3");
    Deliver(downloadedLate);
    EXPECT_FALSE(net.NewTradeArrived());
    EXPECT_EQ(positions.fed.size(), 3u);
    EXPECT_TRUE(manual.trades.empty());  // "LocalTrade" is off
}

TEST_F(DispatchFixture, TheLoginReplyForgetsTheSessionsTrades)
{
    auto first = TradeMessage(MSG_TRADE_DOWNLOAD_RECORD, 1, "T1");
    Deliver(first);
    tradeMessages->ClearSessionTrades();
    auto again = TradeMessage(MSG_TRADE_DOWNLOAD_RECORD, 1, "T1");
    Deliver(again);
    EXPECT_EQ(positions.fed.size(), 2u);
}

}  // namespace
}  // namespace VRK::Net::Test

namespace VRK::Net::Test {
namespace {

TEST(SessionDispatch, TheSessionsMessagesReachTheTableWhileItLives)
{
    HandlerRig rig;
    CRecordingDownloadSequence sequence;
    VRK::KORV::COrderCtrl orders;
    CaClient client;
    {
        SessionDispatchParts parts;
        parts.Rows.Net = &rig.net;
        parts.Rows.Handlers = &rig.Handlers();
        parts.Rows.Sequence = &sequence;
        parts.Orders.Orders = &orders;
        parts.Orders.Reasons = &rig.reasons;
        CSessionDispatch dispatch(client, std::move(parts));
        EXPECT_TRUE(dispatch.Dispatch().HasRow(MSG_ORDER_UPDATE));
        EXPECT_TRUE(dispatch.Dispatch().HasRow(MSG_PLUGIN_FILE));
        MessageBuilder hello(MSG_CONNECT_STATUS);
        client.OnMessage(hello.Reader());
        EXPECT_GT(rig.net.TakeTcpBytes(), 0u);
    }
    MessageBuilder late(MSG_CONNECT_STATUS);
    client.OnMessage(late.Reader());
    EXPECT_EQ(sequence.Calls(), std::vector<std::string>{"connect"});
}

}  // namespace
}  // namespace VRK::Net::Test
