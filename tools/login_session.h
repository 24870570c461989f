#pragma once
// A session wired as the shell wires it: the access client, its download sequence with its
// context, the message dispatch with every row, the trade handlers, all reaching stores,
// tables and seams that the test (or the benchmark) owns.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/positions_seam.h"
#include "base/trade_store.h"
#include "net/access_client.h"
#include "net/access_dispatch.h"
#include "net/exchange_tables.h"
#include "net/load_threads.h"
#include "net/message_sequence.h"
#include "net/net_globals.h"
#include "net/sequence_services.h"
#include "net/session_handlers.h"
#include "net/trade_messages.h"
#include "platform/message_target.h"

namespace VRK::Testing {

// The positions engine's calls, readable from the test's thread while the session runs.
class CLockedPositionEngine : public VRK::KORV::INetPositionEngine {
public:
    void OnTrade(const VRK::KORV::TradeRecord&, std::int32_t) override { ++m_fed; }
    void ResetViews(std::int32_t) override { ++m_resets; }
    void AttachContracts() override { ++m_attached; }
    int Fed() const { return m_fed; }
    int Resets() const { return m_resets; }
    int Attached() const { return m_attached; }

private:
    std::atomic<int> m_fed{0}, m_resets{0}, m_attached{0};
};

struct LoginWorld {
    explicit LoginWorld(const std::string& root) : stores(root), configIni(root + "/config.ini") {}

    VRK::Net::NetGlobals net;
    VRK::Net::DownloadStores stores;
    std::string configIni;
    VRK::Platform::CRecordingTarget frame;
    VRK::Net::CRecordingSequenceServices services;
    CLockedPositionEngine positions;
    VRK::KORV::CRecordingManualTrades manualTrades;
    VRK::KORV::CVRKTrade trades;
    VRK::KORV::CVRKPositionTrade positionTrades;
    VRK::Net::SequenceSettings settings;
};

class CLoginSession {
public:
    explicit CLoginSession(LoginWorld& world)
        : m_dispatch(VRK::Net::CAccessDispatch::Services{}), m_link(m_client)
    {
        using namespace VRK::Net;
        CDownloadSequence& sequence = m_client.Sequence();
        SequenceContext context;
        context.Owner = &world.frame;
        context.Services = &world.services;
        context.Positions = &world.positions;
        context.ManualTrades = &world.manualTrades;
        context.Net = &world.net;
        context.Stores = &world.stores;
        context.ConfigIniPath = world.configIni;
        context.Settings = world.settings;
        sequence.Configure(context);
        sequence.Handlers().Context().Session = &m_link;

        TradeMessagesContext trades;
        trades.Net = &world.net;
        trades.Session = &sequence.Flags();
        trades.Trades = &world.trades;
        trades.PositionTrades = &world.positionTrades;
        trades.Masters = &world.stores.Masters;
        trades.Positions = &world.positions;
        trades.ManualTrades = &world.manualTrades;
        m_trades = std::make_unique<CTradeMessages>(trades);
        sequence.SetLoginAcceptedHook([this] { m_trades->ClearSessionTrades(); });

        m_dispatch.GetServices().Sequence = &sequence;
        m_dispatch.GetServices().ReceivedBytes = &world.net.TcpBytes;
        DispatchContext rows;
        rows.Owner = &world.frame;
        rows.MainFrame = &world.frame;
        rows.Net = &world.net;
        rows.Tables = &g_SessionTables;
        rows.Handlers = &sequence.Handlers();
        rows.Sequence = &sequence;
        rows.Link = &m_link;
        rows.Masters = &world.stores.Masters;
        rows.SymbolInfo = &world.stores.SymbolInfos;
        rows.Volatility = &world.stores.Volatilities;
        rows.BhavCopies = &world.stores.BhavCopies;
        rows.Underlyings = &world.stores.Underlying;
        RegisterInlineRows(m_dispatch, rows);
        RegisterSessionHandlerRows(m_dispatch, rows);
        RegisterSequenceRows(m_dispatch, sequence);
        m_trades->Register(m_dispatch);
        AttachDispatch(m_client, m_dispatch);
    }

    VRK::Net::CaClient& Client() { return m_client; }
    VRK::Net::CDownloadSequence& Sequence() { return m_client.Sequence(); }
    VRK::Net::CTradeMessages& Trades() { return *m_trades; }

private:
    // The client goes first at destruction: its work-pool thread calls into the others.
    std::unique_ptr<VRK::Net::CTradeMessages> m_trades;
    VRK::Net::CAccessDispatch m_dispatch;
    VRK::Net::CaClientSessionLink m_link;
    VRK::Net::CaClient m_client;
};

// Polls until the condition holds; false after the time-out.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace VRK::Testing
