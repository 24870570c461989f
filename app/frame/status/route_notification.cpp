#include "app/frame/status/route_notification.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "base/log/vrk_log.h"

namespace VRK::KORV {

OrderEventEffect ApplyOrderEvent(COrderCtrl::OrderBook& resendMap, const OrderEntry& entry, bool suppressOrderErrors)
{
    const OrderRecord& order = entry.Record;
    if (order.Field20068 != 0) {
        const auto it = resendMap.find(order.KORVOrderID);
        if (it != resendMap.end()) {
            it->second = entry;
            return OrderEventEffect::Stored;
        }
        if (order.OrderStatus == kOrderStatusPending) {
            resendMap.emplace(order.KORVOrderID, entry);
            return OrderEventEffect::Stored;
        }
        return OrderEventEffect::None;
    }
    if (order.RejectCode != 0 && !suppressOrderErrors)
        return OrderEventEffect::OrderError;
    return OrderEventEffect::None;
}

bool ApplyReplayEvent(COrderCtrl::OrderBook& resendMap, const OrderEntry& entry)
{
    const OrderRecord& order = entry.Record;
    if (order.Field20068 != 0 || order.CancelState != kReplayKeptKind)
        return false;
    resendMap.insert_or_assign(order.KORVOrderID, entry);
    return true;
}

int COrderEventSink::ReplayOrders(const std::string& server, const std::string& loginId)
{
    std::lock_guard guard(m_orders.ControlLock());
    COrderCtrl::OrderBook& resendMap = m_orders.OrderBookMap();
    // Copies first: storing into the map must not move under the walk.
    std::vector<OrderEntry> walk;
    for (const auto& [key, entry] : m_orders.FindLogin(server, loginId))
        walk.push_back(entry);
    for (const auto& [id, entry] : resendMap)
        walk.push_back(entry);
    int stored = 0;
    for (const OrderEntry& entry : walk)
        stored += ApplyReplayEvent(resendMap, entry) ? 1 : 0;
    return stored;
}

void COrderEventSink::OnOrderResponse(const std::any& orderEntry)
{
    const auto* entry = std::any_cast<OrderEntry>(&orderEntry);
    if (entry == nullptr) {
        if (m_ignored.fetch_add(1) == 0)
            VRK::Util::CVRKLog::Log("an order event without an order entry was ignored", 0,
                                    "VRK::KORV::COrderEventSink::OnOrderResponse", __LINE__);
        return;
    }
    OrderEventEffect effect;
    {
        std::lock_guard guard(m_orders.ControlLock());
        effect = ApplyOrderEvent(m_orders.OrderBookMap(), *entry, SuppressOrderErrors.load());
    }
    if (effect == OrderEventEffect::OrderError && m_route) {
        const char* text = entry->Record.RejectText;
        m_route("Order Error", std::string(text, strnlen(text, sizeof(entry->Record.RejectText))));
    }
}

}  // namespace VRK::KORV
