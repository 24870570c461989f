#include "platform/socket_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long long uid = -1;
        long long timeout = 0;
        unsigned long long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
              inode) ||
            uid < 0)
            continue;
        TcpEndpoint localEnd, remoteEnd;
        if (!ParseTableEndpoint(local, v6, localEnd) || !ParseTableEndpoint(remote, v6, remoteEnd))
            continue;
        if (localEnd == socketEnd && remoteEnd == otherEnd) {
            // A closed socket the kernel still keeps (TIME_WAIT) shows uid 0: it is no one's.
            if (inode == 0)
                return std::nullopt;
            return static_cast<uid_t>(uid);
        }
    }
    return std::nullopt;
}

SocketOwnerLookup AskSocketOwner(const TcpEndpoint& socketEnd, const TcpEndpoint& otherEnd)
{
    SocketOwnerLookup result;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        result.Error = errno;
        return result;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // No NLM_F_DUMP: the kernel looks the one socket up by its ends instead of walking all.
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    // An IPv4 connection is found this way whichever family its sockets were made in.
    const bool v4 = IsMapped(socketEnd) && IsMapped(otherEnd);
    request.body.sdiag_family = v4 ? AF_INET : AF_INET6;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = htons(socketEnd.Port);
    request.body.id.idiag_dport = htons(otherEnd.Port);
    const std::size_t offset = v4 ? 12 : 0;
    std::memcpy(request.body.id.idiag_src, socketEnd.Address.data() + offset, 16 - offset);
    std::memcpy(request.body.id.idiag_dst, otherEnd.Address.data() + offset, 16 - offset);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char reply[4096];
    ssize_t length = -1;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof request)) {
        // The kernel answers a single lookup while it handles the request, so the reply is
        // already queued: never wait for one that may not come.
        length = ::recv(fd, reply, sizeof reply, MSG_DONTWAIT);
    }
    if (length < 0) {
        result.Error = errno;
        ::close(fd);
        return result;
    }
    ::close(fd);
    int left = static_cast<int>(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof *error))
                break;
            result.Error = -error->error;
            if (result.Error == ENOENT)
                result.Answer = SocketOwnerAnswer::NotFound;
            return result;
        }
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (found->id.idiag_sport != request.body.id.idiag_sport ||
            found->id.idiag_dport != request.body.id.idiag_dport)
            continue;
        // A socket no process holds any more (closed, in TIME_WAIT or orphaned) has inode 0
        // and a uid that means nothing.
        if (found->idiag_inode == 0) {
            result.Answer = SocketOwnerAnswer::NotFound;
            return result;
        }
        result.Answer = SocketOwnerAnswer::Found;
        result.Owner = static_cast<uid_t>(found->idiag_uid);
        return result;
    }
    result.Error = EPROTO;
    return result;
}

std::optional<uid_t> ScanSocketOwner(const TcpEndpoint& socketEnd, const TcpEndpoint& otherEnd)
{
    // An IPv4 socket may sit in either table (an IPv6 socket speaking IPv4 shows in tcp6
    // with mapped addresses).
    if (IsMapped(socketEnd) && IsMapped(otherEnd))
        if (auto owner = FindSocketOwner(ReadWhole("/proc/net/tcp"), false, socketEnd, otherEnd))
            return owner;
    return FindSocketOwner(ReadWhole("/proc/net/tcp6"), true, socketEnd, otherEnd);
}

namespace {

enum class NetlinkState { Untried, Works, Unusable };
// What this kernel showed of its sock_diag: the same for every server of the process.
std::atomic<NetlinkState> g_netlink{NetlinkState::Untried};

// Errors that say the kernel (or the sandbox around the process) will never answer.
bool LastsForGood(int error)
{
    return error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EPERM || error == EACCES ||
           error == EOPNOTSUPP || error == EINVAL || error == EPROTO;
}

}  // namespace

std::optional<uid_t> LocalPeerOwner(const TcpEndpoint& local, const TcpEndpoint& peer)
{
    // The peer's socket has the peer's end as its local one.
    if (g_netlink.load() != NetlinkState::Unusable) {
        const SocketOwnerLookup asked = AskSocketOwner(peer, local);
        if (asked.Answer == SocketOwnerAnswer::Found) {
            g_netlink = NetlinkState::Works;
            return asked.Owner;
        }
        if (asked.Answer == SocketOwnerAnswer::NotFound) {
            if (g_netlink.load() == NetlinkState::Works)
                return std::nullopt;
            // A kernel without the TCP diag module says "not found" to every question: until
            // one answer has shown that it knows sockets, our own end (which exists) is asked.
            if (AskSocketOwner(local, peer).Answer == SocketOwnerAnswer::Found) {
                g_netlink = NetlinkState::Works;
                return std::nullopt;
            }
            g_netlink = NetlinkState::Unusable;
        } else if (LastsForGood(asked.Error)) {
            g_netlink = NetlinkState::Unusable;
        }
    }
    return ScanSocketOwner(peer, local);
}

}  // namespace VRK::Platform
