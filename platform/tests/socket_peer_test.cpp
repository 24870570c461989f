// The owner of a peer's socket: the table format read right (the kernel's byte order of
// addresses, both tables, a closed socket owned by no one), and the kernel's one-socket
// lookup naming the owner of a real loopback connection's peer (this user's, another
// user's, through either address family) and no one for a peer gone or elsewhere.
#include "platform/socket_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/tests/other_user_client.h"

namespace VRK::Platform {
namespace {

constexpr const char* kTcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:36B5 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
    "   1: 0100007F:C350 0100007F:36B5 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
    "   2: 0100007F:36B5 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n"
    "   3: 0100007F:C351 0100007F:36B5 01 00000000:00000000 00:00000000 00000000 65534        0 4 1\n"
    "   4: 0100007F:C354 0100007F:36B5 06 00000000:00000000 03:00000F9A 00000000     0        0 0 3\n";
// An IPv6 address is printed as four such words, each swapped on its own, so the final 1 of the
// loopback address shows as 01000000. The second row holds an IPv4 address in mapped form: the
// third word is FFFF0000 and the fourth is the IPv4 word.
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
        // An empty value means that no live socket matches. Zero cannot stand for that, because it
        // is root's uid and a valid answer.
        std::optional<uid_t> owner;
    };
    // The ends have a direction: socketEnd must match the local column and otherEnd the remote
    // one. Rows 1 and 2 are one connection seen from its two ends, so swapping the arguments
    // changes the answer from 1000 to 0.
    const Case cases[] = {
        {kTcpTable, false, MakeTcpEndpointV4({127, 0, 0, 1}, 50000), server, 1000},
        {kTcpTable, false, MakeTcpEndpointV4({127, 0, 0, 1}, 50001), server, 65534},
        {kTcpTable, false, server, MakeTcpEndpointV4({127, 0, 0, 1}, 50000), 0},  // the server's own end
        {kTcpTable, false, MakeTcpEndpointV4({127, 0, 0, 1}, 50009), server, std::nullopt},
        {kTcpTable, false, MakeTcpEndpointV4({127, 0, 0, 2}, 50000), server, std::nullopt},
        // Closed and lingering in TIME_WAIT: uid 0 there is no one, not root.
        {kTcpTable, false, MakeTcpEndpointV4({127, 0, 0, 1}, 50004), server, std::nullopt},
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

// One end of a socket as the kit's endpoints hold it.
TcpEndpoint EndpointOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        std::array<std::uint8_t, 4> bytes{};
        // The address is already in network order, so its bytes copied as they lie read 127, 0, 0,
        // 1; only the port has to be converted.
        std::memcpy(bytes.data(), &v4.sin_addr, 4);
        return MakeTcpEndpointV4(bytes, ntohs(v4.sin_port));
    }
    // Whatever is not AF_INET is read as IPv6, so callers may pass only addresses of these two
    // families.
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6.sin6_addr, 16);
    return MakeTcpEndpointV6(bytes, ntohs(v6.sin6_port));
}

// A listener on the loopback address of its family; `connect` then dials it.
struct LoopbackConnection {
    // -1 marks a descriptor that is not open. A test that closes one early must put -1 back, or
    // the destructor closes the number a second time, when it may already belong to something
    // else.
    int listener = -1;
    int client = -1;
    int accepted = -1;
    TcpEndpoint local;  // the accepted socket's end
    TcpEndpoint peer;   // the client's end

    ~LoopbackConnection()
    {
        for (int fd : {accepted, client, listener})
            if (fd >= 0)
                ::close(fd);
    }
    // The port stays zero, so the kernel picks a free one and tests running side by side do not
    // collide; Connect asks the listener for it. After a failed step the destructor still closes
    // the socket.
    bool Listen(int family)
    {
        listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof v4;
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            length = sizeof v6;
        }
        return listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
               ::listen(listener, 4) == 0;
    }
    // The client's socket of clientFamily; an IPv6 one reaches an IPv4 listener by its mapped
    // address.
    bool Connect(int clientFamily)
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        if (clientFamily == AF_INET6 && address.ss_family == AF_INET) {
            // This has to be a copy: v6 overlays the same storage, and clearing it would wipe the
            // port and address that are still to be read.
            const auto v4 = reinterpret_cast<const sockaddr_in&>(address);
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6 = sockaddr_in6{};
            v6.sin6_family = AF_INET6;
            v6.sin6_port = v4.sin_port;
            // Ten zero bytes, two of 0xFF and then the four IPv4 bytes make the mapped address.
            v6.sin6_addr.s6_addr[10] = 0xFF;
            v6.sin6_addr.s6_addr[11] = 0xFF;
            std::memcpy(&v6.sin6_addr.s6_addr[12], &v4.sin_addr, 4);
            length = sizeof v6;
        }
        client = ::socket(clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0)
            return false;
        // One thread can dial and then accept, because the kernel completes the handshake for a
        // listening socket before accept is called.
        return Accept();
    }
    // Takes one waiting connection, blocking until there is one, and fills both ends as the server
    // side sees them. Connect calls it; a test calls it directly when another process does the
    // dialling.
    bool Accept()
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        accepted = ::accept(listener, reinterpret_cast<sockaddr*>(&address), &length);
        if (accepted < 0)
            return false;
        peer = EndpointOf(address);
        // accept has overwritten the length with the size of the address it returned, so the full
        // size is set again.
        length = sizeof address;
        ::getsockname(accepted, reinterpret_cast<sockaddr*>(&address), &length);
        local = EndpointOf(address);
        return true;
    }
};

TEST(SocketPeer, TheKernelNamesThisUserAsTheOwnerOfALoopbackPeerInEitherFamily)
{
    struct Case {
        const char* what;
        int listenerFamily;
        int clientFamily;
    };
    const Case cases[] = {
        {"IPv4", AF_INET, AF_INET},
        {"IPv6", AF_INET6, AF_INET6},
        {"an IPv6 socket speaking IPv4", AF_INET, AF_INET6},
    };
    for (const Case& c : cases) {
        LoopbackConnection connection;
        ASSERT_TRUE(connection.Listen(c.listenerFamily)) << c.what;
        ASSERT_TRUE(connection.Connect(c.clientFamily)) << c.what;
        // The socket whose owner is wanted comes first here, then its other end. LocalPeerOwner
        // takes them the other way round, the server's own end first.
        const SocketOwnerLookup asked = AskSocketOwner(connection.peer, connection.local);
        EXPECT_EQ(asked.Answer, SocketOwnerAnswer::Found) << c.what << ": error " << asked.Error;
        EXPECT_EQ(asked.Owner, ::geteuid()) << c.what;
        EXPECT_EQ(LocalPeerOwner(connection.local, connection.peer), ::geteuid()) << c.what;
        EXPECT_EQ(ScanSocketOwner(connection.peer, connection.local), ::geteuid())
            << c.what << ": the slow road agrees";
    }
}

TEST(SocketPeer, APeerGoneOrOnAnotherHostHasNoOwner)
{
    LoopbackConnection connection;
    ASSERT_TRUE(connection.Listen(AF_INET));
    ASSERT_TRUE(connection.Connect(AF_INET));
    // The address is from a block reserved for documentation, so no connection here should have it
    // as an end.
    const TcpEndpoint elsewhere = MakeTcpEndpointV4({192, 0, 2, 1}, 40000);
    EXPECT_EQ(AskSocketOwner(elsewhere, connection.local).Answer, SocketOwnerAnswer::NotFound);
    EXPECT_EQ(LocalPeerOwner(connection.local, elsewhere), std::nullopt);

    // Both ends closed: the kernel may keep the peer's end a while (TIME_WAIT), owned by no one.
    ::close(connection.client);
    // The client closes first, so it is its end, the one asked about below, that can linger in
    // TIME_WAIT.
    connection.client = -1;
    ::close(connection.accepted);
    connection.accepted = -1;
    EXPECT_EQ(AskSocketOwner(connection.peer, connection.local).Answer, SocketOwnerAnswer::NotFound);
    EXPECT_EQ(LocalPeerOwner(connection.local, connection.peer), std::nullopt);
    EXPECT_EQ(ScanSocketOwner(connection.peer, connection.local), std::nullopt);
}

TEST(SocketPeer, TheKernelNamesAnotherUsersProcessAsItsOwner)
{
    if (!VRK::Test::CanRunAsOtherUser())
        GTEST_SKIP() << "another user's process needs root to start";
    LoopbackConnection connection;
    ASSERT_TRUE(connection.Listen(AF_INET));
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(connection.listener, reinterpret_cast<sockaddr*>(&address), &length);
    // The other user's process waits for a byte until its connection is closed.
    VRK::Test::OtherUserOutcome outcome = VRK::Test::OtherUserOutcome::Lost;
    // A thread is needed because the call returns only when the child has ended, and the child
    // waits for this side to close. The lambda writes outcome by reference, so it may be read only
    // after the join.
    std::thread other([&] { outcome = VRK::Test::ConnectAsOtherUser(ntohs(address.sin_port)); });
    const bool accepted = connection.Accept();
    std::optional<uid_t> owner;
    // The owner has to be asked while the connection is open; once closed, the peer's end belongs
    // to no one.
    if (accepted)
        owner = LocalPeerOwner(connection.local, connection.peer);
    // Closing without having written anything ends the child's read with zero bytes, which it
    // reports as ClosedUnread. Joining first would leave the child to run into its receive
    // time-out.
    if (connection.accepted >= 0) {
        ::close(connection.accepted);
        connection.accepted = -1;
    }
    other.join();
    // This check waits until after the join: a failed ASSERT returns from the test, and destroying
    // a thread that is still joinable ends the whole process.
    ASSERT_TRUE(accepted);
    EXPECT_EQ(owner, ::getpwnam("nobody")->pw_uid);
    EXPECT_EQ(outcome, VRK::Test::OtherUserOutcome::ClosedUnread);
}

}  // namespace
}  // namespace VRK::Platform
