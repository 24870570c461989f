// The owner of a peer's socket from the kernel's tables: the table format read right (the
// kernel's byte order of addresses, both tables), and a real loopback connection's peer
// found as this process's own user.
#include "platform/socket_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace VRK::Platform {
namespace {

constexpr const char* kTcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:36B5 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
    "   1: 0100007F:C350 0100007F:36B5 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
    "   2: 0100007F:36B5 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n"
    "   3: 0100007F:C351 0100007F:36B5 01 00000000:00000000 00:00000000 00000000 65534        0 4 1\n";
constexpr const char* kTcp6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:C352 00000000000000000000000001000000:36B5 01 00000000:00000000 "
    "00:00000000 00000000   42        0 5 1\n"
    "   1: 0000000000000000FFFF00000100007F:C353 0000000000000000FFFF00000100007F:36B5 01 00000000:00000000 "
    "00:00000000 00000000   43        0 6 1\n";

TEST(SocketPeer, TheTablesGiveThePeersOwnerBySocketEnds)
{
    const TcpEndpoint server = MakeTcpEndpointV4({127, 0, 0, 1}, 14005);
    const TcpEndpoint loopback6 = MakeTcpEndpointV6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 14005);
    struct Case {
        const char* table;
        bool v6;
        TcpEndpoint socketEnd;
        TcpEndpoint otherEnd;
        std::optional<uid_t> owner;
    };
    const Case cases[] = {
        {kTcpTable, false, MakeTcpEndpointV4({127, 0, 0, 1}, 50000), server, 1000},
        {kTcpTable, false, MakeTcpEndpointV4({127, 0, 0, 1}, 50001), server, 65534},
        {kTcpTable, false, server, MakeTcpEndpointV4({127, 0, 0, 1}, 50000), 0},  // the server's own end
        {kTcpTable, false, MakeTcpEndpointV4({127, 0, 0, 1}, 50009), server, std::nullopt},
        {kTcpTable, false, MakeTcpEndpointV4({127, 0, 0, 2}, 50000), server, std::nullopt},
        {kTcp6Table, true, MakeTcpEndpointV6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 50002), loopback6, 42},
        // An IPv6 socket speaking IPv4: the mapped form matches the IPv4 endpoint.
        {kTcp6Table, true, MakeTcpEndpointV4({127, 0, 0, 1}, 50003), server, 43},
        {"", false, server, server, std::nullopt},
        {"heading only\n   0: 0100007F:zz 0100007F:36B5 01 0:0 0:0 0 7 0 1 1\n", false,
         MakeTcpEndpointV4({127, 0, 0, 1}, 50000), server, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindSocketOwner(c.table, c.v6, c.socketEnd, c.otherEnd), c.owner)
            << TcpEndpointText(c.socketEnd) << " -> " << TcpEndpointText(c.otherEnd);
}

TEST(SocketPeer, ALoopbackConnectionsPeerIsThisUser)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockaddr_in peer{};
    length = sizeof peer;
    const int accepted = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_GE(accepted, 0);
    const auto endpoint = [](const sockaddr_in& a) {
        std::array<std::uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &a.sin_addr, 4);
        return MakeTcpEndpointV4(bytes, ntohs(a.sin_port));
    };
    EXPECT_EQ(LocalPeerOwner(endpoint(address), endpoint(peer)), ::geteuid());
    ::close(accepted);
    ::close(client);
    ::close(listener);
}

}  // namespace
}  // namespace VRK::Platform
