// The socket kit against the loopback access server: plain and TLS lines, certificate
// checks, the rule that a hand-shake never eats a plain server's bytes, and the count of
// bytes not yet written.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "net/tests/access_test_support.h"
#include "platform/socket_kit.h"
#include "tools/access_server.h"

namespace {

using namespace std::chrono_literals;
using VRK::Loopback::AccessServerOptions;
using VRK::Loopback::CAccessServer;
using VRK::Loopback::CConnectScenario;
using VRK::Loopback::CEchoScenario;
using VRK::Loopback::MakeCodeOnlyPacket;
using VRK::Loopback::Packet;
using VRK::Platform::CTcpPullClient;
using VRK::Platform::HandleResult;
using VRK::Platform::SocketOperation;

// Records the events of one client.
class RecordingListener : public VRK::Platform::ITcpPullClientListener {
public:
    // Called on the client's side of the line, so the count changes under the lock and wakes a
    // waiting test.
    HandleResult OnHandShake(CTcpPullClient&) override
    {
        return Note([&] { ++handShakes; });
    }
    HandleResult OnSend(CTcpPullClient&, const std::uint8_t*, int) override { return HandleResult::Ok; }
    HandleResult OnReceive(CTcpPullClient& client, int length) override
    {
        // Fetch runs with the listener's lock held, so a test woken by this event sees the whole
        // piece appended. Bytes are kept only when Fetch says Ok; a failed fetch leaves received
        // as it was.
        return Note([&] {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
            if (client.Fetch(bytes.data(), length) == VRK::Platform::FetchResult::Ok)
                received.insert(received.end(), bytes.begin(), bytes.end());
        });
    }
    // Keeps which operation ended the line but drops errorCode; the tests read the error from
    // client.GetLastError() instead.
    HandleResult OnClose(CTcpPullClient&, SocketOperation operation, int errorCode) override
    {
        return Note([&] {
            ++closes;
            closeOperation = operation;
        });
    }
    HandleResult OnPrepareConnect(CTcpPullClient&, int) override { return HandleResult::Ignore; }
    HandleResult OnConnect(CTcpPullClient&) override
    {
        return Note([&] { ++connects; });
    }

    // The predicate runs with the lock held, so it may read the fields directly but must not lock
    // again. It is tested before the first wait, so an event that came earlier still counts. False
    // means five seconds passed without it holding.
    template <typename Pred>
    bool WaitUntil(Pred pred)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 5s, pred);
    }

    std::mutex lock;
    std::condition_variable changed;
    int handShakes = 0, closes = 0, connects = 0;
    SocketOperation closeOperation = SocketOperation::Unknown;
    std::vector<std::uint8_t> received;

private:
    // Every recorded change goes through here: fn runs under the lock, then all waiters are woken.
    // A waiter gets on only once the guard is released, so it never sees a half-made change.
    template <typename Fn>
    HandleResult Note(Fn fn)
    {
        std::lock_guard guard(lock);
        fn();
        changed.notify_all();
        return HandleResult::Ok;
    }
};

class SocketKitTest : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so each one makes its own certificates, and a
    // failure here skips the test body.
    void SetUp() override { ASSERT_TRUE(certificates.Make()); }
    KorvuTest::CertificateFolder certificates;
    // Lives in the fixture, so it outlasts a client declared in a test body and is still there for
    // the client's last events.
    RecordingListener listener;
};

TEST_F(SocketKitTest, PlainServerThatSpeaksFirstIsReadAndSecuringItIsRefused)
{
    CAccessServer server(std::make_shared<CEchoScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    CTcpPullClient client(listener);
    // Trust is set up although the line stays plain, so the refused hand-shake below cannot be put
    // down to a missing context.
    ASSERT_TRUE(client.SetupSSLContext({certificates.files.authorityFile}));
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port(), false));
    const auto greeting = MakeCodeOnlyPacket(VRK::Loopback::kCodeConnectStatus);
    // The greeting may come in more than one piece, so the wait is for its full size, not for a
    // first receive.
    ASSERT_TRUE(listener.WaitUntil([&] { return listener.received.size() >= greeting.size(); }));
    EXPECT_EQ(listener.received, greeting);
    EXPECT_FALSE(client.StartSSLHandShake());

    const auto ping = MakeCodeOnlyPacket(11);
    // The refused hand-shake must leave the line usable: this packet still goes through, and the
    // server marks it as not secure.
    ASSERT_TRUE(client.Send(ping.data(), static_cast<int>(ping.size())));
    ASSERT_TRUE(server.WaitForCode(11, 1, 5s));
    EXPECT_FALSE(server.Received()[0].secure);
    EXPECT_TRUE(client.Stop());
    // Stopping is also reported to the listener, as exactly one close.
    EXPECT_TRUE(listener.WaitUntil([&] { return listener.closes == 1; }));
    EXPECT_FALSE(client.HasStarted());
}

// A TLS write to a server that has gone raises SIGPIPE unless the writing thread holds it;
// every write of a line happens on the thread that tells the listener of the connect.
TEST_F(SocketKitTest, TheLinesThreadHoldsSigPipe)
{
    // Reads the signal mask inside OnConnect, because a mask belongs to a thread and the test's
    // own thread would say nothing about the line's.
    class ConnectThreadListener : public RecordingListener {
    public:
        HandleResult OnConnect(CTcpPullClient& client) override
        {
            sigset_t mask;
            // With a null new set the call changes nothing and just copies out the calling
            // thread's mask.
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            pipeHeld = sigismember(&mask, SIGPIPE) == 1;
            // The base call comes last: it raises connects and wakes the test, which then reads
            // pipeHeld, so the flag must be stored by then.
            return RecordingListener::OnConnect(client);
        }
        std::atomic<bool> pipeHeld{false};
    } events;
    CAccessServer server(std::make_shared<CEchoScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    CTcpPullClient client(events);
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port(), false));
    ASSERT_TRUE(events.WaitUntil([&] { return events.connects == 1; }));
    EXPECT_TRUE(events.pipeHeld);
    EXPECT_TRUE(client.Stop());
}

TEST_F(SocketKitTest, SilentServerIsSecuredAfterVerification)
{
    // One server serves both rounds, so its count of secure sessions adds up over the loop.
    CAccessServer server(std::make_shared<CEchoScenario>(), KorvuTest::SilentTls(certificates.files));
    ASSERT_TRUE(server.Start());
    // The same server certificate has to pass for a numeric address and for a host name.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        RecordingListener events;
        CTcpPullClient client(events);
        ASSERT_TRUE(client.SetupSSLContext({certificates.files.authorityFile}));
        ASSERT_TRUE(client.Start(host, server.Port(), false));
        // Automatic hand-shaking is not switched on here, so the caller begins it after Start
        // returns.
        ASSERT_TRUE(client.StartSSLHandShake());
        ASSERT_TRUE(events.WaitUntil([&] { return events.handShakes == 1; }));
        EXPECT_TRUE(client.IsSecure());
        EXPECT_NE(client.GetPeerCertificate(), nullptr);
        // The connect-status greeting comes over TLS once the hand-shake is done.
        ASSERT_TRUE(events.WaitUntil([&] { return events.received.size() >= 15; }));
        EXPECT_EQ(events.received, MakeCodeOnlyPacket(VRK::Loopback::kCodeConnectStatus));
    }
    // One session for each of the two hosts.
    EXPECT_EQ(server.SecureSessions(), 2);
}

TEST_F(SocketKitTest, ServerFailingVerificationIsRefused)
{
    // Host is part of the case because the second failure depends on the name asked for, not on
    // who signed the certificate.
    struct Case {
        const char* name;
        KorvuTest::ServerCert cert;
        const char* host;
    };
    // An unknown authority, and a certificate of the right authority for another name.
    for (const Case& c : {Case{"untrusted", KorvuTest::ServerCert::Untrusted, "127.0.0.1"},
                          Case{"other name", KorvuTest::ServerCert::OtherName, "localhost"}}) {
        SCOPED_TRACE(c.name);
        // Each case needs its own server, since the certificate is fixed when the server is made.
        CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SilentTls(certificates.files, c.cert));
        ASSERT_TRUE(server.Start());
        RecordingListener events;
        CTcpPullClient client(events);
        ASSERT_TRUE(client.SetupSSLContext({certificates.files.authorityFile}));
        // Set before Start, so the hand-shake follows the connect without a call from the test.
        client.SetSSLAutoHandShake(true);
        // Start with true returns before the outcome is known, so the refusal shows up as a close
        // event rather than as a false result.
        ASSERT_TRUE(client.Start(c.host, server.Port(), true));
        ASSERT_TRUE(events.WaitUntil([&] { return events.closes == 1; }));
        EXPECT_EQ(events.closeOperation, SocketOperation::HandShake);
        EXPECT_EQ(client.GetLastError(), VRK::Platform::KIT_TLS_VERIFY);
        EXPECT_NE(client.GetLastErrorText().find("not verified"), std::string::npos);
        // A refused server must leave no trace with the listener: no finished hand-shake and no
        // bytes handed over.
        EXPECT_EQ(events.handShakes, 0);
        EXPECT_TRUE(events.received.empty());
    }
}

// A connect reads the trusted certificates as the file holds them then: a file changed
// since an earlier connect of the process is read again, not taken as it was.
TEST_F(SocketKitTest, TrustedCertificatesAreReadAgainOnceTheirFileChanged)
{
    CAccessServer server(std::make_shared<CEchoScenario>(), KorvuTest::SilentTls(certificates.files));
    ASSERT_TRUE(server.Start());
    // Every step uses this one path, so between steps nothing but the file's content differs.
    const std::string trust = certificates.folder.Path() + "/trust.pem";
    // Replaces the whole content of the trust file. The output stream is a temporary, so it is
    // flushed and closed by the end of the statement, before the client reads the file.
    const auto copy = [&](const std::string& from) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(trust, std::ios::binary | std::ios::trunc) << in.rdbuf();
    };
    struct Step {
        const char* name;
        const std::string& authority;
        bool verified;
    };
    // The order carries the test. The second step repeats an unchanged file, the third must fail
    // although the same path passed twice, and the fourth must pass again right after that
    // failure.
    for (const Step& step : {Step{"the server's authority", certificates.files.authorityFile, true},
                             Step{"the same file again", certificates.files.authorityFile, true},
                             Step{"another authority", certificates.files.untrustedCertFile, false},
                             Step{"the server's authority again", certificates.files.authorityFile, true}}) {
        SCOPED_TRACE(step.name);
        copy(step.authority);
        RecordingListener events;
        CTcpPullClient client(events);
        ASSERT_TRUE(client.SetupSSLContext({trust}));
        client.SetSSLAutoHandShake(true);
        ASSERT_TRUE(client.Start("127.0.0.1", server.Port(), true));
        // Waits for either outcome, so a step that ends the wrong way fails at the checks below at
        // once and not after five seconds.
        ASSERT_TRUE(events.WaitUntil([&] { return events.handShakes == 1 || events.closes == 1; }));
        // Compares both ways: a verified step must have its hand-shake, and a step that should
        // fail must not.
        EXPECT_EQ(events.handShakes == 1, step.verified);
        EXPECT_EQ(client.GetLastError() == VRK::Platform::KIT_TLS_VERIFY, !step.verified);
    }
}

TEST_F(SocketKitTest, HandShakeAnsweredInPlainIsRefused)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    CTcpPullClient client(listener);
    ASSERT_TRUE(client.SetupSSLContext({certificates.files.authorityFile}));
    // The hand-shake starts with the connect, so the server's plain greeting arrives where a TLS
    // answer is expected.
    client.SetSSLAutoHandShake(true);
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port(), true));
    ASSERT_TRUE(listener.WaitUntil([&] { return listener.closes == 1; }));
    EXPECT_EQ(client.GetLastError(), VRK::Platform::KIT_TLS_PLAIN_PEER);
    // The plain bytes that broke the hand-shake are not passed on as received data.
    EXPECT_TRUE(listener.received.empty());
}

// Trusted certificates loading in the background: a hand-shake, begun at connect or by the
// caller, waits for the load; after a failed load it is refused with the load's reason,
// which the caller also hears from the load itself.
TEST_F(SocketKitTest, PreparedContextSecuresOnceLoadedOrRefusesWithTheLoadsReason)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SilentTls(certificates.files));
    ASSERT_TRUE(server.Start());
    // The four cases cross two questions: does the authority file exist, and who begins the
    // hand-shake.
    struct Case {
        const char* name;
        bool authorityExists;
        bool atConnect;
    };
    // Counts the cases that got through, to be compared with the server's own count at the end;
    // two of the four should.
    int secured = 0;
    for (const Case& c :
         {Case{"at connect", true, true}, Case{"by the caller", true, false},
          Case{"no authority file, at connect", false, true}, Case{"no authority file, by the caller", false, false}}) {
        SCOPED_TRACE(c.name);
        RecordingListener events;
        CTcpPullClient client(events);
        std::mutex lock;
        std::condition_variable heard;
        int loads = 0;
        bool loadedOk = false;
        std::string reason;
        // Nothing in this test creates absent.pem, so loading it has to fail.
        const std::string authority =
            c.authorityExists ? certificates.files.authorityFile : certificates.folder.Path() + "/absent.pem";
        // The load reports through this callback, perhaps on another thread, so its results are
        // written under a lock of their own. They are locals taken by reference, and the wait on
        // loads below sees the callback through before they go.
        client.PrepareSSLContext({authority}, [&](bool ok, const std::string& error) {
            std::lock_guard guard(lock);
            ++loads;
            loadedOk = ok;
            reason = error;
            heard.notify_all();
        });
        client.SetSSLAutoHandShake(c.atConnect);
        ASSERT_TRUE(client.Start("127.0.0.1", server.Port(), false));
        // StartSSLHandShake is called only when the hand-shake is not automatic. At connect begun
        // is simply true, so it says something only in the cases begun by the caller.
        const bool begun = c.atConnect || client.StartSSLHandShake();
        {
            std::unique_lock guard(lock);
            ASSERT_TRUE(heard.wait_for(guard, 5s, [&] { return loads == 1; }));
            EXPECT_EQ(loadedOk, c.authorityExists);
            // The reason must be empty after a good load and filled after a failed one; it is
            // printed if the check fails.
            EXPECT_EQ(reason.empty(), c.authorityExists) << reason;
        }
        if (c.authorityExists) {
            EXPECT_TRUE(begun);
            ASSERT_TRUE(events.WaitUntil([&] { return events.handShakes == 1; }));
            EXPECT_TRUE(client.IsSecure());
            // The greeting, sent once the hand-shake is done, arrives before the line closes.
            ASSERT_TRUE(events.WaitUntil([&] { return events.received.size() >= 15; }));
            ++secured;
            // The checks below are for a failed load only.
            continue;
        }
        // The same failure shows in two ways: a hand-shake begun at connect closes the line, while
        // one begun by the caller just returns false.
        if (c.atConnect) {
            ASSERT_TRUE(events.WaitUntil([&] { return events.closes == 1; }));
            EXPECT_EQ(events.closeOperation, SocketOperation::HandShake);
        } else {
            EXPECT_FALSE(begun);
        }
        EXPECT_EQ(client.GetLastError(), VRK::Platform::KIT_TLS_NOT_READY);
        EXPECT_NE(client.GetLastErrorText().find("cannot load trusted certificates"), std::string::npos)
            << client.GetLastErrorText();
        EXPECT_FALSE(client.IsSecure());
    }
    EXPECT_EQ(server.SecureSessions(), secured);
}

// A burst far larger than the listener is told of at once, arriving while the listener is
// busy: it hears of it in pieces (never more than kReceiveNotifyBytes and one read's worth
// buffered), and every byte comes, in order.
TEST_F(SocketKitTest, LongBurstReachesTheListenerInPieces)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    // Notes the largest length it is told of and stalls on its first call, so that data piles up
    // behind it.
    class BusyFirstListener : public RecordingListener {
    public:
        HandleResult OnReceive(CTcpPullClient& client, int length) override
        {
            largest = std::max(largest, length);
            // Busy with the greeting while the burst fills the line's buffers.
            if (calls++ == 0)
                std::this_thread::sleep_for(200ms);
            // The counters above are changed without the lock; the base call then takes it, so a
            // test woken by the received bytes also sees them.
            return RecordingListener::OnReceive(client, length);
        }
        int calls = 0;
        int largest = 0;
    } events;
    CTcpPullClient client(events);
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port(), false));
    // 8 MiB, that is 8388608 bytes.
    Packet burst(std::size_t{8} << 20);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 1792 + 1 = 1793, which is 1 modulo 256. A piece lost or moved by 256 bytes therefore
    // shows in the comparison.
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    server.SendToAll(burst);
    const auto greeting = MakeCodeOnlyPacket(VRK::Loopback::kCodeConnectStatus);
    // Asks for the exact size, so bytes delivered twice would overshoot it and fail the wait.
    ASSERT_TRUE(events.WaitUntil([&] { return events.received.size() == greeting.size() + burst.size(); }));
    EXPECT_TRUE(std::equal(burst.begin(), burst.end(), events.received.begin() + greeting.size()));
    EXPECT_LE(events.largest, static_cast<int>(VRK::Platform::kReceiveNotifyBytes + VRK::Platform::kReceiveChunk));
    // At least three calls: even if the first brought just the greeting, the burst took two or
    // more.
    EXPECT_GT(events.calls, 2);
}

TEST_F(SocketKitTest, BusyLocalPortFailsToBind)
{
    CAccessServer server(std::make_shared<CConnectScenario>(), KorvuTest::SpeakFirst());
    ASSERT_TRUE(server.Start());
    // Holds a local port, which the client is then told to connect from.
    KorvuTest::BusyPort busy;
    ASSERT_NE(busy.Port(), 0);
    CTcpPullClient client(listener);
    EXPECT_FALSE(client.Start("127.0.0.1", server.Port(), false, {}, busy.Port()));
    EXPECT_EQ(client.GetLastError(), VRK::Platform::KIT_SOCKET_BIND);
    // Start itself returned false, so the listener is not told of a close as well.
    EXPECT_EQ(listener.closes, 0);
}

TEST_F(SocketKitTest, RefusedConnectIsReportedByModeOfStart)
{
    KorvuTest::BusyPort closedPort;  // bound but not listening: connections are refused
    CTcpPullClient client(listener);
    EXPECT_FALSE(client.Start("127.0.0.1", closedPort.Port(), false));
    EXPECT_EQ(client.GetLastError(), VRK::Platform::KIT_CONNECT_SERVER);
    // The same client is started again after its failed start. With true the refusal comes later,
    // as an event.
    EXPECT_TRUE(client.Start("127.0.0.1", closedPort.Port(), true));
    // Exactly one close shows that the first, waiting start raised none.
    ASSERT_TRUE(listener.WaitUntil([&] { return listener.closes == 1; }));
    EXPECT_EQ(listener.closeOperation, SocketOperation::Connect);
}

}  // namespace

namespace {

// A loopback listener that accepts one connection and reads only when told to.
class SlowReader {
public:
    SlowReader()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set on the listening socket before any connect, because an accepted socket takes its
        // buffer size from there. A small buffer makes the sender's bytes pile up sooner.
        int small = 4096;
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname below finds out
        // which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SlowReader()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_listen);
    }
    std::uint16_t Port() const { return m_port; }
    // Blocks until a client connects. It is meant to be called once, as a second call would
    // overwrite m_peer without closing it.
    bool Accept()
    {
        m_peer = ::accept(m_listen, nullptr, nullptr);
        return m_peer >= 0;
    }
    // Reads until `total` bytes arrived; false on an error or end of stream.
    bool ReadAll(std::size_t total)
    {
        std::vector<std::uint8_t> chunk(1 << 16);
        std::size_t got = 0;
        while (got < total) {
            // Returns whatever has arrived, up to 64 KiB, so the loop adds up the parts.
            const ssize_t n = ::recv(m_peer, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    // Minus one means no descriptor; the destructor relies on it to leave an unaccepted peer
    // alone.
    int m_listen = -1;
    int m_peer = -1;
    std::uint16_t m_port = 0;
};

}  // namespace

TEST_F(SocketKitTest, PendingLengthCountsBytesNotYetWritten)
{
    SlowReader reader;
    CTcpPullClient client(listener);
    std::int64_t pending = -1;
    // The call must report failure rather than a count of zero while there is no connection.
    EXPECT_FALSE(client.GetPendingDataLength(pending));  // no connection

    // Start can finish before Accept is called, since the system completes connections for a
    // listening socket by itself.
    ASSERT_TRUE(client.Start("127.0.0.1", reader.Port(), false));
    ASSERT_TRUE(reader.Accept());
    ASSERT_TRUE(client.GetPendingDataLength(pending));
    EXPECT_EQ(pending, 0);

    // More than the loopback line's buffers hold while nobody reads.
    const std::size_t total = std::size_t{32} << 20;
    const std::vector<std::uint8_t> bytes(total, 0x5a);
    // 32 MiB is 33554432 bytes, which fits an int. Send has to return although nobody is reading
    // yet, so the rest stays queued in the client.
    ASSERT_TRUE(client.Send(bytes.data(), static_cast<int>(bytes.size())));
    ASSERT_TRUE(client.GetPendingDataLength(pending));
    EXPECT_GT(pending, 0);
    // Some bytes may already have gone into the system's buffers, so the exact count is unknown;
    // it can only lie between one and the total.
    EXPECT_LE(pending, static_cast<std::int64_t>(total));

    ASSERT_TRUE(reader.ReadAll(total));
    // The count falls right after each write returns, which may be just after the peer read.
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Ends when the count reaches zero, when the call fails or after five seconds; the check below
    // tells a drained queue from a timeout.
    while (client.GetPendingDataLength(pending) && pending > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(pending, 0);

    EXPECT_TRUE(client.Stop());
    // After Stop there is no connection again, so the call fails as it did at the start.
    EXPECT_FALSE(client.GetPendingDataLength(pending));
}
