// The TCP pull server's fan-out on loopback: one message list sent to two connections, one
// read at once and one only after its socket buffer has filled, so its writes are partial
// and wait for writability. Both must get every byte, in order.
#include "platform/tcp_pull_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tests/manual_clock.h"
#include "platform/tests/other_user_client.h"

namespace VRK::Platform {
namespace {

// Keeps the connection ids in the order they were accepted. The server reports from its own thread
// while the test polls, so the list is locked and Ids hands out a copy.
class AcceptRecorder final : public ITcpServerListener {
public:
    HandleResult OnAccept(CTcpPullServer&, ConnectionId connection) override
    {
        std::lock_guard guard(m_lock);
        m_ids.push_back(connection);
        return HandleResult::Ok;
    }
    HandleResult OnReceive(CTcpPullServer&, ConnectionId, int) override { return HandleResult::Ok; }
    HandleResult OnClose(CTcpPullServer&, ConnectionId, SocketOperation, int) override { return HandleResult::Ok; }
    std::vector<ConnectionId> Ids() const
    {
        std::lock_guard guard(m_lock);
        return m_ids;
    }

private:
    mutable std::mutex m_lock;
    std::vector<ConnectionId> m_ids;
};

// A client of 127.0.0.1:port whose own end is on `from` (another loopback address is
// another peer).
int ConnectTo(std::uint16_t port, const char* from = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding before connecting fixes the source address; the port stays zero for the kernel to
    // choose.
    if (fd >= 0 && from != nullptr) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &own.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The caller owns the returned descriptor and has to close it. On -1 nothing is left open.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Loops because recv may return fewer bytes than asked for. If the connection ends or fails early,
// the result is cut to what arrived, so a comparison fails on the length and not on zero padding.
std::vector<std::uint8_t> ReadExactly(int fd, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = ::recv(fd, bytes.data() + have, size - have, 0);
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

TEST(TcpPullServer, AFanOutReachesAFastAndAFullConnectionWholeAndInOrder)
{
    AcceptRecorder listener;
    CTcpPullServer server(listener);
    // The clients read nothing until all is sent, so most of it may have to wait in the queues.
    // The 300 messages run from 40,000 to 42,093 bytes and add up to 12,313,950, well below this
    // limit of 64 MiB.
    server.SetMaxSendQueue(64 * 1024 * 1024);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    const int fast = ConnectTo(server.Port());
    const int full = ConnectTo(server.Port());
    ASSERT_GE(fast, 0);
    ASSERT_GE(full, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (listener.Ids().size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<ConnectionId> ids = listener.Ids();
    ASSERT_EQ(ids.size(), 2u);

    // Far more than a loopback socket buffer holds; odd sizes, so writes end inside messages.
    std::vector<std::uint8_t> expected;
    for (int m = 0; m < 300; ++m) {
        auto message = std::make_shared<std::vector<std::uint8_t>>(40'000 + 7 * m);
        // The value depends on both message and position: message 0 starts at 0, message 1 at 31,
        // message 2 at 62. Lost, repeated or swapped pieces therefore show in the comparison.
        for (std::size_t i = 0; i < message->size(); ++i)
            (*message)[i] = static_cast<std::uint8_t>(m * 31 + i);
        expected.insert(expected.end(), message->begin(), message->end());
        EXPECT_EQ(server.Send(ids, std::shared_ptr<const std::vector<std::uint8_t>>(message)), 2u);
    }
    // The first client is drained to the end while the second still reads nothing, so a server
    // that stood waiting on the full socket would stall here.
    EXPECT_EQ(ReadExactly(fast, expected.size()), expected);
    EXPECT_EQ(ReadExactly(full, expected.size()), expected);
    // The I/O thread drops what it wrote just after the write returns.
    std::int64_t pending = -1;
    while (server.GetPendingDataLength(ids[1], pending) && pending != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pending, 0);
    // No connection has the id 99, so the send reaches none and returns 0.
    EXPECT_EQ(server.Send(std::vector<ConnectionId>{99}, std::make_shared<const std::vector<std::uint8_t>>(4, 1)), 0u);
    ::close(fast);
    ::close(full);
    server.Stop();
}

// Counts what the server tells beyond the accepts: refusals, paused accepting, closes.
class EventRecorder final : public ITcpServerListener {
public:
    HandleResult OnAccept(CTcpPullServer&, ConnectionId connection) override
    {
        std::lock_guard guard(m_lock);
        m_ids.push_back(connection);
        return HandleResult::Ok;
    }
    HandleResult OnReceive(CTcpPullServer&, ConnectionId, int) override { return HandleResult::Ok; }
    // The code is stored twice: in a list that keeps the order of the closes, and by connection,
    // so that a test can ask about one client.
    HandleResult OnClose(CTcpPullServer&, ConnectionId connection, SocketOperation, int errorCode) override
    {
        std::lock_guard guard(m_lock);
        m_closeCodes.push_back(errorCode);
        m_closed[connection] = errorCode;
        return HandleResult::Ok;
    }
    void OnRefuse(CTcpPullServer&, const std::string&, RefuseReason reason) override
    {
        std::lock_guard guard(m_lock);
        m_refusals.push_back(reason);
    }
    void OnAcceptPaused(CTcpPullServer&, int) override { ++m_paused; }

    std::vector<ConnectionId> Ids() const
    {
        std::lock_guard guard(m_lock);
        return m_ids;
    }
    std::vector<int> CloseCodes() const
    {
        std::lock_guard guard(m_lock);
        return m_closeCodes;
    }
    std::vector<RefuseReason> Refusals() const
    {
        std::lock_guard guard(m_lock);
        return m_refusals;
    }
    // The close code of a connection; -1 while it is open.
    int CloseCode(ConnectionId connection) const
    {
        std::lock_guard guard(m_lock);
        const auto it = m_closed.find(connection);
        return it == m_closed.end() ? -1 : it->second;
    }
    int Paused() const { return m_paused; }

private:
    mutable std::mutex m_lock;
    std::vector<ConnectionId> m_ids;
    std::vector<int> m_closeCodes;
    std::vector<RefuseReason> m_refusals;
    std::map<ConnectionId, int> m_closed;
    // Counted outside the lock, hence atomic.
    std::atomic<int> m_paused{0};
};

// Present only in a build with the undefined-behaviour sanitizer's type checks.
extern "C" __attribute__((weak)) void __ubsan_handle_dynamic_type_cache_miss_abort(void*, unsigned long,
                                                                                  unsigned long);

// Polls for up to ten real seconds, for results the server's thread brings about in its own time.
// The condition is tested before the deadline, so one that already holds returns at once. A test's
// manual clock has no influence on this wait.
bool Eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// User plus system time of the whole process, so work done by the server's thread is counted even
// while the test's thread sleeps.
std::chrono::microseconds ProcessCpu()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto time = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return time(usage.ru_utime) + time(usage.ru_stime);
}

TEST(TcpPullServer, AtTheDescriptorLimitTheAcceptLoopPausesQuietlyAndResumes)
{
    // The undefined-behaviour sanitizer checks a polymorphic type it has not met yet through a
    // pipe it opens; with every descriptor taken it cannot, and reports a type error that is
    // none. The ci and thread-sanitizer builds run this test.
    if (&__ubsan_handle_dynamic_type_cache_miss_abort != nullptr)
        GTEST_SKIP() << "needs descriptors the undefined-behaviour sanitizer takes for itself";
    EventRecorder listener;
    CTcpPullServer server(listener);
    server.SetAcceptBackoff(std::chrono::milliseconds(10), std::chrono::milliseconds(100));
    // The server starts before the limit is lowered and the numbers are used up, because it needs
    // descriptors of its own.
    ASSERT_TRUE(server.Start("127.0.0.1", 0));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit is lowered; the hard one stays, so the saved value can be put back
    // without privileges. A small limit also keeps the number of fillers low.
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Every descriptor below the limit taken, then one given back for the client's socket:
    // the server's accept then finds none.
    std::vector<int> fillers;
    // dup hands out the lowest free number each time and fails once the limit is reached, which
    // ends the loop.
    for (int fd; (fd = ::dup(0)) >= 0;)
        fillers.push_back(fd);
    ASSERT_FALSE(fillers.empty());
    ::close(fillers.back());
    fillers.pop_back();
    // This takes the one number just given back. The connect succeeds although the server cannot
    // accept, since the kernel completes the handshake for the listener's queue.
    const int client = ConnectTo(server.Port());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(Eventually([&] { return listener.Paused() == 1; }));

    // A spinning loop would burn most of the window; a waiting one next to nothing.
    const auto window = std::chrono::milliseconds(400);
    const auto cpuBefore = ProcessCpu();
    std::this_thread::sleep_for(window);
    const auto cpu = ProcessCpu() - cpuBefore;
    // An eighth of the 400 ms window allows 50 ms of CPU time.
    EXPECT_LT(cpu, window / 8) << cpu.count() << " us of CPU while waiting";
    EXPECT_EQ(listener.Paused(), 1) << "told once, not on every try";
    EXPECT_TRUE(listener.Ids().empty());

    // A descriptor comes free: the waiting client is taken.
    ::close(fillers.back());
    fillers.pop_back();
    EXPECT_TRUE(Eventually([&] { return listener.Ids().size() == 1; }));
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ::close(client);
    server.Stop();
}

TEST(TcpPullServer, TheBytesQueuedForAllConnectionsAreCappedAndReturnWhenTheOverOneCloses)
{
    EventRecorder listener;
    CTcpPullServer server(listener);
    // The limit for one connection is far above the total set below, so it is the total that stops
    // the stalled client.
    server.SetMaxSendQueue(64 * 1024 * 1024);
    constexpr std::size_t kTotal = 4 * 1024 * 1024;
    server.SetMaxQueuedTotal(kTotal);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    const int stalled = ConnectTo(server.Port());
    const int reader = ConnectTo(server.Port());
    ASSERT_TRUE(Eventually([&] { return listener.Ids().size() == 2; }));
    // The ids are in accept order, and the stalled client dialled first.
    const ConnectionId stalledId = listener.Ids()[0];
    const ConnectionId readerId = listener.Ids()[1];

    // The stalled client never reads: once its socket buffers are full its queue grows
    // until the server's total would pass the cap.
    const auto chunk = std::make_shared<const std::vector<std::uint8_t>>(512 * 1024, 7);
    // Eight chunks of 512 KiB make up the 4 MiB total. The loop may send up to 256 of them, 128
    // MiB, to leave ample room for what the kernel's socket buffers swallow before the queue
    // starts to grow.
    bool refused = false;
    for (int i = 0; i < 256 && !refused; ++i) {
        refused = !server.Send(stalledId, chunk);
        // Checked after the refused send too: a chunk that is turned down must not be counted.
        EXPECT_LE(server.QueuedTotal(), kTotal);
    }
    ASSERT_TRUE(refused);
    ASSERT_TRUE(Eventually([&] { return !listener.CloseCodes().empty(); }));
    EXPECT_EQ(listener.CloseCodes()[0], KIT_SERVER_QUEUE_FULL);
    EXPECT_TRUE(Eventually([&] { return server.QueuedTotal() == 0; })) << "the closed connection's bytes returned";
    // The other connection is still served.
    const std::uint8_t hello[] = {1, 2, 3};
    ASSERT_TRUE(server.Send(readerId, hello, 3));
    EXPECT_EQ(ReadExactly(reader, 3), std::vector<std::uint8_t>(hello, hello + 3));
    ::close(stalled);
    ::close(reader);
    server.Stop();
}

TEST(TcpPullServer, SameUserPeersOnlyRefusesAnotherUsersProcessAndOneOverTheCap)
{
    EventRecorder listener;
    CTcpPullServer server(listener);
    server.SetSameUserPeersOnly(true);
    // With a single seat the second client of the same user is refused for the number of
    // connections, which keeps that reason apart from the one for another user.
    server.SetMaxConnections(1);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    const int own = ConnectTo(server.Port());
    ASSERT_TRUE(Eventually([&] { return listener.Ids().size() == 1; })) << "this user's own client is let in";
    const int over = ConnectTo(server.Port());
    ASSERT_TRUE(Eventually([&] { return listener.Refusals().size() == 1; }));
    EXPECT_EQ(listener.Refusals()[0], RefuseReason::TooManyConnections);
    char byte = 0;
    // Zero from recv means an orderly close with no byte sent before it.
    EXPECT_EQ(::recv(over, &byte, 1, 0), 0) << "closed at once";
    ::close(over);
    ::close(own);
    // The seat must be free before the other user's process dials, or the refusal could be for the
    // cap instead of the user.
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 0; }));
    if (!VRK::Test::CanRunAsOtherUser())
        GTEST_SKIP() << "another user's process needs root to start";
    EXPECT_EQ(VRK::Test::ConnectAsOtherUser(server.Port()), VRK::Test::OtherUserOutcome::ClosedUnread);
    ASSERT_TRUE(Eventually([&] { return listener.Refusals().size() == 2; }));
    EXPECT_EQ(listener.Refusals()[1], RefuseReason::OtherUser);
    // Still only the first client: a refused one is not reported through OnAccept.
    EXPECT_EQ(listener.Ids().size(), 1u);
    server.Stop();
}

using VRK::Test::ManualClock;

// Without waiting, recv gives 0 after an orderly close and -1 while the connection is open and
// silent. A waiting byte would be consumed and count as open, so this suits connections on which
// the server sends nothing.
bool ClosedByServer(int fd)
{
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(TcpPullServer, ASeatHeldWithoutALoginOrIdleIsClosedAndOneServedOrMovingIsKept)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // Declared before the server so that it is destroyed after it: the function handed over in
    // timeouts.Clock keeps a pointer to this object.
    ManualClock clock;
    EventRecorder listener;
    CTcpPullServer server(listener);
    ConnectionTimeouts timeouts;
    timeouts.LoginDeadline = seconds(5);
    timeouts.IdleLimit = seconds(60);
    timeouts.CheckEvery = milliseconds(1);
    timeouts.Clock = clock.Fn();
    server.SetConnectionTimeouts(timeouts);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    // Count is the number of clients and sizes the array. Waiting for each accept before the next
    // dial makes ids[i] belong to fds[i].
    enum { Silent, Idle, Served, Talking, Count };
    int fds[Count];
    for (int i = 0; i < Count; ++i) {
        fds[i] = ConnectTo(server.Port());
        ASSERT_GE(fds[i], 0);
        ASSERT_TRUE(Eventually([&] { return listener.Ids().size() == static_cast<std::size_t>(i + 1); }));
    }
    const std::vector<ConnectionId> ids = listener.Ids();
    // Silent is left out, so it alone remains under the login deadline.
    for (int i : {Idle, Served, Talking})
        EXPECT_TRUE(server.MarkLoggedIn(ids[i]));
    EXPECT_TRUE(server.SetServed(ids[Served], true));

    clock.Advance(milliseconds(4999));
    // A real pause gives the server time to act on the moved clock; without it a close that came
    // too early could go unnoticed.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(server.ConnectionCount(), 4u) << "nothing is closed before its time";
    // This brings the clock to exactly 5 s, so the deadline is already over when it is reached,
    // not just after it.
    clock.Advance(milliseconds(1));
    ASSERT_TRUE(Eventually([&] { return listener.CloseCode(ids[Silent]) != -1; }));
    EXPECT_EQ(listener.CloseCode(ids[Silent]), KIT_LOGIN_TIMEOUT);
    EXPECT_TRUE(Eventually([&] { return ClosedByServer(fds[Silent]); }));

    // A byte at 30 s keeps the talking client another minute from then.
    clock.Advance(seconds(25));
    ASSERT_EQ(::send(fds[Talking], "x", 1, MSG_NOSIGNAL), 1);
    // The server must have taken in the byte before the clock moves on, or it could be dated later
    // than 30 s and the times below would not hold.
    ASSERT_TRUE(Eventually([&] { return server.BufferedLength(ids[Talking]) == 1; }));
    // The clock now stands at 60 s. Idle has been quiet since 0 s and reaches its limit, while
    // Talking has used only 30 s of its own since the byte.
    clock.Advance(seconds(30));
    ASSERT_TRUE(Eventually([&] { return listener.CloseCode(ids[Idle]) != -1; }));
    EXPECT_EQ(listener.CloseCode(ids[Idle]), KIT_IDLE_TIMEOUT);
    EXPECT_EQ(listener.CloseCode(ids[Talking]), -1);
    // At 90 s Talking too has been quiet for 60 s.
    clock.Advance(seconds(30));
    ASSERT_TRUE(Eventually([&] { return listener.CloseCode(ids[Talking]) != -1; }));
    EXPECT_EQ(listener.CloseCode(ids[Talking]), KIT_IDLE_TIMEOUT);

    clock.Advance(std::chrono::hours(10));
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(listener.CloseCode(ids[Served]), -1) << "a served connection is kept however quiet";
    EXPECT_EQ(server.ConnectionCount(), 1u);
    for (int fd : fds)
        ::close(fd);
    server.Stop();
}

TEST(TcpPullServer, OnePeerAddressHoldsAtMostItsShareOfTheSeats)
{
    EventRecorder listener;
    CTcpPullServer server(listener);
    // Eight seats in all but two for each address: the third client is refused while six seats are
    // free, so the reason can only be the peer's share.
    server.SetMaxConnections(8);
    server.SetMaxConnectionsPerPeer(2);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    std::vector<int> fds;
    for (int i = 0; i < 2; ++i) {
        fds.push_back(ConnectTo(server.Port()));
        ASSERT_TRUE(Eventually([&] { return listener.Ids().size() == fds.size(); }));
    }
    const int over = ConnectTo(server.Port());
    ASSERT_TRUE(Eventually([&] { return listener.Refusals().size() == 1; }));
    EXPECT_EQ(listener.Refusals()[0], RefuseReason::TooManyFromPeer);
    EXPECT_TRUE(Eventually([&] { return ClosedByServer(over); }));

    // Dialling from a second loopback address makes this client another peer, with a share of its
    // own.
    const int other = ConnectTo(server.Port(), "127.0.0.2");
    ASSERT_GE(other, 0);
    EXPECT_TRUE(Eventually([&] { return listener.Ids().size() == 3; })) << "another peer still gets a seat";

    // A seat the peer gives back is its own again.
    ::close(fds[0]);
    // The server has to notice the close first; a client dialling sooner could still be counted as
    // the third and be refused.
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 2; }));
    fds[0] = ConnectTo(server.Port());
    EXPECT_TRUE(Eventually([&] { return listener.Ids().size() == 4; }));
    // Only the early third client was refused; the returning one was not.
    EXPECT_EQ(listener.Refusals().size(), 1u);
    for (int fd : fds)
        ::close(fd);
    ::close(over);
    ::close(other);
    server.Stop();
}

}  // namespace
}  // namespace VRK::Platform
