#include "net/orders/order_messages.h"

#include <cstring>
#include <span>

#include "base/records/order_store.h"
#include "base/vrk_lock.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/session_hub.h"
#include "net/orders/log_queue.h"
#include "net/wire/reject_reasons.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;
using VRK::KORV::OrderEntry;
using VRK::KORV::OrderRecord;

namespace {

std::unique_ptr<LogQueueItem> OrderItem(const OrderEntry& entry)
{
    auto item = std::make_unique<LogQueueItem>();
    item->Kind = LOG_QUEUE_ORDER_ENTRY;
    item->Payload = entry;
    return item;
}

}  // namespace

void ApplyOrderStatusRules(OrderRecord& order, bool hadStored, std::uint8_t storedStatus,
                           const RejectReasonTable& reasons)
{
    if (hadStored && (storedStatus == kOrderStatusFilled || storedStatus == kOrderStatusCancelled))
        order.OrderStatus = storedStatus;
    const std::int16_t rejectCode = order.RejectCode;
    if (rejectCode != 0)
        reasons.FillEmptyReason(static_cast<std::uint16_t>(rejectCode),
                                std::span<char, REJECT_REASON_TEXT_SIZE>(order.RejectText));
    if (order.OrderType == kOrderTypeMarket || order.OrderType == kOrderTypeLimit)
        order.TriggerPrice = 0;
}

COrderMessages::COrderMessages(OrderMessagesContext context) : m_ctx(std::move(context)) {}

void COrderMessages::OnOrderUpdate(CTagValueReader& reader)
{
    VRK::KORV::COrderCtrl* orders = m_ctx.Orders;
    if (orders == nullptr)
        return;
    const RejectReasonTable& reasons = m_ctx.Reasons != nullptr ? *m_ctx.Reasons : BuiltInRejectReasons();
    const std::string server = m_ctx.Net != nullptr ? m_ctx.Net->Login().SelectedServer() : std::string();

    OrderEntry entry = VRK::KORV::MakeEmptyOrderEntry();
    OrderRecord& update = entry.Record;
    orders->DecodeOrderNumbers(reader, update);

    VRK::Thread::CScopedLock guard(orders->ControlLock());
    VRK::KORV::COrderCtrl::UserOrderMap& userOrders = orders->FindLogin(server, FieldText(update.UserID));
    OrderEntry* stored = nullptr;
    std::uint8_t storedStatus = 0;
    const auto found = userOrders.find(update.OrderKey);
    // An order key of another user id is a new order; it never replaces the stored one.
    if (found != userOrders.end() && FieldText(found->second.Record.UserID) == FieldText(update.UserID)) {
        stored = &found->second;
        OrderRecord& s = stored->Record;
        storedStatus = s.OrderStatus;
        std::memset(s.RejectText, 0, sizeof s.RejectText);
        s.RejectCode = 0;
        s.KORVOrderID = update.KORVOrderID;
        orders->DecodeOrder(reader, s);
    } else {
        orders->DecodeOrder(reader, update);
    }
    OrderEntry& decoded = stored != nullptr ? *stored : entry;

    if (m_ctx.Session != nullptr && !m_ctx.Session->Downloading)
        m_ctx.Session->LastOrderSequence = decoded.Record.Sequence;
    if (update.OrderKey == 0)
        return;
    ApplyOrderStatusRules(decoded.Record, stored != nullptr, storedStatus, reasons);

    if (update.Field20068 != 0) {
        orders->OrderBookMap()[update.KORVOrderID] = decoded;
    } else if (stored == nullptr) {
        stored = &userOrders.emplace(update.OrderKey, entry).first->second;
    }
    const OrderEntry queued = update.Field20068 != 0 ? decoded : *stored;
    guard.Release();
    if (m_ctx.PushEvent)
        m_ctx.PushEvent(OrderItem(queued));
}

void COrderMessages::Register(CAccessDispatch& dispatch)
{
    for (const MessageCode code : {MSG_ORDER_DOWNLOAD_RECORD, MSG_ORDER_UPDATE})
        dispatch.Register(code, "order update", [this](CTagValueReader& reader) { OnOrderUpdate(reader); });
}

}  // namespace VRK::Net
