/*
 * Runs a TCP server on one I/O thread: it accepts connections, buffers what each one sends until
 * the listener fetches it, and queues outgoing messages for gathered writes. Incoming bytes pass
 * from the socket through a fixed chunk into the connection's receive buffer; the listener then
 * hears the buffered length and takes bytes out by connection id. Outgoing bytes are appended on
 * the caller's thread and written on the I/O thread, with a flag keeping one write chain per
 * connection. An adopted connection ends through a single close routine on the I/O thread.
 * Timeouts, peer rules and accept backoff are plain fields, so they are set before Start.
 */
#define ASIO_STANDALONE
#include "platform/tcp_pull_server.h"

#include <unistd.h>

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/socket_peer.h"

namespace VRK::Platform {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
// Fetched bytes at the front of a receive buffer are dropped in one go past this size.
constexpr std::size_t kCompactThreshold = 64 * 1024;
constexpr std::size_t kDefaultMaxSendQueue = 8 * 1024 * 1024;
// Most messages and bytes one write takes from a connection's queue.
constexpr std::size_t kMaxGather = 256;
constexpr std::size_t kMaxGatherBytes = 256 * 1024;
constexpr std::chrono::milliseconds kAcceptPauseFirst{50};
constexpr std::chrono::milliseconds kAcceptPauseMost{1000};

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

}  // namespace

// Listener events are raised with none of these mutexes held, so a listener may call Send, Fetch
// or Disconnect from inside an event. The mutexes are not recursive: an event raised under one
// would deadlock as soon as the listener called back in.
struct CTcpPullServer::Impl {
    using Clock = std::chrono::steady_clock;

    // Thread: the socket, the notified flag and the times belong to the I/O thread; recvLock
    // guards the receive buffer, sendLock the queue and the closing flag; the peer is fixed
    // before the connection enters the table.
    struct Connection {
        explicit Connection(asio::io_context& io) : socket(io) {}
        ConnectionId id = 0;
        asio::ip::tcp::socket socket;
        std::array<std::uint8_t, kReadChunk> chunk{};
        // Set by the first Closed; later calls for the same connection return at once.
        bool notified = false;
        // The address without the port, so several connections from one host count together
        // against the per-peer limit.
        std::array<std::uint8_t, 16> peer{};
        Clock::time_point accepted;
        Clock::time_point lastMoved;  // the last byte received or written
        std::atomic<bool> loggedIn{false};
        std::atomic<bool> served{false};

        std::mutex recvLock;
        std::vector<std::uint8_t> received;
        // Index of the first unfetched byte in received; it never passes received.size(), and the
        // difference is what BufferedLength reports.
        std::size_t head = 0;

        std::mutex sendLock;
        std::deque<Bytes> queue;
        // Sum of the unsent bytes in queue. The same bytes are also counted in queuedTotal, so
        // both must change together.
        std::size_t queued = 0;
        // True while a WriteNext is posted, running or waiting for the socket; whoever turns it on
        // must start one.
        bool writing = false;
        // Goes from false to true once and never back. From then on Append refuses new bytes and
        // WriteNext starts no further write.
        bool closing = false;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    Impl(CTcpPullServer& owner, ITcpServerListener& listener)
        : owner(owner), listener(listener), acceptor(io), acceptPause(io), sweep(io)
    {}

    CTcpPullServer& owner;
    ITcpServerListener& listener;
    // Declared before the acceptor and both timers, which are built on it, so it is constructed
    // first and destroyed after them.
    asio::io_context io;
    // Keeps run() from returning when no operation is pending; Stop resets it so that the thread
    // can finish.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    asio::ip::tcp::acceptor acceptor;
    std::thread thread;
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};
    std::atomic<std::uint16_t> port{0};
    std::atomic<std::size_t> maxQueue{kDefaultMaxSendQueue};
    std::atomic<std::size_t> maxTotal{0};
    std::atomic<std::size_t> queuedTotal{0};
    std::atomic<std::size_t> maxConnections{0};
    std::atomic<std::size_t> maxPerPeer{0};
    bool sameUserOnly = false;
    bool othersAllowed = false;

    // The accept loop's pause for want of resources; I/O thread only.
    asio::steady_timer acceptPause;
    std::chrono::milliseconds pauseFirst = kAcceptPauseFirst;
    std::chrono::milliseconds pauseMost = kAcceptPauseMost;
    std::chrono::milliseconds pauseNext = kAcceptPauseFirst;
    bool acceptPaused = false;
    bool pauseTold = false;

    // The look at the seat limits; set before Start, then the I/O thread's.
    asio::steady_timer sweep;
    ConnectionTimeouts timeouts;

    // A clock supplied with the timeouts replaces the steady clock for the accept time, the last
    // movement and the sweep's comparisons. The sweep timer itself still runs on real time.
    Clock::time_point Now() const { return timeouts.Clock ? timeouts.Clock() : Clock::now(); }

    mutable std::mutex lock;  // guards connections, nextId and the error
    std::map<ConnectionId, ConnectionPtr> connections;
    ConnectionId nextId = 0;
    // Written when Start fails. Errors of single connections go to OnClose instead.
    int lastError = KIT_OK;
    std::string lastErrorText;

    void SetError(int code, std::string text)
    {
        std::lock_guard guard(lock);
        lastError = code;
        lastErrorText = std::move(text);
    }

    ConnectionPtr Find(ConnectionId id) const
    {
        // The returned pointer keeps the connection alive after the lock is released, but it may
        // be closed meanwhile, which is why senders look at closing again under sendLock.
        std::lock_guard guard(lock);
        const auto it = connections.find(id);
        return it == connections.end() ? nullptr : it->second;
    }

    void Accept()
    {
        acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
            if (stopping || !acceptor.is_open())
                return;
            if (!error) {
                // A success ends the run of failures: the next pause starts from the shortest
                // again and is reported to the listener again.
                pauseTold = false;
                pauseNext = pauseFirst;
                Adopt(std::move(socket));
            } else if (error != asio::error::connection_aborted && error != asio::error::would_block &&
                       error != asio::error::try_again && error != asio::error::interrupted) {
                // At the descriptor limit (or short of memory) the pending connection stays
                // in the backlog and the listener stays readable: trying again at once would
                // spin. A closing connection frees a descriptor and ends the pause early.
                PauseAccept(error);
                // The timer's handler restarts the loop; going on to Accept here as well would
                // leave two accepts running side by side.
                return;
            }
            Accept();
        });
    }

    void PauseAccept(const asio::error_code& error)
    {
        if (!pauseTold) {
            pauseTold = true;
            listener.OnAcceptPaused(owner, error.value());
        }
        acceptPaused = true;
        acceptPause.expires_after(pauseNext);
        // With the defaults the pauses last 50, 100, 200, 400 and 800 ms, then 1000 ms for as long
        // as accepting keeps failing.
        pauseNext = std::min(pauseNext * 2, pauseMost);
        // The error is ignored because a cancel from Closed must retry the accept just as an
        // expiry does. A cancel from Stop is caught by the stopping check.
        acceptPause.async_wait([this](const asio::error_code&) {
            acceptPaused = false;
            if (!stopping && acceptor.is_open())
                Accept();
        });
    }

    // An IPv4 address and its mapped form on an IPv6 socket yield the same bytes here, so the
    // per-peer count and the owner lookup treat them as one peer.
    static TcpEndpoint Endpoint(const asio::ip::tcp::endpoint& endpoint)
    {
        const asio::ip::address address = endpoint.address();
        if (address.is_v4())
            return MakeTcpEndpointV4(address.to_v4().to_bytes(), endpoint.port());
        return MakeTcpEndpointV6(address.to_v6().to_bytes(), endpoint.port());
    }

    // I/O thread: false (the socket closed, the listener told) for a peer not let in.
    bool Admit(asio::ip::tcp::socket& socket)
    {
        asio::error_code error;
        const asio::ip::tcp::endpoint remote = socket.remote_endpoint(error);
        const asio::ip::tcp::endpoint local = error ? asio::ip::tcp::endpoint{} : socket.local_endpoint(error);
        const TcpEndpoint peer = error ? TcpEndpoint{} : Endpoint(remote);
        // The first check that fails names the reason. The owner lookup comes last because it asks
        // the kernel, while the others only count table entries.
        std::optional<RefuseReason> reason;
        if (error) {
            reason = RefuseReason::UnknownPeer;
        } else if (const std::size_t most = maxConnections.load(); most != 0 && ConnectionCountNow() >= most) {
            // The newcomer is not in the table yet: with a limit of 100 it gets in at a count of
            // 99 and is refused at 100.
            reason = RefuseReason::TooManyConnections;
        } else if (const std::size_t mostFromPeer = maxPerPeer.load();
                   mostFromPeer != 0 && ConnectionCountFrom(peer.Address) >= mostFromPeer) {
            reason = RefuseReason::TooManyFromPeer;
        } else if (sameUserOnly) {
            const std::optional<uid_t> owner = LocalPeerOwner(Endpoint(local), peer);
            // No owner means that no socket of this machine was matched, as for a peer on another
            // host; othersAllowed decides that case. A local peer known to belong to another user
            // is refused whatever othersAllowed says.
            if (!owner) {
                if (!othersAllowed)
                    reason = RefuseReason::UnknownPeer;
            } else if (*owner != ::geteuid()) {
                reason = RefuseReason::OtherUser;
            }
        }
        if (!reason)
            return true;
        asio::error_code ignored;
        socket.close(ignored);
        listener.OnRefuse(owner, TcpEndpointText(peer), *reason);
        return false;
    }

    std::size_t ConnectionCountNow() const
    {
        std::lock_guard guard(lock);
        return connections.size();
    }

    std::size_t ConnectionCountFrom(const std::array<std::uint8_t, 16>& peer) const
    {
        std::lock_guard guard(lock);
        return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                      [&](const auto& entry) { return entry.second->peer == peer; }));
    }

    void Adopt(asio::ip::tcp::socket socket)
    {
        if (!Admit(socket))
            return;
        auto connection = std::make_shared<Connection>(io);
        asio::error_code ignored;
        // Read before the socket is moved away below. It must be set before the table insert,
        // since ConnectionCountFrom compares it for the entries it finds there.
        connection->peer = Endpoint(socket.remote_endpoint(ignored)).Address;
        connection->accepted = Now();
        // Idle time counts from the accept until the first byte moves.
        connection->lastMoved = connection->accepted;
        connection->socket = std::move(socket);
        connection->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        // Writes are tried at once and never block the I/O thread (WriteNext).
        connection->socket.non_blocking(true, ignored);
        {
            std::lock_guard guard(lock);
            connection->id = ++nextId;
            connections.emplace(connection->id, connection);
        }
        // The connection is already in the table, so the listener may Send to it from OnAccept.
        // Reading starts only afterwards, so no OnReceive can come before OnAccept has returned.
        // After an Error the listener still gets OnClose for this id, unless the server is
        // stopping.
        if (listener.OnAccept(owner, connection->id) == HandleResult::Error) {
            Closed(connection, SocketOperation::Close, 0);
            return;
        }
        Read(connection);
    }

    void Read(const ConnectionPtr& connection)
    {
        // One read is outstanding per connection, so chunk has a single user. The handler's copy
        // of the pointer keeps chunk alive until the read completes, even if the connection has
        // left the table by then.
        connection->socket.async_read_some(
            asio::buffer(connection->chunk), [this, connection](const asio::error_code& error, std::size_t length) {
                // An orderly end by the peer arrives as the end-of-file error, so OnClose gets a
                // nonzero code for it. A read aborted by our own close also lands here and finds
                // the connection already notified.
                if (error || length == 0) {
                    Closed(connection, SocketOperation::Receive, error.value());
                    return;
                }
                connection->lastMoved = Now();
                std::size_t buffered = 0;
                {
                    std::lock_guard guard(connection->recvLock);
                    connection->received.insert(connection->received.end(), connection->chunk.begin(),
                                                connection->chunk.begin() + static_cast<std::ptrdiff_t>(length));
                    buffered = connection->received.size() - connection->head;
                }
                if (!stopping)
                    listener.OnReceive(owner, connection->id,
                                       static_cast<int>(std::min<std::size_t>(buffered, INT_MAX)));
                // A Disconnect or an overflowing Send during OnReceive may have set closing.
                // Looking at it here ends the connection now instead of starting another read.
                bool closing = false;
                {
                    std::lock_guard guard(connection->sendLock);
                    closing = connection->closing;
                }
                if (closing || stopping)
                    Closed(connection, SocketOperation::Close, 0);
                else
                    Read(connection);
            });
    }

    // I/O thread. Idempotent: the first caller closes and tells the listener.
    void Closed(const ConnectionPtr& connection, SocketOperation operation, int errorCode)
    {
        if (connection->notified)
            return;
        connection->notified = true;
        asio::error_code ignored;
        // Makes a pending read or writability wait complete with an error; their handlers then
        // call Closed again, which does nothing.
        connection->socket.close(ignored);
        {
            std::lock_guard guard(connection->sendLock);
            connection->closing = true;
            connection->queue.clear();
            // Gives the unsent bytes back to the server's total. Without this, connections closed
            // with a full queue would use up the shared limit for good.
            queuedTotal -= connection->queued;
            connection->queued = 0;
        }
        {
            std::lock_guard guard(lock);
            // Removed before OnClose is raised, so inside that event Fetch for this id returns
            // LengthTooLong and Send is refused.
            connections.erase(connection->id);
        }
        // The descriptor just freed may be what a paused accept waits for.
        if (acceptPaused)
            acceptPause.cancel();
        // Stop sets stopping first, so the connections it closes raise no OnClose.
        if (!stopping)
            listener.OnClose(owner, connection->id, operation, errorCode);
    }

    // Queues the bytes; true when the connection was idle, so a write must be started.
    // Returns false in `accepted` when the connection is gone, closing or over its limit.
    bool Append(const ConnectionPtr& connection, Bytes bytes, bool& accepted)
    {
        accepted = false;
        std::lock_guard guard(connection->sendLock);
        if (connection->closing)
            return false;
        // The connection's own limit must be tested first, because OverTotal reserves the bytes
        // when it returns false; a refusal after that would leave them counted. With the default
        // limit of 8388608 bytes, 8000000 queued and 500000 more make 8500000, so the connection
        // is closed. A message larger than the limit closes even an idle connection.
        const int overflow = connection->queued + bytes->size() > maxQueue.load() ? KIT_SEND_QUEUE_FULL
                             : OverTotal(bytes->size())                          ? KIT_SERVER_QUEUE_FULL
                                                                                 : KIT_OK;
        if (overflow != KIT_OK) {
            // Set at once so that later sends are refused before the posted close runs. Closed
            // cannot be called directly: it belongs to the I/O thread and takes the sendLock held
            // here.
            connection->closing = true;
            asio::post(io, [this, connection, overflow] { Closed(connection, SocketOperation::Send, overflow); });
            return false;
        }
        accepted = true;
        // OverTotal has already added these bytes to queuedTotal, so only the connection's count
        // is raised here.
        connection->queued += bytes->size();
        connection->queue.push_back(std::move(bytes));
        // The running write chain will find the new item itself; a second chain could send
        // messages out of order.
        if (connection->writing)
            return false;
        connection->writing = true;
        return true;
    }

    // Takes the bytes into the server's total unless they would pass its limit.
    bool OverTotal(std::size_t bytes)
    {
        // Zero means no limit. With a limit of 1000 and 900 counted, 200 more are refused and the
        // total stays at 900.
        const std::size_t most = maxTotal.load();
        std::size_t now = queuedTotal.load();
        // Senders to different connections hold different sendLocks, so the total is guarded by
        // compare-and-exchange alone. A failed exchange reloads now, and the limit is tested again
        // against the fresh value.
        do {
            if (most != 0 && now + bytes > most)
                return true;
        } while (!queuedTotal.compare_exchange_weak(now, now + bytes));
        return false;
    }

    bool Queue(ConnectionId id, Bytes bytes)
    {
        ConnectionPtr connection = Find(id);
        if (!connection || !bytes)
            return false;
        bool accepted = false;
        if (Append(connection, std::move(bytes), accepted))
            asio::post(io, [this, connection] { WriteNext(connection); });
        // True means queued, not sent: the connection may still close before the bytes are
        // written.
        return accepted;
    }

    // One message for many connections: one lookup under the table lock and one hand-over to
    // the I/O thread for all the idle ones, so a fan-out wakes that thread once.
    std::size_t QueueMany(const std::vector<ConnectionId>& ids, const Bytes& bytes)
    {
        if (!bytes)
            return 0;
        std::vector<ConnectionPtr> targets;
        targets.reserve(ids.size());
        {
            std::lock_guard guard(lock);
            // Unknown ids are skipped. An id listed twice gets the message twice and counts twice
            // in the result.
            for (ConnectionId id : ids)
                if (const auto it = connections.find(id); it != connections.end())
                    targets.push_back(it->second);
        }
        std::size_t accepted = 0;
        std::vector<ConnectionPtr> start;
        for (const ConnectionPtr& connection : targets) {
            bool ok = false;
            // The queues share one buffer, but its size counts in full for each connection, both
            // in its own limit and in the total. A connection over its limit is closed without
            // holding up the others.
            if (Append(connection, bytes, ok))
                start.push_back(connection);
            accepted += ok ? 1 : 0;
        }
        if (!start.empty())
            asio::post(io, [this, start = std::move(start)] {
                for (const ConnectionPtr& connection : start)
                    WriteNext(connection);
            });
        return accepted;
    }

    // I/O thread. Writes what is queued in one gathered, non-blocking write (up to a bound):
    // a busy connection costs one system call for many messages, and a write the socket takes
    // at once needs no completion round through the I/O loop. Only a full socket waits for
    // writability.
    void WriteNext(const ConnectionPtr& connection)
    {
        std::vector<asio::const_buffer> buffers;
        std::size_t total = 0;
        {
            std::lock_guard guard(connection->sendLock);
            if (connection->queue.empty() || connection->closing) {
                connection->writing = false;
                return;
            }
            for (const Bytes& item : connection->queue) {
                // The first item is taken whatever its size, so a message above the byte bound
                // still goes out. Items of 200 KiB and 100 KiB go in two writes, because together
                // they pass 256 KiB.
                if (!buffers.empty() && (buffers.size() >= kMaxGather || total + item->size() > kMaxGatherBytes))
                    break;
                // These buffers point into the queued vectors and are used after the lock is
                // released. That holds because items leave the queue only on this thread, while
                // other threads merely append.
                buffers.emplace_back(asio::buffer(*item));
                total += item->size();
            }
        }
        asio::error_code error;
        std::size_t written = connection->socket.write_some(buffers, error);
        const bool blocked = error == asio::error::would_block || error == asio::error::try_again;
        if (error && !blocked) {
            Closed(connection, SocketOperation::Send, error.value());
            return;
        }
        if (blocked)
            written = 0;
        else if (written > 0)
            connection->lastMoved = Now();
        bool more = false;
        {
            std::lock_guard guard(connection->sendLock);
            // Another thread may have set closing during the write. The counters are left alone,
            // as Closed subtracts whatever queued still holds.
            if (connection->closing)
                return;
            // Only this thread takes from the front, so the written bytes are the front items'.
            while (written > 0 && !connection->queue.empty()) {
                // With items of 100, 50 and 80 bytes and 120 written, the first is popped and 20
                // bytes remain to account for; the second is replaced by its last 30 bytes, and
                // queued falls from 230 to 110.
                const Bytes& front = connection->queue.front();
                if (written < front->size()) {
                    // Part of a message went: its rest stays first (the message may be shared).
                    auto rest = std::make_shared<const std::vector<std::uint8_t>>(
                        front->begin() + static_cast<std::ptrdiff_t>(written), front->end());
                    connection->queued -= written;
                    queuedTotal -= written;
                    connection->queue.front() = std::move(rest);
                    written = 0;
                    break;
                }
                written -= front->size();
                connection->queued -= front->size();
                queuedTotal -= front->size();
                connection->queue.pop_front();
            }
            more = !connection->queue.empty();
            // Cleared under the same lock that showed the queue empty. Otherwise an Append in
            // between would still see a running chain, start none, and its bytes would stay
            // unsent.
            if (!more)
                connection->writing = false;
        }
        if (!more)
            return;
        // A full socket is waited on; after a write it took (whole or in part) the next one is
        // tried from the I/O loop, so other connections get their turn.
        if (blocked)
            connection->socket.async_wait(asio::socket_base::wait_write,
                                          [this, connection](const asio::error_code& waitError) {
                                              if (waitError)
                                                  Closed(connection, SocketOperation::Send, waitError.value());
                                              else
                                                  WriteNext(connection);
                                          });
        else
            asio::post(io, [this, connection] { WriteNext(connection); });
    }

    void ArmSweep()
    {
        // Neither limit is on, so no timer runs at all.
        if (timeouts.LoginDeadline.count() <= 0 && timeouts.IdleLimit.count() <= 0)
            return;
        sweep.expires_after(timeouts.CheckEvery);
        sweep.async_wait([this](const asio::error_code& error) {
            if (error || stopping)
                return;
            Sweep();
            ArmSweep();
        });
    }

    // I/O thread: closes the connections that hold a seat without using it.
    void Sweep()
    {
        const Clock::time_point now = Now();
        // Collected first and closed after the lock is released, because Closed takes the same
        // lock and erases from the map being walked.
        std::vector<std::pair<ConnectionPtr, int>> expired;
        {
            std::lock_guard guard(lock);
            for (const auto& [id, connection] : connections) {
                // With a login deadline of 10 s and an idle limit of 60 s, a connection not logged
                // in goes at the first sweep from 10 s on; a logged-in one goes after 60 s without
                // a byte either way, unless it is marked served. Being served does not lift the
                // login deadline.
                if (timeouts.LoginDeadline.count() > 0 && !connection->loggedIn &&
                    now - connection->accepted >= timeouts.LoginDeadline)
                    expired.emplace_back(connection, KIT_LOGIN_TIMEOUT);
                else if (timeouts.IdleLimit.count() > 0 && !connection->served &&
                         now - connection->lastMoved >= timeouts.IdleLimit)
                    expired.emplace_back(connection, KIT_IDLE_TIMEOUT);
            }
        }
        for (const auto& [connection, code] : expired)
            Closed(connection, SocketOperation::Close, code);
    }

    FetchResult Take(ConnectionId id, std::uint8_t* buffer, int length, bool remove)
    {
        ConnectionPtr connection = Find(id);
        // An unknown connection or a negative length gives the same answer as too few buffered
        // bytes.
        if (!connection || length < 0)
            return FetchResult::LengthTooLong;
        std::lock_guard guard(connection->recvLock);
        const std::size_t size = static_cast<std::size_t>(length);
        if (connection->received.size() - connection->head < size)
            return FetchResult::LengthTooLong;
        std::memcpy(buffer, connection->received.data() + connection->head, size);
        if (remove) {
            connection->head += size;
            // An emptied buffer is reset without moving bytes. Otherwise fetched bytes stay in
            // front until head passes 65536: after fetching 70000 of 100000 bytes, the remaining
            // 30000 are moved to the front and head returns to 0.
            if (connection->head == connection->received.size()) {
                connection->received.clear();
                connection->head = 0;
            } else if (connection->head > kCompactThreshold) {
                connection->received.erase(
                    connection->received.begin(),
                    connection->received.begin() + static_cast<std::ptrdiff_t>(connection->head));
                connection->head = 0;
            }
        }
        return FetchResult::Ok;
    }
};

CTcpPullServer::CTcpPullServer(ITcpServerListener& listener) : m_impl(std::make_unique<Impl>(*this, listener)) {}

CTcpPullServer::~CTcpPullServer() { Stop(); }

bool CTcpPullServer::Start(const std::string& address, std::uint16_t port)
{
    Impl& d = *m_impl;
    // Stop never clears stopping, so an object stopped once refuses to start again. A Start that
    // failed leaves both flags clear and may be repeated.
    if (d.started || d.stopping) {
        d.SetError(KIT_ILLEGAL_STATE, "server already started");
        return false;
    }
    asio::error_code error;
    const asio::ip::address local = asio::ip::make_address(address, error);
    if (error) {
        d.SetError(KIT_INVALID_PARAM, "not a numeric address: " + address);
        return false;
    }
    const asio::ip::tcp::endpoint endpoint(local, port);
    d.acceptor.open(endpoint.protocol(), error);
    if (!error)
        d.acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error)
        d.acceptor.bind(endpoint, error);
    if (!error)
        d.acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        asio::error_code ignored;
        d.acceptor.close(ignored);
        d.SetError(KIT_SOCKET_BIND, error.message());
        return false;
    }
    // Read back from the socket, so a Start with port 0 leaves the port the system picked.
    d.port = d.acceptor.local_endpoint(error).port();
    d.work.emplace(asio::make_work_guard(d.io));
    // The accept and the sweep are only set up here; their handlers run once the thread below
    // enters run(). Nothing else touches the acceptor or the timers in between.
    d.Accept();
    d.ArmSweep();
    // Set before the thread starts, so the first listener event already sees HasStarted as true.
    d.started = true;
    d.thread = std::thread([&d] { d.io.run(); });
    return true;
}

void CTcpPullServer::Stop()
{
    Impl& d = *m_impl;
    // started is tested first, so stopping a server that never ran does not set stopping and bar a
    // later Start.
    if (!d.started || d.stopping.exchange(true))
        return;
    // Posted because the acceptor, the timers and Closed belong to the I/O thread.
    asio::post(d.io, [&d] {
        asio::error_code ignored;
        d.acceptor.close(ignored);
        d.acceptPause.cancel();
        d.sweep.cancel();
        std::map<ConnectionId, Impl::ConnectionPtr> open;
        {
            std::lock_guard guard(d.lock);
            // A copy, since Closed erases from the table and takes the lock itself.
            open = d.connections;
        }
        for (auto& [id, connection] : open)
            d.Closed(connection, SocketOperation::Close, 0);
    });
    d.work.reset();
    // Waits for the I/O thread to finish its handlers, so Stop must not be called from a listener
    // event, which runs on that very thread.
    if (d.thread.joinable())
        d.thread.join();
    std::lock_guard guard(d.lock);
    d.connections.clear();
    d.started = false;
}

bool CTcpPullServer::HasStarted() const { return m_impl->started && !m_impl->stopping; }

std::uint16_t CTcpPullServer::Port() const { return m_impl->port; }

bool CTcpPullServer::Send(ConnectionId connection, const std::uint8_t* data, int length)
{
    if (data == nullptr || length <= 0)
        return false;
    return m_impl->Queue(connection, std::make_shared<const std::vector<std::uint8_t>>(data, data + length));
}

bool CTcpPullServer::Send(ConnectionId connection, const std::shared_ptr<const std::vector<std::uint8_t>>& bytes)
{
    return m_impl->Queue(connection, bytes);
}

std::size_t CTcpPullServer::Send(const std::vector<ConnectionId>& connections,
                                 const std::shared_ptr<const std::vector<std::uint8_t>>& bytes)
{
    return m_impl->QueueMany(connections, bytes);
}

bool CTcpPullServer::Disconnect(ConnectionId id)
{
    Impl& d = *m_impl;
    Impl::ConnectionPtr connection = d.Find(id);
    if (!connection)
        return false;
    {
        std::lock_guard guard(connection->sendLock);
        // Queued bytes not yet handed to the socket are dropped, not flushed. A second Disconnect
        // before the close has run also returns true, but Closed acts only once.
        connection->closing = true;
    }
    asio::post(d.io, [&d, connection] { d.Closed(connection, SocketOperation::Close, 0); });
    return true;
}

FetchResult CTcpPullServer::Fetch(ConnectionId connection, std::uint8_t* buffer, int length)
{
    return m_impl->Take(connection, buffer, length, true);
}

FetchResult CTcpPullServer::Peek(ConnectionId connection, std::uint8_t* buffer, int length)
{
    return m_impl->Take(connection, buffer, length, false);
}

std::size_t CTcpPullServer::BufferedLength(ConnectionId id) const
{
    Impl::ConnectionPtr connection = m_impl->Find(id);
    if (!connection)
        return 0;
    std::lock_guard guard(connection->recvLock);
    return connection->received.size() - connection->head;
}

bool CTcpPullServer::GetPendingDataLength(ConnectionId id, std::int64_t& length) const
{
    Impl::ConnectionPtr connection = m_impl->Find(id);
    if (!connection)
        return false;
    std::lock_guard guard(connection->sendLock);
    length = static_cast<std::int64_t>(connection->queued);
    return true;
}

std::size_t CTcpPullServer::ConnectionCount() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->connections.size();
}

// Zero becomes a limit of one byte here, whereas zero switches off the total, connection and
// per-peer limits.
void CTcpPullServer::SetMaxSendQueue(std::size_t bytes) { m_impl->maxQueue = std::max<std::size_t>(bytes, 1); }

void CTcpPullServer::SetMaxQueuedTotal(std::size_t bytes) { m_impl->maxTotal = bytes; }

std::size_t CTcpPullServer::QueuedTotal() const { return m_impl->queuedTotal.load(); }

void CTcpPullServer::SetMaxConnections(std::size_t connections) { m_impl->maxConnections = connections; }

void CTcpPullServer::SetMaxConnectionsPerPeer(std::size_t connections) { m_impl->maxPerPeer = connections; }

void CTcpPullServer::SetConnectionTimeouts(ConnectionTimeouts timeouts)
{
    // An interval of zero or less would let the sweep expire again at once and keep the I/O thread
    // busy.
    if (timeouts.CheckEvery.count() <= 0)
        timeouts.CheckEvery = std::chrono::milliseconds{1};
    m_impl->timeouts = std::move(timeouts);
}

bool CTcpPullServer::MarkLoggedIn(ConnectionId id)
{
    Impl::ConnectionPtr connection = m_impl->Find(id);
    if (!connection)
        return false;
    // Lifts the login deadline for the rest of the connection's life; nothing sets it back.
    connection->loggedIn = true;
    return true;
}

bool CTcpPullServer::SetServed(ConnectionId id, bool served)
{
    Impl::ConnectionPtr connection = m_impl->Find(id);
    if (!connection)
        return false;
    // Can be switched both ways. Turning it off does not restart the idle time, which still counts
    // from the last byte moved, so a long quiet connection may go at the next sweep.
    connection->served = served;
    return true;
}

void CTcpPullServer::SetSameUserPeersOnly(bool on, bool othersAllowed)
{
    m_impl->sameUserOnly = on;
    m_impl->othersAllowed = othersAllowed;
}

void CTcpPullServer::SetAcceptBackoff(std::chrono::milliseconds first, std::chrono::milliseconds most)
{
    // Doubling a pause of zero would stay at zero and make the accept loop spin, hence at least 1
    // ms. A most below first is raised to it: 200 and 100 give a constant pause of 200 ms.
    m_impl->pauseFirst = std::max(first, std::chrono::milliseconds{1});
    m_impl->pauseMost = std::max(most, m_impl->pauseFirst);
    m_impl->pauseNext = m_impl->pauseFirst;
}

int CTcpPullServer::GetLastError() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->lastError;
}

std::string CTcpPullServer::GetLastErrorText() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->lastErrorText;
}

}  // namespace VRK::Platform
