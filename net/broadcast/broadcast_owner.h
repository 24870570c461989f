#pragma once
// The one owner of the market-data client of a session's SessionHub: it creates, deletes
// and reconnects the client, and every call of the shell, the status dialog and the
// plug-ins reaches the client through it, so nobody holds a client that another thread is
// deleting. The broadcast status dialog hangs here too, as a typed reference it owns.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "net/broadcast/broadcast_endpoints.h"
#include "net/broadcast/broadcast_link_state.h"
#include "net/broadcast/market_records.h"

namespace VRK::Net {

class CaBroadcast;
class IRtdRecordSink;
class SessionHub;

// What the broadcast status dialog offers the sessions: its buttons follow the client's
// state when the client connects. Thread: the UI thread only.
class IBroadcastStatusDialog {
public:
    virtual ~IBroadcastStatusDialog() = default;
    virtual void UpdateButtonStates() = 0;
};

// Thread: any thread. m_lifeLock serialises creation, deletion and reconnects (it is
// held while a client's threads are stopped); m_clientLock guards the client pointer:
// calls hold it shared for their length, a deletion takes it exclusively only to take the
// client away, then stops and deletes it with no lock but m_lifeLock held. Start, Connect,
// Reconnect and Stop are never called from the client's own threads (they join them).
// m_dialogLock guards the status dialog.
class CBroadcastOwner {
public:
    explicit CBroadcastOwner(SessionHub& globals);
    ~CBroadcastOwner();
    CBroadcastOwner(const CBroadcastOwner&) = delete;
    CBroadcastOwner& operator=(const CBroadcastOwner&) = delete;

    // Runs on each new client before its first connect (test time-outs, a resolver).
    using ClientSetup = std::function<void(CaBroadcast&)>;
    void SetClientSetup(ClientSetup setup);

    // The login reply's start: a new client on the address, or the running one connects
    // again (its login follows the connect).
    void Start(const std::string& address);
    // The status dialog's Connect: no client, a new one on the address; another address,
    // the running client initialised on it; the same address, a reconnect.
    void Connect(const std::string& address);
    // The running client connects again to its address; false when there is none.
    bool Reconnect();
    // Stops and deletes the client; false when there was none. Waits for calls in progress.
    bool Stop();
    bool Running() const;
    // The address of the running client's last start or connect (empty without a client).
    std::string Address() const;

    // ---- calls of the shell and the plug-ins; false (nothing sent) without a client
    bool AddBroadCastRequest(const ContractKey& contract, std::uint32_t type, std::uint8_t value);
    bool RemoveBroadCastRequest(const ContractKey& contract, std::uint32_t type);
    bool AddFilterRequest(const ContractKey& contract);
    bool RemoveFilterRequest(const ContractKey& contract);
    // One-shot snapshot (CaBroadcast::SingleBroadCastRequest); false without a client.
    bool SingleBroadCastRequest(BroadCastRecord& record);

    // Runs use on the client while no deletion can happen; false without a client. use
    // must not call Start, Connect, Reconnect or Stop.
    bool Use(const std::function<void(CaBroadcast&)>& use) const;

    // ---- the status dialog (UI thread): the owner keeps the dialog object of the last
    // SetStatusDialog and deletes the one before, as the frame's broadcast command does.
    void SetStatusDialog(std::unique_ptr<IBroadcastStatusDialog> dialog);
    IBroadcastStatusDialog* StatusDialog() const;
    // WM_BROADCAST_CONNECTED: the dialog's buttons follow; nothing without a dialog.
    void UpdateStatusDialog();

    // The connection's counters and flags: the clients and the status rules write, the
    // shell reads through the view.
    CBroadcastLinkState& Link() { return m_link; }
    const CBroadcastLinkState& Link() const { return m_link; }
    // Where the clients connect and listen: the login reply and the status dialog write,
    // the clients and the shell read.
    CBroadcastEndpoints& Endpoints() { return m_endpoints; }
    const CBroadcastEndpoints& Endpoints() const { return m_endpoints; }

    // ---- the RTD server's feed: the shell's local servers attach the server while it runs
    // (the switch after the sink, off before it goes); the clients' TCP thread pushes the
    // session's quote records to it while the switch is on.
    void SetRtdSink(IRtdRecordSink* sink) { m_rtdSink = sink; }
    void SetRtdEnabled(bool on) { m_rtdEnabled = on; }
    IRtdRecordSink* RtdSink() const { return m_rtdSink.load(); }
    bool RtdEnabled() const { return m_rtdEnabled.load(); }

private:
    // m_lifeLock held.
    void Create(const std::string& address);

    SessionHub& m_globals;
    std::mutex m_lifeLock;
    mutable std::shared_mutex m_clientLock;
    std::unique_ptr<CaBroadcast> m_client;
    std::string m_address;  // m_lifeLock or m_clientLock (shared) to read, both to write
    ClientSetup m_setup;    // m_lifeLock
    mutable std::mutex m_dialogLock;
    std::unique_ptr<IBroadcastStatusDialog> m_statusDialog;
    CBroadcastLinkState m_link;         // guards itself
    CBroadcastEndpoints m_endpoints;    // guards itself
    std::atomic<bool> m_rtdEnabled{false};
    std::atomic<IRtdRecordSink*> m_rtdSink{nullptr};
};

}  // namespace VRK::Net
