// Messages a second through the access connection: framing on the kit's I/O thread, the
// FIFO and delivery on the work-pool thread, over a loopback socket.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/transport/high_p_socket.h"
#include "tools/access_server.h"

namespace {

// Receives messages on the delivery thread and lets the benchmark's thread sleep until a given
// number has arrived.
class CountingSocket : public VRK::Net::HighPSocket {
public:
    // Shut down here, while the mutex, condition variable and counters still exist; when the base
    // destructor runs they are already gone.
    ~CountingSocket() override { Shutdown(); }
    void OnMessage(VRK::Base::CTagValueReader& reader) override
    {
        std::uint16_t tag = 0;
        while (reader.NextTag())
            tag ^= reader.GetTag();
        // Written before count is raised, so a thread that sees the full count also sees the
        // finished sink.
        sink ^= tag;
        if (++count >= target) {
            // The waiter tests count under this lock, so the notification cannot fall between its
            // test and its sleep.
            std::lock_guard guard(lock);
            done.notify_all();
        }
    }
    void OnDisconnect(int) override {}
    // The caller must keep target at or below total, or the message that completes the count wakes
    // nobody.
    void WaitFor(std::uint64_t total)
    {
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return count >= total; });
    }
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> target{0};
    std::uint16_t sink = 0;
    std::mutex lock;
    std::condition_variable done;
};

// A typical small reply: code, a few numbers and a text.
VRK::Loopback::Packet MakeReply(std::uint16_t code)
{
    VRK::Base::CTagValueMessage message(0);
    message.Add(VRK::Tag::MessageCode, code);
    message.Add(std::uint16_t{20001}, std::int32_t{123456});
    message.Add(VRK::Tag::Price, 1234.55);
    message.Add(VRK::Tag::DateTime, std::int64_t{1700000000});
    message.AddStdString(VRK::Tag::Exchange, "NSEFO");
    return VRK::Loopback::Packet(message.GetData(), message.GetData() + message.GetSize());
}

void BM_AccessMessagesPerSecond(benchmark::State& state)
{
    VRK::Loopback::AccessServerOptions options;
    options.speakFirst = true;
    VRK::Loopback::CAccessServer server(std::make_shared<VRK::Loopback::CConnectScenario>(), options);
    if (!server.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    CountingSocket socket;
    VRK::Net::HeartBeatTiming timing;
    timing.cycle = std::chrono::hours(1);
    socket.SetHeartBeatTiming(timing);
    if (!socket.Client().Start("127.0.0.1", server.Port(), false)) {
        state.SkipWithError("no connection");
        return;
    }
    // The greeting must be counted before expected is read, or it would stand in for one message
    // of the first block.
    socket.WaitFor(1);  // the greeting
    const auto perIteration = static_cast<std::size_t>(state.range(0));
    VRK::Loopback::Packet block;
    for (std::size_t i = 0; i < perIteration; ++i) {
        const auto reply = MakeReply(static_cast<std::uint16_t>(100 + i % 50));
        block.insert(block.end(), reply.begin(), reply.end());
    }
    std::uint64_t expected = socket.count;
    for (auto _ : state) {
        expected += perIteration;
        // Raised before the send: under the old target each message of the block would lock and
        // notify. With 1 greeting and 10,000 messages, only number 10,001 does.
        socket.target = expected;
        server.SendToAll(block);
        socket.WaitFor(expected);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * perIteration));
    benchmark::DoNotOptimize(socket.sink);
}
BENCHMARK(BM_AccessMessagesPerSecond)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
