#pragma once
// The session's hub: what the shell, the plug-in host and the server sessions of one
// log-in share: the market feed (CMarketFeed), the log-in's state (CLoginState), the gateway
// tables, the session's flags and counters, the main-frame message target, and the owner of
// the broadcast client. The composition root owns one and hands it to the session; tests
// build their own. State that one class writes lives with that class (the broadcast owner
// keeps the connection's endpoints, counters and RTD feed); what is left here is private,
// each group behind accessors that say why it is shared.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/uat_connections.h"
#include "net/broadcast/broadcast_owner.h"
#include "net/broadcast/login_state.h"
#include "net/broadcast/market_feed.h"
#include "net/broadcast/use_balance_state.h"

namespace VRK::Platform {
class IMessageTarget;
}

namespace VRK::Net {

class IPluginDispatch;

// Exchange text -> session state number (4 open, 6 close). Threads: the broadcast worker
// writes, the UI thread reads; its own lock guards the map.
class CGatewayStateTable {
public:
    // Stores the state and returns the previous one (6 for an exchange not seen before).
    int Exchange(const std::string& exchange, int state);
    std::map<std::string, int> Copy() const;
    // Every exchange forgotten (an accepted login; the broadcast session reports again).
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<std::string, int> m_states;
};

// Thread: any. Every member is an atomic or guards itself; nothing here is a public field, so
// each value is read and written through an accessor named for what it means. A member sits
// here only when writers and readers live in different sessions or floors; each says why.
class SessionHub {
public:
    SessionHub() = default;
    SessionHub(const SessionHub&) = delete;
    SessionHub& operator=(const SessionHub&) = delete;

    // ---- main frame and plug-in host seams (set by the shell; null in lower tests). Shared:
    // the shell above net sets them, both sessions' threads post and dispatch through them.
    VRK::Platform::IMessageTarget* MainFrame() const { return m_mainFrame.load(); }
    void SetMainFrame(VRK::Platform::IMessageTarget* frame) { m_mainFrame = frame; }
    IPluginDispatch* PluginHost() const { return m_pluginHost.load(); }
    void SetPluginHost(IPluginDispatch* host) { m_pluginHost = host; }

    // The market data: the broadcast client writes it, the main frame drains it, the plug-in
    // host and the positions subscribe through it. Kept by the hub, not by a client, so the
    // keys and callbacks outlive each client the broadcast owner makes.
    CMarketFeed& Feed() { return m_feed; }

    // The log-in's user, server, order numbers and clock offset: the access session writes
    // them, the broadcast client's login and the order, trade and plug-in paths read them.
    // Kept here because the broadcast client below the access session reads them too.
    CLoginState& Login() { return m_login; }
    const CLoginState& Login() const { return m_login; }

    // ---- gateway states of the broadcast server, by exchange. Shared: the broadcast client
    // stores its own gateway reports, the access session the ones the access server relays
    // (and clears them on an accepted login). The gateway table, keyed by the exchange text
    // as received, is what the main frame's broadcast status icon shows; the segment table,
    // keyed by the text after the first ':', decides whether a report is news.
    CGatewayStateTable& BroadcastGatewayStates() { return m_broadcastGatewayStates; }
    const CGatewayStateTable& BroadcastGatewayStates() const { return m_broadcastGatewayStates; }
    CGatewayStateTable& BroadcastSegmentStates() { return m_broadcastSegmentStates; }
    const CGatewayStateTable& BroadcastSegmentStates() const { return m_broadcastSegmentStates; }

    // The connections the access server marked as test environments: the access session
    // adds them, the frame's UAT pane names them. It only grows.
    void AddUatConnection(std::string_view name) { m_uatConnections.Insert(name); }
    std::set<std::string> UatConnections() const { return m_uatConnections.Copy(); }

    // ---- a restart the access session's handlers asked for: while it is up the broadcast
    // client's threads stop queueing. Read once per record batch, so a relaxed load.
    void SetRestartPending(bool on) { m_restartPending = on; }
    bool RestartPending() const { return m_restartPending.load(std::memory_order_relaxed); }

    // ---- TCP traffic: both sessions' sockets add their bytes, the shell's timer takes them.
    void AddTcpBytes(std::uint64_t bytes) { m_tcpBytes.fetch_add(bytes, std::memory_order_relaxed); }
    std::uint64_t TakeTcpBytes() { return m_tcpBytes.exchange(0); }

    // ---- set by the shell's close: a lost connection is then no news to anyone. Shared: the
    // shell above net writes it, the access session's thread reads it.
    void SetApplicationClosing() { m_applicationClosing = true; }
    bool ApplicationClosing() const { return m_applicationClosing.load(); }

    // ---- the trade download and the trades that follow it. The access session's sequence
    // and dispatch write these, the trade messages, the net positions and the manual-trade
    // store read them: they meet only here.
    // From the pre-login request to response 8112.
    void SetTradeDownloadActive(bool on) { m_tradeDownloadActive = on; }
    bool TradeDownloadActive() const { return m_tradeDownloadActive.load(); }
    // Set by the virtual-trade day roll, cleared by 8115.
    void SetTradeHistoryWait(bool on) { m_tradeHistoryWait = on; }
    bool TradeHistoryWait() const { return m_tradeHistoryWait.load(); }
    bool TakeTradeHistoryWait() { return m_tradeHistoryWait.exchange(false); }
    // A live trade after the trade download.
    void SetNewTradeArrived(bool on) { m_newTradeArrived = on; }
    bool NewTradeArrived() const { return m_newTradeArrived.load(); }

    // ---- the frame's "use balance" request: the frame's command raises the request and reads
    // the total, the trade messages add to the total and the dispatch answers the request.
    void SetUseBalanceRequested(bool on) { m_useBalance.SetRequested(on); }
    bool UseBalanceRequested() const { return m_useBalance.Requested(); }
    bool TakeUseBalanceRequested() { return m_useBalance.TakeRequested(); }
    void AddUseBalance(double value) { m_useBalance.Add(value); }
    double UseBalanceTotal() const { return m_useBalance.Total(); }
    // The request itself, which the frame's command begins and ends.
    CUseBalanceState& UseBalance() { return m_useBalance; }

    // ---- an error report came in: the access dispatch and the shell's reports window reset it.
    void SetErrorReportReceived(bool on) { m_errorReportReceived = on; }
    bool ErrorReportReceived() const { return m_errorReportReceived.load(); }

    // ---- the user's switches the trade messages follow; the shell above net sets them.
    // "LocalTrade": trades also go to the manual-trade store. The shell's local-trade switch
    // holds on to the flag itself.
    void SetLocalTrade(bool on) { m_localTrade = on; }
    bool LocalTrade() const { return m_localTrade.load(); }
    // Stays a reference: the manual-trade store (positions/, below the shell's switch) reads
    // and switches on a plain flag at its load (LocalTradeSwitch), which its own tests hand it
    // as a local atomic; the shell's switch lends it this one.
    std::atomic<bool>& LocalTradeFlag() { return m_localTrade; }
    // "Merge Expiry" (section "Common").
    void SetMergeExpiry(bool on) { m_mergeExpiry = on; }
    bool MergeExpiry() const { return m_mergeExpiry.load(); }

    // The broadcast client's one owner and its status dialog.
    CBroadcastOwner& Broadcast() { return m_broadcast; }
    const CBroadcastOwner& Broadcast() const { return m_broadcast; }

private:
    std::atomic<VRK::Platform::IMessageTarget*> m_mainFrame{nullptr};
    std::atomic<IPluginDispatch*> m_pluginHost{nullptr};
    CLoginState m_login;
    CMarketFeed m_feed;
    CGatewayStateTable m_broadcastGatewayStates;
    CGatewayStateTable m_broadcastSegmentStates;
    VRK::Base::CUATConnectionSet m_uatConnections;
    std::atomic<bool> m_restartPending{false};
    std::atomic<std::uint64_t> m_tcpBytes{0};
    std::atomic<bool> m_applicationClosing{false};
    std::atomic<bool> m_tradeDownloadActive{false};
    std::atomic<bool> m_tradeHistoryWait{false};
    std::atomic<bool> m_newTradeArrived{false};
    CUseBalanceState m_useBalance;
    std::atomic<bool> m_errorReportReceived{false};
    std::atomic<bool> m_localTrade{false};
    std::atomic<bool> m_mergeExpiry{false};
    // Last member: its client, whose threads write the feed, the login state's readers and
    // the tables above, is stopped and deleted first.
    CBroadcastOwner m_broadcast{*this};
};

// Posts WM_SESSION_NOTIFICATION: wParam and lParam are heap std::string objects (category,
// text) that the handler deletes. False (and nothing leaks) without a target.
bool PostSessionNotification(VRK::Platform::IMessageTarget* target, const std::string& category,
                             const std::string& text);

}  // namespace VRK::Net
