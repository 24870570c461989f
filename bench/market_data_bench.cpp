// The quote feed's path: "KO" datagrams from loopback senders through the UDP thread,
// LZO, the coalescing queues and the immediate callbacks, and the UI thread's drain.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/exports/market_data_service.h"
#include "bench/fresh_process.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/broadcast_owner.h"
#include "net/broadcast/broadcast_udp_feed.h"
#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/broadcast/session_hub.h"
#include "plugins/plugin_host.h"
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
    void DispatchWatchRecord(BroadCastRecord*) override {}
    void DispatchTerRecord(TerRecord*) override {}
    // Called on one thread at a time (the UDP thread, or the benchmark's own): a plain add,
    // published for the benchmark's thread to read, where a locked add per record would cost
    // our receiver what the plain receiver, adding once per batch, does not pay.
    void DispatchBroadCastRecord(const ContractKey*) override
    {
        immediate.store(immediate.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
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
    globals->SetPluginHost(&host);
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
// the whole hand-on as well (the queue push, the immediate callback, the caches). Arg 1:
// contracts of the feed a watch subscribes (as BM_UdpFeed's, the client's watch subscription
// and a watch callback), whose records the hand-on also gives the watch.
void BM_DecodeBatch(benchmark::State& state)
{
    constexpr std::size_t kBatch = 16;
    constexpr std::size_t kScratchBytes = 7 + kLzoOutputMax;
    const bool handOn = state.range(0) != 0;
    const auto watched = static_cast<std::uint32_t>(state.range(1));
    auto globals = std::make_unique<SessionHub>();
    CountingHost host;
    globals->SetPluginHost(&host);
    CaBroadcast client(*globals);
    for (std::uint32_t i = 0; i < watched && i < kContracts; ++i) {
        const ContractKey key = MakeLoopbackQuote(i, 1).Key;
        client.AddBroadCastRequest(key, kSubscribeWatch, 0);
        globals->Feed().WatchCallbacks().AddRef(key, [](void*) {});
    }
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
BENCHMARK(BM_DecodeBatch)->Args({0, 0})->Args({1, 0})->Args({1, 1000})->Args({1, 10000});

// Where the feed benchmark's threads run. The receiving threads (ours and the plain one)
// get the first core of the process's CPU set to themselves, in turn; the senders and every
// other thread share the rest. Unpinned, the six flooding senders and the shared machine's
// other work would take the receiver's core at random moments, and the two receivers'
// figures would measure that rather than themselves.
class FeedCores {
public:
    FeedCores()
    {
        cpu_set_t all;
        CPU_ZERO(&all);
        if (::sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2)
            return;
        CPU_ZERO(&m_receiver);
        CPU_ZERO(&m_others);
        bool first = true;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &all))
                continue;
            CPU_SET(cpu, first ? &m_receiver : &m_others);
            if (first)
                m_receiverCpu = cpu;
            first = false;
        }
        m_all = all;
        m_pinned = true;
        // This thread and all it starts from now keep off the receiver's core.
        ::sched_setaffinity(0, sizeof m_others, &m_others);
    }
    ~FeedCores()
    {
        if (m_pinned)
            ::sched_setaffinity(0, sizeof m_all, &m_all);
    }
    FeedCores(const FeedCores&) = delete;
    FeedCores& operator=(const FeedCores&) = delete;

    int ReceiverCpu() const { return m_receiverCpu; }
    // Moves the thread (a task id of this process) onto the receiver's core.
    bool PinReceiver(pid_t thread) const
    {
        return m_pinned && ::sched_setaffinity(thread, sizeof m_receiver, &m_receiver) == 0;
    }

private:
    cpu_set_t m_all{};
    cpu_set_t m_receiver{};
    cpu_set_t m_others{};
    int m_receiverCpu = -1;
    bool m_pinned = false;
};

// Keeps the receivers' core from them for a while: a thread pinned there, in the real-time
// class one priority above the UDP thread's, spins while held and sleeps otherwise. A receiver
// held off its core leaves the datagrams sent to it in its socket's queue; released, it takes
// them at its own pace, whatever pace the senders could keep. Granted() is false where the
// system refuses the real-time class (the hold would hold nothing).
class CoreHold {
public:
    explicit CoreHold(const FeedCores& cores)
    {
        std::atomic<int> started{0};
        m_thread = std::thread([&] {
            sched_param param{};
            param.sched_priority = kUdpThreadRealTimePriority + 1;
            const bool pinned = cores.PinReceiver(static_cast<pid_t>(::gettid()));
            const bool realTime = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
            started = pinned && realTime ? 1 : 2;
            Run();
        });
        while (started.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_granted = started.load() == 1;
    }
    ~CoreHold()
    {
        {
            std::lock_guard guard(m_lock);
            m_state = State::Ending;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    CoreHold(const CoreHold&) = delete;
    CoreHold& operator=(const CoreHold&) = delete;

    bool Granted() const { return m_granted; }
    // Returns once the holding thread spins on the core.
    void Hold()
    {
        {
            std::lock_guard guard(m_lock);
            m_state = State::Asked;
        }
        m_changed.notify_all();
        while (!m_spinning.load())
            std::this_thread::yield();
    }
    void Release()
    {
        m_release.store(true);
        while (m_spinning.load())
            std::this_thread::yield();
    }

private:
    enum class State { Idle, Asked, Ending };

    void Run()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_changed.wait(guard, [&] { return m_state != State::Idle; });
            if (m_state == State::Ending)
                return;
            m_state = State::Idle;
            m_release.store(false);
            m_spinning.store(true);
            while (!m_release.load(std::memory_order_relaxed)) {
            }
            m_spinning.store(false);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    State m_state = State::Idle;
    std::atomic<bool> m_spinning{false};
    std::atomic<bool> m_release{false};
    bool m_granted = false;
    std::thread m_thread;
};

// The task id of this process's thread of that name (0: none).
pid_t ThreadNamed(const char* name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string text;
        if (std::getline(comm, text) && text == name)
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return 0;
}

// Nanoseconds the thread (a task id of this process) has spent on a CPU so far.
std::uint64_t ThreadCpuNanoseconds(pid_t thread)
{
    std::ifstream schedstat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    std::uint64_t nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds;
}

// Datagrams the kernel dropped at the UDP socket bound to the port (its receive queue full),
// from /proc/net/udp: where a loss happens, before our code or inside it.
std::uint64_t SocketDrops(std::uint16_t port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        // "sl: local_address:port remote ... drops": the port in hex, the drops last.
        const std::size_t colon = line.find(':', line.find(':') + 1);
        if (colon == std::string::npos || std::stoul(line.substr(colon + 1, 4), nullptr, 16) != port)
            continue;
        // The kernel pads each line with spaces.
        const std::size_t end = line.find_last_not_of(' ');
        const std::size_t last = line.find_last_of(' ', end);
        return std::stoull(line.substr(last + 1, end - last));
    }
    return 0;
}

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
    static constexpr int kSenderNice = -10;

    std::size_t SendShare(std::uint16_t port, std::size_t count, double rate, std::size_t first,
                          std::chrono::steady_clock::time_point start) const
    {
        // The senders stand for the exchange's machines, which a load on this machine (a build
        // beside the benchmark) does not slow: they run ahead of it where the system lets them
        // (a privileged run), so that "no loss under load" is the receiver's doing. Paced, they
        // sleep between batches and take the real-time class the UDP thread asks for; a flood
        // would hold their cores for its whole length in that class, so it keeps to a nice value.
        bool realTime = false;
        if (rate > 0) {
            sched_param param{};
            param.sched_priority = kUdpThreadRealTimePriority;
            realTime = ::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
        }
        if (!realTime)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kSenderNice);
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
// program's is (the same receive buffer, batch, buffers, bind and wake interval), decoding
// each datagram with the same DecodeDatagram and counting it, with no queue and no callback.
class PlainReceiver {
public:
    // cores: where to pin the receiving thread (null: nowhere).
    explicit PlainReceiver(const FeedCores* cores) : m_cores(cores)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const int bufferBytes = kUdpReceiveBufferBytes;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        timeval wake{0, 200'000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~PlainReceiver()
    {
        m_running = false;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t Port() const { return m_port; }
    bool Pinned() const { return m_pinned.load(); }
    pid_t Thread() const { return m_tid.load(); }
    std::atomic<std::uint64_t> received{0};

private:
    void Run()
    {
        m_tid = static_cast<pid_t>(::gettid());
        m_pinned = m_cores != nullptr && m_cores->PinReceiver(m_tid);
        // The priority the program's UDP thread asks for, granted or refused alike.
        int refusal = 0;
        RaiseUdpThreadPriority(refusal);
        constexpr int kBatch = kUdpReceiveBatch;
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
            std::uint64_t used = 0;
            for (int i = 0; i < count; ++i) {
                const std::uint8_t* record = nullptr;
                std::size_t length = 0;
                if (DecodeDatagram(static_cast<const std::uint8_t*>(vectors[i].iov_base), messages[i].msg_len, scratch,
                                   record, length) == DatagramResult::Used)
                    ++used;
            }
            if (used != 0)
                received.fetch_add(used, std::memory_order_relaxed);
        }
    }

    const FeedCores* m_cores;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_pinned{false};
    std::atomic<pid_t> m_tid{0};
    std::thread m_thread;
};

// One receiver's share of a run: what was sent to it, what it took, and over how long.
// cpuSeconds: the receiving thread's time on its CPU, whose share per record does not hang on
// whether the senders outrun the receiver.
struct FeedTally {
    std::uint64_t sent = 0, received = 0;
    double offeredSeconds = 0, receivedSeconds = 0, cpuSeconds = 0;
    double ReceivedPerSecond() const { return receivedSeconds > 0 ? static_cast<double>(received) / receivedSeconds : 0; }
    void Add(const FeedTally& other)
    {
        sent += other.sent;
        received += other.received;
        offeredSeconds += other.offeredSeconds;
        receivedSeconds += other.receivedSeconds;
        cpuSeconds += other.cpuSeconds;
    }
    double CpuNanosecondsPerRecord() const { return received > 0 ? cpuSeconds * 1e9 / static_cast<double>(received) : 0; }
};

// Sends count datagrams to the port and waits until the counter has caught up (or clearly
// stopped moving); false when the senders could not offer the rate asked for. rate: this
// round's received rate.
bool FeedOnce(FeedSenders& senders, std::uint16_t port, pid_t receiver, const std::atomic<std::uint64_t>& counter,
              std::size_t count, double rate, int threads, FeedTally& tally, double& iterationSeconds,
              double& roundRate)
{
    const std::uint64_t cpuBefore = ThreadCpuNanoseconds(receiver);
    const std::uint64_t before = counter.load();
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    const std::size_t n = senders.Send(port, count, rate, threads, seconds);
    tally.sent += n;
    tally.offeredSeconds += seconds;
    std::uint64_t last = counter.load();
    // When the receiver last took a datagram, to within the 1 ms polls.
    auto lastProgress = std::chrono::steady_clock::now();
    for (int idle = 0; idle < 100; ++idle) {
        if (last - before >= n)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::uint64_t now = counter.load();
        if (now != last) {
            idle = 0;
            lastProgress = std::chrono::steady_clock::now();
        }
        last = now;
    }
    const std::uint64_t received = counter.load() - before;
    const double receivedSeconds = std::max(std::chrono::duration<double>(lastProgress - start).count(), seconds);
    tally.received += received;
    tally.receivedSeconds += receivedSeconds;
    tally.cpuSeconds += static_cast<double>(ThreadCpuNanoseconds(receiver) - cpuBefore) * 1e-9;
    roundRate = receivedSeconds > 0 ? static_cast<double>(received) / receivedSeconds : 0;
    iterationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return !(rate > 0 && static_cast<double>(n) / seconds < 0.95 * rate);
}

// One ceiling turn: with the receiver held off its core, the senders put count datagrams in
// its socket's queue as fast as they can; released, the receiver takes them, timed from the
// release to its last record (the benchmark's thread watching its counter). The senders' pace
// does not enter the figure. False when the receiver took none.
bool QueuedOnce(FeedSenders& senders, CoreHold& hold, std::uint16_t port, pid_t receiver,
                const std::atomic<std::uint64_t>& counter, std::size_t count, int threads, FeedTally& tally,
                double& iterationSeconds)
{
    const auto begin = std::chrono::steady_clock::now();
    hold.Hold();
    const auto held = std::chrono::steady_clock::now();
    const std::uint64_t before = counter.load();
    double sendSeconds = 0;
    const std::size_t n = senders.Send(port, count, 0, threads, sendSeconds);
    // Loopback datagrams are in the socket's queue when their send returns.
    const std::uint64_t cpuBefore = ThreadCpuNanoseconds(receiver);
    const auto start = std::chrono::steady_clock::now();
    hold.Release();
    std::uint64_t last = counter.load();
    auto lastProgress = start;
    constexpr auto kPoll = std::chrono::microseconds(20);
    constexpr auto kStopped = std::chrono::milliseconds(100);
    while (last - before < n) {
        std::this_thread::sleep_for(kPoll);
        const std::uint64_t now = counter.load();
        const auto at = std::chrono::steady_clock::now();
        if (now != last) {
            last = now;
            lastProgress = at;
        } else if (at - lastProgress > kStopped) {
            break;
        }
    }
    const std::uint64_t received = counter.load() - before;
    tally.sent += n;
    tally.offeredSeconds += sendSeconds;
    tally.received += received;
    tally.receivedSeconds += std::chrono::duration<double>(lastProgress - start).count();
    tally.cpuSeconds += static_cast<double>(ThreadCpuNanoseconds(receiver) - cpuBefore) * 1e-9;
    iterationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The real-time threads on the core (the hold, the receiver) get at most 95 % of it in any
    // second (kernel.sched_rt_runtime_us): a rest as long as the hold keeps the turns well
    // within that, so that no receiver is stopped for the rest of a second while it is timed.
    std::this_thread::sleep_for(start - held);
    return received > 0;
}

// In front of the program's plug-in host, which the composition root hands the session as
// the receive threads' dispatcher (over the session's quote registries): counts the records
// on their way (one add, as the plain receiver counts) and hands every call on.
class CountingFront final : public IPluginDispatch {
public:
    explicit CountingFront(IPluginDispatch& host) : m_host(host) {}
    void DispatchDepthRecord(BroadCastRecord* record) override { m_host.DispatchDepthRecord(record); }
    void DispatchIndexRecord(IndexRecord* record) override { m_host.DispatchIndexRecord(record); }
    void DispatchWatchRecord(BroadCastRecord* record) override { m_host.DispatchWatchRecord(record); }
    void DispatchTerRecord(TerRecord* record) override { m_host.DispatchTerRecord(record); }
    // Called on one thread at a time (the UDP thread): a plain add, published for the
    // benchmark's thread to read.
    void DispatchBroadCastRecord(const ContractKey* key) override
    {
        m_host.DispatchBroadCastRecord(key);
        immediate.store(immediate.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void DispatchBroadCastRecords(const ContractKey* const* keys, const std::size_t* hashes,
                                  std::size_t count) override
    {
        m_host.DispatchBroadCastRecords(keys, hashes, count);
        immediate.store(immediate.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    }
    void DispatchEventRecord(const ContractKey* key, const BroadCastEventRecord* record) override
    {
        m_host.DispatchEventRecord(key, record);
    }
    std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader& reader, std::uint16_t p) override
    {
        return m_host.CallMessageCallbacks(reader, p);
    }
    std::atomic<std::uint64_t> immediate{0};

private:
    IPluginDispatch& m_host;
};

// While it lives, the thread that made it, and every thread that thread starts meanwhile, runs
// as an ordinary user's would: without the capabilities behind the real-time class and the
// forced receive queue (cap_sys_nice, cap_net_admin), which stay permitted and come back at its
// end. The receivers then get what the program gets for such a user: the ordinary class and a
// queue capped at net.core.rmem_max.
class OrdinaryUser {
public:
    OrdinaryUser()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_SYS_NICE, CAP_NET_ADMIN})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~OrdinaryUser()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

// A watch's callback, of the type the drain calls it through; the benchmark does not drain.
void WatchSeen(const KorvuBroadCastRecord*) {}

// The whole receiving side against loopback senders: datagrams sent to 127.0.0.1 are
// received, decompressed, queued and handed to the program's plug-in host on the client's one
// UDP thread; in the same iterations, in turn, the same stream from the same senders goes to
// a plain receiver (PlainReceiver), the peer, each receiving thread alone on the same core
// (FeedCores). Arg 0: the offered rate in records a second (0: the receiving thread's ceiling,
// each turn a queue-full taken at its own pace, or a flood from every sender where the core
// cannot be held). Arg 1: contracts of the feed a watch subscribes, through the plug-ins'
// market-data service as a watch's rows do (the client's watch subscription, the watch
// callbacks' registry), so the receive thread makes its subscription pass and caches and
// queues those contracts' records for the watch. Arg 2: 1 runs the receivers as an ordinary
// user's (OrdinaryUser), 0 with what this process is granted (as root: the real-time class and
// the forced 32 MB queue). A run whose senders could not offer the rate asked for fails, since
// its "no loss" would prove nothing.
void BM_UdpFeed(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const auto watched = static_cast<std::uint32_t>(state.range(1));
    const bool ordinaryUser = state.range(2) != 0;
    // Before any receiving thread starts: they inherit it.
    std::optional<OrdinaryUser> ordinary;
    if (ordinaryUser)
        ordinary.emplace();
    const std::size_t count = rate > 0 ? static_cast<std::size_t>(rate) / 2 : 1000000;
    // One sender thread offers about 75,000 datagrams a second on a busy loopback; a flood
    // uses six.
    const int threads = rate > 0 ? std::clamp(static_cast<int>(std::ceil(rate / 75'000)), 1, 8) : 6;
    // Pinned for the ceilings alone: the loss at a given rate is measured as the program runs,
    // its UDP thread free to move to whichever core is idle.
    std::optional<FeedCores> cores;
    if (rate == 0)
        cores.emplace();
    auto globals = std::make_unique<SessionHub>();
    VRK::Plugins::CPluginHost pluginHost;
    pluginHost.SetQuoteRegistries(&globals->Feed().WatchCallbacks(), &globals->Feed().DepthCallbacks());
    CountingFront host(pluginHost);
    globals->SetPluginHost(&host);
    globals->Broadcast().Endpoints().SetMulticastGroup("127.0.0.1:0");
    // The TCP side of the client connects to the loopback server; the stream is ours.
    CBroadcastServer server;
    server.Start();
    CBroadcastOwner owner(*globals);
    owner.Start("127.0.0.1:" + std::to_string(server.Port()));
    const auto ourPort = [&] {
        std::uint16_t port = 0;
        owner.Use([&](CaBroadcast& client) { port = client.UdpPort(); });
        return port;
    };
    while (ourPort() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    VRK::KORV::Exports::CBroadcastOwnerRequests requests(owner);
    VRK::KORV::Exports::CMarketDataService market(*globals, pluginHost, requests);
    if (watched > 0) {
        // Subscribed once the session is logged in, as a watch opened then subscribes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!requests.Connected() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (std::uint32_t i = 0; i < watched && i < kContracts; ++i)
            market.SubscribeWatch(reinterpret_cast<const void*>(&WatchSeen), MakeLoopbackQuote(i, 1).Key);
    }
    const pid_t ourThread = ThreadNamed(kUdpThreadName);
    const bool oursPinned = ourThread != 0 && cores && cores->PinReceiver(ourThread);
    PlainReceiver plain(cores ? &*cores : nullptr);
    while (plain.Thread() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto datagrams = CompressedQuotes(kContracts);
    FeedSenders senders(datagrams);
    FeedTally ours, peer;
    std::vector<double> ratios, cpuRatios;
    // Where the system grants it, a ceiling turn is a queue-full taken from the socket by a
    // receiver released from a hold on its core (QueuedOnce): what the receiving thread can
    // take, the senders' pace (which a loaded machine moves by a third from one turn to the
    // next) left out. Refused, a ceiling turn is a flood, whose received rate is the lower of
    // the receiver's and the senders'.
    std::optional<CoreHold> hold;
    if (cores)
        hold.emplace(*cores);
    const bool queued = hold && hold->Granted();
    // A queue-full: within the 32 MB the socket asks for (socket_drops counts any datagram
    // that did not fit).
    constexpr std::size_t kQueuedTurn = 20000;
    // A ceiling round takes turns ours-plain-plain-ours-plain-ours-ours-plain, or the mirror
    // of it (the rounds alternate): a drift of the shared machine's load within the round
    // weighs on both alike, where one turn each would give it all to whichever ran second. A
    // loss round keeps one turn each of the whole stream, as long a burst at the rate as before.
    const int turns = rate > 0 ? 2 : queued ? 8 : 4;
    const std::size_t turnCount = queued ? kQueuedTurn : count / static_cast<std::size_t>(turns / 2);
    bool plainFirst = false;
    for (auto _ : state) {
        FeedTally oursRound, peerRound;
        double oursSeconds = 0;
        bool offered = true;
        for (int turn = 0; turn < turns && offered; ++turn) {
            double seconds = 0, turnRate = 0;
            // ABBA BAAB: the first's turns.
            const bool firstsTurn = ((turn % 4 == 0 || turn % 4 == 3) != (turn / 4 % 2 == 1));
            const bool plainTurn = firstsTurn == plainFirst;
            const std::uint16_t port = plainTurn ? plain.Port() : ourPort();
            const pid_t thread = plainTurn ? plain.Thread() : ourThread;
            const std::atomic<std::uint64_t>& counter = plainTurn ? plain.received : host.immediate;
            FeedTally& tally = plainTurn ? peerRound : oursRound;
            if (queued)
                offered = QueuedOnce(senders, *hold, port, thread, counter, turnCount, threads, tally, seconds);
            else
                offered = FeedOnce(senders, port, thread, counter, turnCount, rate, threads, tally, seconds, turnRate);
            if (!plainTurn)
                oursSeconds += seconds;
        }
        plainFirst = !plainFirst;
        if (peerRound.ReceivedPerSecond() > 0)
            ratios.push_back(oursRound.ReceivedPerSecond() / peerRound.ReceivedPerSecond());
        if (oursRound.CpuNanosecondsPerRecord() > 0)
            cpuRatios.push_back(peerRound.CpuNanosecondsPerRecord() / oursRound.CpuNanosecondsPerRecord());
        ours.Add(oursRound);
        peer.Add(peerRound);
        state.SetIterationTime(oursSeconds);
        if (!offered) {
            state.SkipWithError(
                queued ? "a receiver took none of its queue-full"
                       : ("senders could not offer " + std::to_string(static_cast<long long>(rate)) + " records/s")
                             .c_str());
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(ours.received));
    state.counters["senders"] = threads;
    state.counters["watched"] = watched;
    state.counters["ordinary_user"] = ordinaryUser ? 1 : 0;
    // The receive queue our socket reports (twice what was granted): 64 MB granted in full.
    if (const auto grants = globals->Broadcast().Link().Grants())
        state.counters["receive_queue_mb"] = static_cast<double>(grants->ReceiveQueueBytes) / (1 << 20);
    state.counters["receiver_cpu"] = oursPinned && plain.Pinned() ? cores->ReceiverCpu() : -1;
    // How the UDP thread is scheduled: receiver_policy 2 (round-robin real-time) where granted,
    // else 0 with receiver_nice kUdpThreadNice where that was granted.
    state.counters["receiver_policy"] = ourThread != 0 ? ::sched_getscheduler(ourThread) & ~SCHED_RESET_ON_FORK : -1;
    state.counters["receiver_nice"] = ourThread != 0 ? ::getpriority(PRIO_PROCESS, static_cast<id_t>(ourThread)) : 0;
    state.counters["offered_per_s"] =
        ours.offeredSeconds > 0 ? static_cast<double>(ours.sent) / ours.offeredSeconds : 0;
    if (rate > 0) {
        state.counters["received_per_s"] = ours.ReceivedPerSecond();
        state.counters["lost"] = static_cast<double>(ours.sent - ours.received);
        state.counters["plain_lost"] = static_cast<double>(peer.sent - peer.received);
        // Of those, dropped by the kernel at each socket: the rest would be our own code's.
        state.counters["socket_drops"] = static_cast<double>(SocketDrops(ourPort()));
        state.counters["plain_socket_drops"] = static_cast<double>(SocketDrops(plain.Port()));
        state.counters["aim_lost"] = 0;
        state.SetLabel(ordinaryUser ? "ordinary user: lost at 500,000 records/s offered (plain_lost: the plain receiver's)"
                                    : "aim: lost=0 at 500,000 records/s offered (plain_lost: the plain receiver's)");
    } else {
        // 1: each turn a queue-full taken after a hold (QueuedOnce); 0: floods.
        state.counters["queued_turns"] = queued ? 1 : 0;
        state.counters["socket_drops"] = static_cast<double>(SocketDrops(ourPort()));
        state.counters["plain_socket_drops"] = static_cast<double>(SocketDrops(plain.Port()));
        state.counters["receiver_ceiling_per_s"] = ours.ReceivedPerSecond();
        state.counters["plain_ceiling_per_s"] = peer.ReceivedPerSecond();
        state.counters["of_plain"] = peer.ReceivedPerSecond() > 0 ? ours.ReceivedPerSecond() / peer.ReceivedPerSecond() : 0;
        if (!ratios.empty()) {
            // The spread of the rounds, each ours against the plain receiver's turn beside it.
            state.counters["of_plain_min"] = *std::min_element(ratios.begin(), ratios.end());
            state.counters["of_plain_max"] = *std::max_element(ratios.begin(), ratios.end());
            std::vector<double> sorted = ratios;
            std::sort(sorted.begin(), sorted.end());
            state.counters["of_plain_median"] = sorted[sorted.size() / 2];
        }
        state.counters["aim_of_plain"] = 0.9;
        // The same comparison by the receiving threads' CPU time per record: steady when the
        // senders cannot outrun the receivers.
        state.counters["cpu_ns_per_record"] = ours.CpuNanosecondsPerRecord();
        state.counters["plain_cpu_ns_per_record"] = peer.CpuNanosecondsPerRecord();
        state.counters["cpu_of_plain"] = ours.CpuNanosecondsPerRecord() > 0
                                             ? peer.CpuNanosecondsPerRecord() / ours.CpuNanosecondsPerRecord()
                                             : 0;
        if (!cpuRatios.empty()) {
            // Its spread over the rounds: a thread's CPU time leaves out the moments the machine
            // gave its core to something else, which the rounds' wall-clock ratios take in.
            state.counters["cpu_of_plain_min"] = *std::min_element(cpuRatios.begin(), cpuRatios.end());
            state.counters["cpu_of_plain_max"] = *std::max_element(cpuRatios.begin(), cpuRatios.end());
        }
        state.SetLabel("aim: of_plain (our ceiling over the plain receiver's, same run) at least aim_of_plain");
    }
    state.counters["dropped"] = static_cast<double>(globals->Broadcast().Link().UdpDropped());
    state.counters["load1"] = VRK::Bench::LoadAverage();
    owner.Stop();
}
// Sixteen ceiling rounds of eight short turns, with nothing, 1,000 and 10,000 contracts watched.
BENCHMARK(BM_UdpFeed)
    ->Args({0, 0, 0})
    ->Args({0, 1000, 0})
    ->Args({0, 10000, 0})
    ->UseManualTime()
    ->Iterations(16)
    ->Unit(benchmark::kMillisecond);
// The loss at half a million records a second with what this process is granted, and as an
// ordinary user's program.
BENCHMARK(BM_UdpFeed)
    ->Args({500000, 0, 0})
    ->Args({500000, 0, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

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
