#pragma once
// Who is at the other end of a TCP connection on this machine: the user that owns the
// peer's socket. The kernel is asked for that one socket by its ends (sock_diag over
// netlink); only where it cannot answer such questions are its whole socket tables
// (/proc/net/tcp and tcp6) read instead, which costs a scan of every socket of the machine
// per question. A local server speaks a protocol without credentials, so this is what
// keeps another user's process off it.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace VRK::Platform {

// One end of a TCP connection. An IPv4 address is kept in its IPv4-mapped IPv6 form, so
// both tables compare alike.
struct TcpEndpoint {
    std::array<std::uint8_t, 16> Address{};
    std::uint16_t Port = 0;
    bool operator==(const TcpEndpoint&) const = default;
};

TcpEndpoint MakeTcpEndpointV4(const std::array<std::uint8_t, 4>& address, std::uint16_t port);
TcpEndpoint MakeTcpEndpointV6(const std::array<std::uint8_t, 16>& address, std::uint16_t port);
std::string TcpEndpointText(const TcpEndpoint& endpoint);

// The owner of the socket whose local end is `socketEnd` and remote end `otherEnd`, found
// in one table's text (the format of /proc/net/tcp when v6 is false, of tcp6 otherwise).
// A socket no process holds any more (closed, lingering in TIME_WAIT: inode 0) has none.
std::optional<uid_t> FindSocketOwner(std::string_view table, bool v6, const TcpEndpoint& socketEnd,
                                     const TcpEndpoint& otherEnd);

// What the kernel answered when asked for one socket by its ends.
enum class SocketOwnerAnswer {
    Found,       // Owner holds the socket's owner
    NotFound,    // no socket of a process has these ends (none at all, or one already closed)
    Unavailable  // the kernel could not be asked (Error: the system's error)
};
struct SocketOwnerLookup {
    SocketOwnerAnswer Answer = SocketOwnerAnswer::Unavailable;
    uid_t Owner = 0;
    int Error = 0;
};

// One exact sock_diag lookup of the TCP socket whose local end is `socketEnd` and remote
// end `otherEnd`: a few system calls, whatever the number of sockets on the machine.
SocketOwnerLookup AskSocketOwner(const TcpEndpoint& socketEnd, const TcpEndpoint& otherEnd);

// The same question answered from the whole tables in /proc (the road where netlink is
// not to be had).
std::optional<uid_t> ScanSocketOwner(const TcpEndpoint& socketEnd, const TcpEndpoint& otherEnd);

// The owner of the peer's socket of a connection this process accepted (local: our end,
// peer: theirs); nothing when no socket of this machine matches (a peer on another host,
// or one already gone). Asks the kernel; scans the tables only while netlink is unusable.
std::optional<uid_t> LocalPeerOwner(const TcpEndpoint& local, const TcpEndpoint& peer);

}  // namespace VRK::Platform
