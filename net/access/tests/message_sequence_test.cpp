// The download sequence without a server: requests are recorded, replies are built here
// and handed to the sequence's handlers directly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/records/symbol_info_store.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/holiday_calendar.h"
#include "net/access/load_threads.h"
#include "net/access/login_reply.h"
#include "net/access/message_sequence.h"
#include "net/access/plugin_files.h"
#include "net/access/sequence_services.h"
#include "net/access/server_table.h"
#include "net/access/user_contract_store.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/position_seams_fakes.h"
#include "net/tests/sequence_services_fakes.h"
#include "net/wire/server_data_maps.h"
#include "platform/message_target.h"
#include "platform/tests/recording_target.h"

namespace VRK::Net {
namespace {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
namespace fs = std::filesystem;

// A message from the server, framed for reading (position after the code).
struct ServerMessage {
    CTagValueMessage message;
    CTagValueReader reader;
    explicit ServerMessage(MessageCode code) { message.Add(Tag::MessageCode, code); }
    // Attaches the reader afresh on each call, so one message can be delivered twice. Attaching
    // here and not in the constructor lets a test add fields first and lets helpers return the
    // message by value. The returned reference is valid only while this object lives.
    CTagValueReader& Read()
    {
        reader.Attach(message);
        return reader;
    }
};

// One request as it was handed to the sender. The bytes are copied, because the message is only
// borrowed for the length of the call.
struct SentRequest {
    MessageCode code;
    std::vector<std::uint8_t> bytes;
};

// Surrounds a CDownloadSequence with local objects and recording fakes: the frame, services and
// positions note what they are told, the clock is the member now, and requests end up in sent. A
// test either drives the walk with Start and Answer or calls one handler directly, then inspects
// what was recorded.
class SequenceTest : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, whereas SetUp runs again for
    // each test.
    static void SetUpTestSuite() { VRK::Base::InstallKeys("", ""); }
    void SetUp() override
    {
        // mkdtemp writes the unique name into this array, so it must be writable and can't be a
        // pointer to a literal. Each test gets its own folder.
        char pattern[] = "/tmp/korvu_sequence_XXXXXX";
        root = ::mkdtemp(pattern);
        ini = (root / "config.ini").string();
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the sequence is built.
        std::ofstream(ini) << "[COMMON]\n";
        stores = std::make_unique<DownloadStores>(root.string());
        loginInfo.SetLoginId("TRADER1");
        loginInfo.SetPassword("secret-pw");
        loginInfo.SetNewPassword("");
        loginInfo.SetHostAddress("127.0.0.1:9");

        // The context mostly holds pointers to members of this fixture, so those members have to
        // outlive the sequence that uses it.
        SequenceContext context;
        context.Tables = &tables;
        context.Net = &net;
        context.Permissions = &permissions;
        context.UserMasters = &userMasters;
        context.ContractRules = &contractRules;
        context.Login = &loginInfo;
        context.UserType = &userType;
        context.Servers = &servers;
        context.Flags = &loginFlags;
        context.Awaited = &awaited;
        context.Holidays = &holidays;
        context.Owner = &frame;
        context.Services = &services;
        context.Positions = &positions;
        context.Stores = stores.get();
        context.ConfigIniPath = ini;
        context.PluginFolder = (root / "Plugin").string();
        // Reads the member at each call, so a test sets the time of the next reply by assigning
        // now beforehand.
        context.NowNanoseconds = [this] { return now; };
        context.StartBroadcast = [this](const std::string& address) { broadcastStarts.push_back(address); };
        client = std::make_unique<CaClient>();
        sequence = std::make_unique<CDownloadSequence>(*client, context);
        // Stands in for the network. A second reader takes the code back out of the finished
        // message, so sent holds what was really encoded. The request is recorded before onSend
        // runs, and each send reports true.
        sequence->SetSender([this](CTagValueMessage& message) {
            CTagValueReader reader(message);
            sent.push_back({reader.GetCode(), {message.GetData(), message.GetData() + message.GetSize()}});
            if (onSend)
                onSend();
            return true;
        });
    }
    void TearDown() override
    {
        // The posted texts are freed before anything else goes. The sequence is destroyed before
        // the client, which it was given by reference, and the folder is removed last.
        FreeNotifications();
        sequence.reset();
        client.reset();
        fs::remove_all(root);
    }

    // The main frame's part: frees the texts of the posted notifications, then forgets them.
    void FreeNotifications()
    {
        for (const auto& entry : frame.Entries())
            if (entry.message == WM_SESSION_NOTIFICATION && !entry.sent) {
                delete TakeNotificationText(entry.wParam);
                delete reinterpret_cast<std::string*>(entry.lParam);
            }
        // Forgetting the entries prevents a second delete of the same texts and also sets the
        // frame's counts back to zero, which the test with two log-ins relies on.
        frame.Clear();
    }
    // Codes in the order of sending, repeats included, so back() is the latest request.
    std::vector<MessageCode> SentCodes() const
    {
        std::vector<MessageCode> codes;
        for (const auto& request : sent)
            codes.push_back(request.code);
        return codes;
    }
    // Delivers a reply through ReportMissingMessageCode, the way that can move the walk to its
    // next request. Tests that want only a handler's effect call OnResponse or the handler itself.
    void Answer(MessageCode code, ServerMessage& message)
    {
        sequence->ReportMissingMessageCode(code, message.Read(), false);
    }
    void Answer(MessageCode code)
    {
        ServerMessage message(code);
        Answer(code, message);
    }
    // The connect status makes the sequence send its pre-login request. Calling this again begins
    // a new walk, which drops a plug-in transfer that is still open.
    void Start()
    {
        ServerMessage hello(MSG_CONNECT_STATUS);
        sequence->OnConnectStatus(hello.Read());
    }
    ServerMessage PreLoginOk()
    {
        ServerMessage reply(MSG_PRE_LOGIN_RESPONSE);
        reply.message.Add(Tag::Accepted, std::uint8_t{1});
        return reply;
    }
    // Builds an accepted reply with the values later checks count on: user type 3, order number
    // 500 and the data server's address. The start stamp matters only when two log-ins are
    // compared.
    ServerMessage LoginOk(const std::string& text = "Welcome", std::int64_t start = 77)
    {
        ServerMessage reply(MSG_LOGIN_RESPONSE);
        reply.message.Add(Tag::Accepted, std::uint8_t{1});
        reply.message.Add(Tag::UserTypeByte, std::uint8_t{3});
        reply.message.Add(Tag::MagicSign, std::int32_t{4242});
        reply.message.Add(Tag::OrderID, std::int32_t{500});
        reply.message.Add(Tag::ServerStart, start);
        reply.message.AddStdString(Tag::DataServerHost, "127.0.0.1:7000");
        reply.message.AddStdString(Tag::ServerName, "LOOP");
        // An empty text leaves the field out of the message altogether instead of adding an empty
        // one.
        if (!text.empty())
            reply.message.AddStdString(Tag::MessageText, text);
        return reply;
    }

    fs::path root;
    std::string ini;
    // Nanoseconds: 1,700,000,000 whole seconds.
    std::int64_t now = 1'700'000'000'000'000'000;
    VRK::Platform::CRecordingTarget frame;
    CRecordingSequenceServices services;
    VRK::KORV::CRecordingPositionEngine positions;
    std::unique_ptr<DownloadStores> stores;
    // The session's own tables, as the composition root would hand them over.
    SessionTables tables;
    SessionHub net;
    UserMasterStore userMasters;
    // Built from userMasters, so it must stay declared after it: members are initialised in order
    // of declaration.
    UserExchangePermissionStore permissions{userMasters};
    UserContractStore contractRules;
    VRK::KORV::LoginInfo loginInfo;
    std::atomic<std::int32_t> userType{0};
    ServerTable servers;
    LoginState loginFlags;
    // Decides which requests the walk sends; a code that isn't in here is passed over.
    AwaitedResponses awaited;
    HolidayCalendar holidays;
    // Declared before the sequence, so that even without TearDown the sequence would be destroyed
    // first.
    std::unique_ptr<CaClient> client;
    std::unique_ptr<CDownloadSequence> sequence;
    std::vector<SentRequest> sent;
    std::function<void()> onSend;  // after each request is recorded
    std::vector<std::string> broadcastStarts;
};

TEST_F(SequenceTest, WalkSendsOnlyAwaitedRequestsOneAtATime)
{
    Start();
    ASSERT_EQ(SentCodes(), (std::vector<MessageCode>{MSG_PRE_LOGIN_REQUEST}));
    // A reply that is not the awaited one moves nothing.
    Answer(MSG_SYSTEM_TIME_RESPONSE);
    // Still one request: the system time reply came while the pre-login reply was awaited.
    ASSERT_EQ(sent.size(), 1u);

    auto preLogin = PreLoginOk();
    Answer(MSG_PRE_LOGIN_RESPONSE, preLogin);
    // 395 and 202 stand between them but are not awaited.
    ASSERT_EQ(SentCodes().back(), MSG_LOGIN_REQUEST);
    auto login = LoginOk();
    Answer(MSG_LOGIN_RESPONSE, login);
    EXPECT_EQ(SentCodes().back(), MSG_SYSTEM_TIME_REQUEST);
    Answer(MSG_SYSTEM_TIME_RESPONSE);
    EXPECT_EQ(SentCodes().back(), MSG_EXCHANGE_CLIENT_PERMISSION_REQUEST);
    Answer(MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE);  // no exchanges: no downloads
    for (MessageCode response :
         {MSG_HOLIDAY_RESPONSE, MSG_MASTER_TIME_RESPONSE, MSG_SYMBOL_INFO_MASTER_TIME_RESPONSE, MSG_BHAVCOPY_RESPONSE,
          MSG_OPTION_VOLATILITY_TIME_RESPONSE, MSG_UNDERLINE_MASTER_TIME_RESPONSE, MSG_TRADE_DOWNLOAD_RESPONSE,
          MSG_DLL_LIST_RESPONSE, MSG_SLICING_RESPONSE, MSG_USER_PREFERENCES_RESPONSE})
        Answer(response);

    // Fifteen requests result from fourteen awaited replies. The extra one is the underline master
    // request: the trade download request follows it although no reply to it was delivered.
    const std::vector<MessageCode> expected = {MSG_PRE_LOGIN_REQUEST,
                                               MSG_LOGIN_REQUEST,
                                               MSG_SYSTEM_TIME_REQUEST,
                                               MSG_EXCHANGE_CLIENT_PERMISSION_REQUEST,
                                               MSG_HOLIDAY_REQUEST,
                                               MSG_MASTER_TIME_REQUEST,
                                               MSG_SYMBOL_INFO_MASTER_TIME_REQUEST,
                                               MSG_BHAVCOPY_REQUEST,
                                               MSG_OPTION_VOLATILITY_TIME_REQUEST,
                                               MSG_UNDERLINE_MASTER_TIME_REQUEST,
                                               MSG_UNDERLINE_MASTER_REQUEST,
                                               MSG_TRADE_DOWNLOAD_REQUEST,
                                               MSG_DLL_LIST_REQUEST,
                                               MSG_SLICING_REQUEST,
                                               MSG_USER_PREFERENCES_REQUEST};
    EXPECT_EQ(SentCodes(), expected);
    EXPECT_TRUE(sequence->Ended());
    // Counts of exactly one show that reaching the end tells the frame each of these things once,
    // not again for every late reply.
    EXPECT_EQ(frame.Count(WM_LOAD_PLUGINS), 1u);
    EXPECT_EQ(frame.Count(WM_LOGIN_COMPLETED), 1u);
    EXPECT_FALSE(net.TradeDownloadActive());
}

// A plug-in update list chosen on the UI thread while the walk runs sends nothing from that
// thread; the walk sends the request itself, once.
TEST_F(SequenceTest, UpdateListChosenDuringTheWalkIsSentOnceByTheWalk)
{
    Start();
    auto preLogin = PreLoginOk();
    Answer(MSG_PRE_LOGIN_RESPONSE, preLogin);
    auto login = LoginOk();
    Answer(MSG_LOGIN_RESPONSE, login);
    Answer(MSG_SYSTEM_TIME_RESPONSE);
    Answer(MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE);
    for (MessageCode response :
         {MSG_HOLIDAY_RESPONSE, MSG_MASTER_TIME_RESPONSE, MSG_SYMBOL_INFO_MASTER_TIME_RESPONSE, MSG_BHAVCOPY_RESPONSE,
          MSG_OPTION_VOLATILITY_TIME_RESPONSE, MSG_UNDERLINE_MASTER_TIME_RESPONSE, MSG_TRADE_DOWNLOAD_RESPONSE,
          MSG_DLL_LIST_RESPONSE})
        Answer(response);
    // The walk now stands between the plug-in list and its end, with a request still unanswered. A
    // request sent straight from SetDllUpdateList would show as a larger count.
    const std::size_t before = sent.size();
    sequence->SetDllUpdateList("Quote.so");
    EXPECT_EQ(sent.size(), before);

    // The rest of the walk, answering whatever it asks until it ends.
    for (int guard = 0; guard < 10 && !sequence->Ended(); ++guard) {
        const MessageCode asked = SentCodes().back();
        // The catalogue supplies the reply that belongs to the latest request, so the loop works
        // wherever in the walk the update request is placed.
        const MessageCatalogRow* row = MessageCatalog::Find(asked);
        ASSERT_NE(row, nullptr) << asked;
        Answer(row->ResponseCode);
    }
    ASSERT_TRUE(sequence->Ended());
    const auto codes = SentCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), MSG_DLL_UPDATE_REQUEST), 1);
}

TEST_F(SequenceTest, RefusedLoginEndsTheWalk)
{
    // This login id and the branch user type below would both call for extra requests, so their
    // absence at the end is due to the refusal alone.
    loginInfo.SetLoginId("ADMIN");
    Start();
    auto preLogin = PreLoginOk();
    Answer(MSG_PRE_LOGIN_RESPONSE, preLogin);
    ServerMessage refused(MSG_LOGIN_RESPONSE);
    refused.message.Add(Tag::Accepted, std::uint8_t{0});
    refused.message.Add(Tag::RejectCode, std::uint16_t{7});
    refused.message.Add(Tag::UserType, std::int32_t{VRK::KORV::kUserTypeBranch});
    Answer(MSG_LOGIN_RESPONSE, refused);

    EXPECT_EQ(SentCodes(), (std::vector<MessageCode>{MSG_PRE_LOGIN_REQUEST, MSG_LOGIN_REQUEST}));
    // Ended() stays false because it stands for a walk that ran to its end; after a refusal the
    // sequence merely sends nothing more.
    EXPECT_FALSE(sequence->Ended());
    EXPECT_EQ(frame.Count(WM_LOGIN_COMPLETED), 0u);
    EXPECT_FALSE(sequence->Flags().LoggedIn);
    EXPECT_FALSE(net.TradeDownloadActive());
    EXPECT_FALSE(awaited.Contains(MSG_ACCESS_PROPERTY_REQUEST));
    EXPECT_FALSE(awaited.Contains(MSG_ERROR_REPORT_REQUEST));
    EXPECT_EQ(broadcastStarts.size(), 0u);
}

TEST_F(SequenceTest, AdminAndBranchUsersAwaitTheirExtraRequests)
{
    loginInfo.SetLoginId("ADMIN");
    Start();
    auto preLogin = PreLoginOk();
    Answer(MSG_PRE_LOGIN_RESPONSE, preLogin);
    ServerMessage login = LoginOk();
    // A field of its own beside the UserTypeByte that LoginOk already added. The extra requests
    // depend on this reply and on the login id set before Start.
    login.message.Add(Tag::UserType, std::int32_t{VRK::KORV::kUserTypeBranch});
    Answer(MSG_LOGIN_RESPONSE, login);
    EXPECT_TRUE(awaited.Contains(MSG_ACCESS_PROPERTY_REQUEST));
    EXPECT_TRUE(awaited.Contains(MSG_ERROR_REPORT_REQUEST));
    EXPECT_EQ(services.Count("EnableErrorReports"), 1u);
}

TEST_F(SequenceTest, LoginReplyKeepsTheRememberedLogInWithoutTheClearPassword)
{
    // With a new password set, an accepted login must store and adopt this one and not the
    // password from SetUp.
    loginInfo.SetNewPassword("new-secret");
    // The switch is read at each reply: the user turns it off between two log-ins below.
    bool retain = true;
    // Set on the sequence's own context after construction. The lambda refers to a local variable,
    // so it must not be called once the test body has returned.
    sequence->Context().Settings.PasswordRetain = [&retain] { return retain; };
    Start();
    auto login = LoginOk("");  // an empty message still sets the user type
    userType = 0;
    sequence->OnResponse(MSG_LOGIN_RESPONSE, login.Read());

    using VRK::Util::ReadIniString;
    EXPECT_EQ(ReadIniString(ini, "COMMON", kKeyLoginId), "TRADER1");
    EXPECT_EQ(ReadIniString(ini, "COMMON", kKeyMagicSign), "4242");
    // The stored host joins the server name from the reply with the address from the login data.
    EXPECT_EQ(ReadIniString(ini, "COMMON", kKeyHostAddress), "LOOP*|127.0.0.1:9");
    const std::string stored = ReadIniString(ini, "COMMON", kKeyPassword);
    EXPECT_EQ(stored, VRK::Base::EncipherRememberedPassword("new-secret"));
    std::ifstream file(ini);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    // The word searched for occurs in both the old and the new password, so a single search of the
    // whole file covers either of them in clear text.
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(loginInfo.GetPassword(), "new-secret");
    EXPECT_EQ(userType, 3);
    // The reply carried order number 500, so the next one handed out is 501.
    EXPECT_EQ(net.Login().NextOrderNumber(), 501);
    EXPECT_EQ(servers.SelectedServer(), "LOOP");
    EXPECT_EQ(servers.SelectedSession(), client.get());
    EXPECT_EQ(broadcastStarts, (std::vector<std::string>{"127.0.0.1:7000"}));
    EXPECT_EQ(positions.resets, (std::vector<std::int32_t>{2}));

    // The same reply is delivered again with the switch off. The stored password must then be
    // emptied, not left over from the first log-in.
    retain = false;
    sequence->OnResponse(MSG_LOGIN_RESPONSE, login.Read());
    EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", kKeyPassword), "");
}

TEST_F(SequenceTest, AcceptedLoginEmptiesTheGatewayTablesTheLogInRefills)
{
    // One entry in each table, so that it shows below which of them an accepted login empties and
    // which it leaves.
    tables.SetAccessGatewayState("NSECM", kGatewayOpen);
    tables.UpdateOpenCtclId("NSECM", "111", true);
    tables.AddUserCtclId("NSECM", "111");
    net.BroadcastGatewayStates().Exchange("BC:NSECM", kGatewayOpen);
    // Has no Accepted field at all, only a reject code, and is handled as a refusal.
    ServerMessage refused(MSG_LOGIN_RESPONSE);
    refused.message.Add(Tag::RejectCode, std::uint16_t{5});
    sequence->OnResponse(MSG_LOGIN_RESPONSE, refused.Read());
    EXPECT_TRUE(tables.HasOpenCtclIds("NSECM")) << "a refused login keeps them";
    EXPECT_EQ(net.BroadcastGatewayStates().Copy().count("BC:NSECM"), 1u);

    auto login = LoginOk("");
    sequence->OnResponse(MSG_LOGIN_RESPONSE, login.Read());
    // A terminal reported open before this log-in no longer keeps its exchange open.
    EXPECT_TRUE(tables.OpenCtclIds().empty());
    EXPECT_FALSE(tables.HasOpenCtclIds("NSECM"));
    EXPECT_TRUE(tables.UserCtclIds().empty());
    EXPECT_TRUE(net.BroadcastGatewayStates().Copy().empty());
    // The access gateways' own states stay until the server reports them again.
    EXPECT_EQ(tables.AccessGatewayStates().at("NSECM"), kGatewayOpen);
}

TEST_F(SequenceTest, ChangedServerStartStampRefusesTheSecondLogin)
{
    // The first accepted login fixes the server's start stamp at 100. The second reply is accepted
    // by the server too, but its stamp of 200 says that the server has started anew in between.
    auto first = LoginOk("ok", 100);
    sequence->OnResponse(MSG_LOGIN_RESPONSE, first.Read());
    EXPECT_TRUE(loginFlags.UserIdLocked);
    // Drops the first login's messages, so the count of zero below speaks of the second login
    // alone.
    FreeNotifications();
    auto second = LoginOk("ok", 200);
    sequence->OnResponse(MSG_LOGIN_RESPONSE, second.Read());
    EXPECT_EQ(tables.LoginMessage(), kServerRestartedText);
    EXPECT_FALSE(loginFlags.AutoLoginArmed);
    EXPECT_EQ(frame.Count(WM_LOGIN_ACCEPTED), 0u);
    // The one start belongs to the first login; the second adds none.
    EXPECT_EQ(broadcastStarts.size(), 1u);
    loginFlags.AutoLoginArmed = true;
}

// The offset is ((t2 - t1) + (t3 - t4)) / 2, where t1 and t4 are the client's send and arrival
// times and t2 and t3 the server's. In the first case this is (6 s + 4 s) / 2 = 5 s, in the second
// (-3 s - 3 s) / 2 = -3 s.
TEST_F(SequenceTest, TimeSynchronisationKeepsTheStandardOffset)
{
    struct Case {
        std::int64_t t1, t2, t3, t4, offset;
    };
    // Server 5 s ahead with a 2 s round trip; server behind; symmetric delays.
    const Case cases[] = {{0, 6'000'000'000, 6'000'000'000, 2'000'000'000, 5'000'000'000},
                          {10'000'000'000, 7'000'000'000, 7'500'000'000, 10'500'000'000, -3'000'000'000},
                          {0, 1'000, 1'000, 2'000, 0}};
    for (const Case& c : cases) {
        // The arrival time t4 is not in the message; the handler takes it from the clock, so now
        // must be set before the call.
        now = c.t4;
        ServerMessage reply(MSG_SYSTEM_TIME_RESPONSE);
        reply.message.Add(Tag::RequestTime, c.t1);
        reply.message.Add(Tag::ReceiveTime, c.t2);
        reply.message.Add(Tag::TransmitTime, c.t3);
        sequence->OnSystemTime(reply.Read());
        EXPECT_EQ(sequence->ClockOffsetNanoseconds(), c.offset);
        // The login data keeps whole seconds, so the division drops any fraction.
        EXPECT_EQ(net.Login().ClockOffsetSeconds(), c.offset / 1'000'000'000);
    }
}

// The offset is worked out without overflow; stamps whose offset, or the server time it
// gives, leaves 64 bits are garbage, and the offset of the last good reply stays.
TEST_F(SequenceTest, SystemTimeReplyOutOfRangeKeepsTheOffset)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kKept = 5'000'000'000;
    const auto reply = [&](std::int64_t t1, std::int64_t t2, std::int64_t t3, std::int64_t t4) {
        now = t4;
        ServerMessage message(MSG_SYSTEM_TIME_RESPONSE);
        message.message.Add(Tag::RequestTime, t1);
        message.message.Add(Tag::ReceiveTime, t2);
        message.message.Add(Tag::TransmitTime, t3);
        sequence->OnSystemTime(message.Read());
    };
    struct Case {
        std::int64_t t1, t2, t3, t4, offset;
    };
    // In the second case the offset is about 8.72e18 and fits, but adding the arrival time of 1e18
    // gives 9.72e18, above the limit of about 9.22e18. The third is its mirror image below zero.
    // In the last, t3 - t4 is about -10.09e18 and does not fit, while half of it does, so that
    // offset is taken.
    const Case cases[] = {
        {kMin, kMax, kMax, 0, kKept},                       // the offset leaves 64 bits
        {0, kMax, kMax, 1'000'000'000'000'000'000, kKept},  // the server time does
        {0, kMin, kMin, -1'000'000'000'000'000'000, kKept},
        // As a fuzzer sent it: the way back alone overflowed 64 bits, the offset fits.
        {1'700'000'000'000'000'000, 1'700'000'000'000'000'000, -8'391'460'049'607'575'920, 1'700'000'000'000'000'000,
         -5'045'730'024'803'787'960},
    };
    for (const Case& c : cases) {
        // A good reply puts the offset back to 5 s before each case, so the result can't be left
        // over from the case before.
        reply(0, 6'000'000'000, 6'000'000'000, 2'000'000'000);
        ASSERT_EQ(sequence->ClockOffsetNanoseconds(), kKept);
        reply(c.t1, c.t2, c.t3, c.t4);
        EXPECT_EQ(sequence->ClockOffsetNanoseconds(), c.offset) << c.t1 << " " << c.t2 << " " << c.t3 << " " << c.t4;
        // Division truncates toward zero: the last case gives -5,045,730,024 seconds.
        EXPECT_EQ(net.Login().ClockOffsetSeconds(), c.offset / 1'000'000'000);
    }
}

TEST_F(SequenceTest, MasterTimesKeepThePreviousBatch)
{
    // Delivers one record as the server sends it: exchange, time and end mark, straight to the
    // handler.
    const auto stamp = [&](MessageCode code, const std::string& exchange, std::int64_t value) {
        ServerMessage message(code);
        message.message.AddStdString(Tag::Exchange, exchange);
        message.message.Add(Tag::DateTime, value);
        message.message.AddEnd();
        sequence->OnMasterTime(message.Read());
    };
    // The flag is set when the session is made: the previous stamps stay as they are.
    stamp(MSG_MASTER_TIME, "A", 1);
    EXPECT_TRUE(sequence->PreviousServerTimes().empty());
    Answer(MSG_MASTER_TIME_RESPONSE);  // not awaited now: only the stamps matter
    CTagValueReader none;
    // The closing reply clears the batch flag, so the next stamp counts as the first of a new
    // batch. It needs no fields, hence the reader without a message.
    sequence->OnResponse(MSG_MASTER_TIME_RESPONSE, none);
    EXPECT_FALSE(sequence->BatchFlag(DownloadKind::Master));
    // Only this first stamp of the batch saves the old times, which hold A = 1. If B and C saved
    // them as well, the previous times would end up as A = 2 and B = 3.
    stamp(MSG_MASTER_TIME, "A", 2);
    stamp(MSG_MASTER_TIME, "B", 3);
    stamp(MSG_MASTER_TIME, "C", 4);
    EXPECT_EQ(sequence->PreviousServerTimes(), (std::map<std::string, std::int64_t>{{"A", 1}}));
    EXPECT_EQ(sequence->ServerTimes(DownloadKind::Master),
              (std::map<std::string, std::int64_t>{{"A", 2}, {"B", 3}, {"C", 4}}));

    ServerMessage symbol(MSG_SYMBOL_INFO_TIME);
    symbol.message.AddStdString(Tag::Exchange, "X");
    symbol.message.Add(Tag::DateTime, std::int64_t{9});
    symbol.message.AddEnd();
    sequence->OnSymbolInfoTime(symbol.Read());
    // A time stamp also enters its exchange in the download states of its own kind, beginning at
    // 0.
    EXPECT_EQ(sequence->DownloadStates(DownloadKind::SymbolInfo), (std::map<std::string, std::int32_t>{{"X", 0}}));
}

TEST_F(SequenceTest, MasterFallsBackToTheFullRequestWhenEveryExchangeRefusesUpdates)
{
    // One message with two records, each closed by its own end mark. Both exchanges are tradable
    // and enabled, so both count as downloads to be made.
    ServerMessage permissions(MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE);
    for (const std::string exchange : {"NSECM", "NSEFO"}) {
        permissions.message.AddStdString(Tag::UserID, "TRADER1");
        permissions.message.AddStdString(Tag::Exchange, exchange);
        permissions.message.Add(Tag::PermissionTradable, std::uint8_t{1});
        permissions.message.Add(Tag::PermissionEnabled, std::uint8_t{1});
        permissions.message.AddEnd();
    }
    sequence->OnResponse(MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE, permissions.Read());
    ASSERT_EQ(sequence->DownloadStates(DownloadKind::Master).size(), 2u);
    stores->Master("NSECM");
    stores->Master("NSEFO");
    // The first refusal only counts. Two exchanges are pending, so the full requests go out at the
    // second refusal, one for each exchange.
    sequence->OnMasterNotImplemented();
    EXPECT_TRUE(sent.empty());
    sequence->OnMasterNotImplemented();
    EXPECT_EQ(SentCodes(), (std::vector<MessageCode>{MSG_MASTER_REQUEST, MSG_MASTER_REQUEST}));

    // The step of one exchange leaves the other pending; the last one moves the walk on.
    const auto step = [&](const std::string& exchange) {
        ServerMessage done(MSG_MASTER_RESPONSE);
        // A value of 1 says that this exchange is finished; 0 would ask for its next step.
        done.message.Add(Tag::DownloadDone, std::uint8_t{1});
        done.message.AddStdString(Tag::Exchange, exchange);
        sequence->OnMasterDownloadStep(MSG_MASTER_RESPONSE, done.Read());
    };
    step("NSECM");
    EXPECT_TRUE(sequence->IsDownloading(DownloadKind::Master, "NSEFO"));
    // Positions are attached only after the last pending exchange is done, so one finished
    // exchange must not trigger it.
    EXPECT_EQ(positions.attachCalls, 0);
    step("NSEFO");
    EXPECT_EQ(positions.attachCalls, 1);
}

// The next step is asked for first: the server makes it while this step's records reach the
// file.
TEST_F(SequenceTest, EachDownloadStepAsksForTheNextThenHandsItsRecordsToTheFile)
{
    VRK::KORV::CVRKSymbol* store = stores->SymbolInfo("NSECM");
    ASSERT_TRUE(store->OpenFile("NSECM", 0));
    const auto fileSize = [&] { return fs::file_size(store->GetFullPath()); };
    // The size of the newly opened file, before any record; the sizes below are measured against
    // it.
    const std::uintmax_t header = fileSize();
    for (std::int32_t n = 1; n <= 3; ++n) {
        VRK::KORV::SymbolInfoRecord record{};
        record.recordNumber = n;
        record.sequence = n;
        std::strcpy(record.exchange, "NSECM");
        std::snprintf(record.symbol, sizeof record.symbol, "SYM%d", n);
        CTagValueMessage message;
        // Encodes the record and applies it again from a reader, so it enters the store the way a
        // downloaded record would.
        store->EncodeRecord(message, &record, false);
        CTagValueReader reader(message);
        int status = 0;
        ASSERT_NE(store->ApplyRecord(reader, status), nullptr);
    }
    // Written, without a flush per record.
    EXPECT_EQ(fileSize(), header);
    std::vector<std::uintmax_t> sizesAtSend;
    // Takes the file size at the very moment of sending, which is what reveals the order of
    // request and flush.
    onSend = [&] { sizesAtSend.push_back(fileSize()); };
    ServerMessage step(MSG_SYMBOL_INFO_MASTER_RESPONSE);
    step.message.Add(Tag::DownloadDone, std::uint8_t{0});
    step.message.AddStdString(Tag::Exchange, "NSECM");
    sequence->OnSymbolInfoDownloadStep(step.Read());
    // The header and the three records take up the same space each, so a complete flush gives 1 +
    // 3 = 4 times the header size.
    EXPECT_EQ(fileSize(), 4 * header);
    EXPECT_EQ(SentCodes(), std::vector<MessageCode>{MSG_SYMBOL_INFO_MASTER_REQUEST});
    // One send, made while the file still held just its header: the request went out before the
    // records were flushed.
    EXPECT_EQ(sizesAtSend, std::vector<std::uintmax_t>{header});
}

TEST_F(SequenceTest, PluginFileArrivesInPiecesAndReplacesTheOldOnlyWhenComplete)
{
    const fs::path folder = root / "Plugin";
    fs::create_directories(folder);
    std::ofstream(folder / "Quote.so") << "old";
    // An empty name leaves the name field out, as in the later pieces of a file; such a piece is
    // appended to the file that is open. The length is passed as 16 bits, so a piece must stay
    // below 65,536 bytes.
    const auto piece = [&](const std::string& name, const std::string& bytes) {
        ServerMessage message(MSG_PLUGIN_FILE);
        if (!name.empty())
            message.message.AddStdString(Tag::DllList, name);
        message.message.AddBytes(Tag::Data, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
        sequence->OnPluginFile(message.Read());
    };
    const auto contents = [](const fs::path& path) {
        std::ifstream file(path);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    piece("Quote.so", "one-");
    piece("", "two-");
    piece("", "three");
    EXPECT_EQ(contents(folder / "Quote.so"), "old");  // not complete yet
    piece("Other.so", "x");                           // the next name completes the first
    EXPECT_EQ(contents(folder / "Quote.so"), "one-two-three");

    // A broken transfer (a new walk) leaves the old file.
    Start();
    // Neither the finished name nor the part file remains, so the single byte received for this
    // file is gone.
    EXPECT_FALSE(fs::exists(folder / "Other.so"));
    EXPECT_FALSE(fs::exists(folder / ("Other.so" + std::string(kPluginPartSuffix))));

    // Names that would leave the folder are refused.
    for (const std::string name : {"../evil.so", "a/b.so", "..", ""}) {
        piece(name, "bad");
        sequence->SetDllUpdateList("");
    }
    // Seen from the plug-in folder, the first name points here, one level up.
    EXPECT_FALSE(fs::exists(root / "evil.so"));
    EXPECT_EQ(contents(folder / "Quote.so"), "one-two-three");
}

TEST_F(SequenceTest, ServerPluginListKeepsVersionsAndAReceivedFileMustMatchItsCheckSum)
{
    const fs::path folder = root / "Plugin";
    fs::create_directories(folder);
    const auto contents = [](const fs::path& path) {
        std::ifstream file(path);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    // MD5("good") as the server lists it for Quote.so; Free.so comes without a sum.
    const std::uint8_t goodSum[16] = {0x75, 0x5f, 0x85, 0xc2, 0x72, 0x3b, 0xb3, 0x93,
                                      0x81, 0xc7, 0x37, 0x9a, 0x60, 0x41, 0x60, 0xd8};
    // The list is a flat run of fields: each name opens an entry, and the version and optional sum
    // after it belong to that entry.
    ServerMessage list(MSG_DLL_LIST_RESPONSE);
    list.message.AddStdString(Tag::DllList, "Quote.so");
    list.message.AddStdString(Tag::FileVersion, "1.2.0.0");
    list.message.AddBytes(Tag::FileChecksum, goodSum, sizeof goodSum);
    list.message.AddStdString(Tag::DllList, "Free.so");
    list.message.AddStdString(Tag::FileVersion, "3.0");
    sequence->OnDllListResponse(list.Read());
    EXPECT_EQ(sequence->GetServerDllVersion("Quote.so"), "1.2.0.0");
    EXPECT_EQ(sequence->GetServerDllVersion("Free.so"), "3.0");
    // The fake marks an entry that came with a check sum by "+sum"; the entry without one has no
    // mark.
    EXPECT_EQ(services.Count("PluginServerList:Quote.so=1.2.0.0+sum"), 1u);
    EXPECT_EQ(services.Count("PluginServerList:Free.so=3.0"), 1u);

    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        const char* kept;
    };
    // The sum covers the joined pieces, as "go" and "od" only match together. Quote.so comes twice
    // to show that a rejected transfer doesn't stand in the way of a later good one.
    const Case cases[] = {
        {"Quote.so", {"ba", "d!"}, "old"},  // differs from the listed sum: the old file stays
        {"Quote.so", {"go", "od"}, "good"},
        {"Free.so", {"any"}, "any"},  // no sum listed: taken when complete
    };
    for (const Case& c : cases) {
        // Puts the old contents back for each case, so a file kept from the round before can't
        // pass for a result.
        std::ofstream(folder / c.name) << "old";
        bool first = true;
        for (const std::string& bytes : c.pieces) {
            ServerMessage message(MSG_PLUGIN_FILE);
            // The name comes in the FileName field here and in DllList in the test before; the
            // handler accepts both.
            if (first)
                message.message.AddStdString(Tag::FileName, c.name);
            first = false;
            message.message.AddBytes(Tag::Data, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
            sequence->OnPluginFile(message.Read());
        }
        // The next file's name completes this one.
        ServerMessage next(MSG_PLUGIN_FILE);
        // This file gets no data and stays open until the first name of the next round takes its
        // place.
        next.message.AddStdString(Tag::FileName, "Next.so");
        sequence->OnPluginFile(next.Read());
        EXPECT_EQ(contents(folder / c.name), c.kept) << c.name << " " << c.pieces.front();
        // The part file must be gone whether the transfer was taken or rejected.
        EXPECT_FALSE(fs::exists(folder / (std::string(c.name) + kPluginPartSuffix)));
    }
}

TEST_F(SequenceTest, HolidaysAreKeptByExchangeGroupAndDate)
{
    const auto holiday = [&](std::int32_t group, std::int64_t date, const std::string& status) {
        ServerMessage message(MSG_HOLIDAY_RECORD);
        message.message.AddStdString(Tag::Exchange, "NSECM");
        message.message.Add(Tag::GroupKey, group);
        message.message.Add(Tag::DateTime, date);
        message.message.AddStdString(Tag::DayStatus, status);
        sequence->OnHoliday(message.Read());
    };
    // Starts from an empty calendar, so the size below counts only the records of this test.
    holidays.Clear();
    holiday(1, 100, "Closed");
    // Same exchange, group and date as the record before, so it replaces that one. The third
    // record differs in its group and is kept beside it, which makes two.
    holiday(1, 100, "OPEN");
    holiday(2, 100, "Closed");
    EXPECT_EQ(holidays.Size(), 2u);
    HolidayRecord record;
    ASSERT_TRUE(holidays.Find("NSECM", 1, 100, record));
    // The later status won, and its capitals are still recognised as an open day.
    EXPECT_TRUE(IsOpenDayStatus(record.DayStatus));
}

}  // namespace
}  // namespace VRK::Net
