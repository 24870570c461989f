#include "net/session/session_dispatch.h"

#include <stdexcept>
#include <utility>

#include "net/access/load_threads.h"
#include "net/access/message_sequence.h"
#include "net/access/session_handlers.h"
#include "net/broadcast/session_hub.h"

namespace VRK::Net {

SessionDispatchParts SessionPartsOf(CDownloadSequence& sequence)
{
    const SequenceContext& context = sequence.Context();
    SessionDispatchParts parts;
    SessionHub* net = context.Net;
    VRK::Platform::IMessageTarget* mainFrame = net != nullptr ? net->MainFrame() : nullptr;

    DispatchContext& rows = parts.Rows;
    rows.Owner = context.Owner != nullptr ? context.Owner : mainFrame;
    rows.MainFrame = mainFrame != nullptr ? mainFrame : context.Owner;
    rows.Net = net;
    rows.Tables = context.Tables;
    rows.Handlers = &sequence.Handlers();
    rows.Sequence = &sequence;
    if (DownloadStores* stores = context.Stores) {
        rows.Masters = &stores->Masters;
        rows.SymbolInfo = &stores->SymbolInfos;
        rows.Volatility = &stores->Volatilities;
        rows.BhavCopies = &stores->BhavCopies;
        rows.Underlyings = &stores->Underlying;
    }

    parts.Trades.Net = net;
    parts.Trades.Session = &sequence.Flags();
    parts.Trades.Masters = rows.Masters;
    parts.Trades.Positions = context.Positions;
    parts.Trades.ManualTrades = context.ManualTrades;

    parts.Orders.Net = net;
    parts.Orders.Session = &sequence.Flags();
    return parts;
}

CSessionDispatch::CSessionDispatch(CaClient& client, SessionDispatchParts parts) : m_client(client), m_link(client)
{
    CAccessDispatch::Services services;
    services.Plugins = parts.Plugins;
    services.Sequence = parts.Rows.Sequence;
    services.BinaryLog = std::move(parts.BinaryLog);
    services.Traffic = parts.Rows.Net;
    m_dispatch = std::make_unique<CAccessDispatch>(std::move(services));

    if (parts.Rows.Link == nullptr)
        parts.Rows.Link = &m_link;
    if (parts.Rows.Handlers != nullptr && parts.Rows.Handlers->Context().Session == nullptr) {
        m_linkedHandlers = parts.Rows.Handlers;
        m_linkedHandlers->Context().Session = parts.Rows.Link;
    }
    RegisterInlineRows(*m_dispatch, parts.Rows);
    RegisterSessionHandlerRows(*m_dispatch, parts.Rows);
    if (parts.Rows.Sequence != nullptr)
        RegisterSequenceRows(*m_dispatch, *parts.Rows.Sequence);

    m_trades = std::make_unique<CTradeMessages>(std::move(parts.Trades));
    m_trades->Register(*m_dispatch);
    m_orders = std::make_unique<COrderMessages>(std::move(parts.Orders));
    m_orders->Register(*m_dispatch);

    // A trade counted at one log-in is counted again when the next log-in downloads it.
    m_client.Sequence().SetLoginAcceptedHook([trades = m_trades.get()] { trades->ClearSessionTrades(); });
    // A lost connection stops the broadcast client of this wiring's SessionHub.
    m_client.SetBroadcastOwner(parts.Rows.Net != nullptr ? &parts.Rows.Net->Broadcast() : nullptr);
    AttachDispatch(m_client, *m_dispatch);
}

CSessionDispatch::~CSessionDispatch()
{
    m_client.SetMessageHook(nullptr);
    m_client.SetReceivedHook(nullptr);
    m_client.SetBroadcastOwner(nullptr);
    m_client.Sequence().SetLoginAcceptedHook(nullptr);
    if (m_linkedHandlers != nullptr)
        m_linkedHandlers->Context().Session = nullptr;
}

CAccessSession::~CAccessSession()
{
    EndThreads();
    m_dispatch.reset();
}

void CAccessSession::EndThreads()
{
    // The work-pool thread runs the rows and the load threads the sequence's steps.
    Shutdown();
    Sequence().JoinLoadThreads();
}

std::vector<std::string> MissingSessionParts(const SequenceContext& context)
{
    const std::pair<const void*, const char*> parts[] = {
        {context.Tables, "Tables"},
        {context.Net, "Net"},
        {context.Permissions, "Permissions"},
        {context.UserMasters, "UserMasters"},
        {context.ContractRules, "ContractRules"},
        {context.Login, "Login"},
        {context.UserType, "UserType"},
        {context.Stores, "Stores"},
        {context.Servers, "Servers"},
        {context.Flags, "Flags"},
        {context.Awaited, "Awaited"},
        {context.Holidays, "Holidays"},
    };
    std::vector<std::string> missing;
    for (const auto& [pointer, name] : parts) {
        if (pointer == nullptr)
            missing.emplace_back(name);
    }
    return missing;
}

CSessionDispatch& CAccessSession::Wire(SessionDispatchParts parts)
{
    const std::vector<std::string> missing = MissingSessionParts(Sequence().Context());
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing)
            names += (names.empty() ? "" : ", ") + name;
        throw std::logic_error("CAccessSession::Wire: the session's context lacks " + names);
    }
    m_dispatch.reset();
    m_dispatch = std::make_unique<CSessionDispatch>(*this, std::move(parts));
    return *m_dispatch;
}

}  // namespace VRK::Net
