#include "net/orders/log_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace VRK::Net {
namespace {

using namespace std::chrono_literals;

// Long enough that only a push's own signal can wake the worker within a test.
constexpr auto kPatience = 10s;

// Stands in for an order entry; `Alive` shows whether the queue still holds the copy.
struct FakeEntry {
    int Number = 0;
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
};

std::unique_ptr<LogQueueItem> MakeItem(std::int32_t kind, const FakeEntry& entry)
{
    auto item = std::make_unique<LogQueueItem>();
    item->Kind = kind;
    item->Payload = entry;
    return item;
}

class RecordingSink : public IOrderResponseSink {
public:
    void OnOrderResponse(const std::any& orderEntry) override
    {
        const FakeEntry* entry = std::any_cast<FakeEntry>(&orderEntry);
        ASSERT_NE(entry, nullptr);
        if (m_before) {
            m_before(entry->Number);
        }
        std::lock_guard lock(m_mutex);
        m_numbers.push_back(entry->Number);
        m_threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
    }

    bool WaitForCount(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_numbers.size() >= count; });
    }

    std::vector<int> Numbers()
    {
        std::lock_guard lock(m_mutex);
        return m_numbers;
    }

    std::vector<std::thread::id> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

    // Runs on the worker before an entry is recorded (set before the queue starts).
    void SetBefore(std::function<void(int)> before) { m_before = std::move(before); }

private:
    std::function<void(int)> m_before;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_numbers;
    std::vector<std::thread::id> m_threads;
};

TEST(CVRKLogQueue, DeliversEntriesInPushOrderOnItsWorker)
{
    RecordingSink sink;
    CVRKLogQueue queue(sink);
    queue.StartLogQueue();
    std::vector<int> pushed;
    for (int n = 1; n <= 200; ++n) {
        queue.Push(MakeItem(LOG_QUEUE_ORDER_ENTRY, FakeEntry{n}));
        pushed.push_back(n);
    }
    ASSERT_TRUE(sink.WaitForCount(pushed.size()));
    EXPECT_EQ(sink.Numbers(), pushed);
    const std::vector<std::thread::id> threads = sink.Threads();
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const std::thread::id& id : threads) {
        EXPECT_EQ(id, threads.front());
    }
}

// The worker is busy with one entry while the next arrives: the push's own signal must
// bring it round, not the periodic wake.
TEST(CVRKLogQueue, EntryPushedDuringHandlingIsNotLeftForTheTimeout)
{
    RecordingSink sink;
    std::mutex gateMutex;
    std::condition_variable gate;
    bool firstEntered = false;
    bool secondPushed = false;
    sink.SetBefore([&](int number) {
        if (number != 1) {
            return;
        }
        std::unique_lock lock(gateMutex);
        firstEntered = true;
        gate.notify_all();
        gate.wait(lock, [&] { return secondPushed; });
    });
    CVRKLogQueue queue(sink);
    queue.StartLogQueue();
    queue.Push(MakeItem(LOG_QUEUE_ORDER_ENTRY, FakeEntry{1}));
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, kPatience, [&] { return firstEntered; }));
    }
    queue.Push(MakeItem(LOG_QUEUE_ORDER_ENTRY, FakeEntry{2}));
    {
        std::lock_guard lock(gateMutex);
        secondPushed = true;
    }
    gate.notify_all();
    ASSERT_TRUE(sink.WaitForCount(2));
    EXPECT_EQ(sink.Numbers(), (std::vector<int>{1, 2}));
}

TEST(CVRKLogQueue, HandledAndUnreadPayloadsAreFreed)
{
    RecordingSink sink;
    CVRKLogQueue queue(sink);
    queue.StartLogQueue();
    const FakeEntry order{1};
    const FakeEntry positionTrade{2};
    const FakeEntry order2{3};
    const std::weak_ptr<int> orderAlive = order.Alive;
    const std::weak_ptr<int> tradeAlive = positionTrade.Alive;
    queue.Push(MakeItem(LOG_QUEUE_ORDER_ENTRY, order));
    queue.Push(MakeItem(LOG_QUEUE_POSITION_TRADE, positionTrade));
    queue.Push(MakeItem(LOG_QUEUE_ORDER_ENTRY, order2));
    ASSERT_TRUE(sink.WaitForCount(2));
    queue.Stop();  // joins: every item taken so far has been freed
    EXPECT_EQ(sink.Numbers(), (std::vector<int>{1, 3}));
    EXPECT_EQ(orderAlive.use_count(), 1);  // only the test's own copy is left
    EXPECT_EQ(tradeAlive.use_count(), 1);
}

TEST(CVRKLogQueue, StopWakesTheWorkerAndLaterEntriesAreFreedUnhandled)
{
    RecordingSink sink;
    std::weak_ptr<int> lateAlive;
    {
        CVRKLogQueue queue(sink);
        queue.StartLogQueue();
        queue.Stop();  // returns without waiting for the hour-long wake
        EXPECT_FALSE(queue.IsRunning());
        FakeEntry late{7};
        lateAlive = late.Alive;
        queue.Push(MakeItem(LOG_QUEUE_ORDER_ENTRY, late));
        queue.Stop();
    }
    EXPECT_TRUE(lateAlive.expired());
    EXPECT_TRUE(sink.Numbers().empty());
}

TEST(CVRKLogQueue, StopOfAQueueNeverStartedReturnsAtOnce)
{
    RecordingSink sink;
    std::weak_ptr<int> alive;
    {
        CVRKLogQueue queue(sink);
        FakeEntry entry{1};
        alive = entry.Alive;
        queue.Push(MakeItem(LOG_QUEUE_ORDER_ENTRY, entry));
        queue.Stop();
        queue.StartLogQueue();  // a stopped queue stays stopped
        EXPECT_FALSE(queue.IsRunning());
    }
    EXPECT_TRUE(alive.expired());
    EXPECT_TRUE(sink.Numbers().empty());
}

class ThrowingSink : public RecordingSink {
public:
    void OnOrderResponse(const std::any& orderEntry) override
    {
        if (std::any_cast<FakeEntry>(&orderEntry)->Number == 1) {
            throw std::runtime_error("bad order");
        }
        RecordingSink::OnOrderResponse(orderEntry);
    }
};

TEST(CVRKLogQueue, AThrowingHandlerDoesNotEndTheWorker)
{
    ThrowingSink sink;
    CVRKLogQueue queue(sink);
    queue.StartLogQueue();
    queue.Push(MakeItem(LOG_QUEUE_ORDER_ENTRY, FakeEntry{1}));
    queue.Push(MakeItem(LOG_QUEUE_ORDER_ENTRY, FakeEntry{2}));
    ASSERT_TRUE(sink.WaitForCount(1));
    EXPECT_EQ(sink.Numbers(), (std::vector<int>{2}));
}

}  // namespace
}  // namespace VRK::Net
