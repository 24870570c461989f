// The session's order queue posting into the frame's Qt target: each order entry arrives on
// the UI thread, in order, and none is left behind.

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/session_codes/window_messages.h"
#include "net/orders/log_queue.h"
#include "ui/qt_message_target.h"
#include "ui/tests/ui_test_support.h"

namespace {

using VRK::Net::WM_ORDER_RESPONSE;
using VRK::Platform::LPARAM;
using VRK::Platform::LRESULT;
using VRK::Platform::WPARAM;
using VRK::UI::CQtMessageTarget;
using VRK::UI::Test::CountedEntry;
using VRK::UI::Test::Pump;

// Only bounds a wait that a fault would make endless; a passing test never reaches it.
constexpr std::chrono::seconds kHangBound{20};

TEST(OrderQueueTarget, OrderEntriesOfTheQueueArriveOnTheUiThread)
{
    VRK::UI::Test::App();
    CountedEntry::Alive = 0;
    std::vector<int> values;
    std::vector<std::thread::id> threads;
    CQtMessageTarget frame([&](std::uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message == WM_ORDER_RESPONSE) {
            std::unique_ptr<std::any> entry = VRK::Net::TakeOrderEntry(lParam);
            values.push_back(std::any_cast<const CountedEntry&>(*entry).Value);
            threads.push_back(std::this_thread::get_id());
        }
        return 0;
    });
    VRK::Net::COrderResponsePoster poster(frame);
    {
        VRK::Net::CVRKLogQueue queue(poster);
        queue.StartLogQueue();
        for (int i = 0; i < 3; ++i) {
            auto item = std::make_unique<VRK::Net::LogQueueItem>();
            item->Kind = VRK::Net::LOG_QUEUE_ORDER_ENTRY;
            item->Payload = CountedEntry(i);
            queue.Push(std::move(item));
        }
        const auto until = std::chrono::steady_clock::now() + kHangBound;
        while (values.size() < 3 && std::chrono::steady_clock::now() < until)
            Pump();
    }
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
    for (const std::thread::id& thread : threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(CountedEntry::Alive, 0);
}

}  // namespace
