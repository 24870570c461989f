#include "app/local_servers.h"

#include <dlfcn.h>

#include <limits>

#include <QCoreApplication>
#include <QMetaObject>

#include "app/session_root.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "base/records/order_store.h"
#include "base/session_codes/exchange_tables.h"
#include "base/text_util.h"
#include "net/access/load_threads.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/server_data_maps.h"
#include "platform/file_util.h"
#include "ui/message_box.h"
#include "ui/posted_call.h"
#include "ui/settings/setting_property_store.h"

namespace VRK::KORV {

namespace {

constexpr int kMaxPort = std::numeric_limits<std::uint16_t>::max();

void Log(const std::string& text, int line) { VRK::Util::CVRKLog::Log(text.c_str(), 0, "CLocalServers", line); }

// The host's own exports, found by name as a plug-in finds them; null when the program
// was built without them.
template <typename Fn>
Fn HostExport(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

KorvuMessage AsPluginMessage(VRK::Base::CTagValueMessage& message)
{
    message.Finish();
    return KorvuMessage{const_cast<std::uint8_t*>(message.GetData()), message.GetSize(), 0};
}

}  // namespace

// Thread: the API order server's I/O thread; every table it reads has its own lock.
class CLocalServers::OrderServices final : public VRK::Net::IApiOrderServices {
public:
    explicit OrderServices(CSessionRoot& sessions) : m_sessions(sessions) {}

    std::int32_t UserType() const override { return m_sessions.UserType(); }
    std::string LoginId() const override { return m_sessions.Login().GetLoginId(); }
    std::vector<std::string> ClientEntryExchanges(const std::string& clientId) const override
    {
        std::map<std::string, VRK::Net::PermissionRecord> entries;
        m_sessions.Permissions().GetEntries(clientId, entries);
        std::vector<std::string> exchanges;
        for (const auto& [exchange, record] : entries)
            exchanges.push_back(exchange);
        return exchanges;
    }
    // A client user's own permission entries stand for the exchanges it may trade.
    bool ClientExchangePermitted(const std::string& segment) const override
    {
        for (const std::string& exchange : ClientEntryExchanges(LoginId()))
            if (VRK::Util::TextAfterColonCopy(exchange) == segment)
                return true;
        return false;
    }
    bool ExchangeOrderTypes(const std::string& segment, std::string& types) const override
    {
        const auto all = m_sessions.Tables().ExchangeOrderTypes();
        const auto it = all.find(segment);
        if (it == all.end())
            return false;
        types = it->second;
        return true;
    }
    // The log-in's own order sequence, the one the plug-ins' GetOrderNo draws from.
    std::int32_t GetOrderNo() override { return m_sessions.IsShutDown() ? 0 : m_sessions.Net().Login().NextOrderNumber(); }
    int PluginDataSend(VRK::Base::CTagValueMessage& message) override
    {
        const auto fn = HostExport<PluginDataSendFn>("PluginDataSend");
        if (fn == nullptr)
            return 1;  // no plug-in host: nobody objects
        KorvuMessage plugin = AsPluginMessage(message);
        return fn(&plugin);
    }
    int SendToAccess(VRK::Base::CTagValueMessage& message) override
    {
        const auto fn = HostExport<SendToAccessFn>("SendToAccess");
        if (fn == nullptr) {
            Log("API order not sent: the program has no SendToAccess", __LINE__);
            return 0;
        }
        KorvuMessage plugin = AsPluginMessage(message);
        return static_cast<int>(fn(&plugin));
    }
    bool UpdateOrderState(std::int32_t orderNumber, const std::string& userId) override
    {
        return m_sessions.Orders().UpdateOrderState(m_sessions.Net().Login().SelectedServer(), orderNumber, userId);
    }

private:
    CSessionRoot& m_sessions;
};

// Thread: posts from the servers' threads; the boxes run on the UI thread's event loop.
class CLocalServers::Notices final : public VRK::Net::IServerNotices {
public:
    Notices(VRK::Platform::IMessageTarget* mainFrame, VRK::UI::IMessageBox* box) : m_mainFrame(mainFrame), m_box(box) {}
    bool PostBox(const std::string& caption, const std::string& text, std::function<void()> done) override
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr || m_box == nullptr)
            return false;
        VRK::UI::IMessageBox* box = m_box;
        return VRK::UI::PostCall(app, [box, caption, text, done = std::move(done)] {
            VRK::UI::MessageBoxRequest request;
            request.caption = caption;
            request.text = text;
            box->Show(nullptr, request);
            done();
        });
    }
    bool PostNotification(const std::string& category, const std::string& text) override
    {
        return VRK::Net::PostSessionNotification(m_mainFrame, category, text);
    }

private:
    VRK::Platform::IMessageTarget* m_mainFrame;
    VRK::UI::IMessageBox* m_box;
};

void ReadLocalServerIni(const std::string& configIni, LocalServerSettings& settings)
{
    using VRK::Util::ReadCommonIniString;
    settings.BindAddress = ReadCommonIniString(configIni, "ServerBindAddress");
    settings.RtdLoginValue = ReadCommonIniString(configIni, "RTDLoginValue", VRK::Net::kDefaultRtdLoginValue);
    settings.OpenToNetwork = ReadCommonIniString(configIni, "ServerOpenToNetwork", "0") == "1";
    const auto number = [&](const char* key, std::size_t fallback) {
        const std::string text = ReadCommonIniString(configIni, key, std::to_string(fallback));
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != '\0' || value == 0 || value > (1ull << 20)) {
            Log(std::string("config.ini ") + key + "=" + text +
                    " is not a positive number: " + std::to_string(fallback) + " used",
                __LINE__);
            return fallback;
        }
        return static_cast<std::size_t>(value);
    };
    settings.MaxConnections = number("ServerMaxConnections", VRK::Net::kDefaultServerConnections);
    settings.MaxQueuedBytes = number("ServerMaxQueuedMB", VRK::Net::kDefaultServerQueuedBytes >> 20) << 20;
}

void MarkNetworkOpenPorts(VRK::UI::CSettingPropertyStore& store, const LocalServerSettings& settings)
{
    if (settings.BindAddress.empty() || VRK::Net::IsLoopbackAddress(settings.BindAddress) || !settings.OpenToNetwork)
        return;
    const std::u16string note = u"Open to the network: the server listens on " +
                                VRK::Util::Utf8ToUtf16(settings.BindAddress) +
                                u" (config.ini ServerBindAddress, ServerOpenToNetwork=1), not on this computer alone.";
    for (const char16_t* caption : {u"Port", u"RTDPort"})
        if (VRK::UI::SettingEntry* entry = store.FindEntry(store.GetBasePath(), u"API", caption))
            entry->description = note;
}

CLocalServers::CLocalServers(CSessionRoot& sessions, VRK::Platform::IMessageTarget* mainFrame,
                             VRK::UI::IMessageBox* box, SettingsReader settings)
    : m_sessions(sessions),
      m_settings(std::move(settings)),
      m_data(std::make_unique<VRK::Net::CSessionServerData>(sessions.Net(), sessions.Stores().Masters)),
      m_orders(std::make_unique<OrderServices>(sessions)),
      m_notices(std::make_unique<Notices>(mainFrame, box))
{}

CLocalServers::~CLocalServers() { StopAll(); }

void CLocalServers::StartOrderServer()
{
    const LocalServerSettings settings = m_settings();
    if (!settings.EnableOrderPlace || settings.Port <= 0 || settings.Port > kMaxPort)
        return;
    std::lock_guard guard(m_lock);
    if (m_closed || m_orderServerMade)
        return;
    m_orderServerMade = true;
    VRK::Net::ApiServerSettings server;
    server.Port = static_cast<std::uint16_t>(settings.Port);
    server.BindAddress = settings.BindAddress;
    server.OpenToNetwork = settings.OpenToNetwork;
    server.MaxConnections = settings.MaxConnections;
    server.MaxQueuedBytes = settings.MaxQueuedBytes;
    server.EnableOrderPlace = settings.EnableOrderPlace;
    if (!settings.AppFolder.empty())
        server.UpdateFolder = VRK::Platform::JoinPath(settings.AppFolder, "Update");
    m_orderServer = std::make_unique<VRK::Net::CaServer>(server, *m_data, *m_data, *m_orders, m_notices.get());
    m_orderServer->Start();
}

void CLocalServers::StartRtdServer()
{
    const LocalServerSettings settings = m_settings();
    if (!settings.EnableRtd || settings.RtdPort <= 0 || settings.RtdPort > kMaxPort)
        return;
    std::lock_guard guard(m_lock);
    if (m_closed || m_rtdServerMade)
        return;
    m_rtdServerMade = true;
    VRK::Net::RtdServerSettings server;
    server.Port = static_cast<std::uint16_t>(settings.RtdPort);
    server.BindAddress = settings.BindAddress;
    server.OpenToNetwork = settings.OpenToNetwork;
    server.MaxConnections = settings.MaxConnections;
    server.MaxQueuedBytes = settings.MaxQueuedBytes;
    if (!settings.RtdLoginValue.empty())
        server.LoginValue = settings.RtdLoginValue;
    m_rtdServer = std::make_unique<VRK::Net::CRTDServer>(server, *m_data, *m_data, m_notices.get());
    // A failed start leaves the server in place, silent, as no new start is tried.
    m_rtdServer->Start();
    m_sessions.Net().Broadcast().SetRtdSink(m_rtdServer.get());
    m_sessions.Net().Broadcast().SetRtdEnabled(true);
}

void CLocalServers::DeleteRtdServer()
{
    std::unique_ptr<VRK::Net::CRTDServer> server;
    {
        std::lock_guard guard(m_lock);
        server = std::move(m_rtdServer);
    }
    if (!server)
        return;
    // The broadcast client pushes into the server from its own thread: it stops first.
    m_sessions.Net().Broadcast().SetRtdEnabled(false);
    m_sessions.Net().Broadcast().SetRtdSink(nullptr);
    m_sessions.Net().Broadcast().Stop();
    server.reset();
}

void CLocalServers::StopAll()
{
    std::unique_ptr<VRK::Net::CaServer> orders;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        orders = std::move(m_orderServer);
    }
    DeleteRtdServer();
    orders.reset();
}

}  // namespace VRK::KORV
