// The access-server session: addresses, the local port range, service records, masked
// binary-log entries and the reports of a lost connection.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/app_globals.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "net/access/access_client.h"
#include "net/access/access_globals.h"
#include "net/access/message_sequence.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/access_test_support.h"
#include "net/tests/net_test_util.h"
#include "net/wire/message_codes.h"
#include "platform/tests/recording_target.h"
#include "tools/access_server.h"

namespace {

using namespace std::chrono_literals;
using VRK::Base::CTagValueMessage;
using VRK::Loopback::CAccessServer;
using VRK::Loopback::CConnectScenario;
using VRK::Net::AccessServiceRecord;
using VRK::Net::CaClient;
using VRK::Net::Test::TypedEntryValues;
using VRK::Net::Test::WaitUntil;
using VRK::Platform::CRecordingTarget;

// Answers a lookup from canned data. The records and the error text are handed over whatever ok
// says, so a caller must go by the return value alone; the text is set on a success too.
class FakeResolver : public VRK::Net::IServiceResolver {
public:
    bool QueryServiceRecords(const std::string& name, std::vector<AccessServiceRecord>& out,
                             std::string& error) override
    {
        asked.push_back(name);
        out = records;
        error = "no such name";
        return ok;
    }
    std::vector<AccessServiceRecord> records;
    // Names in the order they were looked up, so a test can prove that one lookup was made and for
    // which name.
    std::vector<std::string> asked;
    bool ok = true;
};

// Texts of the notifications a target received, freeing them as the main frame would.
std::vector<std::string> NotificationTexts(CRecordingTarget& target)
{
    // Empties the target, so a message count such as WM_SESSION_CLOSED has to be read before this
    // call; afterwards it starts again from zero. Loops that share one target between cases depend
    // on that reset.
    std::vector<std::string> texts;
    for (const auto& entry : target.Entries()) {
        if (entry.message != VRK::Net::WM_SESSION_NOTIFICATION)
            continue;
        // Each notification carries two heap strings, the category in wParam and the text in
        // lParam. Both go into owners before either is used, so neither leaks.
        std::unique_ptr<std::string> category(VRK::Net::TakeNotificationText(entry.wParam));
        std::unique_ptr<std::string> text(
            VRK::Net::TakeNotificationText(static_cast<VRK::Platform::WPARAM>(entry.lParam)));
        texts.push_back(*category + "|" + *text);
    }
    // The recorded entries still hold the raw parameters of the strings just freed. Left in place,
    // the next call would take and free the same strings again.
    target.Clear();
    return texts;
}

// Shared ground for the session tests: a target standing for the main window and a copy of what
// goes to the binary log.
class AccessClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::Net::SetAccessBinaryLog([this](int kind, const std::uint8_t* data, std::size_t size) {
            // Messages can be logged from a session's own threads, hence the lock. The bytes are
            // copied so that a test can look at them after the call that logged them has returned.
            std::lock_guard guard(lock);
            logged.emplace_back(kind, std::vector<std::uint8_t>(data, data + size));
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it has to be gone before the fixture's members are.
        // The second step frees notification texts that a test left unread.
        VRK::Net::SetAccessBinaryLog(nullptr);
        NotificationTexts(target);
    }
    // The port the client's socket is bound to on this side, which shows which port of a range was
    // taken.
    std::uint16_t LocalPort(CaClient& client)
    {
        std::string address;
        std::uint16_t port = 0;
        client.Client().GetLocalAddress(address, port);
        return port;
    }

    CRecordingTarget target;
    std::mutex lock;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> logged;
};

// Three consecutive free ports held busy, or fewer when the machine is crowded. They lie
// below the system's ephemeral range, so no connect elsewhere takes one the test frees.
std::vector<std::unique_ptr<KorvuTest::BusyPort>> HoldThreePorts()
{
    // A random base keeps test runs on one machine from competing for the same ports. The highest
    // port tried is 32002, from base 32000 plus 2.
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto base = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 32000)(random));
        std::vector<std::unique_ptr<KorvuTest::BusyPort>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<KorvuTest::BusyPort>(static_cast<std::uint16_t>(base + i)));
            // Port 0 means the port could not be taken. The failed holder stays in the list, so a
            // failure on the second port ends with two entries and one on the third with three.
            if (held.back()->Port() == 0)
                break;
        }
        // The size alone is not enough: when the third port fails the list still has three
        // entries, the last with port 0. A failed attempt releases its ports when the list goes
        // out of scope.
        if (held.size() == 3 && held.back()->Port() != 0)
            return held;
    }
    return {};
}

// The range has exactly three ports. With all of them held the connect must fail and say so twice,
// to the user and in the binary log; with the last one freed it must get past two busy ports and
// succeed.
TEST_F(AccessClientTest, LocalPortRangeSkipsBusyPortsAndReportsExhaustion)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    auto held = HoldThreePorts();
    ASSERT_EQ(held.size(), 3u);
    // Both ends belong to the range, as the later connect from the high port shows.
    const std::uint16_t low = held[0]->Port(), high = held[2]->Port();
    CaClient client;
    client.Sequence().Context().Settings.Common.localPortRange = {low, high};
    ASSERT_TRUE(client.Connect(&target, "127.0.0.1:0"));  // sets the owner; port 0 refuses
    client.StopConnection();
    NotificationTexts(target);  // frees what the refused connect posted
    EXPECT_FALSE(client.ConnectFromPortRange("127.0.0.1", server.Port(), false));
    const auto texts = NotificationTexts(target);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Conection|NO Port Free Connect Access"), texts.end());
    ASSERT_FALSE(logged.empty());
    // The exhaustion entry is the latest one logged and is made of typed values: the text, the low
    // port, a dash and the high port, each as a separate value.
    EXPECT_EQ(logged.back().first, VRK::Util::CVRKLogBin::kKindTyped);
    EXPECT_EQ(TypedEntryValues(logged.back().second.data(), logged.back().second.size()),
              (std::vector<std::string>{"Access No Port Available in Range: ", std::to_string(low), "-",
                                        std::to_string(high)}));

    held.pop_back();  // the last port of the range comes free
    ASSERT_TRUE(client.ConnectFromPortRange("127.0.0.1", server.Port(), false));
    // The two lower ports are still held, so the high one is the single port the client can have
    // bound.
    EXPECT_EQ(LocalPort(client), high);
}

TEST(ServiceRecordOrder, LowestPriorityFirstWeightedWithinOne)
{
    // The fields are name, target, port, priority and weight. The priority 20 record comes first
    // in the list but must end last in every case, which a plain copy of the input would not give.
    std::vector<AccessServiceRecord> records = {
        {"_a", "late", 1, 20, 0}, {"_a", "heavy", 2, 10, 90}, {"_a", "light", 3, 10, 10}, {"_a", "zero", 4, 10, 0}};
    struct Case {
        std::uint32_t pick;  // the same number each round
        std::vector<std::string> order;
    };
    // Running sums of priority 10: zero 0, heavy 90, light 100.
    for (const Case& c : {Case{0, {"zero", "heavy", "light", "late"}}, Case{50, {"heavy", "light", "zero", "late"}},
                          Case{95, {"light", "heavy", "zero", "late"}}}) {
        // The callback gets the total weight and returns a number from 0 to that total; the cap
        // keeps a fixed pick in range as records are taken out. With 50 the first running sum to
        // reach it is heavy's 90. Then zero 0 and light 10 remain, the pick becomes 10 and light
        // is next, leaving zero.
        const auto ordered =
            VRK::Net::OrderAccessServiceRecords(records, [&](std::uint32_t total) { return std::min(c.pick, total); });
        std::vector<std::string> targets;
        for (const auto& r : ordered)
            targets.push_back(r.target);
        EXPECT_EQ(targets, c.order) << "pick " << c.pick;
    }
}

TEST_F(AccessClientTest, ServiceNameConnectsToTheFirstReachableTarget)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    KorvuTest::BusyPort dead;  // refuses connections
    auto resolver = std::make_shared<FakeResolver>();
    // The dead port has the lower priority number, 10 against 20, so it is tried first although it
    // is listed second. Reaching the live server therefore proves both the ordering and the step
    // on to the next record after a refusal.
    resolver->records = {{"_access", "127.0.0.1", server.Port(), 20, 0}, {"_access", "127.0.0.1", dead.Port(), 10, 0}};
    CaClient client;
    client.SetResolver(resolver);
    ASSERT_TRUE(client.Connect(&target, "access-service"));
    EXPECT_EQ(resolver->asked, std::vector<std::string>{"access-service"});
    EXPECT_TRUE(server.WaitForConnections(1, 5s));
    EXPECT_TRUE(client.Client().IsConnected());
    // A target that refuses while another is still to be tried does not count as a lost session,
    // so the window hears nothing of it.
    EXPECT_EQ(target.Count(VRK::Net::WM_SESSION_CLOSED), 0u);
}

TEST_F(AccessClientTest, UnusableAddressesAreReported)
{
    auto resolver = std::make_shared<FakeResolver>();
    resolver->ok = false;
    // Four ways to be unusable: an IP address without a port, too many colons, a name the resolver
    // does not know, and a port that is not a number.
    for (const char* address : {"127.0.0.1", "a:b:c", "unknown-name", "host:notaport"}) {
        SCOPED_TRACE(address);
        CaClient client;
        client.SetResolver(resolver);
        // Connect returns true even here. The failure is told through the window instead, as one
        // closed message and one notification, so a caller must not read true as connected.
        EXPECT_TRUE(client.Connect(&target, address));
        EXPECT_EQ(target.Count(VRK::Net::WM_SESSION_CLOSED), 1u);
        const auto texts = NotificationTexts(target);
        ASSERT_EQ(texts.size(), 1u);
        // A search from the end limited to position 0 finds the text just at the very start, so
        // this is a prefix test. What follows the address line is left open.
        EXPECT_EQ(
            texts[0].rfind(
                std::string("Access Server Status|Failed To Connect unsolved IP AccessServer\n") + address + "\n", 0),
            0u);
    }
}

TEST_F(AccessClientTest, SecretsAreMaskedInTheBinaryLog)
{
    CAccessServer server(std::make_shared<VRK::Loopback::CEchoScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    CaClient client;
    ASSERT_TRUE(client.Connect(&target, server.Address()));
    // The connect is asynchronous: the server may accept before the client knows.
    ASSERT_TRUE(WaitUntil([&] { return client.Client().IsConnected(); }, 10s));
    // Both message modes are sent, since masking has to find the secret values in either encoding.
    for (std::uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CTagValueMessage login(mode);
        login.Add(VRK::Tag::MessageCode, std::uint16_t{210});
        login.AddStdString(VRK::Tag::UserID, "dealer7");
        login.AddStdString(VRK::Tag::Password, "hunter22");
        login.AddStdString(VRK::Tag::NewPassword, "hunter23");
        login.AddString(VRK::Tag::OneTimeCode, "123456");
        login.AddString(VRK::Tag::SecurityAnswer, "blue");
        // Drops what connecting and the previous mode logged, so the count below is that of this
        // one login.
        logged.clear();
        EXPECT_TRUE(client.Send(login));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].first, VRK::Net::kBinaryLogSent);
        const std::string entry(logged[0].second.begin(), logged[0].second.end());
        // The user name must stay readable. Without this check an empty entry, or one masked from
        // end to end, would pass the search for secrets as well.
        EXPECT_NE(entry.find("dealer7"), std::string::npos);
        for (const char* secret : {"hunter22", "hunter23", "123456", "blue"})
            EXPECT_EQ(entry.find(secret), std::string::npos) << secret;
    }
    // The server still gets the real values.
    ASSERT_TRUE(server.WaitForCode(210, 1, 5s));
    const auto received = server.Received();
    ASSERT_FALSE(received.empty());
    const auto& sent = received[0].bytes;
    // Masking must work on a copy for the log. If it changed the message itself, the login would
    // reach the server with its password blanked out.
    EXPECT_NE(std::string(sent.begin(), sent.end()).find("hunter22"), std::string::npos);
}

TEST_F(AccessClientTest, WithoutAHookSentMessagesReachTheProcessBinaryLog)
{
    // Takes out the hook that the fixture set, so the entry has to go to the process log, which
    // the recorder below catches.
    VRK::Net::SetAccessBinaryLog(nullptr);
    VRK::Net::Test::CRecordingLogBin binLog;
    CaClient client;
    CTagValueMessage login(0);
    login.Add(VRK::Tag::MessageCode, std::uint16_t{210});
    login.AddStdString(VRK::Tag::Password, "hunter22");
    EXPECT_FALSE(client.Send(login));  // not connected: logged all the same
    const auto entries = binLog.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, VRK::Net::kBinaryLogSent);
    EXPECT_EQ(entries[0].data.find("hunter22"), std::string::npos);
}

TEST_F(AccessClientTest, LostConnectionIsAnnouncedUnlessSwitchedOff)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    int logouts = 0;
    CaClient client;
    // Counts the messages the client hands to the plugin when the line is lost. A loss that is
    // kept from the user still produces one.
    client.SetPluginDataSend([&](CTagValueMessage&) { ++logouts; });
    client.OnDisconnect(ECONNRESET);
    // Set before Connect on purpose: the switch must survive a connect and still silence the loss
    // that follows.
    client.SetReportDisconnect(false);
    ASSERT_TRUE(client.Connect(&target, server.Address()));
    NotificationTexts(target);        // frees what the first loss posted
    client.OnDisconnect(ECONNRESET);  // not announced: the switch was off
    EXPECT_TRUE(NotificationTexts(target).empty());
    EXPECT_EQ(target.Count(VRK::Net::WM_SESSION_CLOSED), 0u);
    // The switch covers one loss and then turns itself back on. A caller that wants silence again
    // has to set it again before the next loss.
    client.OnDisconnect(ECONNRESET);  // the next one is
    const auto texts = NotificationTexts(target);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Access Server Status|Failed To Connect Access Server\n", 0), 0u);
    EXPECT_EQ(client.AccessStatus().Text(), "DisConnected ...");
    EXPECT_FALSE(client.AccessStatus().Connected());
    // One for the loss before any connect, one for the silent loss and one for the announced loss.
    EXPECT_EQ(logouts, 3);
}

TEST_F(AccessClientTest, LostConnectionStopsOnlyTheBroadcastClientOfItsWiring)
{
    // Two sessions' worlds, each with a running client; nothing listens on their address.
    VRK::Net::SessionHub wired, other;
    for (VRK::Net::SessionHub* net : {&wired, &other}) {
        // The setup is given before Start because it is applied to the client that Start creates.
        // With a wait of 5 ms the clients keep retrying quickly against an address that refuses
        // them.
        net->Broadcast().SetClientSetup(
            [](VRK::Net::CaBroadcast& c) { c.SetReconnectWait(std::chrono::milliseconds(5)); });
        net->Broadcast().Start("127.0.0.1:1");
    }
    CaClient client;
    client.OnDisconnect(ECONNRESET);  // wired to no broadcast client: none stops
    EXPECT_TRUE(wired.Broadcast().Running());
    EXPECT_TRUE(other.Broadcast().Running());
    // The client is given a plain pointer to the owner, so the hub has to outlive it. Here the
    // hubs are declared first and are therefore destroyed last.
    client.SetBroadcastOwner(&wired.Broadcast());
    client.OnDisconnect(ECONNRESET);
    // Running tells whether a client exists, not whether it is connected, so it drops to false
    // through the stop and not through the refused connects.
    EXPECT_FALSE(wired.Broadcast().Running());
    EXPECT_TRUE(other.Broadcast().Running());
}

TEST_F(AccessClientTest, PeerCertificateOnlyOverTls)
{
    KorvuTest::CertificateFolder certificates;
    ASSERT_TRUE(certificates.Make());
    CAccessServer plain(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(plain.Start());
    CaClient client;
    client.Sequence().Context().Settings.Access = {false, certificates.files.authorityFile};
    // The 100 ms is how long the client waits for the server to speak before it starts TLS itself,
    // which the silent TLS server needs. The 10 s heart-beat cycle with three misses allowed puts
    // a dead-line verdict at 40 s, well outside this test.
    client.SetHeartBeatTiming({100ms, 10s, 3});
    ASSERT_TRUE(client.Connect(&target, plain.Address()));
    ASSERT_TRUE(plain.WaitForConnections(1, 5s));
    EXPECT_EQ(client.GetPeerCertificate(), nullptr);

    CAccessServer secure(std::make_shared<CConnectScenario>(), KorvuTest::SilentTls(certificates.files));
    ASSERT_TRUE(secure.Start());
    // The same client and settings are used again, so the certificate can come from nothing but
    // the second connection.
    client.StopConnection();
    ASSERT_TRUE(client.Connect(&target, secure.Address()));
    // The connect returns before the hand-shake is through, and there is no certificate to ask for
    // until it is.
    ASSERT_TRUE(WaitUntil([&] { return client.IsTlsEstablished(); }, 10s));
    EXPECT_NE(client.GetPeerCertificateText().find("localhost"), std::string::npos);
}

TEST_F(AccessClientTest, RefusedServerIsNamedWithItsReasonInTheNotice)
{
    KorvuTest::CertificateFolder certificates;
    ASSERT_TRUE(certificates.Make());
    // The reason is matched as a prefix. That is why the one for the plain server ends in a space:
    // the rest of its sentence is not fixed here.
    const struct {
        const char* name;
        VRK::Loopback::AccessServerOptions server;
        const char* reason;
    } cases[] = {
        {"untrusted certificate", KorvuTest::SilentTls(certificates.files, KorvuTest::ServerCert::Untrusted),
         "Access server refused: server certificate not verified"},
        {"plain server", KorvuTest::SpeakFirst(), "Access server refused: the server "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TLS required: the hand-shake starts at connect, with no first second of silence.
        CAccessServer server(std::make_shared<CConnectScenario>(), c.server);
        ASSERT_TRUE(server.Start());
        CaClient client;
        // TLS is required and the authority file is the same in both cases, so the refusal comes
        // from what the server presents: a certificate this authority does not vouch for, or plain
        // text.
        client.Sequence().Context().Settings.Access = {true, certificates.files.authorityFile};
        ASSERT_TRUE(client.Connect(&target, server.Address()));
        ASSERT_TRUE(WaitUntil([&] { return target.Count(VRK::Net::WM_SESSION_CLOSED) >= 1; }, 10s));
        // The session is stopped before its notices are read, so the first notice is the refusal
        // and a retry cannot add to the list meanwhile.
        client.StopConnection();
        const auto texts = NotificationTexts(target);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].rfind(std::string("Access Server Status|Failed To Connect Access Server\n") + c.reason, 0),
                  0u)
            << texts[0];
        // A later loss of the line is not blamed on the refusal.
        client.OnDisconnect(ECONNRESET);
        // The reason kept from the refusal must have been used up by the first notice. Otherwise
        // each later loss would go on naming a certificate problem that no longer applies.
        const auto later = NotificationTexts(target);
        ASSERT_FALSE(later.empty());
        EXPECT_EQ(later.back().find("refused"), std::string::npos) << later.back();
    }
}

TEST_F(AccessClientTest, RefusalOnOneSessionLeavesAnotherSessionsStatusAlone)
{
    KorvuTest::CertificateFolder certificates;
    ASSERT_TRUE(certificates.Make());
    CaClient other;
    // This client never connects; its status is filled by hand. If the status were shared between
    // sessions, the refusal below would overwrite the text and clear the flag.
    other.AccessStatus().SetText("Connecting ... to  elsewhere");
    other.AccessStatus().SetConnected(true);
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    CaClient client;
    client.Sequence().Context().Settings.Access = {true, certificates.files.authorityFile};
    // Set to true beforehand so that false at the end proves the refusal cleared it, and not that
    // it was false from the start.
    client.AccessStatus().SetConnected(true);
    ASSERT_TRUE(client.Connect(&target, server.Address()));
    ASSERT_TRUE(WaitUntil([&] { return target.Count(VRK::Net::WM_SESSION_CLOSED) >= 1; }, 10s));
    client.StopConnection();
    EXPECT_EQ(client.AccessStatus().Text().rfind("Access server refused: the server ", 0), 0u)
        << client.AccessStatus().Text();
    EXPECT_FALSE(client.AccessStatus().Connected());
    EXPECT_EQ(other.AccessStatus().Text(), "Connecting ... to  elsewhere");
    EXPECT_TRUE(other.AccessStatus().Connected());
}

}  // namespace

namespace {

// Whether a line with short heart-beat cycles lasts past three of its dead-server periods,
// and what the user is told when it does not.
TEST_F(AccessClientTest, LineThatDiesWithoutAnErrorIsAnnouncedAndAnsweredHeartBeatsKeepItUp)
{
    using VRK::Loopback::CHeartBeatScenario;
    // The two servers differ just in whether they answer heart-beats. Neither reports an error on
    // the line, so silence is the client's single clue that the second one is gone.
    const struct {
        const char* name;
        std::shared_ptr<VRK::Loopback::IAccessScenario> scenario;
        const char* reason;  // nullptr: the line stays up
    } cases[] = {
        {"server that answers heart-beats", std::make_shared<CHeartBeatScenario>(), nullptr},
        {"server that never answers", std::make_shared<CConnectScenario>(), "HeartBeat Not Received"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAccessServer server(c.scenario, KorvuTest::SpeakFirst());
        ASSERT_TRUE(server.Start());
        CaClient client;
        // Silence for 100 ms settles that the line is plain, then a heart-beat goes out every 60
        // ms, with three misses allowed.
        const VRK::Net::HeartBeatTiming timing{100ms, 60ms, 3};
        client.SetHeartBeatTiming(timing);
        ASSERT_TRUE(client.Connect(&target, server.Address()));
        // Three periods in which a silent server is declared dead.
        const auto deadPeriod = timing.cycle * (timing.missedLimit + 1);
        // A dead period is 60 ms times 4, so 240 ms, and the wait is 100 + 720 = 820 ms. The
        // silent server has to be noticed within it; the answering one has to last through all of
        // it.
        const bool closed =
            WaitUntil([&] { return target.Count(VRK::Net::WM_SESSION_CLOSED) >= 1; }, timing.tlsDecision + 3 * deadPeriod);
        const auto texts = NotificationTexts(target);
        if (c.reason == nullptr) {
            EXPECT_FALSE(closed);
            EXPECT_TRUE(texts.empty());
            // About twelve cycles fit into the wait. Asking for three shows that heart-beats
            // really went out and were not merely switched off, and leaves room for a slow
            // machine.
            EXPECT_GE(server.CountCode(VRK::Loopback::kCodeHeartBeat), 3u);
        } else {
            ASSERT_TRUE(closed);
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].rfind(std::string("Access Server Status|Failed To Connect Access Server\n") + c.reason, 0),
                      0u)
                << texts[0];
        }
        // Stopping must not post a notice of its own: both cases share the target, and a leftover
        // closed message would be counted against the next one.
        client.SetReportDisconnect(false);
        client.StopConnection();
        NotificationTexts(target);
    }
}

}  // namespace

namespace {

// Each message reaches the hook set before it came, whatever hooks came and went between
// messages; and a hook replaced by another thread while it handles a message lives until
// that message is handled (its captured name is read after the replacement: freed, the
// address sanitizer reports it).
TEST(AccessClientMessageHook, EachMessageReachesTheLatestHookAndAReplacedHookOutlivesItsMessage)
{
    CaClient client;
    std::vector<std::string> seen;  // written by the thread that delivers, read after it
    // Makes a hook that adds its own name to the list, so the list shows which hook got each
    // message and in what order.
    const auto named = [&seen](std::string name) -> CaClient::MessageHook {
        return [&seen, name = std::move(name)](VRK::Base::CTagValueReader&) { seen.push_back(name); };
    };
    CTagValueMessage message;
    message.Add(VRK::Tag::MessageCode, static_cast<std::uint16_t>(VRK::Net::MSG_CONNECT_STATUS));
    message.Finish();
    const auto deliver = [&] {
        // Each delivery gets a new reader, since a reader moves on as it is read. OnMessage is
        // called directly and needs no connection.
        VRK::Base::CTagValueReader reader(message);
        client.OnMessage(reader);
    };

    deliver();
    client.SetMessageHook(named("first"));
    deliver();
    deliver();
    client.SetMessageHook(named("second"));
    deliver();
    client.SetMessageHook(nullptr);
    deliver();
    client.SetMessageHook(named("third"));
    client.SetMessageHook(named("fourth"));
    deliver();
    // Six messages but four names: the one before any hook and the one after the hook was set to
    // null reach nobody. The third hook was replaced before a message came, so it does not appear.
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "first", "second", "fourth"}));

    seen.clear();
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool replaced = false;
    const std::string longName(64, 'r');  // on the heap, not in the string itself
    // Waiting gives up the lock, which lets the main thread set the flag while this hook is still
    // in the middle of its message.
    client.SetMessageHook([&, name = longName](VRK::Base::CTagValueReader&) {
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return replaced; });
        seen.push_back(name);
    });
    std::thread work(deliver);
    {
        std::unique_lock guard(lock);
        // The replacement must come while the old hook is running. Without this wait it could come
        // first, and the message would go to the new hook.
        changed.wait(guard, [&] { return entered; });
    }
    // This call must return while the old hook is still running. If it waited for that hook to
    // finish, both threads would hang, because the flag that frees the hook is set after it.
    client.SetMessageHook(named("after"));
    {
        std::lock_guard guard(lock);
        replaced = true;
    }
    changed.notify_all();
    // After the join no other thread touches the list, so the last delivery and the comparison
    // need no lock.
    work.join();
    deliver();
    EXPECT_EQ(seen, (std::vector<std::string>{longName, "after"}));
}


// Each message is logged as the line brings it, a batch's one by one, while the thread that
// handles them is still held up by the first: the log does not wait for the handling.
TEST(AccessClientReceivedHook, EachMessageIsLoggedAsItArrivesWhileTheFirstIsStillBeingHandled)
{
    const auto packet = [](std::uint16_t code, const std::string& text) {
        CTagValueMessage message;
        message.Add(VRK::Tag::MessageCode, code);
        message.AddStdString(VRK::Tag::UserID, text);
        message.Finish();
        return VRK::Loopback::Packet(message.GetData(), message.GetData() + message.GetSize());
    };
    // A batch is one outer packet with complete packets, headers included, appended to it.
    VRK::Loopback::Packet batch = VRK::Loopback::MakeCodeOnlyPacket(VRK::Loopback::kCodeBatch);
    for (const auto& inner : {packet(701, "b"), packet(702, "c")})
        batch.insert(batch.end(), inner.begin(), inner.end());
    // The outer length was written for a packet without contents. It has to count everything
    // behind the outer header, or the inner packets would not be taken as part of the batch.
    const auto body = static_cast<std::uint16_t>(batch.size() - VRK::Base::kTagValueHeaderLength);
    std::memcpy(batch.data() + VRK::Base::kTagValueLengthOffset, &body, sizeof body);

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> logged;
    std::vector<std::string> handled;
    bool release = false;
    // Gives a message as its code followed by the user text, such as 700a. It reads through to the
    // last tag, so the reader is used up afterwards.
    const auto text = [](VRK::Base::CTagValueReader& reader) {
        std::string value;
        while (reader.NextTag())
            if (reader.GetTag() == VRK::Tag::UserID)
                reader.GetStdString(value);
        return std::to_string(reader.GetCode()) + value;
    };
    CaClient client;
    client.SetReceivedHook([&](VRK::Base::CTagValueReader& reader) {
        const std::uint16_t start = reader.GetPosition();
        std::string seen = text(reader);
        // The same reader goes on to be handled after this hook. Without putting the position
        // back, the handler would find no tags left and see the code without its text.
        reader.SetPosition(start);
        std::lock_guard guard(lock);
        logged.push_back(std::move(seen));
        changed.notify_all();
    });
    client.SetMessageHook([&](VRK::Base::CTagValueReader& reader) {
        std::string seen = text(reader);
        std::unique_lock guard(lock);
        // The wait releases the lock while the first message is held up. Holding on to it would
        // block the other hook and make logging wait for handling, the very thing being tested.
        if (seen == "700a")
            changed.wait(guard, [&] { return release; });
        handled.push_back(std::move(seen));
        changed.notify_all();
    });
    CRecordingTarget target;
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(client.Connect(&target, server.Address()));
    {
        std::unique_lock guard(lock);
        // The server's greeting is the first message logged. Waiting for it makes sure the line is
        // up before anything is sent to all connected clients.
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return !logged.empty(); }));
    }
    server.SendToAll(packet(700, "a"));
    server.SendToAll(batch);
    server.SendToAll(packet(703, "d"));
    std::vector<std::string> expected = {"700a", "701b", "702c", "703d"};
    {
        std::unique_lock guard(lock);
        // Five are the greeting plus the four messages, with the batch counted as its two inner
        // ones and not as a packet of its own. The comparisons skip the greeting.
        EXPECT_TRUE(changed.wait_for(guard, 10s, [&] { return logged.size() == 5; }));
        EXPECT_EQ(std::vector<std::string>(logged.begin() + 1, logged.end()), expected);
        EXPECT_LE(handled.size(), 1u);  // the greeting at most
        release = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(guard, 10s, [&] { return handled.size() == 5; }));
        EXPECT_EQ(std::vector<std::string>(handled.begin() + 1, handled.end()), expected);
    }
    client.SetReportDisconnect(false);
    // The target and the server are declared after the client and so are destroyed before it.
    // Stopping here ends the session while both still exist.
    client.StopConnection();
    client.SetReceivedHook(nullptr);
    client.SetMessageHook(nullptr);
}

}  // namespace
