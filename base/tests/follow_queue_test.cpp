#include "base/containers/follow_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

namespace {

// Records what the worker did, in its order; a gate holds the worker inside an item.
struct Log {
    std::vector<uint64_t> seen;  // written by the worker only; read after a Drain
    std::atomic<bool> holding{false};
    std::atomic<bool> held{false};
};

struct Note {
    Log* log;
    void operator()(uint64_t item) const
    {
        if (log->holding.load()) {
            log->held = true;
            while (log->holding.load()) {
                std::this_thread::yield();
            }
        }
        log->seen.push_back(item);
    }
};

using Queue = VRK::Base::FollowQueue<uint64_t, Note>;

TEST(FollowQueue, ItemsAreDoneInTheirOrderAndADrainSeesThemAll)
{
    // More than the ring holds, so the producer also waits for room.
    constexpr uint64_t kItems = 50'000;
    Log log;
    Queue queue(Note{&log}, "follow-test");
    for (uint64_t item = 0; item < kItems; ++item) {
        ASSERT_TRUE(queue.Push(item));
        if (item == 20'000) {
            queue.Drain();
            ASSERT_EQ(log.seen.size(), 20'001u);
        }
    }
    queue.Drain();
    EXPECT_FALSE(queue.Busy());
    ASSERT_EQ(log.seen.size(), kItems);
    for (uint64_t item = 0; item < kItems; ++item) {
        ASSERT_EQ(log.seen[item], item);
    }
}

TEST(FollowQueue, ADrainWaitsForTheItemInHandAndAStopDoesTheRestBeforeItEnds)
{
    Log log;
    Queue queue(Note{&log}, "follow-test");
    log.holding = true;
    ASSERT_TRUE(queue.Push(1));
    while (!log.held.load()) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(queue.Push(2));
    EXPECT_TRUE(queue.Busy());
    auto drained = std::async(std::launch::async, [&queue] { queue.Drain(); });
    EXPECT_EQ(drained.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    log.holding = false;
    drained.get();
    EXPECT_EQ(log.seen, (std::vector<uint64_t>{1, 2}));

    // A worker asleep after its burst wakes for the next item; one stopped starts again.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(queue.Push(3));
    queue.Stop();
    EXPECT_EQ(log.seen.size(), 3u);
    ASSERT_TRUE(queue.Push(4));
    queue.Drain();
    EXPECT_EQ(log.seen, (std::vector<uint64_t>{1, 2, 3, 4}));
}

TEST(FollowQueue, ItemsPushedWhileTheWorkerFallsAsleepAreNotLeftBehind)
{
    // The worker sleeps between bursts: each lone item must still be done, without a drain.
    Log log;
    Queue queue(Note{&log}, "follow-test");
    for (uint64_t item = 0; item < 200; ++item) {
        ASSERT_TRUE(queue.Push(item));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queue.Busy() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_FALSE(queue.Busy()) << "item " << item << " was never done";
        if (item % 16 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    queue.Drain();
    EXPECT_EQ(log.seen.size(), 200u);
}

}  // namespace
