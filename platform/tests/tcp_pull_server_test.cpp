// The TCP pull server's fan-out on loopback: one message list sent to two connections, one
// read at once and one only after its socket buffer has filled, so its writes are partial
// and wait for writability. Both must get every byte, in order.
#include "platform/tcp_pull_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace VRK::Platform {
namespace {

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

int ConnectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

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
        for (std::size_t i = 0; i < message->size(); ++i)
            (*message)[i] = static_cast<std::uint8_t>(m * 31 + i);
        expected.insert(expected.end(), message->begin(), message->end());
        EXPECT_EQ(server.Send(ids, std::shared_ptr<const std::vector<std::uint8_t>>(message)), 2u);
    }
    EXPECT_EQ(ReadExactly(fast, expected.size()), expected);
    EXPECT_EQ(ReadExactly(full, expected.size()), expected);
    // The I/O thread drops what it wrote just after the write returns.
    std::int64_t pending = -1;
    while (server.GetPendingDataLength(ids[1], pending) && pending != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(server.Send(std::vector<ConnectionId>{99}, std::make_shared<const std::vector<std::uint8_t>>(4, 1)), 0u);
    ::close(fast);
    ::close(full);
    server.Stop();
}

}  // namespace
}  // namespace VRK::Platform
