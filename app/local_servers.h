#pragma once
// The program's two local servers, the API order server and the RTD server: made once each
// when the session's start calls ask and the settings allow, stopped before the session's
// world goes, and what they need of the program (orders, plug-ins, boxes) lent to them.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/api_server/api_order_server.h"
#include "net/api_server/rtd_server.h"
#include "net/api_server/server_seams.h"
#include "net/api_server/session_server_data.h"

namespace VRK::Platform {
class IMessageTarget;
}
namespace VRK::UI {
class IMessageBox;
class CSettingPropertyStore;
}

namespace VRK::KORV {

class CSessionRoot;

// What the local servers read of the settings at their start.
struct LocalServerSettings {
    bool EnableOrderPlace = false;  // "Enable Order Place"
    int Port = 0;                   // "Port"
    bool EnableRtd = false;         // "Enable RTD"
    int RtdPort = 0;                // "RTDPort"
    std::string BindAddress;        // config.ini [COMMON] "ServerBindAddress"
    std::string RtdLoginValue;      // config.ini [COMMON] "RTDLoginValue"
    bool OpenToNetwork = false;     // config.ini [COMMON] "ServerOpenToNetwork": a network bind is meant
    std::size_t MaxConnections = VRK::Net::kDefaultServerConnections;  // [COMMON] "ServerMaxConnections"
    std::size_t MaxQueuedBytes = VRK::Net::kDefaultServerQueuedBytes;  // [COMMON] "ServerMaxQueuedMB"
    std::string AppFolder;  // the order server's "Update" folder goes under it; empty: none made
};

// The [COMMON] values of config.ini the local servers take (bind address, the word that a
// network bind is meant, the limits, the RTD login value); missing keys get their defaults
// written, as every key the program asks for.
void ReadLocalServerIni(const std::string& configIni, LocalServerSettings& settings);

// When the servers' ports would be open to the network, the "Port" and "RTDPort" entries
// of the property pane say so.
void MarkNetworkOpenPorts(VRK::UI::CSettingPropertyStore& store, const LocalServerSettings& settings);

// Thread: the start calls come on the session's work-pool thread, the stops on the UI
// thread; m_lock guards the two servers and the closed flag. The session root, its world
// and the message box outlive every server (StopAll runs before the session's Shutdown).
class CLocalServers {
public:
    using SettingsReader = std::function<LocalServerSettings()>;

    CLocalServers(CSessionRoot& sessions, VRK::Platform::IMessageTarget* mainFrame, VRK::UI::IMessageBox* box,
                  SettingsReader settings);
    ~CLocalServers();
    CLocalServers(const CLocalServers&) = delete;
    CLocalServers& operator=(const CLocalServers&) = delete;

    // The start calls: each server is made once, when its settings allow it.
    void StartOrderServer();
    void StartRtdServer();
    // The frame's close, after the broadcast client has stopped: the RTD server goes.
    void DeleteRtdServer();
    // Both servers go; no later start makes one again.
    void StopAll();

private:
    class OrderServices;
    class Notices;

    CSessionRoot& m_sessions;
    SettingsReader m_settings;
    std::unique_ptr<VRK::Net::CSessionServerData> m_data;
    std::unique_ptr<OrderServices> m_orders;
    std::unique_ptr<Notices> m_notices;
    std::mutex m_lock;
    bool m_closed = false;
    bool m_orderServerMade = false;
    bool m_rtdServerMade = false;
    std::unique_ptr<VRK::Net::CaServer> m_orderServer;
    std::unique_ptr<VRK::Net::CRTDServer> m_rtdServer;
};

}  // namespace VRK::KORV
