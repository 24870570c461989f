#include "base/vrk_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "base/uat_connections.h"
#include "base/vrk_lock.h"

using namespace VRK::Thread;
using namespace std::chrono_literals;

namespace {

// Holds the worker until the test releases it.
struct Gate {
    std::promise<void> release;
    std::shared_future<void> opened = release.get_future().share();
};

TEST(BeginThreadOnce, RefusesWhileRunningAndRestartsWhenFinished)
{
    CThreadSlot slot;
    Gate gate;
    std::atomic<int> runs{0};
    auto routine = [&](std::stop_token) {
        ++runs;
        gate.opened.wait();
    };
    ASSERT_TRUE(BeginThreadOnce(slot, routine, "test-worker"));
    EXPECT_FALSE(BeginThreadOnce(slot, routine));
    EXPECT_TRUE(slot.IsRunning());
    gate.release.set_value();
    WaitAndCloseHandle(slot);
    EXPECT_FALSE(slot.HasThread());
    EXPECT_EQ(runs.load(), 1);

    ASSERT_TRUE(BeginThreadOnce(slot, routine));
    WaitAndCloseHandle(slot);
    EXPECT_EQ(runs.load(), 2);
}

TEST(BeginThreadOnce, FinishedThreadIsReplacedWithoutExplicitWait)
{
    CThreadSlot slot;
    std::promise<void> done;
    auto finishedFuture = done.get_future();
    ASSERT_TRUE(BeginThreadOnce(slot, [&](std::stop_token) { done.set_value(); }));
    finishedFuture.wait();
    while (slot.IsRunning())
        std::this_thread::yield();
    std::atomic<bool> second{false};
    EXPECT_TRUE(BeginThreadOnce(slot, [&](std::stop_token) { second = true; }));
    WaitAndCloseHandle(slot);
    EXPECT_TRUE(second.load());
}

TEST(KillThread, StopsCooperativelyAndWakesBlockedWaits)
{
    CThreadSlot slot;
    std::atomic<bool> sawStop{false};
    std::promise<void> started;
    auto startedFuture = started.get_future();
    ASSERT_TRUE(BeginThreadOnce(slot, [&](std::stop_token token) {
        started.set_value();
        // Would sleep for an hour; the stop request wakes it at once.
        sawStop = WaitForStop(token, 1h);
    }));
    startedFuture.wait();
    KillThread(slot);
    EXPECT_TRUE(sawStop.load());
    EXPECT_FALSE(slot.HasThread());
}

TEST(KillThread, StopCallbackWakesOwnConditionVariable)
{
    CThreadSlot slot;
    std::mutex mutex;
    std::condition_variable_any queueReady;
    std::atomic<bool> left{false};
    ASSERT_TRUE(BeginThreadOnce(slot, [&](std::stop_token token) {
        std::unique_lock lock(mutex);
        queueReady.wait(lock, token, [] { return false; });
        left = true;
    }));
    KillThread(slot);
    EXPECT_TRUE(left.load());
}

TEST(BeginThreadOnce, ExceptionStaysInsideTheThread)
{
    CThreadSlot slot;
    ASSERT_TRUE(BeginThreadOnce(slot, [](std::stop_token) { throw std::runtime_error("boom"); }));
    WaitAndCloseHandle(slot);
    EXPECT_FALSE(slot.HasThread());
}

TEST(CScopedLock, EarlyReleaseLeavesOnce)
{
    CVRKLock lock;
    {
        CScopedLock hold(lock);
        CScopedLock again(lock);  // recursive for the owner
        hold.Release();
        EXPECT_FALSE(hold.IsHeld());
    }
    // Both released: another thread can take it.
    auto other = std::async(std::launch::async, [&] {
        const bool taken = lock.TryEnter();
        if (taken)
            lock.Leave();
        return taken;
    });
    EXPECT_TRUE(other.get());
}

TEST(CUATConnectionSet, OrderedUniqueAndCutTo48)
{
    VRK::Base::CUATConnectionSet set;
    EXPECT_TRUE(set.Insert("NSE_FO"));
    EXPECT_TRUE(set.Insert("BSE"));
    EXPECT_FALSE(set.Insert("NSE_FO"));
    const std::string longName(60, 'Q');
    EXPECT_TRUE(set.Insert(longName));
    EXPECT_FALSE(set.Insert(longName.substr(0, 48) + "different tail"));
    const auto names = set.Copy();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(*names.begin(), "BSE");
    EXPECT_EQ(names.rbegin()->size(), 48u);
}

}  // namespace
