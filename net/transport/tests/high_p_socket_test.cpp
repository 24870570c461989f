// The access connection against the loopback server: framing, the work-pool thread,
// batches, the plain-or-TLS decision, TLS refusals, heart-beats and dead-server detection.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/tags.h"
#include "net/tests/access_test_support.h"
#include "net/transport/high_p_socket.h"
#include "tools/access_server.h"

namespace {

using namespace std::chrono_literals;
using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Loopback::CAccessServer;
using VRK::Loopback::CConnectScenario;
using VRK::Loopback::CHeartBeatScenario;
using VRK::Loopback::MakeCodeOnlyPacket;
using VRK::Loopback::Packet;
using VRK::Net::HeartBeatTiming;

constexpr std::uint16_t kCodeConnectStatus = VRK::Loopback::kCodeConnectStatus;
constexpr std::uint16_t kCodeHeartBeat = VRK::Loopback::kCodeHeartBeat;

// A server that greets ends the TLS decision with its greeting, however late the greeting
// comes: the long decision never runs out in these tests. Heart-beat cycles are short.
HeartBeatTiming TalkingServerTiming()
{
    HeartBeatTiming timing;
    timing.tlsDecision = 30s;
    timing.cycle = 40ms;
    return timing;
}

// A silent server gets TLS after a short decision; no heart-beat cycle ends during the
// hand-shake, however slow it is.
HeartBeatTiming SilentServerTiming()
{
    HeartBeatTiming timing;
    timing.tlsDecision = 100ms;
    timing.cycle = 30s;
    return timing;
}

class TestSocket : public VRK::Net::HighPSocket {
public:
    ~TestSocket() override { Shutdown(); }

    bool Connect(std::uint16_t port, const std::string& caFile)
    {
        Client().SetupSSLContext({caFile});
        Client().SetSSLAutoHandShake(TlsRequired());
        return Client().Start("127.0.0.1", port, false);
    }

    // As the session connects: the trusted certificates load only when the line may want TLS.
    bool ConnectAsSession(std::uint16_t port, const std::string& caFile)
    {
        SetTlsTrust({caFile}, [this](bool ok, const std::string&) {
            if (ok)
                ++trustLoads;
        });
        Client().SetSSLAutoHandShake(TlsRequired());
        return Client().Start("127.0.0.1", port, false);
    }

    bool Send(CTagValueMessage& message) override
    {
        const bool sent = HighPSocket::Send(message);
        CTagValueReader reader(message.GetData(), message.GetSize());
        if (reader.Frame() && reader.GetCode() == kCodeHeartBeat)
            ++heartBeatsSent;
        return sent;
    }

    void OnMessage(CTagValueReader& reader) override
    {
        std::string text;
        while (reader.NextTag())
            if (reader.GetTag() == VRK::Tag::UserID)
                reader.GetStdString(text);
        {
            std::lock_guard guard(lock);
            codes.push_back(reader.GetCode());
            texts.push_back(std::move(text));
            changed.notify_all();
        }
        if (reader.GetCode() == throwOn.load())
            throw std::runtime_error("handler failed");
        if (reader.GetCode() == slowOn.load()) {
            // A handler that takes its time, then asks the I/O thread for something.
            std::this_thread::sleep_for(200ms);
            std::string address;
            std::uint16_t port = 0;
            if (Client().GetLocalAddress(address, port))
                ++localAddressesRead;
        }
    }
    void OnDisconnect(int) override
    {
        std::lock_guard guard(lock);
        ++disconnects;
        changed.notify_all();
    }

    template <typename Pred>
    bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, timeout, pred);
    }
    std::vector<std::uint16_t> Codes()
    {
        std::lock_guard guard(lock);
        return codes;
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard guard(lock);
        return texts;
    }
    int Disconnects()
    {
        std::lock_guard guard(lock);
        return disconnects;
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::uint16_t> codes;
    std::vector<std::string> texts;  // of tag UserID, empty without one
    int disconnects = 0;
    std::atomic<std::uint16_t> throwOn{0};  // set by the test while the work-pool thread reads it
    std::atomic<int> heartBeatsSent{0};
    std::atomic<int> trustLoads{0};  // trusted-certificate loads that succeeded
    std::atomic<std::uint16_t> slowOn{0};  // the code whose handler is slow
    std::atomic<int> localAddressesRead{0};
};

// A batch (code 22) whose body carries the given packets back to back.
Packet MakeBatch(const std::vector<Packet>& inner)
{
    Packet batch = MakeCodeOnlyPacket(VRK::Loopback::kCodeBatch);
    for (const Packet& packet : inner)
        batch.insert(batch.end(), packet.begin(), packet.end());
    const auto body = static_cast<std::uint16_t>(batch.size() - 10);
    batch[8] = static_cast<std::uint8_t>(body);
    batch[9] = static_cast<std::uint8_t>(body >> 8);
    return batch;
}

Packet MessageWithText(std::uint16_t code, const std::string& text)
{
    CTagValueMessage message(0);
    message.Add(VRK::Tag::MessageCode, code);
    message.AddStdString(VRK::Tag::UserID, text);
    return Packet(message.GetData(), message.GetData() + message.GetSize());
}

class HighPSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(certificates.Make());
        socket.SetHeartBeatTiming(TalkingServerTiming());
    }
    // A plain server that greets first, and the socket connected to it and greeted.
    void ConnectPlain(CAccessServer& server)
    {
        ASSERT_TRUE(server.Start()) << server.LastError();
        ASSERT_TRUE(socket.Connect(server.Port(), certificates.files.authorityFile));
        ASSERT_TRUE(socket.WaitUntil([&] { return !socket.codes.empty(); }));
        ASSERT_EQ(socket.Codes()[0], kCodeConnectStatus);
    }

    KorvuTest::CertificateFolder certificates;
    TestSocket socket;
};

TEST_F(HighPSocketTest, PacketsAreQueuedWholeWhateverTheirPieces)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ConnectPlain(server);
    // One packet a byte at a time.
    const Packet slow = MessageWithText(501, "one byte at a time");
    for (std::uint8_t byte : slow) {
        server.SendToAll(Packet{byte});
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.codes.size() == 2; }));
    // Garbage, two packets in one piece, and the head of a third behind them.
    const Packet third = MessageWithText(504, "third");
    Packet together = {'x', '#', 0x01};
    for (std::uint16_t code : {502, 503}) {
        const Packet p = MessageWithText(code, "together");
        together.insert(together.end(), p.begin(), p.end());
    }
    together.insert(together.end(), third.begin(), third.begin() + 12);
    server.SendToAll(together);
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.codes.size() == 4; }));
    server.SendToAll(Packet(third.begin() + 12, third.end()));
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.codes.size() == 5; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(socket.Codes(), (std::vector<std::uint16_t>{kCodeConnectStatus, 501, 502, 503, 504}));
}

// Streams of many packets, more than one block of framed packets holds, with a packet that
// nearly fills a block among them, and again once the blocks have been delivered and are
// used anew: every message arrives whole, in order.
TEST_F(HighPSocketTest, LongStreamsArriveWholeAndInOrder)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    // However slowly a build delivers them, the silence after a round is no dead server.
    socket.SetHeartBeatSwitch(false);
    ConnectPlain(server);
    std::vector<std::uint16_t> codes = {kCodeConnectStatus};
    std::vector<std::string> texts = {""};
    for (int round = 0; round < 3; ++round) {
        Packet stream;
        for (int n = 0; n < 4000; ++n) {
            std::string text = "round " + std::to_string(round) + " message " + std::to_string(n);
            if (n == 2000)
                text.resize(60'000, 'L');  // almost a block of its own
            const Packet packet = MessageWithText(static_cast<std::uint16_t>(800 + n % 100), text);
            ASSERT_GT(packet.size(), text.size());
            stream.insert(stream.end(), packet.begin(), packet.end());
            codes.push_back(static_cast<std::uint16_t>(800 + n % 100));
            texts.push_back(text);
        }
        server.SendToAll(stream);
        ASSERT_TRUE(socket.WaitUntil([&] { return socket.codes.size() == codes.size(); }, 20s)) << round;
    }
    EXPECT_EQ(socket.Codes(), codes);
    EXPECT_TRUE(socket.Texts() == texts);
}

// A work pool far behind the line holds the line back: a stream many blocks long still
// arrives whole and in order, a handler that waits on the I/O thread meanwhile is answered,
// and a stop while the line is held back ends it.
TEST_F(HighPSocketTest, SlowWorkPoolHoldsTheLineBackWithoutLossOrDeadlock)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    socket.SetHeartBeatSwitch(false);
    ConnectPlain(server);
    constexpr std::uint16_t kSlow = 900;
    socket.slowOn = kSlow;
    const auto stream = [&](int round) {
        Packet bytes;
        std::vector<std::uint16_t> codes;
        for (int n = 0; n < 3000; ++n) {
            const auto code = static_cast<std::uint16_t>(n == 0 ? kSlow : 901 + n % 50);
            const Packet packet = MessageWithText(code, std::string(1000, static_cast<char>('a' + round)));
            bytes.insert(bytes.end(), packet.begin(), packet.end());
            codes.push_back(code);
        }
        server.SendToAll(bytes);
        return codes;
    };
    std::vector<std::uint16_t> codes = {kCodeConnectStatus};
    const std::vector<std::uint16_t> first = stream(0);
    codes.insert(codes.end(), first.begin(), first.end());
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.codes.size() == codes.size(); }, 30s));
    EXPECT_EQ(socket.Codes(), codes);
    EXPECT_EQ(socket.localAddressesRead.load(), 1);

    stream(1);
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.codes.size() > codes.size(); }, 30s));
    EXPECT_TRUE(socket.StopConnection());
}

TEST_F(HighPSocketTest, HeaderWithHugeBodyLengthDoesNotWrapAndStreamRecovers)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ConnectPlain(server);
    // A header announcing 65,530 body bytes: 16-bit arithmetic would make it a 4-byte packet.
    Packet huge = MakeCodeOnlyPacket(600);
    huge[8] = 0xFA;
    huge[9] = 0xFF;
    huge.resize(10 + 0xFFFA, 0);
    server.SendToAll(huge);
    server.SendToAll(MakeCodeOnlyPacket(601));
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.codes.size() == 2; }));
    EXPECT_EQ(socket.Codes()[1], 601);
}

TEST_F(HighPSocketTest, BatchDeliversEveryMessageWhenOneHandlerThrows)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ConnectPlain(server);
    socket.throwOn = 702;
    server.SendToAll(MakeBatch({MessageWithText(701, "a"), MessageWithText(702, "b"), MessageWithText(703, "c")}));
    // A single message whose handler throws does not end the work-pool thread either.
    server.SendToAll(MessageWithText(702, "alone"));
    server.SendToAll(MessageWithText(704, "after"));
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.codes.size() == 6; }));
    EXPECT_EQ(socket.Codes(), (std::vector<std::uint16_t>{kCodeConnectStatus, 701, 702, 703, 702, 704}));
}

TEST_F(HighPSocketTest, SilentServerGetsTlsAndTalkingServerStaysPlain)
{
    socket.SetHeartBeatTiming(SilentServerTiming());
    CAccessServer silent(std::make_shared<CConnectScenario>(), KorvuTest::SilentTls(certificates.files));
    ASSERT_TRUE(silent.Start());
    ASSERT_TRUE(socket.Connect(silent.Port(), certificates.files.authorityFile));
    ASSERT_TRUE(socket.WaitUntil([&] { return !socket.codes.empty(); }));
    EXPECT_TRUE(socket.IsTlsEstablished());
    EXPECT_EQ(silent.SecureSessions(), 1);
    socket.StopConnection();

    TestSocket plain;
    plain.SetHeartBeatTiming(TalkingServerTiming());
    CAccessServer talking(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(talking.Start());
    ASSERT_TRUE(plain.Connect(talking.Port(), certificates.files.authorityFile));
    ASSERT_TRUE(plain.WaitUntil([&] { return !plain.codes.empty(); }));
    // Past the decision the line is still plain and carries the heart-beats.
    ASSERT_TRUE(talking.WaitForCode(kCodeHeartBeat, 1, 5s));
    EXPECT_FALSE(plain.IsTlsEstablished());
    EXPECT_FALSE(talking.Received()[0].secure);
}

// The session's way: the trusted certificates load for a server that keeps silent (or when
// TLS is required), never for one that greets in plain TCP.
TEST_F(HighPSocketTest, TrustedCertificatesLoadOnlyWhenTheLineMayWantTls)
{
    struct Case {
        const char* name;
        bool speakFirst;
        bool required;
        bool secure;
    };
    for (const Case& c : {Case{"talking, TLS optional", true, false, false}, Case{"silent, TLS optional", false, false, true},
                          Case{"silent, TLS required", false, true, true}}) {
        TestSocket session;
        HeartBeatTiming timing = SilentServerTiming();
        timing.cycle = 40ms;
        // Heart-beats go out at once, but a handshake slowed by a loaded machine never counts
        // the line dead: the case is about the certificates, not the dead-line rule.
        timing.missedLimit = 100;
        // A greeting ends the decision at once; a long one keeps a greeting slowed by a busy
        // machine well inside its first quarter, where the certificates are not yet wanted.
        if (c.speakFirst)
            timing.tlsDecision = 4s;
        session.SetHeartBeatTiming(timing);
        session.SetTlsRequired(c.required);
        CAccessServer server(std::make_shared<CHeartBeatScenario>(),
                             c.speakFirst ? KorvuTest::SpeakFirst() : KorvuTest::SilentTls(certificates.files));
        ASSERT_TRUE(server.Start()) << c.name;
        ASSERT_TRUE(session.ConnectAsSession(server.Port(), certificates.files.authorityFile)) << c.name;
        ASSERT_TRUE(session.WaitUntil([&] { return !session.codes.empty(); })) << c.name;
        // A heart-beat goes out only once the decision is over.
        ASSERT_TRUE(server.WaitForCode(kCodeHeartBeat, 1, 5s)) << c.name;
        EXPECT_EQ(session.IsTlsEstablished(), c.secure) << c.name;
        EXPECT_EQ(session.trustLoads.load(), c.secure ? 1 : 0) << c.name;
        session.StopConnection();
    }
}

TEST_F(HighPSocketTest, ServerFailingVerificationIsRefusedWithAReason)
{
    socket.SetHeartBeatTiming(SilentServerTiming());
    CAccessServer server(std::make_shared<CConnectScenario>(),
                         KorvuTest::SilentTls(certificates.files, KorvuTest::ServerCert::Untrusted));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(socket.Connect(server.Port(), certificates.files.authorityFile));
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.disconnects == 1; }));
    EXPECT_TRUE(socket.Codes().empty());
    EXPECT_FALSE(socket.IsTlsEstablished());
    EXPECT_NE(socket.AccessStatus().Text().find("not verified"), std::string::npos) << socket.AccessStatus().Text();
}

TEST_F(HighPSocketTest, RequiredTlsRefusesPlainServerAndSecuresSilentOne)
{
    socket.SetHeartBeatTiming(SilentServerTiming());
    socket.SetTlsRequired(true);
    CAccessServer plain(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(socket.Connect(plain.Port(), certificates.files.authorityFile));
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.disconnects == 1; }));
    EXPECT_TRUE(socket.Codes().empty());
    EXPECT_NE(socket.AccessStatus().Text().find("refused"), std::string::npos);
    socket.StopConnection();

    CAccessServer secure(std::make_shared<CConnectScenario>(), KorvuTest::SilentTls(certificates.files));
    ASSERT_TRUE(secure.Start());
    ASSERT_TRUE(socket.Connect(secure.Port(), certificates.files.authorityFile));
    ASSERT_TRUE(socket.WaitUntil([&] { return !socket.codes.empty(); }));
    EXPECT_TRUE(socket.IsTlsEstablished());
}

TEST_F(HighPSocketTest, SilentServerIsDeclaredDeadAfterThreeHeartBeats)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ConnectPlain(server);
    ASSERT_TRUE(socket.WaitUntil([&] { return socket.disconnects == 1; }));
    // Every heart-beat went before the stop; the server may still be reading the last one.
    EXPECT_EQ(socket.heartBeatsSent, 3);
    EXPECT_TRUE(server.WaitForCode(kCodeHeartBeat, 3, 5s));
    EXPECT_EQ(server.CountCode(kCodeHeartBeat), 3u);
    EXPECT_FALSE(socket.Client().HasStarted());
}

TEST_F(HighPSocketTest, WithTheSwitchOffHeartBeatsPauseUntilDataComes)
{
    socket.SetHeartBeatSwitch(false);
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ConnectPlain(server);
    ASSERT_TRUE(server.WaitForCode(kCodeHeartBeat, 3, 5s));
    std::this_thread::sleep_for(TalkingServerTiming().cycle * 4);
    EXPECT_EQ(server.CountCode(kCodeHeartBeat), 3u);
    EXPECT_EQ(socket.Disconnects(), 0);
    server.SendToAll(MakeCodeOnlyPacket(800));
    EXPECT_TRUE(server.WaitForCode(kCodeHeartBeat, 4, 5s));
}

TEST_F(HighPSocketTest, AnsweredHeartBeatsKeepTheLine)
{
    CAccessServer server(std::make_shared<CHeartBeatScenario>(), KorvuTest::SpeakFirst());
    ConnectPlain(server);
    ASSERT_TRUE(server.WaitForCode(kCodeHeartBeat, 6, 5s));
    EXPECT_EQ(socket.Disconnects(), 0);
    EXPECT_TRUE(socket.Client().IsConnected());
}

TEST_F(HighPSocketTest, DestroyingWhileConnectedStopsEverything)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    {
        TestSocket doomed;
        ASSERT_TRUE(doomed.Connect(server.Port(), certificates.files.authorityFile));
        ASSERT_TRUE(doomed.WaitUntil([&] { return !doomed.codes.empty(); }));
    }
    EXPECT_EQ(server.Connections(), 1);
}

}  // namespace
