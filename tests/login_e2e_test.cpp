// A whole log-in against the loopback access and broadcast servers: the download sequence
// in its order, every store filled, the remembered log-in, the broadcast feed, a second
// log-in of the same session with its trades counted again, a request the server does not
// implement, a live trade and live order updates, and the demo's book agreeing with its
// security master and falling on the demo's day.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/frame/dialogs/login_dialog_session.h"
#include "app/frame/dialogs/second_factor_answers.h"
#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/master/master_query.h"
#include "base/records/order_store.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "feed_probe.h"
#include "net/access/holiday_calendar.h"
#include "net/access/login_reply.h"
#include "net/access/server_table.h"
#include "net/access/session_handlers.h"
#include "net/orders/order_messages.h"
#include "net/wire/message_codes.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "tools/login_session.h"
#include "ui/login/forgot_password_rules.h"
#include "ui/login/second_factor_rules.h"

namespace VRK::Testing {
namespace {

// The loopback access server greets first in plain TCP, so the session stays plain.
inline VRK::Loopback::AccessServerOptions SpeakingFirst()
{
    VRK::Loopback::AccessServerOptions options;
    options.speakFirst = true;
    return options;
}

using namespace VRK::Net;
using VRK::Loopback::CLoginScenario;
using VRK::UI::CForgotPasswordRules;

// The forgotten-password dialog's seam over its rules, as the widget offers it: replies
// sent to its target reach the rules on the sender's thread.
class CRulesForgotPasswordDialog final : public IForgotPasswordDialog {
public:
    explicit CRulesForgotPasswordDialog(CForgotPasswordRules& rules) : m_rules(rules)
    {
        m_target.SetHandler([this](const VRK::Platform::CRecordingTarget::Entry& entry) -> VRK::Platform::LRESULT {
            if (entry.message == WM_FORGOT_PASSWORD_REPLY)
                m_rules.OnForgotPasswordReply(*reinterpret_cast<const std::string*>(entry.wParam),
                                              static_cast<long>(entry.lParam));
            return 0;
        });
    }
    VRK::Platform::IMessageTarget* Target() override { return &m_target; }
    std::string NewPassword() const override { return m_rules.NewPassword(); }
    void Hide() override { m_rules.Hide(); }
    bool IsVisible() const override { return m_rules.IsVisible(); }
    bool CodeStep() const override { return m_rules.CodeStep(); }
    std::string OneTimeCode() const override { return m_rules.OneTimeCode(); }
    void EnableSubmit() override { m_rules.EnableSubmit(); }

private:
    CForgotPasswordRules& m_rules;
    VRK::Platform::CRecordingTarget m_target;
};
namespace fs = std::filesystem;

constexpr const char* kPassword = "pass-word-1";

// The requests of the walk itself (not the per-exchange downloads and heart-beats).
bool IsWalkRequest(std::uint16_t code)
{
    switch (code) {
    case MSG_HEARTBEAT:
    case MSG_MASTER_UPDATE_REQUEST:
    case MSG_MASTER_REQUEST:
    case MSG_SYMBOL_INFO_MASTER_REQUEST:
    case MSG_OPTION_VOLATILITY_REQUEST:
    case MSG_UNDERLINE_MASTER_REQUEST:
    case MSG_EXCHANGE_SUBSCRIBE:
        return false;
    default:
        return true;
    }
}

const std::vector<std::uint16_t> kWalk = {MSG_PRE_LOGIN_REQUEST,
                                          MSG_LOGIN_REQUEST,
                                          MSG_SYSTEM_TIME_REQUEST,
                                          MSG_EXCHANGE_CLIENT_PERMISSION_REQUEST,
                                          MSG_HOLIDAY_REQUEST,
                                          MSG_MASTER_TIME_REQUEST,
                                          MSG_SYMBOL_INFO_MASTER_TIME_REQUEST,
                                          MSG_BHAVCOPY_REQUEST,
                                          MSG_OPTION_VOLATILITY_TIME_REQUEST,
                                          MSG_UNDERLINE_MASTER_TIME_REQUEST,
                                          MSG_TRADE_DOWNLOAD_REQUEST,
                                          MSG_DLL_LIST_REQUEST,
                                          MSG_SLICING_REQUEST,
                                          MSG_USER_PREFERENCES_REQUEST};

class LoginEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VRK::Base::InstallKeys("", ""); }

    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_login_XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("KORVU_HOME", root.c_str(), 1);
        std::ofstream(root / "config.ini") << "[COMMON]\nBroadcastIP=\n";
        world = std::make_unique<LoginWorld>(root.string());
        world->settings.PasswordRetain = [] { return true; };

        ASSERT_TRUE(broadcast.Start(0));
        broadcast.SetMulticastGroup("127.0.0.1:0");
        VRK::Loopback::LoginMarketOptions options;
        options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
        scenario = std::make_shared<CLoginScenario>(options);
        access = std::make_unique<VRK::Loopback::CAccessServer>(scenario, SpeakingFirst());
        ASSERT_TRUE(access->Start(0));

        world->login.SetLoginId(options.LoginId);
        world->login.SetPassword(kPassword);
        world->login.SetNewPassword("");
        world->login.SetHostAddress(access->Address());
    }

    void TearDown() override
    {
        session.reset();
        world->net.Broadcast().Stop();
        access->Stop();
        broadcast.Stop();
        world.reset();
        ::unsetenv("KORVU_HOME");
        fs::remove_all(root);
    }

    void LogIn(std::size_t completions = 1)
    {
        if (!session) {
            session = std::make_unique<CLoginSession>(*world);
            session->Client().Connect(&world->frame, access->Address());
        } else {
            session->Client().Reconnect();
        }
        ASSERT_TRUE(WaitUntil([&] { return world->frame.Count(WM_LOGIN_COMPLETED) >= completions; }))
            << "walk stopped at entry " << session->Sequence().Cursor();
    }

    // The access server and its scenario made anew with other options.
    void UseScenario(const VRK::Loopback::LoginMarketOptions& options)
    {
        access->Stop();
        scenario = std::make_shared<CLoginScenario>(options);
        access = std::make_unique<VRK::Loopback::CAccessServer>(scenario, SpeakingFirst());
        ASSERT_TRUE(access->Start(0));
        world->login.SetHostAddress(access->Address());
    }

    void Connect()
    {
        session = std::make_unique<CLoginSession>(*world);
        session->Client().Connect(&world->frame, access->Address());
    }

    // The tags of the first request of that code the server received, in order.
    std::vector<std::uint16_t> FieldsOf(std::uint16_t code) const
    {
        std::vector<std::uint16_t> tags;
        for (const auto& packet : access->Received()) {
            if (CLoginScenario::CodeOf(packet) != code)
                continue;
            VRK::Base::CTagValueReader reader(packet.bytes.data(), packet.bytes.size());
            if (!reader.Frame())
                break;
            while (reader.NextTag())
                tags.push_back(reader.GetTag());
            break;
        }
        return tags;
    }

    std::vector<std::uint16_t> Requests(int connection, bool walkOnly) const
    {
        std::vector<std::uint16_t> codes;
        for (const auto& packet : access->Received()) {
            const std::uint16_t code = CLoginScenario::CodeOf(packet);
            if (packet.connection == connection && (!walkOnly || IsWalkRequest(code)))
                codes.push_back(code);
        }
        return codes;
    }

    // The text of a field of the first request of that code the server received.
    std::string TextOf(std::uint16_t code, std::uint16_t tag) const
    {
        for (const auto& packet : access->Received()) {
            if (CLoginScenario::CodeOf(packet) != code)
                continue;
            VRK::Base::CTagValueReader reader(packet.bytes.data(), packet.bytes.size());
            if (!reader.Frame())
                break;
            while (reader.NextTag()) {
                std::string text;
                if (reader.GetTag() == tag && reader.GetStdString(text))
                    return text;
            }
            break;
        }
        return "<absent>";
    }

    // Trades filed under the server that answered the log-in.
    std::size_t Trades() const { return world->trades.CopyOwnerTrades(scenario->Options().ServerName).size(); }

    std::size_t Masters(const std::string& exchange) const
    {
        const auto* master = world->stores.Masters.Find(exchange);
        return master ? master->RecordCount() : 0;
    }

    fs::path root;
    std::unique_ptr<LoginWorld> world;
    VRK::Loopback::CBroadcastServer broadcast;
    std::shared_ptr<CLoginScenario> scenario;
    std::unique_ptr<VRK::Loopback::CAccessServer> access;
    std::unique_ptr<CLoginSession> session;
};

TEST_F(LoginEndToEnd, LogInDownloadsEverythingAndStartsTheFeed)
{
    LogIn();
    // The subscriptions leave before WM_LOGIN_COMPLETED but reach the server a moment
    // after it: the server's record is read once they are all in.
    ASSERT_TRUE(access->WaitForCode(MSG_EXCHANGE_SUBSCRIBE, 6, std::chrono::seconds(30)));
    EXPECT_EQ(Requests(1, true), kWalk);
    // The subscriptions leave just before the walk ends: the server may still be reading them.
    WaitUntil([&] {
        const auto sent = Requests(1, false);
        return std::count(sent.begin(), sent.end(), MSG_EXCHANGE_SUBSCRIBE) >= 6;
    });
    const auto all = Requests(1, false);
    // One subscription per tradable and enabled exchange and per second segment name.
    EXPECT_EQ(std::count(all.begin(), all.end(), MSG_EXCHANGE_SUBSCRIBE), 6);
    EXPECT_EQ(all.back(), MSG_EXCHANGE_SUBSCRIBE);

    // Every store is filled.
    EXPECT_EQ(Masters("NSECM"), 200u);
    EXPECT_EQ(Masters("NSEFO"), 150u);
    for (const std::string exchange : {"NSECM", "NSEFO"}) {
        EXPECT_EQ(world->stores.SymbolInfos.Find(exchange)->RecordCount(), 20u) << exchange;
        EXPECT_EQ(world->stores.Volatilities.Find(exchange)->RecordCount(), 20u) << exchange;
        const auto* closing = world->stores.BhavCopies.FindStore(exchange, world->stores.BhavCopies.Days().front());
        ASSERT_NE(closing, nullptr);
        EXPECT_EQ(const_cast<VRK::KORV::CVRKBhavCopy*>(closing)->RecordCount(), 20u) << exchange;
    }
    EXPECT_EQ(world->stores.Underlying.RecordCount(), 10u);
    EXPECT_EQ(world->holidays.Size(), 2u);
    EXPECT_TRUE(WaitUntil([&] { return Trades() == 3; }));
    EXPECT_EQ(world->positions.Attached(), 1);
    EXPECT_EQ(world->positions.Resets(), 1);
    EXPECT_EQ(world->frame.Count(WM_LOAD_PLUGINS), 1u);
    EXPECT_EQ(world->frame.Count(WM_LOGIN_COMPLETED), 1u);

    // The remembered log-in: the password only enciphered.
    using VRK::Util::ReadIniString;
    EXPECT_EQ(ReadIniString(world->configIni, "COMMON", kKeyLoginId), "TRADER1");
    EXPECT_EQ(ReadIniString(world->configIni, "COMMON", kKeyMagicSign), "77");
    EXPECT_EQ(ReadIniString(world->configIni, "COMMON", kKeyPassword),
              VRK::Base::EncipherRememberedPassword(kPassword));
    EXPECT_EQ(ReadIniString(world->configIni, "COMMON", kKeyHostAddress), "LOOPBACK*|" + access->Address());
    std::ifstream ini(world->configIni);
    const std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    // The account's display text (55119) is kept for the frame's title.
    EXPECT_EQ(world->tables.AccountDisplayText().rfind("TRADER1 on ", 0), 0u) << world->tables.AccountDisplayText();

    // The broadcast client logged in and quotes reach the queues.
    EXPECT_EQ(ProbeQuoteFeed(world->net, broadcast), "");
}

// With a packet key, as the program always runs, the requests after the log-in travel
// encrypted; the server reads them with the same key and the walk still completes.
class LoginWithPacketKey : public LoginEndToEnd {
protected:
    static void SetUpTestSuite() { VRK::Base::InstallKeys(VRK::Base::BuildPacketKey(), VRK::Base::DefaultSettingsKey()); }
    static void TearDownTestSuite() { VRK::Base::InstallKeys("", ""); }
};

TEST_F(LoginWithPacketKey, EncryptedRequestsAreReadAndTheWalkCompletes)
{
    LogIn();
    EXPECT_EQ(Requests(1, true), kWalk);
}

TEST_F(LoginEndToEnd, LoginRequestsCarryExactlyTheirFields)
{
    LogIn();
    EXPECT_EQ(FieldsOf(MSG_LOGIN_REQUEST), (std::vector<std::uint16_t>{55001, 55002, 55003, 20005, 20098, 55004}));
    // Only the pre-login names the adapter's hardware address, where the adapter has one.
    const auto preLogin = FieldsOf(MSG_PRE_LOGIN_REQUEST);
    const bool adapterKnown = session->Client().AdapterAddresses().count("127.0.0.1") != 0;
    EXPECT_EQ(std::count(preLogin.begin(), preLogin.end(), std::uint16_t{55441}), adapterKnown ? 1 : 0);
}

TEST_F(LoginEndToEnd, RefusedLoginRequestsNothingAfterTheReply)
{
    VRK::Loopback::LoginMarketOptions options = scenario->Options();
    options.RefuseLogin = true;
    UseScenario(options);
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return world->tables.LoginMessage() == "Invalid password"; }));
    EXPECT_EQ(world->tables.AccountDisplayText(), "");
    // Messages are handled in order: once a later notice is in, the reply's handler has
    // returned, and whatever it sent left before the probe below.
    VRK::Base::CTagValueMessage notice;
    notice.Add(Tag::MessageCode, MSG_SPIN_ERROR);
    notice.AddStdString(Tag::MessageText, "probe");
    notice.AddStdString(Tag::SpinName, "SPIN1");
    notice.Finish();
    const std::size_t notices = world->frame.Count(WM_SESSION_NOTIFICATION);
    access->SendToAll(VRK::Loopback::Packet(notice.GetData(), notice.GetData() + notice.GetSize()));
    ASSERT_TRUE(WaitUntil([&] { return world->frame.Count(WM_SESSION_NOTIFICATION) > notices; }));
    constexpr std::uint16_t kProbe = 4242;
    VRK::Base::CTagValueMessage probe;
    probe.Add(Tag::MessageCode, kProbe);
    session->Client().Send(probe);
    ASSERT_TRUE(access->WaitForCode(kProbe, 1, std::chrono::seconds(30)));

    EXPECT_EQ(Requests(1, true), (std::vector<std::uint16_t>{MSG_PRE_LOGIN_REQUEST, MSG_LOGIN_REQUEST, kProbe}));
    EXPECT_EQ(world->frame.Count(WM_LOGIN_COMPLETED), 0u);
    EXPECT_EQ(world->positions.Fed(), 0);
    EXPECT_EQ(Trades(), 0u);
    EXPECT_FALSE(session->Sequence().Ended());
}

// The server answers a log-out and closes the line: the reply and the disconnect each
// tell the frame, and the same session logs in again.
TEST_F(LoginEndToEnd, LogOutIsAnsweredTheLineClosesAndTheSessionLogsInAgain)
{
    LogIn();
    const std::size_t closed = world->frame.Count(WM_SESSION_CLOSED);
    VRK::Base::CTagValueMessage logout;
    logout.Add(Tag::MessageCode, MSG_LOGOUT_REPLY);
    logout.AddStdString(Tag::UserID, world->login.GetLoginId());
    ASSERT_TRUE(session->Client().Send(logout));
    ASSERT_TRUE(access->WaitForCode(MSG_LOGOUT_REPLY, 1, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil([&] { return world->frame.Count(WM_SESSION_CLOSED) >= closed + 2; }));

    LogIn(2);
    EXPECT_EQ(access->Connections(), 2);
}

TEST_F(LoginEndToEnd, SecondLogInOfTheSameSessionAsksOnlyForUpdates)
{
    LogIn();
    const std::size_t loaded = Masters("NSECM");
    LogIn(2);
    EXPECT_EQ(access->Connections(), 2);
    EXPECT_EQ(Requests(2, true), kWalk);
    // The files were loaded once; the second walk asked for updates at once.
    const auto second = Requests(2, false);
    EXPECT_EQ(std::count(second.begin(), second.end(), MSG_MASTER_UPDATE_REQUEST), 2);
    EXPECT_EQ(Masters("NSECM"), loaded);
    EXPECT_EQ(world->frame.Count(WM_LOAD_PLUGINS), 2u);
    EXPECT_EQ(world->servers.SelectedSession(), &session->Client());
}

TEST_F(LoginEndToEnd, TradesDownloadedAgainAtTheSecondLogInReachThePositionsAgain)
{
    LogIn();
    ASSERT_TRUE(WaitUntil([&] { return Trades() == 3; }));
    const int fedAtFirst = world->positions.Fed();
    ASSERT_GT(fedAtFirst, 0);
    LogIn(2);
    // The accepted login emptied the positions' views: the same trades build them again.
    EXPECT_EQ(world->positions.Resets(), 2);
    EXPECT_TRUE(WaitUntil([&] { return world->positions.Fed() == 2 * fedAtFirst; }))
        << world->positions.Fed() << " trades fed after both log-ins";
    EXPECT_EQ(Trades(), 3u);
}

TEST_F(LoginEndToEnd, ServerWithoutMasterUpdatesAndSlicingStillCompletes)
{
    scenario->SetNotImplemented(MSG_MASTER_UPDATE_REQUEST);
    scenario->SetNotImplemented(MSG_SLICING_REQUEST);
    LogIn();
    const auto all = Requests(1, false);
    EXPECT_EQ(std::count(all.begin(), all.end(), MSG_MASTER_REQUEST), 2);
    // The full master's records (7001) are stored once the files have loaded.
    EXPECT_EQ(Masters("NSECM"), 200u);
    EXPECT_EQ(Masters("NSEFO"), 150u);
    EXPECT_EQ(Requests(1, true), kWalk);
}

// The demo's market as the key cells browse it after a log-in: an equity lists its series
// after its symbol (the series list of a demo equity once came up empty: the generated
// equities carried no series), a stock future its expiry (the generated futures once
// carried none, so no key entry reached them), and the index derivatives list both
// expiries, calls and puts and five strikes, each resolving to its own contract.
TEST_F(LoginEndToEnd, DemoMarketListsEquitySeriesAndTheIndexDerivatives)
{
    VRK::Loopback::LoginMarketOptions options;
    VRK::Loopback::UseDemoMarket(options);
    options.IndexDerivativesClock = 1'797'224'400;  // 2026-12-14 10:30 in India
    options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
    ASSERT_NO_FATAL_FAILURE(UseScenario(options));
    LogIn();
    EXPECT_EQ(Masters("NSECM"), 201u);
    EXPECT_EQ(Masters("NSEFO"), 172u);
    EXPECT_EQ(scenario->MasterCount(), 373);

    using namespace VRK::KORV;
    struct Case {
        int kind;
        std::vector<std::string> path;  // segment, type, symbol, expiry, option type
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {kMasterListExpiries, {"NSECM", "EQ", "SYM2"}, {"1", "101", "151"}},
        // Master numbers 3 and 153; 12 and 162, a month apart each way; 12 on NSEFO.
        {kMasterListExpiries, {"NSECM", "FUTSTK", "SYM4"}, {"31DEC2026", "25MAR2027"}},
        {kMasterListExpiries, {"NSECM", "FUTSTK", "SYM13"}, {"31DEC2026", "25MAR2027"}},
        {kMasterListExpiries, {"NSEFO", "FUTSTK", "SYM13"}, {"31DEC2026"}},
        {kMasterListSymbols, {"NSECM", "INDEX"}, {"NIFTY 50"}},
        {kMasterListExpiries, {"NSEFO", "FUTIDX", "NIFTY"}, {"31DEC2026", "28JAN2027"}},
        {kMasterListExpiries, {"NSEFO", "OPTIDX", "NIFTY"}, {"31DEC2026", "28JAN2027"}},
        {kMasterListOptionTypes, {"NSEFO", "OPTIDX", "NIFTY", "28JAN2027"}, {"CE", "PE"}},
        {kMasterListStrikes,
         {"NSEFO", "OPTIDX", "NIFTY", "28JAN2027", "PE"},
         {"23800.00", "23900.00", "24000.00", "24100.00", "24200.00"}},
    };
    for (const Case& c : cases) {
        MasterRequest request;
        request.Kind = c.kind;
        for (std::size_t i = 0; i < c.path.size(); ++i)
            request.S[i] = c.path[i];
        MasterTextList listed;
        HandleMasterRequest(world->stores.Masters, request, &listed, 30);
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> expected = c.listed;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected) << c.kind << " " << c.path.back();
    }

    // The series and the strike resolve to one contract each.
    MasterRequest equity;
    equity.Kind = kMasterExpiryContract;
    equity.S[kReqSegment] = "NSECM";
    equity.S[kReqType] = "EQ";
    equity.S[kReqSymbol] = "SYM2";
    equity.S[kReqExpiry] = "101";
    HandleMasterRequest(world->stores.Masters, equity, nullptr, 1);
    ASSERT_NE(equity.Result, nullptr);
    EXPECT_STREQ(equity.Result->SecurityID, "101");
    // A stock future resolves by its expiry, which closes at 15:30 on 31 Dec 2026.
    MasterRequest future;
    future.Kind = kMasterExpiryContract;
    future.S[kReqSegment] = "NSECM";
    future.S[kReqType] = "FUTSTK";
    future.S[kReqSymbol] = "SYM13";
    future.S[kReqExpiry] = "31DEC2026";
    HandleMasterRequest(world->stores.Masters, future, nullptr, 1);
    ASSERT_NE(future.Result, nullptr);
    EXPECT_STREQ(future.Result->SecurityID, "12");  // the demo's server position
    EXPECT_EQ(+future.Result->ExpiryTime, 1'798'711'200);
    MasterRequest put;
    put.Kind = kMasterFindSecurity;
    put.S[kReqSegment] = "NSEFO";
    put.S[kReqSecurityID] = "35111";
    HandleMasterRequest(world->stores.Masters, put, nullptr, 1);
    const MasterRecord* found = put.Result;
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->OptionType, "PE");
    EXPECT_DOUBLE_EQ(+found->StrikePrice, 24'200.0);
    EXPECT_STREQ(found->ExpiryDate, "28JAN2027");
    EXPECT_GT(+found->ExpiryTime, options.IndexDerivativesClock);
    EXPECT_DOUBLE_EQ(+found->Multiplier, 75.0);
    EXPECT_DOUBLE_EQ(+found->QtyMultiplier, 75.0);
    EXPECT_GT(+found->PrevClose, 0.0);
}

// The demo's book as its servers send it: each trade and position names its contract as the
// security master does (a trade on security id 2 once said SYM2 where the master says SYM3,
// so the trade book and the position files disagreed), the trades fall on the demo's day
// (they were dated November 2023, so today's trade book stayed empty) and the carried
// positions on the day before. The clock is 01:30 in India on the 15th, still the 14th in
// UTC: the day is the local one.
TEST_F(LoginEndToEnd, TheDemosTradesAndPositionsAgreeWithTheMasterAndFallOnTheDemosDay)
{
    VRK::Loopback::LoginMarketOptions options;
    options.IndexDerivatives = true;
    options.EquitySeries = true;
    VRK::Loopback::AddDemoPositions(options);
    options.IndexDerivativesClock = options.TradeDayClock = 1'797'274'800;  // 2026-12-14 20:00 UTC
    options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
    ASSERT_NO_FATAL_FAILURE(UseScenario(options));
    LogIn();
    ASSERT_TRUE(WaitUntil([&] { return Trades() == 3; }));
    access->SendToAll(scenario->MakeLiveTrade(50));
    ASSERT_TRUE(WaitUntil([&] { return Trades() == 4; }));

    using namespace VRK::KORV;
    const auto master = [&](const std::string& exchange, const std::string& securityId) -> const MasterRecord* {
        MasterRequest request;
        request.Kind = kMasterFindSecurity;
        request.S[kReqSegment] = exchange;
        request.S[kReqSecurityID] = securityId;
        HandleMasterRequest(world->stores.Masters, request, nullptr, 1);
        return request.Result;
    };
    const auto day = [](std::int64_t seconds) { return VRK::Util::FormatTime(seconds, "yyyyMMdd", true); };
    for (const auto& [key, trade] : world->trades.CopyOwnerTrades(options.ServerName)) {
        const std::string id(FieldText(trade.SecurityID));
        SCOPED_TRACE("trade " + std::to_string(trade.KORVTradeID) + " on security id " + id);
        const MasterRecord* contract = master(std::string(FieldText(trade.Exchange)), id);
        ASSERT_NE(contract, nullptr);
        EXPECT_STREQ(trade.Symbol, contract->Symbol);
        EXPECT_STREQ(trade.SecurityType, contract->SecurityType);
        EXPECT_STREQ(trade.ExpiryDate, contract->ExpiryDate);
        EXPECT_STREQ(trade.ScriptID, contract->ScriptID);
        EXPECT_EQ(day(trade.ExchangeTradeTime), "20261215");
    }

    // The positions sent after the trades, as the server sends them.
    struct Position {
        VRK::Loopback::Packet bytes;
        const char* day;
    };
    std::vector<Position> positions;
    for (const auto& p : options.ServerPositions)
        positions.push_back({scenario->MakeServerPosition(p), "20261215"});
    for (const auto& p : options.EodPositions)
        positions.push_back({scenario->MakeEodPosition(p), "20261214"});
    ASSERT_EQ(positions.size(), 3u);
    for (const Position& position : positions) {
        std::map<std::uint16_t, std::string> texts;
        std::int64_t time = 0;
        VRK::Base::CTagValueReader reader(position.bytes.data(), position.bytes.size());
        ASSERT_TRUE(reader.Frame());
        while (reader.NextTag()) {
            const std::uint16_t tag = reader.GetTag();
            if (tag == VRK::Tag::DateTime)
                reader.Get(VRK::Tag::DateTime, time);
            else if (tag == VRK::Tag::Exchange || tag == VRK::Tag::SecurityID || tag == VRK::Tag::Symbol ||
                     tag == VRK::Tag::SecurityType || tag == VRK::Tag::ScriptID || tag == VRK::Tag::ExpiryDate)
                reader.GetStdString(texts[tag]);
        }
        SCOPED_TRACE("position on security id " + texts[VRK::Tag::SecurityID]);
        const MasterRecord* contract = master(texts[VRK::Tag::Exchange], texts[VRK::Tag::SecurityID]);
        ASSERT_NE(contract, nullptr);
        EXPECT_EQ(texts[VRK::Tag::Symbol], contract->Symbol);
        EXPECT_EQ(texts[VRK::Tag::SecurityType], contract->SecurityType);
        if (texts.count(VRK::Tag::ScriptID) != 0) {
            EXPECT_EQ(texts[VRK::Tag::ScriptID], contract->ScriptID);
        }
        if (texts.count(VRK::Tag::ExpiryDate) != 0) {
            EXPECT_EQ(texts[VRK::Tag::ExpiryDate], contract->ExpiryDate);
        }
        EXPECT_EQ(day(time), position.day);
    }
}

TEST_F(LoginEndToEnd, LiveTradeAfterTheDownloadReachesTheStoreAndPositionsOnce)
{
    LogIn();
    ASSERT_TRUE(WaitUntil([&] { return Trades() == 3; }));
    const int fedBefore = world->positions.Fed();
    access->SendToAll(scenario->MakeLiveTrade(50));
    access->SendToAll(scenario->MakeLiveTrade(50));
    access->SendToAll(scenario->MakeLiveTrade(51));
    // Messages are handled in order: once the third is in, the repeated one was handled.
    ASSERT_TRUE(WaitUntil([&] { return world->positions.Fed() == fedBefore + 2; }));
    EXPECT_EQ(Trades(), 5u);
    EXPECT_TRUE(world->net.NewTradeArrived());
}

TEST_F(LoginEndToEnd, LiveOrderUpdatesAfterTheDownloadReachTheOrderStore)
{
    LogIn();
    ASSERT_TRUE(WaitUntil([&] { return Trades() == 3; }));
    const std::string user = scenario->Options().LoginId;
    VRK::KORV::OrderRecord order = VRK::KORV::MakeEmptyOrder();
    std::snprintf(order.UserID, sizeof order.UserID, "%s", user.c_str());
    order.KORVOrderID = 900;
    order.OrderKey = 9;
    const auto send = [&](std::uint8_t status) {
        order.OrderStatus = status;
        VRK::Base::CTagValueMessage message;
        world->orders.EncodeOrder(message, order, nullptr, false, MSG_ORDER_UPDATE);
        message.Finish();
        access->SendToAll(VRK::Loopback::Packet(message.GetData(), message.GetData() + message.GetSize()));
    };
    send(kOrderStatusFilled);
    send(1);  // a late working update never reopens a filled order
    // Messages are handled in order: once the trade behind them is in, both were handled.
    const int fedBefore = world->positions.Fed();
    access->SendToAll(scenario->MakeLiveTrade(60));
    ASSERT_TRUE(WaitUntil([&] { return world->positions.Fed() == fedBefore + 1; }));
    VRK::KORV::OrderEntry stored{};
    ASSERT_TRUE(world->orders.FindOrder(scenario->Options().ServerName, 9, user, stored));
    EXPECT_EQ(stored.Record.OrderStatus, kOrderStatusFilled);
}

// A client gone while the server is still sending a large master answer: the server ends that
// connection and goes on serving (the process running it must not die of a broken pipe).
TEST_F(LoginEndToEnd, AClientGoneInTheMiddleOfAMasterAnswerLeavesTheServerServingTheNext)
{
    VRK::Loopback::LoginMarketOptions options = scenario->Options();
    options.Segments = {{"NSECM", 60'000}};
    options.MasterBatch = 60'000;
    UseScenario(options);
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return Masters("NSECM") > 0; }));
    session.reset();

    LogIn();
    EXPECT_EQ(access->Connections(), 2);
    EXPECT_EQ(Masters("NSECM"), 60'000u);
}

// A download the line drops in the middle of is finished by the next log-in of the same run.
struct CutCase {
    const char* name;
    std::uint16_t request;
    int records;  // of NSECM's answer before the drop
};

void PrintTo(const CutCase& cut, std::ostream* out) { *out << cut.name; }

class LoginCutEndToEnd : public LoginEndToEnd, public ::testing::WithParamInterface<CutCase> {
protected:
    std::size_t Held(std::uint16_t request, const std::string& exchange)
    {
        DownloadStores& stores = world->stores;
        switch (request) {
        case MSG_SYMBOL_INFO_MASTER_REQUEST: {
            auto* store = stores.SymbolInfos.Find(exchange);
            return store ? store->RecordCount() : 0;
        }
        case MSG_OPTION_VOLATILITY_REQUEST: {
            auto* store = stores.Volatilities.Find(exchange);
            return store ? store->RecordCount() : 0;
        }
        default: {
            auto* store = stores.BhavCopies.FindStore(exchange, stores.BhavCopies.Days().front());
            return store ? store->RecordCount() : 0;
        }
        }
    }
};

TEST_P(LoginCutEndToEnd, NextLogInCompletesEveryStore)
{
    const CutCase& cut = GetParam();
    scenario->CutNextAnswer(cut.request, "NSECM", cut.records);
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return Held(cut.request, "NSECM") == static_cast<std::size_t>(cut.records); }));
    access->DropConnections();
    ASSERT_TRUE(WaitUntil([&] { return world->frame.Count(WM_SESSION_CLOSED) >= 1; }));
    EXPECT_EQ(world->frame.Count(WM_LOGIN_COMPLETED), 0u);

    LogIn();
    EXPECT_EQ(access->Connections(), 2);
    EXPECT_EQ(Masters("NSECM"), 200u);
    EXPECT_EQ(Masters("NSEFO"), 150u);
    VRK::KORV::BhavCopyStoreMap& closing = world->stores.BhavCopies;
    for (const std::string exchange : {"NSECM", "NSEFO"}) {
        SCOPED_TRACE(exchange);
        EXPECT_EQ(Held(MSG_SYMBOL_INFO_MASTER_REQUEST, exchange), 20u);
        EXPECT_EQ(Held(MSG_OPTION_VOLATILITY_REQUEST, exchange), 20u);
        EXPECT_EQ(Held(MSG_BHAVCOPY_REQUEST, exchange), 20u);
        auto* day = closing.FindStore(exchange, closing.Days().front());
        ASSERT_NE(day, nullptr);
        EXPECT_EQ(day->GetFileStamp(), scenario->Options().ClosingStamp);
    }
    EXPECT_EQ(world->stores.Underlying.RecordCount(), 10u);
    EXPECT_TRUE(WaitUntil([&] { return Trades() == 3; }));
}

INSTANTIATE_TEST_SUITE_P(Downloads, LoginCutEndToEnd,
                         ::testing::Values(CutCase{"SymbolInformation", MSG_SYMBOL_INFO_MASTER_REQUEST, 7},
                                           CutCase{"ClosingPrices", MSG_BHAVCOPY_REQUEST, 7},
                                           CutCase{"OptionVolatility", MSG_OPTION_VOLATILITY_REQUEST, 7}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(LoginEndToEnd, ForgottenPasswordFlowResetsThePasswordThroughTheCodeReply)
{
    const std::string userId = scenario->Options().LoginId;
    // The session the dialog starts reaches the same dialog.
    IForgotPasswordDialog* seam = nullptr;
    VRK::KORV::CLoginDialogStarter starter({[&]() -> CaClient* { return session ? &session->Client() : nullptr; },
                                            [&]() -> CaClient* {
                                                session = std::make_unique<CLoginSession>(*world);
                                                session->Sequence().Handlers().Context().ForgotPasswordDialog = seam;
                                                return &session->Client();
                                            },
                                            &world->frame});
    CForgotPasswordRules form(world->login, &starter, &world->frame);
    CRulesForgotPasswordDialog dialog(form);
    seam = &dialog;
    // The session goes before the dialog it reaches, whatever way the test ends.
    struct SessionFirst {
        std::unique_ptr<CLoginSession>& session;
        ~SessionFirst() { session.reset(); }
    } sessionFirst{session};
    form.SetUserIdText(userId);
    form.OnBnClickedReset(false);
    form.Show();
    ASSERT_TRUE(form.OnBnClickedSubmit({userId, "user@example.invalid", "", "", ""}).Box.Text.empty());
    ASSERT_TRUE(WaitUntil([&] { return form.CodeStep(); }));
    EXPECT_EQ(form.View().Note, "OTP sent to user@example.invalid");
    EXPECT_EQ(TextOf(MSG_PRE_LOGIN_REQUEST, 55136), "user@example.invalid");

    // A wrong code is refused and the code is asked again.
    ASSERT_TRUE(form.OnBnClickedSubmit({userId, "", "000000", "aB3d.f", "aB3d.f"}).Box.Text.empty());
    ASSERT_TRUE(WaitUntil([&] { return form.View().Note == "Invalid OTP"; }));
    EXPECT_FALSE(world->tables.PasswordResetDone);
    EXPECT_TRUE(form.IsVisible());

    ASSERT_TRUE(
        form.OnBnClickedSubmit({userId, "", scenario->Options().ResetCode, "aB3d.f", "aB3d.f"}).Box.Text.empty());
    ASSERT_TRUE(WaitUntil([&] { return world->tables.PasswordResetDone.load() && !form.IsVisible(); }));
    EXPECT_EQ(scenario->ResetPassword(), "aB3d.f");
    EXPECT_EQ(world->login.GetPassword(), "aB3d.f");
    // The walk goes on to the log-in with the new password.
    ASSERT_TRUE(WaitUntil([&] { return world->frame.Count(WM_LOGIN_COMPLETED) >= 1; }));
    EXPECT_EQ(TextOf(MSG_LOGIN_REQUEST, 55002), "aB3d.f");
    const auto walk = Requests(1, true);
    EXPECT_EQ(std::count(walk.begin(), walk.end(), MSG_OTP_NEW_PASSWORD_REQUEST), 2);
    EXPECT_EQ(std::count(walk.begin(), walk.end(), MSG_PRE_LOGIN_REQUEST), 1);
}

TEST_F(LoginEndToEnd, SecondFactorIsAskedFromTheWorkPoolThreadAndTheAnswerReachesTheLogin)
{
    VRK::Loopback::LoginMarketOptions options = scenario->Options();
    options.SecondFactorQuestion = "Enter the code sent to your phone";
    UseScenario(options);
    std::atomic<bool> askedOffTestThread{false};
    std::string question;
    const std::thread::id testThread = std::this_thread::get_id();
    world->frame.SetHandler([&](const VRK::Platform::CRecordingTarget::Entry& entry) -> VRK::Platform::LRESULT {
        if (entry.message != WM_SHOW_SECOND_FACTOR)
            return 0;
        question = reinterpret_cast<const SecondFactorRequest*>(entry.wParam)->text;
        askedOffTestThread = std::this_thread::get_id() != testThread;
        VRK::KORV::CSessionSecondFactorAnswers answers(world->answers);
        VRK::UI::C2FALoginQueRules dialog(answers);
        std::string error;
        return dialog.OnBnClickedSubmit("4321", error) ? 1 : 0;
    });
    LogIn();
    world->frame.SetHandler(nullptr);
    EXPECT_TRUE(askedOffTestThread);
    EXPECT_EQ(question, "Enter the code sent to your phone");
    EXPECT_EQ(TextOf(MSG_LOGIN_REQUEST, 55024), "4321");
    EXPECT_EQ(world->answers.Get(1), "");
}

}  // namespace
}  // namespace VRK::Testing
