// The quote feed's path: "KO" datagrams from the loopback server through the UDP thread,
// LZO, the coalescing queues and the immediate callbacks, and the UI thread's drain.

#include <benchmark/benchmark.h>

#include <lzo/lzo1x.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "net/broadcast_client.h"
#include "net/keyed_record_queue.h"
#include "net/net_globals.h"
#include "net/plugin_dispatch.h"
#include "tools/broadcast_server.h"

using namespace VRK::Net;
using VRK::Loopback::CBroadcastServer;
using VRK::Loopback::MakeLoopbackQuote;

namespace {

constexpr std::uint32_t kContracts = 10000;

// Counts what reaches the plug-in side and does nothing else.
class CountingHost final : public IPluginDispatch {
public:
    void DispatchDepthRecord(BroadCastRecord*) override { ++drained; }
    void DispatchIndexRecord(IndexRecord*) override {}
    void DispatchWatchRecord(WatchRecord*) override {}
    void DispatchTerRecord(TerRecord*) override {}
    void DispatchBroadCastRecord(const ContractKey*) override { immediate.fetch_add(1, std::memory_order_relaxed); }
    void DispatchEventRecord(const ContractKey*, const BroadCastEventRecord*) override {}
    std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader&, std::uint16_t p) override { return p; }
    std::atomic<std::uint64_t> immediate{0};
    std::uint64_t drained = 0;
};

std::vector<std::vector<std::uint8_t>> CompressedQuotes(std::uint32_t contracts) {
    std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint32_t i = 0; i < contracts; ++i) {
        const BroadCastRecord quote = MakeLoopbackQuote(i, 1);
        std::uint8_t datagram[2048];
        const std::size_t n = CBroadcastServer::BuildDatagram(&quote, sizeof quote, true, datagram, sizeof datagram, work.data());
        out.emplace_back(datagram, datagram + n);
    }
    return out;
}

// Decompression, the queue push and the immediate callback of one datagram, on one core,
// without the socket.
void BM_DecodeAndQueue(benchmark::State& state) {
    auto globals = std::make_unique<NetGlobals>();
    CountingHost host;
    globals->PluginHost = &host;
    CaBroadcast client(*globals);
    const auto datagrams = CompressedQuotes(kContracts);
    std::uint8_t scratch[7 + kLzoOutputMax];
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& d = datagrams[i++ % datagrams.size()];
        const std::uint8_t* record;
        std::size_t length;
        if (DecodeDatagram(d.data(), d.size(), scratch, record, length) == DatagramResult::Used) {
            client.OnUdpPacket(record, length);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeAndQueue);

// The whole receiving side against the loopback server: datagrams sent to 127.0.0.1 are
// received, decompressed, queued and handed to the immediate callback on the client's one
// UDP thread. Arg: the sending rate in records a second (0: as fast as the server can).
void BM_UdpFeed(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const std::size_t count = rate > 0 ? static_cast<std::size_t>(rate) / 2 : 1000000;
    auto globals = std::make_unique<NetGlobals>();
    CountingHost host;
    globals->PluginHost = &host;
    globals->SetMulticastGroup("127.0.0.1:0");
    CBroadcastServer server;
    server.Start();
    auto client = std::make_unique<CaBroadcast>(*globals);
    client->InitializeBroadCast("127.0.0.1:" + std::to_string(server.Port()));
    while (client->UdpPort() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::uint64_t received = 0, sent = 0;
    for (auto _ : state) {
        const std::uint64_t before = host.immediate.load();
        const auto start = std::chrono::steady_clock::now();
        sent += server.StreamUdpQuotes(client->UdpPort(), kContracts, count, rate, true);
        // Wait until the receiver has caught up (or clearly stopped receiving).
        std::uint64_t last = 0;
        for (int idle = 0; idle < 20; ++idle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::uint64_t now = host.immediate.load();
            if (now - before >= count) break;
            if (now != last) idle = 0;
            last = now;
        }
        const std::uint64_t got = host.immediate.load() - before;
        received += got;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(received));
    state.counters["lost"] = static_cast<double>(sent - received);
    state.counters["dropped"] = static_cast<double>(globals->UdpDropped.load());
    client.reset();
}
BENCHMARK(BM_UdpFeed)->Arg(0)->Arg(500000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One 100 ms drain of 10,000 distinct contracts on the UI thread.
void BM_DrainDistinctContracts(benchmark::State& state) {
    CKeyedRecordQueue<BroadCastRecord> queue;
    CountingHost host;
    std::vector<BroadCastRecord> quotes;
    for (std::uint32_t i = 0; i < kContracts; ++i) quotes.push_back(MakeLoopbackQuote(i, 1));
    std::vector<BroadCastRecord> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& q : quotes) queue.Push(q);
        state.ResumeTiming();
        benchmark::DoNotOptimize(DrainDepthQueue(queue, scratch, &host));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kContracts);
}
BENCHMARK(BM_DrainDistinctContracts)->Unit(benchmark::kMicrosecond);

// The push side alone: a burst over known contracts coalescing into the queue.
void BM_PushKnownContracts(benchmark::State& state) {
    CKeyedRecordQueue<BroadCastRecord> queue;
    std::vector<BroadCastRecord> quotes;
    for (std::uint32_t i = 0; i < kContracts; ++i) quotes.push_back(MakeLoopbackQuote(i, 1));
    std::size_t i = 0;
    for (auto _ : state) {
        queue.Push(quotes[i++ % quotes.size()]);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PushKnownContracts);

}  // namespace
