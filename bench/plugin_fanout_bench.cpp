// One 100 ms drain of the watch queue through the plug-in host: 10,000 distinct contracts,
// each revalued in the positions engine first, then fanned out to four plug-ins' callbacks
// on every contract. Aim: under 2 ms a drain.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/quote_consumers.h"
#include "net/broadcast/session_hub.h"
#include "plugins/plugin_host.h"
#include "positions/net_position_manager.h"
#include "tools/broadcast_server.h"

namespace {

using VRK::Net::BroadCastRecord;

constexpr std::uint32_t kContracts = 10000;
constexpr double kAimMs = 2.0;

std::size_t g_calls[4] = {};

// A plug-in's watch callback, of the type the host calls it through.
template <int N>
void Count(const KorvuBroadCastRecord*)
{
    ++g_calls[N];
}

void BM_PluginFanoutWatchDrain(benchmark::State& state)
{
    VRK::Net::SessionHub net;
    VRK::Plugins::CPluginHost host;
    host.SetQuoteRegistries(&net.Feed().WatchCallbacks(), &net.Feed().DepthCallbacks());
    VRK::KORV::CNetPositionManager positions;
    VRK::Net::CQuoteConsumers consumers(&positions, &host);
    std::vector<BroadCastRecord> watch(kContracts);
    for (std::uint32_t i = 0; i < kContracts; ++i) {
        const auto quote = VRK::Loopback::MakeLoopbackQuote(i, 1);
        std::memset(&watch[i], 0, sizeof(BroadCastRecord));
        watch[i].Key = quote.Key;
        watch[i].LTP = 100.0 + i;
        net.Feed().WatchCallbacks().AddRef(quote.Key, reinterpret_cast<VRK::Net::RecordCallback>(&Count<0>));
        net.Feed().WatchCallbacks().AddRef(quote.Key, reinterpret_cast<VRK::Net::RecordCallback>(&Count<1>));
        net.Feed().WatchCallbacks().AddRef(quote.Key, reinterpret_cast<VRK::Net::RecordCallback>(&Count<2>));
        net.Feed().WatchCallbacks().AddRef(quote.Key, reinterpret_cast<VRK::Net::RecordCallback>(&Count<3>));
    }
    std::vector<BroadCastRecord> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& w : watch)
            net.Feed().WatchQueue().Push(w);
        state.ResumeTiming();
        VRK::Net::DrainWatchQueue(net.Feed().WatchQueue(), scratch, &consumers);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kContracts);
    state.counters["callbacks_per_drain"] = 4.0 * kContracts;
    state.counters["aim_ms"] = kAimMs;
    benchmark::DoNotOptimize(g_calls);
}
BENCHMARK(BM_PluginFanoutWatchDrain)->Unit(benchmark::kMillisecond);

}  // namespace
