#pragma once
// The whole message dispatch of one access session, put together: the table with every
// row (inline notices and records, the session handlers, the download sequence, trades,
// positions and orders) made the session's OnMessage for as long as this object lives,
// and the trades counted at one log-in forgotten at the next accepted login.
//
// The shell and the tests wire a session the same way:
//     CAccessSession session;
//     session.Sequence().Configure(context);           // the stores, tables and seams
//     SessionDispatchParts parts = SessionPartsOf(session.Sequence());
//     parts.Trades.Trades = ...; parts.Orders.Orders = ...;   // what the context does not name
//     session.Wire(std::move(parts));

#include <memory>
#include <string>
#include <vector>

#include "net/access/access_client.h"
#include "net/access/access_dispatch.h"
#include "net/orders/order_messages.h"
#include "net/orders/trade_messages.h"

namespace VRK::Net {

class CDownloadSequence;
class CSessionHandlers;
struct SequenceContext;

// The names of the tables and stores the context lacks ("Tables", "Net", ...); empty when
// every one is there. The seams (owner, services, positions, ...) may stay null.
std::vector<std::string> MissingSessionParts(const SequenceContext& context);

struct SessionDispatchParts {
    DispatchContext Rows;         // its Sequence and Handlers also give the sequence's rows
    TradeMessagesContext Trades;  // Session: the sequence's flags
    OrderMessagesContext Orders;  // Session: the sequence's flags
    IServerMessagePlugins* Plugins = nullptr;
    BinaryLogWriteFn BinaryLog;  // unset: the session's binary-log hook
};

// The parts that the sequence's context names: its owner, tables, stores and seams for
// the rows, the trade and the order messages, the sequence itself with its handlers and
// flags. Left for the caller: the trade, position-trade and order stores, the event queue,
// the plug-ins and the binary log. Call after the sequence's last Configure (which makes
// its handlers anew).
SessionDispatchParts SessionPartsOf(CDownloadSequence& sequence);

// Thread: made and destroyed on the UI thread while the session is idle; its rows and the
// login hook then run on the session's work-pool thread.
class CSessionDispatch {
public:
    // Null Rows.Link: a link of its own, which also becomes the link of the handlers that
    // have none. The client's own download sequence calls ClearSessionTrades at each
    // accepted login.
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
    CSessionHandlers* m_linkedHandlers = nullptr;  // handlers given a link here, unlinked at the end
    std::unique_ptr<CAccessDispatch> m_dispatch;
    std::unique_ptr<CTradeMessages> m_trades;
    std::unique_ptr<COrderMessages> m_orders;
};

// An access session that carries its dispatch: the client's threads end before the rows
// they call into go. Thread: as CaClient; Wire on the UI thread before the first Connect.
class CAccessSession : public CaClient {
public:
    CAccessSession() = default;
    ~CAccessSession() override;

    // Makes the dispatch of the parts this session's OnMessage (replacing an earlier one).
    // Throws std::logic_error naming them when the sequence's context lacks a table or
    // store: a wiring that forgot one fails here, not at some message later.
    CSessionDispatch& Wire(SessionDispatchParts parts);
    // Null before Wire.
    CSessionDispatch* Dispatch() { return m_dispatch.get(); }
    // Ends the line and every thread of the session (heart-beat, work pool, load threads);
    // no connect follows. The destructor does the same; the composition root calls it first
    // to bound the wait.
    void EndThreads();

private:
    std::unique_ptr<CSessionDispatch> m_dispatch;
};

}  // namespace VRK::Net
