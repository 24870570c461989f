#pragma once
// Small pieces both local servers share: the pull buffer of one connection as the framer
// reads it, the one-box-at-a-time gate, and the readers of the clients' texts.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/wire/tag_value.h"
#include "net/transport/high_p_socket.h"
#include "platform/tcp_pull_server.h"

namespace VRK::Net {

class IServerNotices;

// Where a local server listens: [COMMON] "ServerBindAddress" when set, else 127.0.0.1.
inline constexpr const char* kServerLoopbackAddress = "127.0.0.1";
// Most connections one local server holds, and most bytes queued for all of them together:
// clients that connect and never read cannot take the program's memory or its attention.
inline constexpr std::size_t kDefaultServerConnections = 64;
inline constexpr std::size_t kDefaultServerQueuedBytes = 64u * 1024 * 1024;
// A client logs in as soon as it has its greeting; a connection that has not after this
// long only holds a seat (or trickles a message to hold it).
inline constexpr std::chrono::seconds kServerLoginDeadline{5};
// A connection served nothing (no subscription, not the order seat) on which nothing moved
// this long is closed. A client that sends its heart-beats is never idle.
inline constexpr std::chrono::seconds kServerIdleLimit{120};

// The seat limits both servers start with: the login deadline and the idle limit above.
inline VRK::Platform::ConnectionTimeouts DefaultServerTimeouts()
{
    VRK::Platform::ConnectionTimeouts timeouts;
    timeouts.LoginDeadline = kServerLoginDeadline;
    timeouts.IdleLimit = kServerIdleLimit;
    return timeouts;
}

// Most connections from one peer address when none is set: half the server's, so one peer
// cannot take every seat.
std::size_t ServerConnectionsPerPeer(std::size_t maxConnections, std::size_t configured);

// One connection's receive buffer of the server kit. Thread: the kit's I/O thread only.
class CConnectionPullBuffer final : public IPullBuffer {
public:
    CConnectionPullBuffer(VRK::Platform::CTcpPullServer& server, VRK::Platform::ConnectionId connection)
        : m_server(server), m_connection(connection)
    {}
    VRK::Platform::FetchResult Fetch(std::uint8_t* buffer, int length) override
    {
        return m_server.Fetch(m_connection, buffer, length);
    }
    VRK::Platform::FetchResult Peek(std::uint8_t* buffer, int length) override
    {
        return m_server.Peek(m_connection, buffer, length);
    }
    std::size_t BufferedLength() const override { return m_server.BufferedLength(m_connection); }

private:
    VRK::Platform::CTcpPullServer& m_server;
    VRK::Platform::ConnectionId m_connection;
};

// Shows at most one box at a time for all servers sharing the notices; further ones are only
// logged by their callers. Thread: any; the open flag belongs to the notices and is shared
// with the UI thread's close callback, so it outlives the gate.
class CServerBoxGate {
public:
    explicit CServerBoxGate(IServerNotices* notices) : m_notices(notices) {}
    // False when no box was posted (one is open, or nobody shows boxes).
    bool Show(const std::string& caption, const std::string& text);

private:
    IServerNotices* m_notices;
};

// The value of the current tag as text: up to its first zero byte and at most max
// characters.
std::string ReadClientText(VRK::Base::CTagValueReader& reader, std::size_t max);
// The first max characters of a text.
std::string_view CutText(std::string_view text, std::size_t max);

// Sends a message's finished bytes; the kit's result.
bool SendServerMessage(VRK::Platform::CTcpPullServer& server, VRK::Platform::ConnectionId connection,
                       VRK::Base::CTagValueMessage& message);
// A message holding only its code.
bool SendServerCode(VRK::Platform::CTcpPullServer& server, VRK::Platform::ConnectionId connection, std::uint16_t code);

// A numeric loopback address (127.0.0.0/8, ::1, or IPv4 loopback in IPv6 form).
bool IsLoopbackAddress(const std::string& address);

// Where a server listens and whether that opens it to the network.
struct ServerListenPlace {
    std::string Address;
    bool OpenToNetwork = false;
};

// The address a server listens on. A non-loopback "ServerBindAddress" is taken only when
// the user has said so as well (openToNetwork, [COMMON] "ServerOpenToNetwork"); otherwise
// it is refused with a log line and the server stays on 127.0.0.1. An open port is logged.
ServerListenPlace ServerListenAddress(const std::string& configured, bool openToNetwork, const char* serverName);

// What both servers set on their kit before listening.
struct ServerKitLimits {
    std::size_t MaxConnections = kDefaultServerConnections;
    std::size_t MaxConnectionsPerPeer = 0;  // 0: ServerConnectionsPerPeer's default
    std::size_t MaxQueuedBytes = kDefaultServerQueuedBytes;
    VRK::Platform::ConnectionTimeouts Timeouts;
};

// Only this user's processes are let in (and, on a port open to the network, other
// hosts'), with the limits on connections, on each peer's, on the bytes queued for all of
// them and on seats held unused.
void LimitServerKit(VRK::Platform::CTcpPullServer& server, const ServerListenPlace& place,
                    const ServerKitLimits& limits);

// The log line of a connection the kit closed before it was accepted.
std::string ServerRefusalText(const char* serverName, const std::string& peer, VRK::Platform::RefuseReason reason);
// Why the kit closed a connection, for the errors it closes them for itself; empty for any
// other (the peer closed it, or a socket error).
std::string ServerCloseReason(int errorCode);

}  // namespace VRK::Net
