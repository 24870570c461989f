#include "base/records/order_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/records/record_tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"

using namespace VRK::KORV;
using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

// Fills all but the last byte, which keeps what it held, so a field that was zeroed beforehand
// stays terminated.
template <std::size_t N>
void Fill(char (&field)[N], char letter)
{
    std::memset(field, letter, N - 1);
}

OrderRecord FullOrder()
{
    OrderRecord r = MakeEmptyOrder();
    // Every field non-zero, texts full width: a field the codec drops shows in a compare.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&r);
    // A pointer has lost the array's length, so the count is picked again by comparing the pointer
    // with the table.
    for (const OrderField* table : {kOrderContractFields, kOrderBodyFields}) {
        const std::size_t count =
            table == kOrderContractFields ? std::size(kOrderContractFields) : std::size(kOrderBodyFields);
        for (std::size_t i = 0; i < count; ++i) {
            const OrderField& f = table[i];
            // Table texts take their full width with no terminator, so code reading them must go
            // by width. Other kinds get only their first byte set, to i + 1, which is non-zero and
            // fits a byte for 50 entries.
            if (f.Kind == OrderFieldKind::Text)
                std::memset(bytes + f.Offset, 'a' + static_cast<int>(i % 26), f.Width);
            else
                bytes[f.Offset] = static_cast<std::uint8_t>(i + 1);
        }
    }
    // Decoding turns product types 0, 1, 2 and 4 into 2 and keeps 3, so 3 is a value that survives
    // a byte-for-byte round trip.
    r.ProductType = 3;
    r.StrikePrice = 22500;
    r.Price = 101.5;
    // UserID is in neither field table, so the loop above has not filled it.
    Fill(r.UserID, 'U');
    r.KORVOrderID = 501;
    r.OrderKey = 77;
    return r;
}

// The two lists do not share indexes: `tags` has an entry per body field, `textLengths` one per
// length-prefixed field, in the same order.
struct FieldList {
    std::vector<std::uint16_t> tags;
    std::vector<std::uint16_t> textLengths;
};

// The tags of a message after its numbers group and contract block.
FieldList BodyOf(CTagValueMessage& message)
{
    message.Finish();
    CTagValueReader reader(message);
    FieldList out;
    int groupEnds = 0;
    int contract = 0;
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (tag == VRK::Tag::GroupEnd) {
            ++groupEnds;
            continue;
        }
        // Tags before the first GroupEnd belong to the numbers group.
        if (groupEnds == 0)
            continue;
        // Relies on all 13 contract fields being written even in a delta. With fewer, the first
        // body tags would be skipped as if they were contract fields.
        if (contract < 13) {
            ++contract;
            continue;
        }
        out.tags.push_back(tag);
        if (VRK::Base::TagValueWidth(tag) == VRK::Base::kTagValueLengthPrefixed) {
            std::uint16_t length = 0;
            // After NextTag the position is at the value, which for a text starts with a two-byte
            // length. Copying it out avoids an unaligned read.
            std::memcpy(&length, reader.GetData() + reader.GetPosition(), 2);
            out.textLengths.push_back(length);
        }
    }
    return out;
}

TEST(OrderRecord, FieldWidthsMatchTheirTags)
{
    for (const OrderField* table : {kOrderContractFields, kOrderBodyFields}) {
        // These literals must follow the table sizes.
        const std::size_t count = table == kOrderContractFields ? 13 : 50;
        for (std::size_t i = 0; i < count; ++i) {
            const OrderField& f = table[i];
            const int width = VRK::Base::TagValueWidth(f.Tag);
            if (f.Kind == OrderFieldKind::Text)
                EXPECT_EQ(width, VRK::Base::kTagValueLengthPrefixed) << f.Tag;
            else
                EXPECT_EQ(width, f.Width) << f.Tag;
            // Comparing addresses also proves the tag unique across both tables, since a duplicate
            // would find one entry for both.
            EXPECT_EQ(FindOrderField(f.Tag), &f);
        }
    }
    EXPECT_EQ(FindOrderField(Tag::UserID), nullptr);
}

TEST(OrderCodec, DeltaAgainstPreviousOrders)
{
    const OrderRecord order = FullOrder();
    OrderRecord changed = order;
    changed.Price = 99.25;
    std::strcpy(changed.ClientID, "OTHER");
    OrderRecord nan = order;
    // NaN is the awkward case for a delta: a check such as abs(a - b) > tolerance is false for it
    // and would drop the field.
    nan.TriggerPrice = std::numeric_limits<double>::quiet_NaN();
    OrderRecord sparse = MakeEmptyOrder();
    sparse.OrderKey = 3;
    std::strcpy(sparse.ClientID, "C42");
    sparse.Quantity = 50;
    const OrderRecord zero = MakeEmptyOrder();

    // The body lists are in table order, not the order of assignment: `sparse` sets ClientID
    // before Quantity, yet the quantity comes first. Its OrderKey differs too but is missing here,
    // as it travels in the numbers group.
    struct Case {
        const char* name;
        const OrderRecord& record;
        const OrderRecord& previous;
        std::vector<std::uint16_t> body;
    } const cases[] = {
        {"identical", order, order, {}},
        {"changed", order, changed, {Tag::Price, Tag::ClientID}},
        {"NaN on one side", nan, order, {Tag::TriggerPrice}},
        {"zero-filled", sparse, zero, {Tag::OrderQuantity, Tag::ClientID}},
    };
    CVRKOrderImpl codec;
    for (const auto& c : cases) {
        CTagValueMessage message;
        ASSERT_TRUE(codec.EncodeOrder(message, c.record, &c.previous, false, 9000)) << c.name;
        EXPECT_EQ(BodyOf(message).tags, c.body) << c.name;
    }
    CTagValueMessage message;
    codec.EncodeOrder(message, sparse, &zero, false, 9000);
    EXPECT_EQ(BodyOf(message).textLengths, std::vector<std::uint16_t>{3});  // "C42" at its own length
}

TEST(OrderCodec, ExactFormKeepsWidthsAndRoundTrips)
{
    CVRKOrderImpl codec;
    OrderRecord sparse = MakeEmptyOrder();
    std::strcpy(sparse.ClientID, "C1");
    CTagValueMessage message;
    // With no previous order and the exact flag set, body fields are written whether or not they
    // hold anything.
    codec.EncodeOrder(message, sparse, nullptr, true, 9000);
    const FieldList body = BodyOf(message);
    EXPECT_EQ(body.tags.size(), std::size(kOrderBodyFields));  // Field20066 too, though 0
    // Finds a text's length by counting the length-prefixed tags ahead of it, which gives its
    // index in `textLengths`. Ask it only for text tags; a tag that is absent gives 0.
    const auto at = [&](std::uint16_t tag) {
        std::size_t text = 0;
        for (std::uint16_t t : body.tags) {
            if (t == tag)
                return body.textLengths[text];
            text += VRK::Base::TagValueWidth(t) == VRK::Base::kTagValueLengthPrefixed;
        }
        return std::uint16_t{0};
    };
    EXPECT_EQ(at(Tag::Field55191), 96);
    // "C1" is sent at the field's full 20 bytes, where the delta form would send 2.
    EXPECT_EQ(at(Tag::ClientID), 20);

    const OrderRecord full = FullOrder();
    CTagValueMessage exact;
    codec.EncodeOrder(exact, full, nullptr, true, 9000);
    exact.Finish();
    CTagValueReader reader(exact);
    OrderRecord decoded = MakeEmptyOrder();
    // False because this codec has no stored order to match; the record is still filled.
    EXPECT_FALSE(codec.DecodeRecord(reader, decoded));
    // Compares every byte, padding included, which works because both records start from
    // MakeEmptyOrder.
    EXPECT_EQ(std::memcmp(&decoded, &full, sizeof full), 0);
}

TEST(OrderCodec, NumbersGroupOfAnUnnumberedOrderIsTheKeyAlone)
{
    CVRKOrderImpl codec;
    OrderRecord r = MakeEmptyOrder();
    r.OrderKey = 12;
    CTagValueMessage message;
    codec.EncodeOrder(message, r, nullptr, false, 9000);
    message.Finish();
    CTagValueReader reader(message);
    std::vector<std::uint16_t> numbers;
    // KORVOrderID is 0 and UserID is empty, and neither leaves a tag in the group.
    while (reader.NextTag() && reader.GetTag() != VRK::Tag::GroupEnd)
        numbers.push_back(reader.GetTag());
    EXPECT_EQ(numbers, std::vector<std::uint16_t>{Tag::OrderID});
}

// Writes the message code and the closed numbers group, then returns the message so the caller can
// append body fields. Passing 0 leaves KORVOrderID out, which makes the order a new one to the
// decoder.
CTagValueMessage& Update(CTagValueMessage& m, std::int32_t korvOrderId)
{
    m.Add(VRK::Tag::MessageCode, std::uint16_t{9000});
    m.AddString(Tag::UserID, "U1");
    if (korvOrderId)
        m.Add(Tag::KORVOrderID, korvOrderId);
    m.Add(Tag::OrderID, std::int32_t{77});
    m.AddEnd();
    return m;
}

TEST(OrderCodec, UpdateCarryingOneFieldKeepsTheRest)
{
    CVRKOrderImpl store;
    OrderRecord stored = FullOrder();
    stored.OrderStatus = 1;
    store.StoreOrder(stored);

    CTagValueMessage m;
    Update(m, stored.KORVOrderID).Add(Tag::OrderStatus, std::uint8_t{2});
    // The bare number lets a four-byte integer go under the price tag. It has to be the last
    // field, since the value is cut short only by the message ending there.
    m.Add(Tag::Price.number, std::int32_t{5});  // a price the message's end cuts short is ignored
    m.Finish();
    CTagValueReader reader(m);
    OrderRecord record = MakeEmptyOrder();
    // True means a stored order was found and used as the base for the update.
    ASSERT_TRUE(store.DecodeRecord(reader, record));
    OrderRecord expected = stored;
    expected.OrderStatus = 2;
    // The message names user "U1" while the stored UserID is all 'U', so this also shows that the
    // stored user is kept.
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof expected), 0);
}

TEST(OrderCodec, DecodeNormalisesAndStampsNewOrders)
{
    struct Case {
        std::int32_t product;
        std::int32_t stored;
    } const products[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 2}};
    CVRKOrderImpl store;
    for (const auto& c : products) {
        CTagValueMessage m;
        Update(m, 0).Add(Tag::ProductType, c.product);
        m.Add(Tag::UserTypeByte, std::uint8_t{14});
        m.AddString(Tag::ExchangeOrderTimeText, "20260305-14:07:09");
        m.Finish();
        CTagValueReader reader(m);
        OrderRecord record = MakeEmptyOrder();
        // Taken before decoding, so an OrderTime at or after it must have been stamped by the
        // decoder; the message carries no such time.
        const std::int64_t before = VRK::Util::GetEpochNanoseconds(true);
        EXPECT_FALSE(store.DecodeRecord(reader, record));
        EXPECT_EQ(record.ProductType, c.stored) << c.product;
        EXPECT_EQ(record.UserType, 14);
        EXPECT_EQ(record.KORVOrderID, 0);
        EXPECT_GE(record.OrderTime, before);
        EXPECT_EQ(record.ExchangeOrderTime, VRK::Util::MakeLocalTime(2026, 3, 5, 14, 7, 9));
    }
}

// The session layer as the cancels see it, recording what they send and log.
class CRecordingServices : public IOrderRequestServices {
public:
    bool HasServer(const std::string& server) const override { return server == "SRV"; }
    std::string SelectedServer() const override { return selected; }
    int SendToAccess(CTagValueMessage& message) override
    {
        message.Finish();
        CTagValueReader reader(message);
        // The frame is read first, as the code comes from it; the loop then collects the tags that
        // follow.
        reader.Frame();
        Sent s{reader.GetCode(), {}};
        while (reader.NextTag())
            s.tags.push_back(reader.GetTag());
        sent.push_back(s);
        return 1;
    }
    void LogCancelRequest(const char* idLabel, std::int32_t id, const char* timeLabel, const std::string& time,
                          const char* statusLabel, char status) override
    {
        // The parts are joined with nothing between them, so the spaces in the expected log lines
        // come from the caller's labels.
        logs.push_back(std::string(idLabel) + std::to_string(id) + timeLabel + time + statusLabel +
                       std::to_string(static_cast<int>(status)));
    }
    struct Sent {
        std::uint16_t code;
        std::vector<std::uint16_t> tags;
    };
    std::string selected = "SRV";
    std::vector<Sent> sent;
    std::vector<std::string> logs;
};

class OrderCancels : public ::testing::Test {
protected:
    // Overwrites whatever the login held under this key, so a test can reuse a key and start with
    // a clear CancelState. The returned reference is the stored entry itself, and changes through
    // it are seen by the controller.
    OrderEntry& Add(std::int32_t key, std::uint8_t status, std::int32_t feature = 0, const char* user = "U1")
    {
        OrderEntry& entry = ctrl.FindLogin("SRV", user)[key];
        entry = MakeEmptyOrderEntry();
        std::strcpy(entry.Record.UserID, user);
        entry.Record.OrderKey = key;
        entry.Record.KORVOrderID = 1000 + key;
        entry.Record.OrderStatus = status;
        entry.Record.Feature = feature;
        entry.Record.ExchangeOrderTime = VRK::Util::MakeLocalTime(2026, 3, 5, 14, 7, 9);
        return entry;
    }
    // Declared before the controller, which holds its address, so it is built first and destroyed
    // last.
    CRecordingServices services;
    COrderCtrl ctrl{&services};
};

TEST_F(OrderCancels, OnlyWorkingOrdersAreCancelled)
{
    struct Case {
        std::uint8_t status;
        bool sent;
    } const cases[] = {{0, false}, {1, true}, {2, false}, {3, false}};
    for (const auto& c : cases) {
        Add(5, c.status).Record.Field20052 = 9;
        services.sent.clear();
        EXPECT_EQ(ctrl.CancelOrder("SRV", 5, "U1"), c.sent) << int(c.status);
        ASSERT_EQ(services.sent.size(), c.sent ? 1u : 0u);
        OrderEntry entry;
        ASSERT_TRUE(ctrl.FindOrder("SRV", 5, "U1", entry));
        // A request marks only CancelState; OrderStatus stays as it was, so the order still counts
        // as working.
        EXPECT_EQ(entry.Record.CancelState, c.sent ? kCancelStateRequested : 0);
        EXPECT_EQ(entry.Record.OrderStatus, c.status);
        if (c.sent) {
            EXPECT_EQ(services.sent[0].code, kCancelRequestCode);
            EXPECT_EQ(services.sent[0].tags,
                      (std::vector<std::uint16_t>{Tag::KORVOrderID, Tag::ExchangeOrderTime, Tag::Field20052}));
        }
    }
    // One line for four attempts: refused cancels log nothing. The text is matched exactly, label
    // spelling and spacing included.
    EXPECT_EQ(services.logs,
              std::vector<std::string>{"  KORVOrderID 1005  ExchangeOrderTime: 20260305-14:07:09  OrderDtatus 1"});

    Add(6, 1);
    EXPECT_FALSE(ctrl.CancelOrder("ELSEWHERE", 6, "U1"));  // no such session
    EXPECT_FALSE(ctrl.CancelOrder("SRV", 99, "U1"));
    OrderEntry none;
    // The key exists under "U1" only: orders are looked up per user.
    EXPECT_FALSE(ctrl.FindOrder("SRV", 6, "U2", none));

    services.sent.clear();
    EXPECT_TRUE(ctrl.UpdateOrderState("SRV", 6, "U1"));
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(services.sent[0].tags, (std::vector<std::uint16_t>{Tag::KORVOrderID, Tag::ExchangeOrderTime}));
    // The spacing differs from the cancel's log line, so the two texts are not interchangeable.
    EXPECT_EQ(services.logs.back(), " KORVOrderID 1006 ExchangeOrderTime: 20260305-14:07:09  OrderDtatus 1");
}

TEST_F(OrderCancels, CancelAllSparesStrategyOrdersUnlessAsked)
{
    Add(1, 1);
    Add(2, 1, 7);
    Add(3, 2);
    Add(4, 1, 0, "U2");
    // What the working-orders question counts is what Yes cancels: the final order is not one.
    EXPECT_EQ(ctrl.WorkingOrderCount(), 3u);
    ctrl.CancelLoginOrders(false);
    // Keys 1 and 4 go out, so the call covers both users' logins; key 2 is spared for its non-zero
    // Feature.
    EXPECT_EQ(services.sent.size(), 2u);
    OrderEntry strategy;
    ctrl.FindOrder("SRV", 2, "U1", strategy);
    EXPECT_EQ(strategy.Record.CancelState, 0);

    services.sent.clear();
    ctrl.CancelLoginOrders(true);
    EXPECT_EQ(services.sent.size(), 3u);  // still working: a request may go again

    services.sent.clear();
    services.selected = "OTHER";
    // The orders are still held under "SRV", but both the count and the cancel look only at the
    // selected server.
    EXPECT_EQ(ctrl.WorkingOrderCount(), 0u);
    ctrl.CancelLoginOrders(true);
    EXPECT_TRUE(services.sent.empty());
}

TEST_F(OrderCancels, PendingBookOrdersGetARequestEach)
{
    {
        // Guards direct access to the book; the inner block releases it before the send call
        // below.
        VRK::Thread::CScopedLock guard(ctrl.ControlLock());
        for (std::uint8_t status : {1, 2, 1}) {
            OrderEntry entry = MakeEmptyOrderEntry();
            // The size is read before the insert, so the orders get ids 1, 2 and 3.
            entry.Record.KORVOrderID = static_cast<std::int32_t>(ctrl.OrderBookMap().size() + 1);
            entry.Record.OrderStatus = status;
            std::strcpy(entry.Record.UserID, "U1");
            ctrl.OrderBookMap()[entry.Record.KORVOrderID] = entry;
        }
    }
    ctrl.SendPendingOrderMessages();
    // Ids 1 and 3 have status 1; id 2 is not working and gets no request.
    ASSERT_EQ(services.sent.size(), 2u);
    // Unlike a login order's cancel, this request names the cancelling user and carries no
    // exchange time.
    EXPECT_EQ(services.sent[1].tags, (std::vector<std::uint16_t>{Tag::KORVOrderID, Tag::CancelUserID}));
    EXPECT_TRUE(services.logs.empty());
}

}  // namespace
