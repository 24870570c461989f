#include "platform/socket_peer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace VRK::Platform {

namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool IsMapped(const TcpEndpoint& endpoint)
{
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), endpoint.Address.begin());
}

bool HexValue(std::string_view text, std::uint32_t& value)
{
    if (text.empty() || text.size() > 8)
        return false;
    value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6). The kernel prints each 32-bit
// word of the address as the machine holds it, so its bytes in memory are the address's.
bool ParseTableEndpoint(std::string_view text, bool v6, TcpEndpoint& endpoint)
{
    const std::size_t colon = text.find(':');
    const std::size_t digits = v6 ? 32 : 8;
    if (colon != digits)
        return false;
    std::uint32_t port = 0;
    if (!HexValue(text.substr(colon + 1), port) || port > 0xFFFF)
        return false;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t word = 0; word < digits / 8; ++word) {
        std::uint32_t value = 0;
        if (!HexValue(text.substr(word * 8, 8), value))
            return false;
        std::memcpy(bytes.data() + word * 4, &value, 4);
    }
    if (v6) {
        endpoint = MakeTcpEndpointV6(bytes, static_cast<std::uint16_t>(port));
    } else {
        std::array<std::uint8_t, 4> v4{};
        std::memcpy(v4.data(), bytes.data(), 4);
        endpoint = MakeTcpEndpointV4(v4, static_cast<std::uint16_t>(port));
    }
    return true;
}

std::string ReadWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TcpEndpoint MakeTcpEndpointV4(const std::array<std::uint8_t, 4>& address, std::uint16_t port)
{
    TcpEndpoint endpoint;
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), endpoint.Address.begin());
    std::copy(address.begin(), address.end(), endpoint.Address.begin() + 12);
    endpoint.Port = port;
    return endpoint;
}

TcpEndpoint MakeTcpEndpointV6(const std::array<std::uint8_t, 16>& address, std::uint16_t port)
{
    TcpEndpoint endpoint;
    endpoint.Address = address;
    endpoint.Port = port;
    return endpoint;
}

std::string TcpEndpointText(const TcpEndpoint& endpoint)
{
    char text[64];
    const auto& a = endpoint.Address;
    if (IsMapped(endpoint))
        std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a[12], a[13], a[14], a[15], endpoint.Port);
    else
        std::snprintf(text, sizeof text, "[%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x]:%u",
                      a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                      a[15], endpoint.Port);
    return text;
}

std::optional<uid_t> FindSocketOwner(std::string_view table, bool v6, const TcpEndpoint& socketEnd,
                                     const TcpEndpoint& otherEnd)
{
    std::size_t start = table.find('\n');  // the heading
    while (start != std::string_view::npos && start < table.size()) {
        const std::size_t end = std::min(table.find('\n', start + 1), table.size());
        const std::string line(table.substr(start + 1, end - start - 1));
        start = end;
        // sl local remote st tx:rx tr:when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long long uid = -1;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid) || uid < 0)
            continue;
        TcpEndpoint localEnd, remoteEnd;
        if (!ParseTableEndpoint(local, v6, localEnd) || !ParseTableEndpoint(remote, v6, remoteEnd))
            continue;
        if (localEnd == socketEnd && remoteEnd == otherEnd)
            return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

std::optional<uid_t> LocalPeerOwner(const TcpEndpoint& local, const TcpEndpoint& peer)
{
    // The peer's socket has the peer's end as its local one. An IPv4 peer may sit in either
    // table (an IPv6 socket speaking IPv4 shows in tcp6 with mapped addresses).
    if (IsMapped(peer) && IsMapped(local))
        if (auto owner = FindSocketOwner(ReadWhole("/proc/net/tcp"), false, peer, local))
            return owner;
    return FindSocketOwner(ReadWhole("/proc/net/tcp6"), true, peer, local);
}

}  // namespace VRK::Platform
