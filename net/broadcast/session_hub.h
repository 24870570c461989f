#pragma once
// The session's hub: what the shell, the plug-in host and the server sessions of one
// log-in share: the broadcast client's queues, caches, registries, flags and counters, the
// main-frame message target, and the owner of the broadcast client. The composition root
// owns one and hands it to the session; tests build their own. State that one class writes
// lives with that class (the broadcast owner keeps the connection's endpoints, counters and
// RTD feed); each group left here says why it is shared.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/uat_connections.h"
#include "net/broadcast/broadcast_owner.h"
#include "net/broadcast/login_state.h"
#include "net/broadcast/market_feed.h"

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

struct SessionHub {
    // ---- main frame and plug-in host seams (set by the shell; null in lower tests). Shared:
    // the shell above net sets them, both sessions' threads post and dispatch through them.
    std::atomic<VRK::Platform::IMessageTarget*> MainFrame{nullptr};
    std::atomic<IPluginDispatch*> PluginHost{nullptr};

    // The market data: the broadcast client writes it, the main frame drains it, the plug-in
    // host and the positions subscribe through it. Kept by the hub, not by a client, so the
    // keys and callbacks outlive each client the broadcast owner makes.
    CMarketFeed& Feed() { return m_feed; }

    // The log-in's user, server, order numbers and clock offset: the access session writes
    // them, the broadcast client's login and the order, trade and plug-in paths read them.
    // Kept here because the broadcast client below the access session reads them too.
    CLoginState& Login() { return m_login; }
    const CLoginState& Login() const { return m_login; }

    // ---- flags and counters shown or read by the shell
    // Shared: the access session's handlers set it, the broadcast client's threads stop
    // queueing while it is up.
    std::atomic<bool> RestartPending{false};
    // Shared: both sessions' sockets add their bytes, the shell's timer takes them.
    std::atomic<std::uint64_t> TcpBytes{0};
    // Set by the shell's close: a lost connection is then no news to anyone. Shared: the
    // shell above net writes it, the access session's thread reads it.
    std::atomic<bool> ApplicationClosing{false};

    // ---- gateway states of the broadcast server, by exchange
    // BroadcastGatewayStates, keyed by the exchange text as received, is what the main
    // frame's broadcast status icon shows; BroadcastSegmentStates, keyed by the text after
    // the first ':', decides whether a report is news.
    CGatewayStateTable BroadcastGatewayStates;
    CGatewayStateTable BroadcastSegmentStates;
    // Whether each server's gateway list is in use; without one the status icons show a
    // plain "connected".
    std::atomic<bool> AccessGatewayListInUse{true};
    std::atomic<bool> BroadcastGatewayListInUse{true};
    // The connections the access server marked as test environments; it only grows, and the
    // frame's UAT pane names them.
    VRK::Base::CUATConnectionSet UatConnections;

    // ---- main-frame flags and session switches that the message dispatch reads or sets
    std::atomic<bool> TradeDownloadActive{false};  // from the pre-login request to response 8112
    std::atomic<bool> TradeHistoryWait{false};     // set by the virtual-trade day roll, cleared by 8115
    std::atomic<bool> NewTradeArrived{false};      // a live trade after the trade download
    std::atomic<bool> UseBalanceRequested{false};
    std::atomic<double> UseBalanceTotal{0.0};
    std::atomic<bool> ErrorReportReceived{false};
    std::atomic<bool> LocalTradeSetting{false};   // "LocalTrade": trades also go to the manual-trade store
    std::atomic<bool> MergeExpirySetting{false};  // "Merge Expiry" (section "Common")

    // ---- the broadcast client and its status dialog. Last member: its client, whose
    // threads write the queues and caches above, is stopped and deleted first.
private:
    CLoginState m_login;
    CMarketFeed m_feed;

public:
    CBroadcastOwner Broadcast{*this};
};

// Posts WM_SESSION_NOTIFICATION: wParam and lParam are heap std::string objects (category,
// text) that the handler deletes. False (and nothing leaks) without a target.
bool PostSessionNotification(VRK::Platform::IMessageTarget* target, const std::string& category,
                             const std::string& text);

}  // namespace VRK::Net
