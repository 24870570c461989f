#pragma once
// The frame's order events on the event dispatch thread: orders the resend map keeps are
// stored in it under the order control's lock, and a rejected order raises an "Order
// Error" notification unless order errors are suppressed.

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/records/order_store.h"
#include "net/orders/log_queue.h"

namespace VRK::KORV {

inline constexpr std::uint8_t kOrderStatusPending = 1;
// The byte before an order's state (its CancelState) that the replay keeps in the map.
inline constexpr std::uint8_t kReplayKeptKind = 8;

// Replays of the frame's order and trade events. Nothing in this system sends them; the
// numbers stay free for the sessions.
inline constexpr std::uint32_t WM_REPLAY_ORDERS = 0x0400 + 149;
inline constexpr std::uint32_t WM_REPLAY_TRADES = 0x0400 + 150;

// What one order event does.
enum class OrderEventEffect { None, Stored, OrderError };

// The resend rule on the map itself (the caller holds the map's lock): an order with its
// resend selector set is stored when the map has it already (replaced) or when it is still
// working (new); other orders with a reject code ask for an "Order Error" unless suppressed.
OrderEventEffect ApplyOrderEvent(COrderCtrl::OrderBook& resendMap, const OrderEntry& entry, bool suppressOrderErrors);
// The replay's rule (the caller holds the map's lock): an order with its resend selector
// set is skipped; one whose kind byte is 8 is stored under its order number. True when stored.
bool ApplyReplayEvent(COrderCtrl::OrderBook& resendMap, const OrderEntry& entry);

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
    // WM_REPLAY_ORDERS on the UI thread: the user's orders, then the map's own records,
    // through the replay's rule under the control lock. Returns how many were stored.
    int ReplayOrders(const std::string& server, const std::string& loginId);

    // Starts true; order errors arrive as notices while it is on.
    std::atomic<bool> SuppressOrderErrors{true};
    int Ignored() const { return m_ignored.load(); }

private:
    COrderCtrl& m_orders;
    Route m_route;
    std::atomic<int> m_ignored{0};
};

}  // namespace VRK::KORV
