#pragma once
// The frame's order events on the event dispatch thread: orders the resend map keeps are
// stored in it under the order control's lock, and a rejected order raises an "Order
// Error" notification unless order errors are suppressed.

#include <any>
#include <atomic>
#include <functional>
#include <string>

#include "base/order_store.h"
#include "net/log_queue.h"

namespace VRK::KORV {

inline constexpr std::uint8_t kOrderStatusPending = 1;

// What one order event does.
enum class OrderEventEffect { None, Stored, OrderError };

// The resend rule on the map itself (the caller holds the map's lock): an order with its
// resend selector set is stored when the map has it already (replaced) or when it is still
// working (new); other orders with a reject code ask for an "Order Error" unless suppressed.
OrderEventEffect ApplyOrderEvent(COrderCtrl::OrderBook& resendMap, const OrderEntry& entry, bool suppressOrderErrors);

// Thread: OnOrderResponse runs on the event dispatch thread; the resend map is touched only
// under the order control's ControlLock(); the suppress flag is atomic; the route hook must
// be callable from that thread (the routing hands toasts to the UI thread itself).
class COrderEventSink final : public VRK::Net::IOrderResponseSink {
public:
    using Route = std::function<void(const std::string& category, const std::string& text)>;

    COrderEventSink(COrderCtrl& orders, Route route) : m_orders(orders), m_route(std::move(route)) {}

    void OnOrderResponse(const std::any& orderEntry) override;
    // Trade events have no effect on the frame.
    void OnTradeResponse(const std::any&) {}

    // Starts true; order errors arrive as notices while it is on.
    std::atomic<bool> SuppressOrderErrors{true};
    int Ignored() const { return m_ignored.load(); }

private:
    COrderCtrl& m_orders;
    Route m_route;
    std::atomic<int> m_ignored{0};
};

}  // namespace VRK::KORV
