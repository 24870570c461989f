#include "ui/qt_message_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "ui_test_support.h"

namespace {

using VRK::Net::WM_LOGIN_COMPLETED;
using VRK::Net::WM_ORDER_RESPONSE;
using VRK::Net::WM_SESSION_STATE_CHANGED;
using VRK::Platform::LPARAM;
using VRK::Platform::LRESULT;
using VRK::Platform::WPARAM;
using VRK::UI::CQtMessageTarget;
using VRK::UI::Test::CountedEntry;
using VRK::UI::Test::NewCountedEntry;
using VRK::UI::Test::Pump;

// Only bounds a wait that a fault would make endless; a passing test never reaches it.
constexpr std::chrono::seconds kHangBound{20};

struct Seen {
    std::uint32_t message;
    WPARAM wParam;
    std::thread::id thread;
};

class QtMessageTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        CountedEntry::Alive = 0;
    }

    // A handler that records the message and its thread, frees an order entry, and answers
    // a Send with wParam + 1.
    CQtMessageTarget::Handler Recorder(std::vector<Seen>& seen)
    {
        return [&seen](std::uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            seen.push_back({message, wParam, std::this_thread::get_id()});
            if (message == WM_ORDER_RESPONSE)
                VRK::Net::TakeOrderEntry(lParam);
            return static_cast<LRESULT>(wParam + 1);
        };
    }

    // Waits (bounded) until a worker's Send is queued on the target.
    static void AwaitWaitingSend(const CQtMessageTarget& target)
    {
        const auto until = std::chrono::steady_clock::now() + kHangBound;
        while (target.WaitingSends() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_EQ(target.WaitingSends(), 1u);
    }
};

TEST_F(QtMessageTargetTest, PostsFromAWorkerArriveOnTheUiThreadInOrder)
{
    std::vector<Seen> seen;
    CQtMessageTarget target(Recorder(seen));
    std::thread worker([&] {
        for (WPARAM i = 0; i < 3; ++i)
            EXPECT_TRUE(target.PostMessage(WM_SESSION_STATE_CHANGED, i, 0));
    });
    worker.join();
    EXPECT_TRUE(seen.empty()) << "a post is queued, never a direct call";
    Pump();
    ASSERT_EQ(seen.size(), 3u);
    for (WPARAM i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].wParam, i);
        EXPECT_EQ(seen[i].thread, std::this_thread::get_id());
    }
}

TEST_F(QtMessageTargetTest, SendOnTheUiThreadIsADirectCall)
{
    std::vector<Seen> seen;
    CQtMessageTarget target(Recorder(seen));
    EXPECT_EQ(target.SendMessage(WM_LOGIN_COMPLETED, 41, 0), 42);
    ASSERT_EQ(seen.size(), 1u);
}

TEST_F(QtMessageTargetTest, SendFromAWorkerGetsTheUiThreadsAnswer)
{
    std::vector<Seen> seen;
    CQtMessageTarget target(Recorder(seen));
    auto answer = std::async(std::launch::async, [&] { return target.SendMessage(WM_LOGIN_COMPLETED, 6, 0); });
    AwaitWaitingSend(target);
    Pump();
    ASSERT_EQ(answer.wait_for(kHangBound), std::future_status::ready);
    EXPECT_EQ(answer.get(), 7);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
}

// The shell's shut-down: the UI thread closes the target and joins a worker that is
// waiting in a Send, without pumping; the worker gets 0 and the join completes.
TEST_F(QtMessageTargetTest, CloseAnswersAWaitingSendSoTheUiThreadCanJoinItsWorker)
{
    std::vector<Seen> seen;
    CQtMessageTarget target(Recorder(seen));
    std::promise<LRESULT> result;
    std::thread worker([&] { result.set_value(target.SendMessage(WM_LOGIN_COMPLETED, 1, 0)); });
    AwaitWaitingSend(target);

    target.Close();
    auto joined = std::async(std::launch::async, [&] { worker.join(); });
    ASSERT_EQ(joined.wait_for(kHangBound), std::future_status::ready) << "the join would deadlock";
    EXPECT_EQ(result.get_future().get(), 0);

    Pump();  // the event of the answered Send reaches no handler
    EXPECT_TRUE(seen.empty());
}

TEST_F(QtMessageTargetTest, AfterCloseSendsReturnZeroAndPostsAreRefusedOrDropped)
{
    std::vector<Seen> seen;
    CQtMessageTarget target(Recorder(seen));
    ASSERT_TRUE(target.PostMessage(WM_ORDER_RESPONSE, 0, NewCountedEntry(1)));  // queued before the close
    target.Close();

    const LPARAM refused = NewCountedEntry(2);
    EXPECT_FALSE(target.PostMessage(WM_ORDER_RESPONSE, 0, refused)) << "a later post is refused";
    VRK::Net::TakeOrderEntry(refused);  // a refused payload stays with its sender

    auto onWorker = std::async(std::launch::async, [&] { return target.SendMessage(WM_LOGIN_COMPLETED, 5, 0); });
    ASSERT_EQ(onWorker.wait_for(kHangBound), std::future_status::ready);
    EXPECT_EQ(onWorker.get(), 0);
    EXPECT_EQ(target.SendMessage(WM_LOGIN_COMPLETED, 5, 0), 0) << "also on the UI thread";

    Pump();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(CountedEntry::Alive, 0) << "the queued post's payload is freed by its deleter";
}

TEST_F(QtMessageTargetTest, PostsToADestroyedTargetFreeTheirPayloads)
{
    {
        std::vector<Seen> seen;
        CQtMessageTarget target(Recorder(seen));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(target.PostMessage(WM_ORDER_RESPONSE, 0, NewCountedEntry(i)));
        EXPECT_EQ(CountedEntry::Alive, 3);
    }
    EXPECT_EQ(CountedEntry::Alive, 0);
    Pump();
}

// A Send that reaches its handler is answered by the handler, even when the handler
// closes the target while it runs: the sender's payload is in use until it returns.
TEST_F(QtMessageTargetTest, AHandlerThatClosesItsTargetStillAnswersItsSender)
{
    CQtMessageTarget* self = nullptr;
    CQtMessageTarget target([&](std::uint32_t, WPARAM, LPARAM) -> LRESULT {
        self->Close();
        return 9;
    });
    self = &target;
    auto answer = std::async(std::launch::async, [&] { return target.SendMessage(WM_LOGIN_COMPLETED, 0, 0); });
    AwaitWaitingSend(target);
    Pump();
    ASSERT_EQ(answer.wait_for(kHangBound), std::future_status::ready);
    EXPECT_EQ(answer.get(), 9);
}

}  // namespace
