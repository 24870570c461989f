#pragma once
// The whole message dispatch of one access session, put together: the table with every
// row (inline notices and records, the session handlers, the download sequence, trades,
// positions and orders) made the session's OnMessage for as long as this object lives.

#include <memory>

#include "net/access_dispatch.h"
#include "net/order_messages.h"
#include "net/trade_messages.h"

namespace VRK::Net {

class CaClient;

struct SessionDispatchParts {
    DispatchContext Rows;           // its Sequence and Handlers also give the sequence's rows
    TradeMessagesContext Trades;    // Session: the sequence's flags
    OrderMessagesContext Orders;    // Session: the sequence's flags
    IServerMessagePlugins* Plugins = nullptr;
    BinaryLogWriteFn BinaryLog;     // unset: the session's binary-log hook
};

// Thread: made and destroyed on the UI thread while the session is idle; its rows then run
// on the session's work-pool thread.
class CSessionDispatch {
public:
    CSessionDispatch(CaClient& client, SessionDispatchParts parts);
    ~CSessionDispatch();
    CSessionDispatch(const CSessionDispatch&) = delete;
    CSessionDispatch& operator=(const CSessionDispatch&) = delete;

    CAccessDispatch& Dispatch() { return *m_dispatch; }
    CTradeMessages& Trades() { return *m_trades; }
    COrderMessages& Orders() { return *m_orders; }
    CaClientSessionLink& Link() { return m_link; }

private:
    CaClient& m_client;
    CaClientSessionLink m_link;
    std::unique_ptr<CAccessDispatch> m_dispatch;
    std::unique_ptr<CTradeMessages> m_trades;
    std::unique_ptr<COrderMessages> m_orders;
};

}  // namespace VRK::Net
