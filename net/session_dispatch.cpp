#include "net/session_dispatch.h"

#include "net/access_client.h"
#include "net/net_globals.h"

namespace VRK::Net {

CSessionDispatch::CSessionDispatch(CaClient& client, SessionDispatchParts parts) : m_client(client), m_link(client)
{
    CAccessDispatch::Services services;
    services.Plugins = parts.Plugins;
    services.Sequence = parts.Rows.Sequence;
    services.BinaryLog = std::move(parts.BinaryLog);
    if (parts.Rows.Net != nullptr)
        services.ReceivedBytes = &parts.Rows.Net->TcpBytes;
    m_dispatch = std::make_unique<CAccessDispatch>(std::move(services));

    if (parts.Rows.Link == nullptr)
        parts.Rows.Link = &m_link;
    RegisterInlineRows(*m_dispatch, parts.Rows);
    RegisterSessionHandlerRows(*m_dispatch, parts.Rows);
    if (parts.Rows.Sequence != nullptr)
        RegisterSequenceRows(*m_dispatch, *parts.Rows.Sequence);

    m_trades = std::make_unique<CTradeMessages>(std::move(parts.Trades));
    m_trades->Register(*m_dispatch);
    m_orders = std::make_unique<COrderMessages>(std::move(parts.Orders));
    m_orders->Register(*m_dispatch);

    AttachDispatch(m_client, *m_dispatch);
}

CSessionDispatch::~CSessionDispatch()
{
    m_client.SetMessageHook(nullptr);
}

}  // namespace VRK::Net
