// The feed between the session's event pushes and the frame's log queue: nothing reaches a
// queue before it is attached or after it is detached, a pusher outlives its feed, and
// pushes from several threads while the queue is detached neither crash nor go twice.
#include "app/events/log_queue_feed.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace VRK::KORV {
namespace {

// Counts what the queue's worker hands on. Thread: the queue's worker.
class CountingSink : public VRK::Net::IOrderResponseSink {
public:
    void OnOrderResponse(const std::any& entry) override
    {
        if (const auto* value = std::any_cast<int>(&entry))
            sum += *value;
        ++calls;
    }
    std::atomic<int> calls{0};
    std::atomic<int> sum{0};
};

std::unique_ptr<VRK::Net::LogQueueItem> OrderItem(int value)
{
    auto item = std::make_unique<VRK::Net::LogQueueItem>();
    item->Kind = VRK::Net::LOG_QUEUE_ORDER_ENTRY;
    item->Payload = value;
    return item;
}

bool WaitFor(const std::atomic<int>& counter, int value)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counter.load() < value) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(LogQueueFeed, OnlyAnAttachedQueueGetsTheEvents)
{
    CountingSink sink;
    VRK::Net::CVRKLogQueue queue(sink);
    queue.StartLogQueue();
    CLogQueueFeed feed;
    const VRK::Net::EventPush push = feed.Pusher();

    push(OrderItem(1));  // the session is wired before the frame exists
    EXPECT_EQ(feed.Dropped(), 1u);
    feed.Attach(&queue);
    EXPECT_TRUE(feed.Attached());
    push(OrderItem(10));
    push(nullptr);
    ASSERT_TRUE(WaitFor(sink.calls, 1));
    EXPECT_EQ(sink.sum.load(), 10);
    EXPECT_EQ(feed.Pushed(), 1u);

    feed.Detach();
    push(OrderItem(100));  // the frame is closing
    EXPECT_EQ(feed.Dropped(), 2u);
    queue.Stop();
    EXPECT_EQ(sink.calls.load(), 1);
    EXPECT_EQ(sink.sum.load(), 10);
}

TEST(LogQueueFeed, APusherOutlivesItsFeed)
{
    VRK::Net::EventPush push;
    {
        CLogQueueFeed feed;
        push = feed.Pusher();
    }
    push(OrderItem(1));  // a session thread that outlived the program's objects
    SUCCEED();
}

TEST(LogQueueFeed, PushesFromThreadsAcrossADetachGoOnceOrNotAtAll)
{
    CountingSink sink;
    VRK::Net::CVRKLogQueue queue(sink);
    queue.StartLogQueue();
    CLogQueueFeed feed;
    feed.Attach(&queue);
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, push = feed.Pusher()] {
            ++started;
            for (int i = 0; i < kEach; ++i)
                push(OrderItem(1));
        });
    }
    while (started.load() < kThreads)
        std::this_thread::yield();
    feed.Detach();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(feed.Pushed() + feed.Dropped(), static_cast<std::size_t>(kThreads * kEach));
    ASSERT_TRUE(WaitFor(sink.calls, static_cast<int>(feed.Pushed())));
    queue.Stop();
    EXPECT_EQ(sink.calls.load(), static_cast<int>(feed.Pushed()));
}

}  // namespace
}  // namespace VRK::KORV
