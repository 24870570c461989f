#pragma once
// A TCP pull server over standalone Asio: it accepts connections, buffers what each one
// receives and tells its listener how many bytes wait; the listener takes whole messages
// out with Peek and Fetch. Sends are queued per connection and never block the caller: a
// connection whose queue passes the limit is closed, so one slow reader cannot hold up a
// sender that feeds many.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket_kit.h"

namespace VRK::Platform {

class CTcpPullServer;

// Connection ids start at 1 and grow in accept order; an id is never used twice.
using ConnectionId = std::uint64_t;

// OnClose's error code for a connection closed because its send queue passed the limit.
inline constexpr int KIT_SEND_QUEUE_FULL = 13;
// OnClose's error code for a connection closed because the bytes queued for all the
// server's connections together would pass their limit.
inline constexpr int KIT_SERVER_QUEUE_FULL = 14;

// OnClose's error code for a connection closed because it did not log in within the
// login deadline.
inline constexpr int KIT_LOGIN_TIMEOUT = 15;
// OnClose's error code for a connection closed because nothing moved on it for the idle
// limit while the listener served it nothing.
inline constexpr int KIT_IDLE_TIMEOUT = 16;

// Why a connection was closed before OnAccept.
enum class RefuseReason {
    OtherUser,           // the peer's socket belongs to another user of this machine
    UnknownPeer,         // the peer is not a socket of this machine and the server is not open to others
    TooManyConnections,  // the server already holds its most connections
    TooManyFromPeer      // the peer's address already holds its most connections
};

// How long a connection may hold a seat without using it. A zero limit is off.
struct ConnectionTimeouts {
    // From the accept until the listener marks the connection logged in.
    std::chrono::milliseconds LoginDeadline{0};
    // Since the last byte received or written, for a connection the listener serves nothing.
    std::chrono::milliseconds IdleLimit{0};
    // How often the limits are looked at.
    std::chrono::milliseconds CheckEvery{1000};
    // The time the limits are measured in; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> Clock;
};

// Events of one server. Thread: the server's I/O thread, for all of them.
class ITcpServerListener {
public:
    virtual ~ITcpServerListener() = default;
    // A new connection; Error closes it at once.
    virtual HandleResult OnAccept(CTcpPullServer& server, ConnectionId connection) = 0;
    // length: the bytes of this connection now buffered, waiting for Fetch.
    virtual HandleResult OnReceive(CTcpPullServer& server, ConnectionId connection, int length) = 0;
    // The connection is gone (peer, Disconnect, send overflow or error); not called at Stop.
    virtual HandleResult OnClose(CTcpPullServer& server, ConnectionId connection, SocketOperation operation,
                                 int errorCode) = 0;
    // A connection closed at once, without an id; peer: its address and port as text.
    virtual void OnRefuse(CTcpPullServer& server, const std::string& peer, RefuseReason reason)
    {
        (void)server, (void)peer, (void)reason;
    }
    // Accepting stopped for want of resources (errorCode: the system's, such as EMFILE at
    // the descriptor limit); it is tried again after a growing pause, or at once when a
    // connection closes. Told once until a connection is accepted again.
    virtual void OnAcceptPaused(CTcpPullServer& server, int errorCode) { (void)server, (void)errorCode; }
};

// Thread: one I/O thread runs every socket operation and listener event; the public
// operations may be called from any thread. m_impl's lock guards the connection table;
// each connection's receive buffer and send queue have a lock of their own.
class CTcpPullServer {
public:
    explicit CTcpPullServer(ITcpServerListener& listener);
    ~CTcpPullServer();
    CTcpPullServer(const CTcpPullServer&) = delete;
    CTcpPullServer& operator=(const CTcpPullServer&) = delete;

    // Listens on the address (numeric IPv4 or IPv6) and port (0: any free port). False, with
    // GetLastError/GetLastErrorText set, when the address does not parse or cannot be bound.
    bool Start(const std::string& address, std::uint16_t port);
    // Closes the listener and every connection and ends the I/O thread. Never from a
    // listener event.
    void Stop();
    bool HasStarted() const;
    // The port actually listened on; 0 before a successful Start.
    std::uint16_t Port() const;

    // Queues bytes for one connection; false when it is unknown or closing, or when the
    // queue would pass the limit (the connection is then closed).
    bool Send(ConnectionId connection, const std::uint8_t* data, int length);
    // The same bytes for many connections without a copy each.
    bool Send(ConnectionId connection, const std::shared_ptr<const std::vector<std::uint8_t>>& bytes);
    // The same bytes for every listed connection, in the list's order, handed to the I/O
    // thread once; the number of connections that took them.
    std::size_t Send(const std::vector<ConnectionId>& connections,
                     const std::shared_ptr<const std::vector<std::uint8_t>>& bytes);
    // Closes a connection; OnClose follows on the I/O thread.
    bool Disconnect(ConnectionId connection);

    // Copy the first length buffered bytes (Fetch also removes them); nothing is copied
    // when fewer are buffered or the connection is unknown.
    FetchResult Fetch(ConnectionId connection, std::uint8_t* buffer, int length);
    FetchResult Peek(ConnectionId connection, std::uint8_t* buffer, int length);
    std::size_t BufferedLength(ConnectionId connection) const;
    // Bytes queued for the connection and not yet written; false when it is unknown.
    bool GetPendingDataLength(ConnectionId connection, std::int64_t& length) const;
    std::size_t ConnectionCount() const;

    // Most bytes queued for one connection (default 8 MiB).
    void SetMaxSendQueue(std::size_t bytes);
    // Most bytes queued for all connections together (0, the default: no limit beyond each
    // connection's). The connection whose message would pass it is closed.
    void SetMaxQueuedTotal(std::size_t bytes);
    std::size_t QueuedTotal() const;
    // Most connections held at once (0, the default: no limit); one more is closed at once.
    void SetMaxConnections(std::size_t connections);
    // Most connections held at once from one peer address (0, the default: no limit), so
    // one peer cannot take every seat.
    void SetMaxConnectionsPerPeer(std::size_t connections);
    // Closes connections that hold a seat without using it (set before Start): one not
    // marked logged in within the deadline (OnClose: KIT_LOGIN_TIMEOUT), and one on which
    // nothing was received or written for the idle limit while not marked served
    // (KIT_IDLE_TIMEOUT).
    void SetConnectionTimeouts(ConnectionTimeouts timeouts);
    // The listener's word that the connection logged in: the login deadline is off for it.
    bool MarkLoggedIn(ConnectionId connection);
    // The listener serves the connection something it waits for quietly (a subscription,
    // the order seat): it is not closed for idleness while this is on.
    bool SetServed(ConnectionId connection, bool served);
    // Accept only peers whose socket belongs to this process's user (set before Start).
    // A peer that is no socket of this machine is refused as well, unless othersAllowed:
    // a server opened to the network on purpose takes other hosts' connections.
    void SetSameUserPeersOnly(bool on, bool othersAllowed = false);
    // The pause after accepting fails for want of resources: first, doubling up to most.
    void SetAcceptBackoff(std::chrono::milliseconds first, std::chrono::milliseconds most);
    int GetLastError() const;
    std::string GetLastErrorText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace VRK::Platform
