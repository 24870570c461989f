#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/master/master_task_pool.h"

namespace VRK::KORV {
namespace {

// A one-way gate threads wait at until it opens.
class Gate {
public:
    void Open()
    {
        {
            std::lock_guard lock(m_Lock);
            m_Open = true;
        }
        m_Opened.notify_all();
    }
    void Pass()
    {
        std::unique_lock lock(m_Lock);
        m_Opened.wait(lock, [this] { return m_Open; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Opened;
    bool m_Open = false;
};

// Counts up and lets a thread wait for a count.
class Counter {
public:
    void Add()
    {
        {
            std::lock_guard lock(m_Lock);
            ++m_Count;
        }
        m_Changed.notify_all();
    }
    void WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_Lock);
        m_Changed.wait(lock, [&] { return m_Count >= count; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::size_t m_Count = 0;
};

// Adds `width` tasks per level down to `depth`, each waiting for the level below it;
// returns how many ran.
std::size_t RunNested(int depth, int width)
{
    std::atomic<std::size_t> ran{0};
    MasterTaskGroup group;
    for (int i = 0; i < width; ++i) {
        group.Run([&] {
            ran += depth > 1 ? RunNested(depth - 1, width) : 0;
            ++ran;
        });
    }
    group.Wait();
    return ran;
}

TEST(MasterTaskPoolTest, NestedGroupsRunEveryTask)
{
    struct Case {
        int Depth;
        int Width;
        std::size_t Tasks;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{1, 9, 9}, Case{3, 4, 4 + 16 + 64}, Case{5, 2, 2 + 4 + 8 + 16 + 32}}) {
        EXPECT_EQ(RunNested(c.Depth, c.Width), c.Tasks) << c.Depth << " deep, " << c.Width << " wide";
    }
}

TEST(MasterTaskPoolTest, ATaskFaultReachesTheWaiterOnceAndTheRestRun)
{
    std::atomic<int> ran{0};
    MasterTaskGroup group;
    for (int i = 0; i < 8; ++i) {
        group.Run([&, i] {
            ++ran;
            if (i % 3 == 0) {
                throw std::runtime_error("task");
            }
        });
    }
    EXPECT_THROW(group.Wait(), std::runtime_error);
    EXPECT_EQ(ran, 8);
    // Nothing pending, no fault left: the group can be used again.
    group.Run([&] { ++ran; });
    EXPECT_NO_THROW(group.Wait());
    EXPECT_EQ(ran, 9);

    // A fault in a nested group reaches the outer waiter through the task that waited.
    MasterTaskGroup outer;
    outer.Run([] {
        MasterTaskGroup inner;
        inner.Run([] { throw std::logic_error("inner"); });
        inner.Wait();
    });
    EXPECT_THROW(outer.Wait(), std::logic_error);
}

// A waiter runs only its own group's tasks (and those of groups they make): a task of
// another group queued before them, which waits for this waiter's group to be done, would
// otherwise run inside the wait and never end.
TEST(MasterTaskPoolTest, AWaiterLeavesOtherGroupsTasksQueued)
{
    const std::size_t workers = MasterTaskGroup::Threads() - 1;
    if (workers == 0) {
        GTEST_SKIP() << "one thread: every task runs where it is added";
    }
    Gate ownDone;
    Counter holding;
    // Every pool thread held, so what is queued next stays queued until the waiter takes it.
    MasterTaskGroup holders;
    for (std::size_t i = 0; i < workers; ++i) {
        holders.Run([&] {
            holding.Add();
            ownDone.Pass();
        });
    }
    holding.WaitFor(workers);

    MasterTaskGroup other;
    std::atomic<bool> otherRan{false};
    other.Run([&] {
        ownDone.Pass();
        otherRan = true;
    });
    MasterTaskGroup own;
    std::atomic<int> ownRan{0};
    for (int i = 0; i < 4; ++i) {
        own.Run([&] {
            // Its nested group's tasks are the waiter's to run too.
            MasterTaskGroup nested;
            nested.Run([&] { ++ownRan; });
            nested.Wait();
        });
    }
    own.Wait();
    EXPECT_EQ(ownRan, 4);
    EXPECT_FALSE(otherRan);
    ownDone.Open();
    other.Wait();
    holders.Wait();
    EXPECT_TRUE(otherRan);
}

}  // namespace
}  // namespace VRK::KORV
