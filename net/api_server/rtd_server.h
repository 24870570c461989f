#pragma once
// The RTD server: spreadsheet real-time-data clients log in on the local "RTDPort", read
// the user's exchanges and an exchange's security master, subscribe contracts, and get
// every depth record of them that arrives on the broadcast client's TCP session.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "net/api_server/client_fault_log.h"
#include "net/api_server/server_support.h"
#include "net/broadcast/market_records.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "platform/tcp_pull_server.h"

namespace VRK::Net {

class IServerMarketData;
class IServerMasterData;
class IServerNotices;

inline constexpr std::uint16_t kDefaultRtdPort = 14004;
inline constexpr const char* kDefaultRtdLoginValue = "QZX";
inline constexpr std::size_t kRtdUserIdChars = 20;
inline constexpr std::size_t kRtdPasswordChars = 16;
inline constexpr std::size_t kServerKeyChars = 48;
// The refusal text of a wrong login, sent as its 30 bytes without a terminator.
inline constexpr std::string_view kRtdLoginRefused = "UserID and Password not Match!";
static_assert(kRtdLoginRefused.size() == 30);

struct RtdServerSettings {
    std::uint16_t Port = kDefaultRtdPort;            // "RTDPort"; 0: any free port (tests)
    std::string BindAddress;                         // [COMMON] "ServerBindAddress"; empty: 127.0.0.1
    std::string LoginValue = kDefaultRtdLoginValue;  // [COMMON] "RTDLoginValue"; never logged
    std::size_t MaxSendQueue = 4 * 1024 * 1024;      // bytes queued for one client before it is closed
    bool OpenToNetwork = false;                      // [COMMON] "ServerOpenToNetwork"
    std::size_t MaxConnections = kDefaultServerConnections;  // [COMMON] "ServerMaxConnections"
    std::size_t MaxConnectionsPerPeer = 0;                   // 0: half of MaxConnections
    std::size_t MaxQueuedBytes = kDefaultServerQueuedBytes;  // for all clients together
    // The login deadline and idle limit; the clock (empty: the steady clock) also paces the
    // log of the clients' faults.
    VRK::Platform::ConnectionTimeouts Timeouts = DefaultServerTimeouts();
};

// Thread: the kit's I/O thread runs OnAccept, OnReceive, OnClose and OnMessage; PushRecord
// runs on the broadcast receive thread. m_lock guards the subscription table and the
// logged-in set; it is never held while the market data's own locks are taken. The fault
// logs have their own locks.
class CRTDServer final : public VRK::Platform::ITcpServerListener, public IRtdRecordSink {
public:
    using ConnectionSet = std::set<VRK::Platform::ConnectionId>;
    using SubscriptionTable = std::map<ContractKey, ConnectionSet, ContractKeyLess>;

    CRTDServer(RtdServerSettings settings, IServerMasterData& masters, IServerMarketData& market,
               IServerNotices* notices);
    ~CRTDServer() override;
    CRTDServer(const CRTDServer&) = delete;
    CRTDServer& operator=(const CRTDServer&) = delete;

    // Listens; on failure logs, posts the "KORVU" box and returns false (the object stays).
    bool Start();
    std::uint16_t Port() const { return m_server.Port(); }
    // The server's port takes connections from other hosts (a network ServerBindAddress the
    // user opened on purpose).
    bool OpenToNetwork() const { return m_openToNetwork; }

    // Kit listener events.
    VRK::Platform::HandleResult OnAccept(VRK::Platform::CTcpPullServer& server,
                                         VRK::Platform::ConnectionId connection) override;
    VRK::Platform::HandleResult OnReceive(VRK::Platform::CTcpPullServer& server, VRK::Platform::ConnectionId connection,
                                          int length) override;
    VRK::Platform::HandleResult OnClose(VRK::Platform::CTcpPullServer& server, VRK::Platform::ConnectionId connection,
                                        VRK::Platform::SocketOperation operation, int errorCode) override;
    void OnRefuse(VRK::Platform::CTcpPullServer& server, const std::string& peer,
                  VRK::Platform::RefuseReason reason) override;
    void OnAcceptPaused(VRK::Platform::CTcpPullServer& server, int errorCode) override;

    // One client message, the reader after the message code. Always true.
    bool OnMessage(VRK::Platform::ConnectionId connection, VRK::Base::CTagValueReader& reader);
    // One depth record of the broadcast TCP session to its contract's subscribers.
    void PushRecord(const BroadCastRecord& record) override;

    // A copy of the subscription table (tests and the status of the server).
    SubscriptionTable Subscriptions() const;

private:
    void Login(VRK::Platform::ConnectionId connection, VRK::Base::CTagValueReader& reader);
    void Subscribe(VRK::Platform::ConnectionId connection, VRK::Base::CTagValueReader& reader);
    void MasterDownload(VRK::Platform::ConnectionId connection, VRK::Base::CTagValueReader& reader);
    void Unsubscribe(VRK::Platform::ConnectionId connection, const ContractKey& contract);
    bool IsLoggedIn(VRK::Platform::ConnectionId connection) const;
    bool IsUserExchange(std::string_view exchange) const;
    // A client's fault line, through the fault log.
    void Fault(VRK::Platform::ConnectionId connection, const std::string& text, int line);
    // The kit keeps a connection with subscriptions open however quiet it is.
    void UpdateServed(VRK::Platform::ConnectionId connection);

    RtdServerSettings m_settings;
    IServerMasterData& m_masters;
    IServerMarketData& m_market;
    CServerBoxGate m_box;
    mutable std::mutex m_lock;
    SubscriptionTable m_table;
    std::map<VRK::Platform::ConnectionId, std::set<ContractKey, ContractKeyLess>> m_byConnection;
    std::set<VRK::Platform::ConnectionId> m_loggedIn;
    CClientFaultLog m_faults;    // by connection
    CClientFaultLog m_refusals;  // by reason
    // Last member: its thread calls the members above until it is stopped.
    std::atomic<bool> m_openToNetwork{false};
    VRK::Platform::CTcpPullServer m_server{*this};
};

}  // namespace VRK::Net
