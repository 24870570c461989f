// The drain timer's rest and wake: it stops after a drain that took nothing, a queue's first
// record starts it once, and a record pushed while a drain runs is never left without one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/record_wake.h"

using namespace VRK::Net;

namespace {

BroadCastRecord Quote(const char* security)
{
    auto r = MakeKeyedRecord<BroadCastRecord>(MakeContractKey("NSECM", security));
    InitPacketHeader(r.Header, sizeof r, kCodeQuoteRecord);
    return r;
}

}  // namespace

TEST(RecordWake, StepsOfRestAndWake)
{
    struct Step {
        enum Kind { First, Begin, End, Detach } kind;
        std::size_t taken;
        int postsAfter;
        bool keepsRunning;  // End only
    };
    const Step steps[] = {
        {Step::First, 0, 0, false},   // attached as running: a first record needs no post
        {Step::Begin, 0, 0, false},   //
        {Step::End, 3, 0, true},      // a drain that took records keeps the timer
        {Step::Begin, 0, 0, false},   //
        {Step::End, 0, 0, false},     // one that took none stops it
        {Step::First, 0, 1, false},   // the next first record posts a start
        {Step::First, 0, 1, false},   // once
        {Step::Begin, 0, 1, false},   //
        {Step::First, 0, 2, false},   // pushed during a drain: posts again (harmless)
        {Step::End, 1, 2, true},      //
        {Step::Begin, 0, 2, false},   //
        {Step::End, 0, 2, false},     //
        {Step::Detach, 0, 2, false},  // a detached wake posts to nobody
        {Step::First, 0, 2, false},   //
    };
    CRecordWake wake;
    int posts = 0;
    wake.Attach([&] { ++posts; });
    int index = 0;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::First: wake.OnFirstRecord(); break;
        case Step::Begin: wake.BeginDrain(); break;
        case Step::End: EXPECT_EQ(wake.EndDrain(step.taken), step.keepsRunning) << index; break;
        case Step::Detach: wake.Detach(); break;
        }
        EXPECT_EQ(posts, step.postsAfter) << index;
        ++index;
    }
}

TEST(RecordWake, AQueueTellsOnlyItsFirstRecord)
{
    CRecordWake wake;
    int posts = 0;
    wake.Attach([&] { ++posts; });
    CKeyedRecordQueue<BroadCastRecord> queue;
    queue.SetWake(&wake);
    std::vector<BroadCastRecord> taken;

    wake.BeginDrain();
    EXPECT_FALSE(wake.EndDrain(queue.TakeAll(taken)));  // idle: the timer rests
    queue.Push(Quote("A"));
    queue.Push(Quote("B"));
    EXPECT_EQ(posts, 1);
    wake.BeginDrain();
    EXPECT_TRUE(wake.EndDrain(queue.TakeAll(taken)));
    queue.Push(Quote("A"));  // the queue was emptied, but the timer runs: no post
    EXPECT_EQ(posts, 1);
    wake.BeginDrain();
    EXPECT_TRUE(wake.EndDrain(queue.TakeAll(taken)));
    wake.BeginDrain();
    EXPECT_FALSE(wake.EndDrain(queue.TakeAll(taken)));
    queue.Push(Quote("C"));
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(taken.size(), 3u);
}

// A feeder thread and a drain loop that stops whenever a drain takes nothing and resumes
// only on a post: every record pushed is taken in the end.
TEST(RecordWake, NoRecordIsLeftWithoutADrain)
{
    CRecordWake wake;
    std::atomic<int> posts{0};
    wake.Attach([&] { posts.fetch_add(1); });
    CKeyedRecordQueue<BroadCastRecord> queue;
    queue.SetWake(&wake);
    constexpr int kPushes = 20000;
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        char name[16];
        for (int i = 0; i < kPushes; ++i) {
            std::snprintf(name, sizeof name, "S%d", i);
            queue.Push(Quote(name));
            if (i % 97 == 0)
                std::this_thread::yield();
        }
        done.store(true);
    });
    std::size_t total = 0;
    bool running = true;
    int seenPosts = 0;
    std::vector<BroadCastRecord> taken;
    while (total < static_cast<std::size_t>(kPushes)) {
        if (!running) {
            // Resting: only a post starts the next drain.
            if (posts.load() == seenPosts) {
                if (done.load() && posts.load() == seenPosts) {
                    ASSERT_EQ(queue.Pending(), 0u) << "a record waits with the timer stopped";
                    break;
                }
                std::this_thread::yield();
                continue;
            }
            seenPosts = posts.load();
            running = true;
        }
        wake.BeginDrain();
        taken.clear();
        const std::size_t got = queue.TakeAll(taken);
        total += got;
        running = wake.EndDrain(got);
    }
    feeder.join();
    EXPECT_EQ(total, static_cast<std::size_t>(kPushes));
}
