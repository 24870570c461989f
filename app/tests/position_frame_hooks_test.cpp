// A risk breach through the program's frame hooks: every working order of the user is
// cancelled, strategies' orders too, and the order book's working orders get their cancel
// requests at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame/position_frame_hooks.h"
#include "base/records/order_record.h"
#include "base/records/order_store.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "positions/net_position_manager.h"

namespace VRK::KORV {
namespace {

// The session as the order control sees it: one server, selected; what is sent is noted.
class RecordingOrderServices : public IOrderRequestServices {
public:
    bool HasServer(const std::string& server) const override { return server == "SRV"; }
    std::string SelectedServer() const override { return "SRV"; }
    int SendToAccess(VRK::Base::CTagValueMessage& message) override
    {
        message.Finish();
        VRK::Base::CTagValueReader reader(message);
        reader.Frame();
        std::int32_t id = 0;
        while (reader.NextTag())
            if (reader.GetTag() == Tag::KORVOrderID)
                reader.Get(id);
        sent.push_back(std::to_string(reader.GetCode()) + ":" + std::to_string(id));
        return 1;
    }
    void LogCancelRequest(const char*, std::int32_t, const char*, const std::string&, const char*, char) override {}
    std::vector<std::string> sent;
};

// A session of one order control and no end-of-day queue.
class OrdersOnlySession final : public IPositionHooksSession {
public:
    explicit OrdersOnlySession(COrderCtrl& orders) : m_orders(orders) {}
    COrderCtrl* OrderControl() override { return &m_orders; }
    std::vector<VRK::Net::EodPositionRecord> TakeEodPositions() override { return {}; }

private:
    COrderCtrl& m_orders;
};

TEST(PositionFrameHooks, ABreachCancelsEveryWorkingOrderOfTheUserAndSendsTheBooksCancels)
{
    RecordingOrderServices services;
    COrderCtrl orders(&services);
    const auto add = [&](std::int32_t key, std::uint8_t status, std::int32_t feature) {
        OrderEntry& entry = orders.FindLogin("SRV", "U1")[key];
        entry = MakeEmptyOrderEntry();
        std::strcpy(entry.Record.UserID, "U1");
        entry.Record.OrderKey = key;
        entry.Record.KORVOrderID = 100 + key;
        entry.Record.OrderStatus = status;
        entry.Record.Feature = feature;
    };
    add(1, kOrderStatusWorking, 0);
    add(2, kOrderStatusWorking, 7);  // a strategy's order: the close's "cancel all" takes it too
    add(3, 2, 0);                    // done: nothing to cancel
    {
        VRK::Thread::CScopedLock guard(orders.ControlLock());
        OrderEntry booked = MakeEmptyOrderEntry();
        booked.Record.KORVOrderID = 900;
        booked.Record.OrderStatus = kOrderStatusWorking;
        std::strcpy(booked.Record.UserID, "U1");
        orders.OrderBookMap()[900] = booked;
    }

    CNetPositionManager engine;
    CPositionFrameHooks hooks(engine);
    // No session yet: nothing to cancel, and nothing fails.
    hooks.CancelLoginOrders();
    EXPECT_TRUE(services.sent.empty());

    OrdersOnlySession session(orders);
    hooks.SetSession(&session);
    hooks.CancelLoginOrders();
    const std::string cancel = std::to_string(kCancelRequestCode) + ":";
    EXPECT_EQ(services.sent, (std::vector<std::string>{cancel + "101", cancel + "102", cancel + "900"}));
}

}  // namespace
}  // namespace VRK::KORV
