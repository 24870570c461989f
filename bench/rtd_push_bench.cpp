// The RTD server pushing 10,000 quote updates a second, spread over 100 contracts, to 10
// loopback clients that each subscribed all of them. Latency is from PushRecord to the
// client's read of the whole message; every update must reach every client.
// Aim: under 5 ms added latency at the 99th percentile, no loss. push_us_p99: the pushing
// thread's own time in PushRecord (it writes idle connections itself).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/api_server/rtd_server.h"
#include "net/api_server/tests/server_fakes.h"
#include "tools/api_client/api_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace VRK::Loopback;

constexpr int kClients = 10;
constexpr int kContracts = 100;
constexpr int kUpdatesPerSecond = 10000;
constexpr int kSeconds = 2;
constexpr std::uint16_t kDepthCode = 5000;
constexpr std::uint16_t kMasterEnd = 7002;

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void BM_RtdPush10kPerSecondTo10Clients(benchmark::State& state)
{
    VRK::Net::Fakes::FakeMasters masters;
    VRK::Net::Fakes::FakeMarket market;
    VRK::Net::RtdServerSettings settings;
    settings.Port = 0;
    VRK::Net::CRTDServer server(settings, masters, market, nullptr);
    if (!server.Start()) {
        state.SkipWithError("listen failed");
        return;
    }
    std::vector<std::unique_ptr<CServerClient>> clients;
    for (int c = 0; c < kClients; ++c) {
        auto client = std::make_unique<CServerClient>();
        ServerMessage message;
        std::vector<ServerMessage> messages;
        if (!client->Connect(server.Port()) || !client->Receive(message) || !client->Send(MakeRtdLogin("QZX", "QZX"))) {
            state.SkipWithError("client failed");
            return;
        }
        for (int k = 0; k < kContracts; ++k)
            client->Send(MakeSubscribe("NSE:FO", std::to_string(1000 + k)));
        client->Send(MakeMasterRequest({}));
        if (!client->ReceiveUntil(kMasterEnd, messages)) {
            state.SkipWithError("subscribe failed");
            return;
        }
        clients.push_back(std::move(client));
    }
    std::vector<VRK::Net::BroadCastRecord> records(kContracts);
    for (int k = 0; k < kContracts; ++k)
        records[k].Key = VRK::Net::MakeContractKey("NSE:FO", std::to_string(1000 + k));

    const int total = kUpdatesPerSecond * kSeconds;
    std::vector<std::int64_t> latencies;
    std::vector<std::int64_t> pushCosts;
    std::int64_t lost = 0;
    for (auto _ : state) {
        std::vector<std::vector<std::int64_t>> seen(kClients);
        std::vector<std::thread> readers;
        for (int c = 0; c < kClients; ++c) {
            seen[c].reserve(total);
            readers.emplace_back([&, c] {
                ServerMessage message;
                VRK::Net::BroadCastRecord record{};
                while (static_cast<int>(seen[c].size()) < total &&
                       clients[c]->Receive(message, std::chrono::seconds(2))) {
                    if (message.code != kDepthCode || !ReadDepthRecord(message, record))
                        continue;
                    std::int64_t sent = 0;
                    std::memcpy(&sent, record.Reserved302, sizeof sent);
                    seen[c].push_back(NowNs() - sent);
                }
            });
        }
        const auto start = Clock::now();
        for (int i = 0; i < total; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / kUpdatesPerSecond));
            VRK::Net::BroadCastRecord& record = records[i % kContracts];
            const std::int64_t now = NowNs();
            std::memcpy(record.Reserved302, &now, sizeof now);
            record.LTP = i;
            server.PushRecord(record);
            pushCosts.push_back(NowNs() - now);
        }
        for (auto& reader : readers)
            reader.join();
        for (int c = 0; c < kClients; ++c) {
            lost += total - static_cast<std::int64_t>(seen[c].size());
            latencies.insert(latencies.end(), seen[c].begin(), seen[c].end());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))] / 1e6;
    };
    std::sort(pushCosts.begin(), pushCosts.end());
    state.counters["push_us_p50"] = pushCosts.empty() ? 0.0 : pushCosts[pushCosts.size() / 2] / 1e3;
    state.counters["push_us_p99"] =
        pushCosts.empty() ? 0.0 : pushCosts[static_cast<std::size_t>(0.99 * (pushCosts.size() - 1))] / 1e3;
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = at(1.0);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["delivered"] = static_cast<double>(latencies.size());
}
BENCHMARK(BM_RtdPush10kPerSecondTo10Clients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
