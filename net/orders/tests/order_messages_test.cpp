// Order updates: the status rules, where each update is kept, what reaches the main frame.

#include <gtest/gtest.h>

#include <any>

#include "base/records/order_store.h"
#include "base/records/record_tags.h"
#include "net/orders/order_messages.h"
#include "net/tests/session_handlers_test_support.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net::Test {
namespace {

using VRK::KORV::OrderEntry;
using VRK::KORV::OrderRecord;
namespace Tag = VRK::KORV::Tag;

// ---- the rules, case by case --------------------------------------------------------------------

TEST(OrderStatusRules, Table)
{
    RejectReasonTable reasons;
    reasons.Fill();
    const std::string reason2(reasons.Lookup(2).data());
    const struct {
        const char* name;
        bool hadStored;
        std::uint8_t storedStatus, newStatus;
        std::int16_t rejectCode;
        const char* rejectText;
        std::uint8_t orderType;
        double trigger;
        std::uint8_t wantStatus;
        std::string wantText;
        double wantTrigger;
    } cases[] = {
        {"working to filled", true, 1, 2, 0, "", 4, 90, 2, "", 90},
        {"filled stays filled", true, 2, 1, 0, "", 4, 90, 2, "", 90},
        {"cancelled stays cancelled", true, 3, 1, 0, "", 4, 90, 3, "", 90},
        {"a new order takes its status", false, 2, 1, 0, "", 4, 90, 1, "", 90},
        {"reject code without text", false, 0, 1, 2, "", 4, 0, 1, reason2, 0},
        {"server's reject text kept", false, 0, 1, 2, "own text", 4, 0, 1, "own text", 0},
        {"market order has no trigger", false, 0, 1, 0, "", 1, 90, 1, "", 0},
        {"limit order has no trigger", false, 0, 1, 0, "", 2, 90, 1, "", 0},
        {"stop-loss keeps its trigger", false, 0, 1, 0, "", 3, 90, 1, "", 90},
    };
    for (const auto& c : cases) {
        OrderRecord order = VRK::KORV::MakeEmptyOrder();
        order.OrderStatus = c.newStatus;
        order.RejectCode = c.rejectCode;
        SetField(order.RejectText, c.rejectText);
        order.OrderType = c.orderType;
        order.TriggerPrice = c.trigger;
        ApplyOrderStatusRules(order, c.hadStored, c.storedStatus, reasons);
        EXPECT_EQ(order.OrderStatus, c.wantStatus) << c.name;
        EXPECT_EQ(FieldText(order.RejectText), c.wantText) << c.name;
        EXPECT_EQ(order.TriggerPrice, c.wantTrigger) << c.name;
    }
}

// ---- the handler ---------------------------------------------------------------------------------

struct OrderFixture : ::testing::Test {
    OrderFixture()
    {
        reasons.Fill();
        net.Login().SetSelectedServer("SERVER1");
        OrderMessagesContext ctx;
        ctx.Net = &net;
        ctx.Session = &flags;
        ctx.Orders = &orders;
        ctx.Reasons = &reasons;
        ctx.PushEvent = [this](std::unique_ptr<LogQueueItem> item) {
            ASSERT_EQ(item->Kind, LOG_QUEUE_ORDER_ENTRY);
            queued.push_back(std::any_cast<OrderEntry>(item->Payload).Record);
        };
        handler = std::make_unique<COrderMessages>(ctx);
    }

    struct Update {
        std::int32_t orderKey = 7;
        std::int32_t korvOrderId = 100;
        std::uint8_t status = 1;
        std::int32_t sequence = 1;
        std::int16_t rejectCode = 0;
        std::uint8_t orderType = 4;
        double trigger = 0;
        std::int32_t field20068 = 0;
        double price = 0;
    };
    void Send(const Update& u, MessageCode code = MSG_ORDER_UPDATE)
    {
        MessageBuilder m(code);
        m.Int(Tag::KORVOrderID, u.korvOrderId).Int(Tag::OrderID, u.orderKey).Text(Tag::UserID, "USER1").End();
        m.Value<std::uint8_t>(Tag::OrderStatus, u.status).Int(Tag::Sequence, u.sequence);
        m.Value<std::uint8_t>(Tag::OrderType, u.orderType).Value<double>(Tag::TriggerPrice, u.trigger);
        if (u.rejectCode != 0)
            m.Value<std::int16_t>(Tag::RejectCode, u.rejectCode);
        if (u.field20068 != 0)
            m.Int(Tag::Field20068, u.field20068);
        if (u.price != 0)
            m.Value<double>(Tag::Price, u.price);
        handler->OnOrderUpdate(m.Reader());
    }
    OrderRecord Stored(std::int32_t orderKey)
    {
        OrderEntry entry{};
        EXPECT_TRUE(orders.FindOrder("SERVER1", orderKey, "USER1", entry)) << orderKey;
        return entry.Record;
    }

    RejectReasonTable reasons;
    SessionHub net;
    SessionFlags flags;
    VRK::KORV::COrderCtrl orders;
    std::vector<OrderRecord> queued;
    std::unique_ptr<COrderMessages> handler;
};

TEST_F(OrderFixture, AFinalStatusIsNotOverwritten)
{
    Send({.status = 1});
    Send({.status = 2, .sequence = 2});
    Send({.status = 1, .sequence = 3});
    EXPECT_EQ(Stored(7).OrderStatus, 2);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued.back().OrderStatus, 2);
}

TEST_F(OrderFixture, RejectReasonIsFilledAndClearedByTheNextUpdate)
{
    Send({.status = 1, .rejectCode = 2});
    EXPECT_EQ(FieldText(Stored(7).RejectText), std::string(reasons.Lookup(2).data()));
    Send({.status = 1, .sequence = 2});
    EXPECT_EQ(FieldText(Stored(7).RejectText), "");
    EXPECT_EQ(Stored(7).RejectCode, 0);
}

TEST_F(OrderFixture, FieldsAnUpdateDoesNotCarryKeepTheirValues)
{
    Send({.status = 1, .price = 250.5});
    Send({.status = 1, .sequence = 2});
    EXPECT_EQ(Stored(7).Price, 250.5);
}

TEST_F(OrderFixture, LimitOrderIsQueuedWithoutItsTrigger)
{
    Send({.orderType = 2, .trigger = 99.5});
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].TriggerPrice, 0);
    EXPECT_EQ(Stored(7).TriggerPrice, 0);
}

TEST_F(OrderFixture, AnOrderTheServerKeepsApartGoesToTheOrderBook)
{
    Send({.korvOrderId = 555, .field20068 = 1});
    OrderEntry entry{};
    EXPECT_FALSE(orders.FindOrder("SERVER1", 7, "USER1", entry));
    VRK::Thread::CScopedLock guard(orders.ControlLock());
    ASSERT_EQ(orders.OrderBookMap().count(555), 1u);
    EXPECT_EQ(orders.OrderBookMap().at(555).Record.OrderKey, 7);
    EXPECT_EQ(queued.size(), 1u);
}

TEST_F(OrderFixture, TheDownloadQueuesButDoesNotMoveTheLastSequence)
{
    flags.Downloading = true;
    Send({.sequence = 40}, MSG_ORDER_DOWNLOAD_RECORD);
    EXPECT_EQ(flags.LastOrderSequence, 0);
    EXPECT_EQ(queued.size(), 1u);
    flags.Downloading = false;
    Send({.sequence = 41});
    EXPECT_EQ(flags.LastOrderSequence, 41);
}

TEST_F(OrderFixture, AnUpdateWithoutOrderKeyIsDropped)
{
    Send({.orderKey = 0, .sequence = 9});
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(flags.LastOrderSequence, 9);  // the sequence still moves
}

}  // namespace
}  // namespace VRK::Net::Test
