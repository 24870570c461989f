// The main frame's 100 ms drain on the UI thread: 10,000 distinct contracts waiting in the
// depth queue (and the watch queue), each going to the positions entry and its contract's callback.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <vector>

#include "app/frame/main_frame.h"
#include "net/net_globals.h"
#include "net/position_quote_sink.h"
#include "net/quote_consumers.h"
#include "plugins/plugin_host.h"
#include "tools/broadcast_server.h"

namespace {

using namespace VRK::KORV;
using VRK::Net::BroadCastRecord;
using VRK::Net::WatchRecord;

constexpr std::uint32_t kContracts = 10000;

class CountingQuotes final : public IPositionQuoteSink {
public:
    void OnPriceUpdate(const VRK::Net::ContractKey&, double ltp, double, double, double) override
    {
        ++count;
        sum += ltp;
    }
    std::size_t count = 0;
    double sum = 0;
};

std::size_t g_callbacks = 0;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "korvu_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_FrameDrainDistinctContracts(benchmark::State& state)
{
    App();
    VRK::Net::NetGlobals net;
    VRK::Plugins::CPluginHost dispatch;
    dispatch.SetQuoteRegistries(&net.WatchCallbacks, &net.DepthCallbacks);
    CountingQuotes quotes;
    VRK::Net::CQuoteConsumers consumers(&quotes, &dispatch);
    std::vector<BroadCastRecord> depth;
    std::vector<WatchRecord> watch(kContracts);
    for (std::uint32_t i = 0; i < kContracts; ++i) {
        depth.push_back(VRK::Loopback::MakeLoopbackQuote(i, 1));
        std::memset(&watch[i], 0, sizeof(WatchRecord));
        watch[i].Key = depth.back().Key;
        watch[i].LTP = 100.0 + i;
        // Plug-in callbacks, of the types the host calls them through.
        const KorvuWatchCallback watchCallback = [](const KorvuWatchRecord*) { ++g_callbacks; };
        const KorvuDepthCallback depthCallback = [](const KorvuBroadCastRecord*) { ++g_callbacks; };
        net.WatchCallbacks.AddRef(depth.back().Key, reinterpret_cast<VRK::Net::RecordCallback>(watchCallback));
        net.DepthCallbacks.AddRef(depth.back().Key, reinterpret_cast<VRK::Net::RecordCallback>(depthCallback));
    }
    MainFrameContext context;
    context.net = &net;
    context.dispatch = &consumers;
    context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
    CMainFrame frame(std::move(context));
    frame.OnCreate();
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& q : depth)
            net.DepthQueue.Push(q);
        if (state.range(0) == 2) {
            for (const auto& w : watch)
                net.WatchQueue.Push(w);
        }
        state.ResumeTiming();
        frame.DrainBroadcastQueues();
    }
    frame.KillTimers();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kContracts * state.range(0));
    state.counters["records_per_drain"] = static_cast<double>(kContracts * state.range(0));
    benchmark::DoNotOptimize(quotes.sum);
}
// Arg 1: a depth record per contract; arg 2: a depth and a watch record per contract.
BENCHMARK(BM_FrameDrainDistinctContracts)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
