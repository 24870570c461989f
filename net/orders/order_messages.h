#pragma once
// The access session's handler of order updates (the order download 8001 and live order
// responses 9000): each update is decoded over the order it changes in the order control
// store, or into the order book for orders the server keeps apart (Field20068), and
// handed to the main frame through the event dispatch queue.

#include <cstdint>

#include "base/records/order_record.h"
#include "net/access/access_dispatch.h"
#include "net/orders/trade_messages.h"

namespace VRK::Base {
class CTagValueReader;
}
namespace VRK::KORV {
class COrderCtrl;
}

namespace VRK::Net {

class RejectReasonTable;
class SessionHub;

// Order states the rules below name.
inline constexpr std::uint8_t kOrderStatusFilled = 2;     // final
inline constexpr std::uint8_t kOrderStatusCancelled = 3;  // final
inline constexpr std::uint8_t kOrderTypeMarket = 1;
inline constexpr std::uint8_t kOrderTypeLimit = 2;

// The rules every decoded update passes: a final status of the stored order is never
// overwritten; a reject code without a text gets the reject-reason text; market and limit
// orders carry no trigger price.
void ApplyOrderStatusRules(VRK::KORV::OrderRecord& order, bool hadStored, std::uint8_t storedStatus,
                           const RejectReasonTable& reasons);

struct OrderMessagesContext {
    SessionHub* Net = nullptr;                   // the selected server
    SessionFlags* Session = nullptr;             // downloading flag, last order sequence
    VRK::KORV::COrderCtrl* Orders = nullptr;     // order control store and order book
    const RejectReasonTable* Reasons = nullptr;  // null: the built-in texts
    EventPush PushEvent;                         // kind 1 items to the main frame
};

// Thread: the session's work-pool thread. The order control store and the order book are
// changed under the store's control lock, which the UI thread takes to read them.
class COrderMessages {
public:
    explicit COrderMessages(OrderMessagesContext context);

    void OnOrderUpdate(VRK::Base::CTagValueReader& reader);  // 8001, 9000
    void Register(CAccessDispatch& dispatch);

private:
    OrderMessagesContext m_ctx;
};

}  // namespace VRK::Net
