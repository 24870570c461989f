/*
 * Checks how messages reach a window through the proxy of its role, from the UI thread and from
 * workers. Posts, and sends made by a worker, wait until Pump runs the UI thread's queue or
 * CloseAll releases them; a send made on the UI thread is answered at once. The proxy outlives its
 * windows, and without one it drops messages and answers 0. The count of live CountedEntry copies
 * shows whether dropped and handled payloads were freed.
 */
#include "ui/window_targets.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "ui_test_support.h"

namespace {

using VRK::Net::WM_FORGOT_PASSWORD_REPLY;
using VRK::Net::WM_ORDER_RESPONSE;
using VRK::Platform::LPARAM;
using VRK::Platform::LRESULT;
using VRK::Platform::WPARAM;
using VRK::UI::CWindowProxyTarget;
using VRK::UI::CWindowTargets;
using VRK::UI::WindowRole;
using VRK::UI::Test::CountedEntry;
using VRK::UI::Test::NewCountedEntry;
using VRK::UI::Test::Pump;

// A ceiling, not a delay: each wait ends as soon as its condition holds.
constexpr std::chrono::seconds kHangBound{20};

// A window that counts what it handles and frees order entries.
class CountingWindow final : public QWidget, public VRK::UI::IWindowMessageHandler {
public:
    explicit CountingWindow(int& handled) : m_handled(handled) {}
    LRESULT OnWindowMessage(std::uint32_t message, WPARAM, LPARAM lParam) override
    {
        ++m_handled;
        // The handler owns an order's payload; if it were not taken here, CountedEntry::Alive
        // would stay above 0.
        if (message == WM_ORDER_RESPONSE)
            VRK::Net::TakeOrderEntry(lParam);
        // Differs from the 0 a proxy without a window answers, so a test can tell the two apart.
        return 5;
    }

private:
    // The count lives in the test, which reads it after the window is gone.
    int& m_handled;
};

class WindowTargetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application must exist before a test makes its first QWidget.
        VRK::UI::Test::App();
        CountedEntry::Alive = 0;
    }
    // Returns once a worker's send is queued. It does not pump, so that send is still unanswered
    // afterwards.
    static void AwaitWaitingSend(const CWindowProxyTarget& target)
    {
        const auto until = std::chrono::steady_clock::now() + kHangBound;
        while (target.WaitingSends() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_EQ(target.WaitingSends(), 1u);
    }
};

TEST_F(WindowTargetsTest, TheAttachedWindowHandlesItsRolesMessages)
{
    CWindowTargets targets;
    int handled = 0;
    CountingWindow window(handled);
    CWindowProxyTarget& target = targets.Target(WindowRole::MainFrame);
    target.Attach(&window);
    ASSERT_TRUE(target.PostMessage(WM_ORDER_RESPONSE, 0, NewCountedEntry(1)));
    Pump();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(target.SendMessage(WM_FORGOT_PASSWORD_REPLY, 0, 0), 5);
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(CountedEntry::Alive, 0);
}

// The window is deleted while its messages are queued and a worker is about to send: the
// posts are dropped with their payloads freed, the Send gets 0, nothing touches the window.
TEST_F(WindowTargetsTest, AProxyWhoseWindowWasDeletedDropsMessagesSafely)
{
    CWindowTargets targets;
    CWindowProxyTarget& target = targets.Target(WindowRole::ForgotPasswordDialog);
    int handled = 0;
    auto window = std::make_unique<CountingWindow>(handled);
    target.Attach(window.get());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(target.PostMessage(WM_ORDER_RESPONSE, 0, NewCountedEntry(i)));
    window.reset();
    EXPECT_FALSE(target.HasWindow());

    // The message carries this text's address, so it must outlive the send. The future declared
    // after it is destroyed first and waits for the worker.
    std::string text = "reply";
    auto answer = std::async(std::launch::async, [&] {
        return target.SendMessage(WM_FORGOT_PASSWORD_REPLY, reinterpret_cast<WPARAM>(&text), 1);
    });
    // Pumping before the send is queued could miss it and leave the worker blocked.
    AwaitWaitingSend(target);
    Pump();
    ASSERT_EQ(answer.wait_for(kHangBound), std::future_status::ready);
    EXPECT_EQ(answer.get(), 0);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(CountedEntry::Alive, 0);
    EXPECT_EQ(target.SendMessage(WM_FORGOT_PASSWORD_REPLY, 0, 0), 0) << "on the UI thread too";

    // The role outlives its window: the next one of that role is reached again.
    CountingWindow next(handled);
    target.Attach(&next);
    EXPECT_EQ(target.SendMessage(WM_FORGOT_PASSWORD_REPLY, 0, 0), 5);
}

TEST_F(WindowTargetsTest, CloseAllReleasesWorkersWaitingOnEveryRole)
{
    CWindowTargets targets;
    std::vector<std::future<LRESULT>> answers;
    for (WindowRole role : {WindowRole::MainFrame, WindowRole::StartupPage, WindowRole::ForgotPasswordDialog,
                            WindowRole::BroadcastStatusDialog}) {
        CWindowProxyTarget& target = targets.Target(role);
        answers.push_back(
            std::async(std::launch::async, [&target] { return target.SendMessage(WM_FORGOT_PASSWORD_REPLY, 0, 0); }));
        AwaitWaitingSend(target);
    }
    // Nothing pumps here: CloseAll alone must wake the four workers, each known to be waiting by
    // now.
    targets.CloseAll();
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(kHangBound), std::future_status::ready);
        EXPECT_EQ(answer.get(), 0);
    }
}

}  // namespace
