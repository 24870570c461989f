#pragma once
// The API order server: one outside program, the API client, logs in on the local "Port",
// reads the user's exchanges and security master, subscribes contracts' depth into the
// program, and places, modifies and cancels orders.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/records/order_record.h"
#include "base/records/order_store.h"
#include "net/api_server/client_fault_log.h"
#include "net/api_server/server_support.h"
#include "platform/tcp_pull_server.h"

namespace VRK::Net {

class IServerMarketData;
class IServerMasterData;
class IServerNotices;

inline constexpr std::uint16_t kDefaultOrderPort = 14005;
inline constexpr std::int16_t kApiOtherClientCurrent = 98;

// What placing and cancelling an API order needs of the session, the plug-in host and the
// order stores. Thread: the server's I/O thread.
class IApiOrderServices {
public:
    virtual ~IApiOrderServices() = default;
    virtual std::int32_t UserType() const = 0;  // g_UserType
    virtual std::string LoginId() const = 0;    // LoginInfo::GetLoginId
    // UserExchangePermissionStore::GetEntries for the client: the exchanges of its entries.
    virtual std::vector<std::string> ClientEntryExchanges(const std::string& clientId) const = 0;
    // The exchange (after its ':') is a key of ClientExchangePermissions.
    virtual bool ClientExchangePermitted(const std::string& segment) const = 0;
    // The exchange's entry of ExchangeOrderTypes; false when it has none.
    virtual bool ExchangeOrderTypes(const std::string& segment, std::string& types) const = 0;
    virtual std::int32_t GetOrderNo() = 0;                                 // 0 when unavailable
    virtual int PluginDataSend(VRK::Base::CTagValueMessage& message) = 0;  // the plug-ins' answer
    virtual int SendToAccess(VRK::Base::CTagValueMessage& message) = 0;
    // COrderCtrl::UpdateOrderState for the logged-in user: cancels a working order.
    virtual bool UpdateOrderState(std::int32_t orderNumber, const std::string& userId) = 0;
};

struct ApiServerSettings {
    std::uint16_t Port = kDefaultOrderPort;       // "Port"; 0: any free port (tests)
    std::string BindAddress;                      // [COMMON] "ServerBindAddress"; empty: 127.0.0.1
    bool EnableOrderPlace = false;                // "Enable Order Place"
    std::size_t MaxSendQueue = 16 * 1024 * 1024;  // a whole master download fits
    bool OpenToNetwork = false;                   // [COMMON] "ServerOpenToNetwork"
    std::size_t MaxConnections = kDefaultServerConnections;  // [COMMON] "ServerMaxConnections"
    std::size_t MaxConnectionsPerPeer = 0;                   // 0: half of MaxConnections
    std::size_t MaxQueuedBytes = kDefaultServerQueuedBytes;  // for all clients together
    // The login deadline and idle limit; the clock (empty: the steady clock) also paces the
    // log of the clients' faults.
    VRK::Platform::ConnectionTimeouts Timeouts = DefaultServerTimeouts();
    std::string UpdateFolder;                     // "Update" under the current folder; empty: none made
};

// Thread: the kit's I/O thread runs every listener event and OnMessage. m_lock guards the
// current client, the logged-in set and the order and trade tables; the fault logs have
// their own locks.
class CaServer final : public VRK::Platform::ITcpServerListener {
public:
    using OrderTable = std::map<std::int32_t, VRK::KORV::OrderRecord>;
    using TradeTable = std::map<std::int32_t, std::vector<std::uint8_t>>;  // encoded trades

    CaServer(ApiServerSettings settings, IServerMasterData& masters, IServerMarketData& market,
             IApiOrderServices& orders, IServerNotices* notices);
    ~CaServer() override;
    CaServer(const CaServer&) = delete;
    CaServer& operator=(const CaServer&) = delete;

    // Listens; a failure is logged and shown, and leaves an idle object.
    bool Start();
    std::uint16_t Port() const { return m_server.Port(); }
    // The server's port takes connections from other hosts (a network ServerBindAddress the
    // user opened on purpose).
    bool OpenToNetwork() const { return m_openToNetwork; }
    void SetEnableOrderPlace(bool on) { m_enableOrderPlace = on; }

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

    VRK::Platform::ConnectionId CurrentClient() const;

private:
    void Login(VRK::Platform::ConnectionId connection);
    void SubscribeDepth(VRK::Base::CTagValueReader& reader);
    void MasterDownload(VRK::Base::CTagValueReader& reader);
    void ListOrders();
    void ListTrades();
    void ModifyOrder(VRK::Base::CTagValueReader& reader);
    void CancelOrder(VRK::Base::CTagValueReader& reader);
    void ValidateOrder(VRK::Base::CTagValueReader& reader);
    void PlaceOrder(VRK::KORV::OrderRecord& order);
    bool IsUserExchange(std::string_view exchange) const;
    bool SendToCurrent(VRK::Base::CTagValueMessage& message);
    // A client's fault line, through the fault log.
    void Fault(VRK::Platform::ConnectionId connection, const std::string& text, int line);

    ApiServerSettings m_settings;
    IServerMasterData& m_masters;
    IServerMarketData& m_market;
    IApiOrderServices& m_orders;
    IServerNotices* m_notices;
    CServerBoxGate m_box;
    std::atomic<bool> m_enableOrderPlace{false};
    VRK::KORV::CVRKOrderImpl m_codec;  // the order codec; it stores nothing here
    mutable std::mutex m_lock;
    VRK::Platform::ConnectionId m_currentClient = 0;
    std::set<VRK::Platform::ConnectionId> m_loggedIn;
    OrderTable m_orderTable;
    TradeTable m_tradeTable;
    CClientFaultLog m_faults;    // by connection
    CClientFaultLog m_refusals;  // by reason
    std::atomic<bool> m_openToNetwork{false};
    VRK::Platform::CTcpPullServer m_server{*this};  // last: its thread uses the members above
};

}  // namespace VRK::Net
