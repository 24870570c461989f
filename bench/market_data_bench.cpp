// The quote feed's path: "KO" datagrams from loopback senders through the UDP thread,
// LZO, the coalescing queues and the immediate callbacks, and the UI thread's drain.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/fresh_process.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/broadcast_udp_feed.h"
#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/session/session_hub.h"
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

std::vector<std::vector<std::uint8_t>> CompressedQuotes(std::uint32_t contracts)
{
    std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint32_t i = 0; i < contracts; ++i) {
        const BroadCastRecord quote = MakeLoopbackQuote(i, 1);
        std::uint8_t datagram[2048];
        const std::size_t n =
            CBroadcastServer::BuildDatagram(&quote, sizeof quote, true, datagram, sizeof datagram, work.data());
        out.emplace_back(datagram, datagram + n);
    }
    return out;
}

// Decompression, the queue push and the immediate callback of one datagram, on one core,
// without the socket.
void BM_DecodeAndQueue(benchmark::State& state)
{
    auto globals = std::make_unique<SessionHub>();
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

// One batch receive's worth of datagrams (16, of contracts spread as the feed's senders
// spread them) decoded and handed on as the UDP thread does, without the socket; items are
// datagrams. Arg 0: decoding only, the plain receiver's share of the work (the peer); arg 1:
// the whole hand-on as well (the queue push, the immediate callback, the caches).
void BM_DecodeBatch(benchmark::State& state)
{
    constexpr std::size_t kBatch = 16;
    constexpr std::size_t kScratchBytes = 7 + kLzoOutputMax;
    const bool handOn = state.range(0) != 0;
    auto globals = std::make_unique<SessionHub>();
    CountingHost host;
    globals->PluginHost = &host;
    CaBroadcast client(*globals);
    const auto datagrams = CompressedQuotes(kContracts);
    std::vector<std::uint8_t> scratches(kBatch * kScratchBytes);
    const std::uint8_t* records[kBatch];
    std::size_t lengths[kBatch];
    std::size_t next = 0;
    std::uint64_t used = 0;
    for (auto _ : state) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < kBatch; ++i, ++next) {
            const auto& d = datagrams[(next * 7) % datagrams.size()];
            if (DecodeDatagram(d.data(), d.size(), scratches.data() + i * kScratchBytes, records[n], lengths[n]) ==
                DatagramResult::Used)
                ++n;
        }
        used += n;
        if (handOn)
            client.OnUdpPackets(records, lengths, n);
        else
            benchmark::DoNotOptimize(records);
    }
    benchmark::DoNotOptimize(used);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
    state.SetLabel(handOn ? "decode and hand on; peer: arg 0, decoding alone as the plain receiver does"
                          : "decoding alone (the plain receiver's work)");
}
BENCHMARK(BM_DecodeBatch)->Arg(0)->Arg(1);

// Loopback senders for the feed benchmark: each thread has its own socket and sends its
// share of the stream in sendmmsg batches, paced to its share of the rate.
class FeedSenders {
public:
    explicit FeedSenders(const std::vector<std::vector<std::uint8_t>>& datagrams) : m_datagrams(datagrams) {}

    // Sends count datagrams to 127.0.0.1:port on `threads` threads at ratePerSecond in all
    // (0: as fast as they can); returns the number the kernel took and sets the seconds
    // the sending took.
    std::size_t Send(std::uint16_t port, std::size_t count, double ratePerSecond, int threads, double& seconds)
    {
        std::atomic<std::size_t> sent{0};
        std::vector<std::thread> senders;
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < threads; ++t) {
            const std::size_t share = count / static_cast<std::size_t>(threads) +
                                      (static_cast<std::size_t>(t) < count % static_cast<std::size_t>(threads) ? 1 : 0);
            senders.emplace_back([&, t, share] {
                sent += SendShare(port, share, ratePerSecond / threads, static_cast<std::size_t>(t), start);
            });
        }
        for (std::thread& sender : senders)
            sender.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return sent.load();
    }

private:
    static constexpr int kBatch = 64;

    std::size_t SendShare(std::uint16_t port, std::size_t count, double rate, std::size_t first,
                          std::chrono::steady_clock::time_point start) const
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return 0;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mmsghdr messages[kBatch];
        iovec vectors[kBatch];
        std::size_t sent = 0;
        while (sent < count) {
            if (rate > 0) {
                std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(sent / rate)));
            }
            const int batch = static_cast<int>(std::min<std::size_t>(kBatch, count - sent));
            for (int i = 0; i < batch; ++i) {
                const auto& d = m_datagrams[(first + (sent + static_cast<std::size_t>(i)) * 7) % m_datagrams.size()];
                vectors[i].iov_base = const_cast<std::uint8_t*>(d.data());
                vectors[i].iov_len = d.size();
                messages[i].msg_hdr = msghdr{};
                messages[i].msg_hdr.msg_name = &to;
                messages[i].msg_hdr.msg_namelen = sizeof to;
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            int done = 0;
            while (done < batch) {
                const int n = ::sendmmsg(fd, messages + done, static_cast<unsigned>(batch - done), 0);
                if (n < 0) {
                    if (errno == EINTR || errno == ENOBUFS || errno == EAGAIN)
                        continue;
                    ::close(fd);
                    return sent + static_cast<std::size_t>(done);
                }
                done += n;
            }
            sent += static_cast<std::size_t>(batch);
        }
        ::close(fd);
        return sent;
    }

    const std::vector<std::vector<std::uint8_t>>& m_datagrams;
};

// The peer of the program's receiver: a plain recvmmsg loop on a socket set up as the
// program's is (8 MB receive buffer, batches of 16), decoding each datagram with the same
// DecodeDatagram and counting it, with no queue and no callback.
class PlainReceiver {
public:
    PlainReceiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int bufferBytes = 8 << 20;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        timeval wake{0, 100'000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~PlainReceiver()
    {
        m_running = false;
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t Port() const { return m_port; }
    std::atomic<std::uint64_t> received{0};

private:
    void Run()
    {
        constexpr int kBatch = 16;
        std::vector<std::uint8_t> buffers(static_cast<std::size_t>(kBatch) * kUdpDatagramMax);
        std::uint8_t scratch[7 + kLzoOutputMax];
        mmsghdr messages[kBatch];
        iovec vectors[kBatch];
        while (m_running) {
            for (int i = 0; i < kBatch; ++i) {
                vectors[i].iov_base = buffers.data() + static_cast<std::size_t>(i) * kUdpDatagramMax;
                vectors[i].iov_len = kUdpDatagramMax;
                messages[i].msg_hdr = msghdr{};
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int count = ::recvmmsg(m_fd, messages, kBatch, MSG_WAITFORONE, nullptr);
            for (int i = 0; i < count; ++i) {
                const std::uint8_t* record = nullptr;
                std::size_t length = 0;
                if (DecodeDatagram(static_cast<const std::uint8_t*>(vectors[i].iov_base), messages[i].msg_len, scratch,
                                   record, length) == DatagramResult::Used)
                    received.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }

    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

// One receiver's share of a run: what was sent to it, what it took, and over how long.
struct FeedTally {
    std::uint64_t sent = 0, received = 0;
    double offeredSeconds = 0, receivedSeconds = 0;
    double ReceivedPerSecond() const { return receivedSeconds > 0 ? static_cast<double>(received) / receivedSeconds : 0; }
};

// Sends count datagrams to the port and waits until the counter has caught up (or clearly
// stopped moving); false when the senders could not offer the rate asked for.
bool FeedOnce(FeedSenders& senders, std::uint16_t port, const std::atomic<std::uint64_t>& counter, std::size_t count,
              double rate, int threads, FeedTally& tally, double& iterationSeconds)
{
    const std::uint64_t before = counter.load();
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    const std::size_t n = senders.Send(port, count, rate, threads, seconds);
    tally.sent += n;
    tally.offeredSeconds += seconds;
    std::uint64_t last = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    for (int idle = 0; idle < 20; ++idle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::uint64_t now = counter.load();
        if (now - before >= n)
            break;
        if (now != last) {
            idle = 0;
            lastProgress = std::chrono::steady_clock::now();
        }
        last = now;
    }
    tally.received += counter.load() - before;
    tally.receivedSeconds += std::max(std::chrono::duration<double>(lastProgress - start).count(), seconds);
    iterationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return !(rate > 0 && static_cast<double>(n) / seconds < 0.95 * rate);
}

// The whole receiving side against loopback senders: datagrams sent to 127.0.0.1 are
// received, decompressed, queued and handed to the immediate callback on the client's one
// UDP thread; in the same iterations, in turn, the same stream goes to a plain receiver
// (PlainReceiver), the peer. Arg: the offered rate in records a second (0: a flood from
// every sender, whose received rate is the receiving thread's ceiling). A run whose senders
// could not offer the rate asked for fails, since its "no loss" would prove nothing.
void BM_UdpFeed(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const std::size_t count = rate > 0 ? static_cast<std::size_t>(rate) / 2 : 1000000;
    // One sender thread offers about 75,000 datagrams a second on a busy loopback; a flood
    // uses six.
    const int threads = rate > 0 ? std::clamp(static_cast<int>(std::ceil(rate / 75'000)), 1, 8) : 6;
    auto globals = std::make_unique<SessionHub>();
    CountingHost host;
    globals->PluginHost = &host;
    globals->SetMulticastGroup("127.0.0.1:0");
    // The TCP side of the client connects to the loopback server; the stream is ours.
    CBroadcastServer server;
    server.Start();
    auto client = std::make_unique<CaBroadcast>(*globals);
    client->InitializeBroadCast("127.0.0.1:" + std::to_string(server.Port()));
    while (client->UdpPort() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PlainReceiver plain;
    const auto datagrams = CompressedQuotes(kContracts);
    FeedSenders senders(datagrams);
    FeedTally ours, peer;
    bool plainFirst = false;
    for (auto _ : state) {
        double oursSeconds = 0, peerSeconds = 0;
        bool offered = true;
        for (int turn = 0; turn < 2 && offered; ++turn) {
            if ((turn == 0) == plainFirst)
                offered = FeedOnce(senders, plain.Port(), plain.received, count, rate, threads, peer, peerSeconds);
            else
                offered = FeedOnce(senders, client->UdpPort(), host.immediate, count, rate, threads, ours, oursSeconds);
        }
        plainFirst = !plainFirst;
        state.SetIterationTime(oursSeconds);
        if (!offered) {
            state.SkipWithError(("senders could not offer " + std::to_string(static_cast<long long>(rate)) +
                                 " records/s")
                                    .c_str());
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(ours.received));
    state.counters["senders"] = threads;
    state.counters["offered_per_s"] =
        ours.offeredSeconds > 0 ? static_cast<double>(ours.sent) / ours.offeredSeconds : 0;
    if (rate > 0) {
        state.counters["received_per_s"] = ours.ReceivedPerSecond();
        state.counters["lost"] = static_cast<double>(ours.sent - ours.received);
        state.counters["plain_lost"] = static_cast<double>(peer.sent - peer.received);
        state.counters["aim_lost"] = 0;
        state.SetLabel("aim: lost=0 at 500,000 records/s offered (plain_lost: the plain receiver's)");
    } else {
        state.counters["receiver_ceiling_per_s"] = ours.ReceivedPerSecond();
        state.counters["plain_ceiling_per_s"] = peer.ReceivedPerSecond();
        state.counters["of_plain"] = peer.ReceivedPerSecond() > 0 ? ours.ReceivedPerSecond() / peer.ReceivedPerSecond() : 0;
        state.counters["aim_of_plain"] = 0.9;
        state.SetLabel("aim: of_plain (our ceiling over the plain receiver's, same run) at least aim_of_plain");
    }
    state.counters["dropped"] = static_cast<double>(globals->UdpDropped.load());
    state.counters["load1"] = VRK::Bench::LoadAverage();
    client.reset();
}
BENCHMARK(BM_UdpFeed)->Arg(0)->Arg(500000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One 100 ms drain of 10,000 distinct contracts on the UI thread.
void BM_DrainDistinctContracts(benchmark::State& state)
{
    CKeyedRecordQueue<BroadCastRecord> queue;
    CountingHost host;
    std::vector<BroadCastRecord> quotes;
    for (std::uint32_t i = 0; i < kContracts; ++i)
        quotes.push_back(MakeLoopbackQuote(i, 1));
    std::vector<BroadCastRecord> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& q : quotes)
            queue.Push(q);
        state.ResumeTiming();
        benchmark::DoNotOptimize(DrainDepthQueue(queue, scratch, &host));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kContracts);
}
BENCHMARK(BM_DrainDistinctContracts)->Unit(benchmark::kMicrosecond);

// The push side alone: a burst over known contracts coalescing into the queue.
void BM_PushKnownContracts(benchmark::State& state)
{
    CKeyedRecordQueue<BroadCastRecord> queue;
    std::vector<BroadCastRecord> quotes;
    for (std::uint32_t i = 0; i < kContracts; ++i)
        quotes.push_back(MakeLoopbackQuote(i, 1));
    std::size_t i = 0;
    for (auto _ : state) {
        queue.Push(quotes[i++ % quotes.size()]);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PushKnownContracts);

}  // namespace
