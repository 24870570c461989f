// The frame's order events: the resend map's rule as a case table, and events from the
// event dispatch thread filling the map under the order control's lock.
#include "app/frame/status/route_notification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace VRK::KORV;

namespace {

OrderEntry Order(std::int32_t id, std::int32_t selector, std::uint8_t status, std::int16_t reject = 0,
                 const char* text = "")
{
    OrderEntry entry = MakeEmptyOrderEntry();
    entry.Record.KORVOrderID = id;
    entry.Record.Field20068 = selector;
    entry.Record.OrderStatus = status;
    entry.Record.RejectCode = reject;
    std::strncpy(entry.Record.RejectText, text, sizeof(entry.Record.RejectText) - 1);
    return entry;
}

struct ResendCase {
    const char* title;
    bool inMapBefore;
    OrderEntry entry;
    bool suppress;
    OrderEventEffect effect;
    bool inMapAfter;
};

TEST(OrderEvents, ResendRule)
{
    const ResendCase cases[] = {
        {"a new working order with the selector is kept", false, Order(7, 1, 1), true, OrderEventEffect::Stored, true},
        {"a new finished order with the selector is not", false, Order(7, 1, 2), true, OrderEventEffect::None, false},
        {"a kept order is replaced whatever its state", true, Order(7, 1, 3), true, OrderEventEffect::Stored, true},
        {"no selector: not kept", false, Order(7, 0, 1), true, OrderEventEffect::None, false},
        {"a reject while errors are suppressed says nothing", false, Order(7, 0, 3, 16388, "bad"), true,
         OrderEventEffect::None, false},
        {"a reject raises an order error", false, Order(7, 0, 3, 16388, "bad"), false, OrderEventEffect::OrderError,
         false},
        {"a rejected kept order is stored, not reported", false, Order(7, 1, 1, 16388, "bad"), false,
         OrderEventEffect::Stored, true},
    };
    for (const ResendCase& c : cases) {
        COrderCtrl::OrderBook map;
        if (c.inMapBefore)
            map.emplace(7, Order(7, 1, 1));
        EXPECT_EQ(ApplyOrderEvent(map, c.entry, c.suppress), c.effect) << c.title;
        EXPECT_EQ(map.count(7) == 1, c.inMapAfter) << c.title;
        if (c.inMapAfter) {
            EXPECT_EQ(map.at(7).Record.OrderStatus, c.entry.Record.OrderStatus) << c.title;
        }
    }
}

TEST(OrderEvents, SuppressionStartsOn)
{
    COrderCtrl orders;
    COrderEventSink sink(orders, {});
    EXPECT_TRUE(sink.SuppressOrderErrors.load());
}

TEST(OrderEvents, DispatchThreadEventsFillTheMapUnderItsLockAndRouteErrors)
{
    COrderCtrl orders;
    std::mutex routedLock;
    std::vector<std::pair<std::string, std::string>> routed;
    std::thread::id routeThread;
    COrderEventSink sink(orders, [&](const std::string& category, const std::string& text) {
        std::lock_guard guard(routedLock);
        routed.emplace_back(category, text);
        routeThread = std::this_thread::get_id();
    });
    sink.SuppressOrderErrors = false;
    VRK::Net::CVRKLogQueue queue(sink);
    queue.StartLogQueue();
    constexpr int kOrders = 200;
    for (int i = 1; i <= kOrders; ++i) {
        auto item = std::make_unique<VRK::Net::LogQueueItem>();
        item->Kind = VRK::Net::LOG_QUEUE_ORDER_ENTRY;
        item->Payload = Order(i, 1, 1);
        queue.Push(std::move(item));
    }
    auto reject = std::make_unique<VRK::Net::LogQueueItem>();
    reject->Kind = VRK::Net::LOG_QUEUE_ORDER_ENTRY;
    reject->Payload = Order(9999, 0, 3, 16388, "Margin shortfall");
    queue.Push(std::move(reject));

    // The UI thread reads the map under the same lock while the queue's thread writes it.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t seen = 0;
    while (std::chrono::steady_clock::now() < bound) {
        {
            std::lock_guard guard(orders.ControlLock());
            seen = orders.OrderBookMap().size();
        }
        std::lock_guard guard(routedLock);
        if (seen == kOrders && !routed.empty())
            break;
        std::this_thread::yield();
    }
    queue.Stop();
    EXPECT_EQ(seen, static_cast<std::size_t>(kOrders));
    std::lock_guard guard(routedLock);
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0], (std::pair<std::string, std::string>{"Order Error", "Margin shortfall"}));
    EXPECT_NE(routeThread, std::this_thread::get_id());
}

TEST(OrderEvents, AnEventWithoutAnOrderEntryIsIgnored)
{
    COrderCtrl orders;
    COrderEventSink sink(orders, {});
    sink.OnOrderResponse(std::any(42));
    sink.OnOrderResponse(std::any());
    EXPECT_EQ(sink.Ignored(), 2);
    EXPECT_TRUE(orders.OrderBookMap().empty());
}

OrderEntry Kind(std::int32_t id, std::int32_t selector, std::uint8_t kind)
{
    OrderEntry entry = Order(id, selector, 2);
    entry.Record.OrderKey = id;
    entry.Record.CancelState = kind;
    return entry;
}

TEST(OrderEvents, ReplayRule)
{
    struct Case {
        const char* title;
        OrderEntry entry;
        bool stored;
    };
    const Case cases[] = {
        {"kind 8 without the selector is kept, whatever its state", Kind(7, 0, 8), true},
        {"another kind is not", Kind(7, 0, 4), false},
        {"the selector skips it, even of kind 8", Kind(7, 1, 8), false},
    };
    for (const Case& c : cases) {
        COrderCtrl::OrderBook map;
        EXPECT_EQ(ApplyReplayEvent(map, c.entry), c.stored) << c.title;
        EXPECT_EQ(map.count(7) == 1, c.stored) << c.title;
    }
}

TEST(OrderEvents, ReplayWalksTheUsersOrdersThenTheMap)
{
    COrderCtrl orders;
    {
        std::lock_guard guard(orders.ControlLock());
        COrderCtrl::UserOrderMap& mine = orders.FindLogin("SERVER1", "USER1");
        mine.emplace(1, Kind(101, 0, 8));
        mine.emplace(2, Kind(102, 0, 0));
        mine.emplace(3, Kind(103, 5, 8));
        orders.FindLogin("SERVER1", "OTHER").emplace(4, Kind(104, 0, 8));
        orders.OrderBookMap().emplace(200, Kind(200, 9, 8));  // kept by its selector: skipped
    }
    COrderEventSink sink(orders, {});
    EXPECT_EQ(sink.ReplayOrders("SERVER1", "USER1"), 1);
    std::lock_guard guard(orders.ControlLock());
    EXPECT_EQ(orders.OrderBookMap().size(), 2u);
    EXPECT_EQ(orders.OrderBookMap().count(101), 1u);
    EXPECT_EQ(orders.OrderBookMap().count(104), 0u) << "another user's orders are not replayed";
}

}  // namespace
