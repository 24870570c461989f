// Who owns a local peer's socket, asked once per accepted or refused connection of the
// local servers: the scan of the kernel's whole socket tables against the one-socket
// sock_diag lookup, on a machine whose tables hold N more closed connections (what another
// user's reconnect loop leaves behind in TIME_WAIT). sockets: the lines of /proc/net/tcp
// when the run began.
// Aim: the lookup's cost stays flat in N, and well under the scan's even with none.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/socket_peer.h"

namespace {

using VRK::Platform::TcpEndpoint;

TcpEndpoint EndpointOf(const sockaddr_in& address)
{
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &address.sin_addr, 4);
    return VRK::Platform::MakeTcpEndpointV4(bytes, ntohs(address.sin_port));
}

// One live loopback connection to look up, beside `closed` connections left in TIME_WAIT.
class Connections {
public:
    explicit Connections(int closed)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        for (int i = 0; i < closed; ++i) {
            int client = -1, accepted = -1;
            if (!Connect(address, client, accepted))
                return;
            // The client closes first, so its end stays in TIME_WAIT.
            ::close(client);
            ::close(accepted);
        }
        sockaddr_in peer{};
        if (!Connect(address, m_client, m_accepted, &peer))
            return;
        length = sizeof address;
        ::getsockname(m_accepted, reinterpret_cast<sockaddr*>(&address), &length);
        local = EndpointOf(address);
        this->peer = EndpointOf(peer);
        ok = true;
    }
    ~Connections()
    {
        for (int fd : {m_accepted, m_client, m_listener})
            if (fd >= 0)
                ::close(fd);
    }

    bool ok = false;
    TcpEndpoint local;
    TcpEndpoint peer;

private:
    bool Connect(const sockaddr_in& address, int& client, int& accepted, sockaddr_in* peer = nullptr)
    {
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0 || ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return false;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        accepted = ::accept(m_listener, reinterpret_cast<sockaddr*>(&from), &length);
        if (peer != nullptr)
            *peer = from;
        return accepted >= 0;
    }
    int m_listener = -1;
    int m_client = -1;
    int m_accepted = -1;
};

double TableLines()
{
    std::ifstream in("/proc/net/tcp");
    return static_cast<double>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

void BM_PeerOwnerScanOfTheTables(benchmark::State& state)
{
    Connections connections(static_cast<int>(state.range(0)));
    if (!connections.ok) {
        state.SkipWithError("no loopback connection");
        return;
    }
    state.counters["sockets"] = TableLines();
    for (auto _ : state) {
        const auto owner = VRK::Platform::ScanSocketOwner(connections.peer, connections.local);
        if (owner != ::geteuid()) {
            state.SkipWithError("the scan did not find this user");
            return;
        }
        benchmark::DoNotOptimize(owner);
    }
}
BENCHMARK(BM_PeerOwnerScanOfTheTables)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PeerOwnerNetlinkLookup(benchmark::State& state)
{
    Connections connections(static_cast<int>(state.range(0)));
    if (!connections.ok) {
        state.SkipWithError("no loopback connection");
        return;
    }
    state.counters["sockets"] = TableLines();
    for (auto _ : state) {
        const auto asked = VRK::Platform::AskSocketOwner(connections.peer, connections.local);
        if (asked.Answer != VRK::Platform::SocketOwnerAnswer::Found || asked.Owner != ::geteuid()) {
            state.SkipWithError("netlink did not find this user");
            return;
        }
        benchmark::DoNotOptimize(asked);
    }
}
BENCHMARK(BM_PeerOwnerNetlinkLookup)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
