// The main frame's 100 ms drain on the UI thread: 10,000 distinct contracts waiting in the
// depth queue (and the watch queue), each going to the positions entry and its contract's callback;
// beside it a memcpy of the same records' bytes, the floor any drain of them stands on.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/frame/main_frame.h"
#include "bench/fresh_process.h"
#include "net/broadcast/position_quote_sink.h"
#include "net/broadcast/quote_consumers.h"
#include "net/broadcast/session_hub.h"
#include "plugins/plugin_host.h"
#include "tools/broadcast_server.h"

namespace {

using namespace VRK::KORV;
using VRK::Net::BroadCastRecord;
using VRK::Net::BroadCastRecord;

// The loops, the queue sizes and the items figure all rest on this one count, so changing it also
// changes what records_per_drain means between runs.
constexpr std::uint32_t kContracts = 10000;

// Stands in for the positions entry with as little work as possible, one count and one addition
// per price update, so the time measured is mostly the drain's own.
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

// A global because the plug-in callbacks are plain function pointers made from captureless lambdas
// and cannot carry state of their own.
std::size_t g_callbacks = 0;

QApplication& App()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // not locals of the first call.
    static int argc = 1;
    static char name[] = "korvu_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Built on the first call and never deleted, so no Qt teardown runs at process exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_FrameDrainDistinctContracts(benchmark::State& state)
{
    // Comes before the frame is built, so that the application object and the platform choice
    // exist by then. A QT_QPA_PLATFORM already set in the environment is kept.
    App();
    VRK::Net::SessionHub net;
    VRK::Plugins::CPluginHost dispatch;
    // The host receives pointers to registries reached through net. Declaring net first makes it
    // the last of these locals to be destroyed.
    dispatch.SetQuoteRegistries(&net.Feed().WatchCallbacks(), &net.Feed().DepthCallbacks());
    CountingQuotes quotes;
    VRK::Net::CQuoteConsumers consumers(&quotes, &dispatch);
    std::vector<BroadCastRecord> depth;
    std::vector<BroadCastRecord> watch(kContracts);
    for (std::uint32_t i = 0; i < kContracts; ++i) {
        depth.push_back(VRK::Loopback::MakeLoopbackQuote(i, 1));
        // Clears the whole record, so fields other than Key and LTP are zero and no indeterminate
        // bytes are copied.
        std::memset(&watch[i], 0, sizeof(BroadCastRecord));
        watch[i].Key = depth.back().Key;
        // Prices differ by contract: contract 0 gets 100 and contract 9,999 gets 10,099.
        watch[i].LTP = 100.0 + i;
        // Plug-in callbacks, of the types the host calls them through.
        const KorvuWatchCallback watchCallback = [](const KorvuBroadCastRecord*) { ++g_callbacks; };
        const KorvuDepthCallback depthCallback = [](const KorvuBroadCastRecord*) { ++g_callbacks; };
        // Both registries are filled even for arg 1, so the two cases differ in the records queued
        // and not in the callbacks registered.
        net.Feed().WatchCallbacks().AddRef(depth.back().Key, reinterpret_cast<VRK::Net::RecordCallback>(watchCallback));
        net.Feed().DepthCallbacks().AddRef(depth.back().Key, reinterpret_cast<VRK::Net::RecordCallback>(depthCallback));
    }
    MainFrameContext context;
    context.net = &net;
    context.dispatch = &consumers;
    context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
    CMainFrame frame(std::move(context));
    frame.OnCreate();
    // The peer: a memcpy of the same records' bytes, timed in the same iterations.
    const std::size_t bytes =
        depth.size() * sizeof(BroadCastRecord) + (state.range(0) == 2 ? watch.size() * sizeof(BroadCastRecord) : 0);
    // Filling the buffer with ones touches its pages here, which keeps first-touch page faults out
    // of the memcpy time.
    std::vector<std::uint8_t> copy(bytes, 1);
    double drainSeconds = 0, memcpySeconds = 0;
    for (auto _ : state) {
        // A drain takes the records out of the queues, so each iteration refills them with the
        // clock stopped.
        state.PauseTiming();
        for (const auto& q : depth)
            net.Feed().DepthQueue().Push(q);
        if (state.range(0) == 2) {
            for (const auto& w : watch)
                net.Feed().WatchQueue().Push(w);
        }
        state.ResumeTiming();
        // A clock apart from the library's: times_memcpy needs the drain's seconds as a number,
        // taken in the same iteration as the copy it is divided by.
        const auto start = std::chrono::steady_clock::now();
        frame.DrainBroadcastQueues();
        const auto drained = std::chrono::steady_clock::now();
        state.PauseTiming();
        drainSeconds += std::chrono::duration<double>(drained - start).count();
        const auto copyStart = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), depth.data(), depth.size() * sizeof(BroadCastRecord));
        if (state.range(0) == 2)
            std::memcpy(copy.data() + depth.size() * sizeof(BroadCastRecord), watch.data(),
                        watch.size() * sizeof(BroadCastRecord));
        benchmark::ClobberMemory();
        memcpySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - copyStart).count();
        state.ResumeTiming();
    }
    frame.KillTimers();
    const double n = static_cast<double>(state.iterations());
    // Arg 2 counts both records of a contract, giving 20,000 items an iteration against 10,000 for
    // arg 1.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kContracts * state.range(0));
    state.counters["records_per_drain"] = static_cast<double>(kContracts * state.range(0));
    state.counters["memcpy_ms"] = 1000 * memcpySeconds / n;
    // A ratio of totals over all iterations: 0.20 s of draining against 0.05 s of copying gives 4,
    // which is under the aim of 5.
    state.counters["times_memcpy"] = memcpySeconds > 0 ? drainSeconds / memcpySeconds : 0;
    state.counters["aim_times_memcpy"] = 5;
    state.counters["load1"] = VRK::Bench::LoadAverage();
    state.SetLabel("aim: times_memcpy under aim_times_memcpy (a memcpy of the same records' bytes)");
    benchmark::DoNotOptimize(quotes.sum);
}
// Arg 1: a depth record per contract; arg 2: a depth and a watch record per contract.
BENCHMARK(BM_FrameDrainDistinctContracts)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
