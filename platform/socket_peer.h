#pragma once
// Who is at the other end of a TCP connection on this machine: the user that owns the
// peer's socket, read from the kernel's socket tables (/proc/net/tcp and tcp6). A local
// server speaks a protocol without credentials, so this is what keeps another user's
// process off it.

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
std::optional<uid_t> FindSocketOwner(std::string_view table, bool v6, const TcpEndpoint& socketEnd,
                                     const TcpEndpoint& otherEnd);

// The owner of the peer's socket of a connection this process accepted (local: our end,
// peer: theirs); nothing when no socket of this machine matches (a peer on another host,
// or one already gone).
std::optional<uid_t> LocalPeerOwner(const TcpEndpoint& local, const TcpEndpoint& peer);

}  // namespace VRK::Platform
