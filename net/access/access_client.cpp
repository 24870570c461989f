#include "net/access/access_client.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <openssl/bio.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "base/app_globals.h"
#include "base/log/vrk_log_bin.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "net/access/access_globals.h"
#include "net/access/login_reply.h"
#include "net/access/message_sequence.h"
#include "net/access/server_table.h"
#include "net/access/session_handlers.h"
#include "net/broadcast/broadcast_owner.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/message_codes.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

constexpr const char* kCategoryAccessStatus = "Access Server Status";
constexpr const char* kCategoryConnection = "Conection";

bool ParsePort(const std::string& text, std::uint16_t& port)
{
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    const unsigned long value = std::stoul(text);
    if (value > 0xFFFF)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

std::string LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

std::string* TakeNotificationText(VRK::Platform::WPARAM value) { return reinterpret_cast<std::string*>(value); }

CaClient::CaClient() : m_Resolver(std::make_shared<CSystemServiceResolver>())
{
    m_Sequence = std::make_unique<CDownloadSequence>(*this);
    GetMacAddress(m_AdapterAddresses);
}

CaClient::~CaClient()
{
    Shutdown();
    // Load threads may still send their first requests; they end before the session.
    m_Sequence->JoinLoadThreads();
    if (ServerTable* servers = m_Sequence->Context().Servers)
        servers->ForgetSession(this);
}

void CaClient::SetBroadcastOwner(CBroadcastOwner* owner) { m_BroadcastOwner = owner; }

void CaClient::SetResolver(std::shared_ptr<IServiceResolver> resolver)
{
    std::lock_guard guard(m_Lock);
    m_Resolver = std::move(resolver);
}

void CaClient::SetMessageHook(MessageHook hook)
{
    std::shared_ptr<const MessageHook> bound = hook ? std::make_shared<const MessageHook>(std::move(hook)) : nullptr;
    std::lock_guard guard(m_Lock);
    m_MessageHook.swap(bound);
    m_HookVersion.store(m_HookVersion.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // The old hook, if any, goes when OnMessage next looks (or the client goes): a message
    // being handled with it meanwhile keeps it.
}

void CaClient::SetReceivedHook(MessageHook hook)
{
    std::shared_ptr<const MessageHook> bound = hook ? std::make_shared<const MessageHook>(std::move(hook)) : nullptr;
    std::lock_guard guard(m_Lock);
    m_ReceivedHook.swap(bound);
    m_ReceivedVersion.store(m_ReceivedVersion.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

VRK::Platform::IMessageTarget* CaClient::Owner()
{
    std::lock_guard guard(m_Lock);
    return m_Owner;
}

void CaClient::Post(std::uint32_t message)
{
    if (VRK::Platform::IMessageTarget* owner = Owner())
        owner->PostMessage(message, 0, 0);
}

void CaClient::PostNotification(const char* category, const std::string& text, bool send)
{
    // The owner is read under the lock and called without it: a Send waits on the UI
    // thread, which may meanwhile need this lock.
    VRK::Platform::IMessageTarget* owner = Owner();
    if (!owner)
        return;
    // Both texts belong to the handler on either road (the message's rule); the target
    // frees them when no handler takes them.
    auto heapCategory = std::make_unique<std::string>(category);
    auto heapText = std::make_unique<std::string>(text);
    const auto wParam = reinterpret_cast<VRK::Platform::WPARAM>(heapCategory.release());
    const auto lParam = reinterpret_cast<VRK::Platform::LPARAM>(heapText.release());
    if (send)
        owner->SendMessage(WM_SESSION_NOTIFICATION, wParam, lParam);
    else
        PostOwned(owner, WM_SESSION_NOTIFICATION, wParam, lParam);
}

void CaClient::NotifyStateChanged() { Post(WM_SESSION_STATE_CHANGED); }

IForgotPasswordDialog* CaClient::ForgotPasswordDialog()
{
    return m_Sequence->Handlers().Context().ForgotPasswordDialog;
}

void CaClient::ReportConnectFailed()
{
    // While the forgotten-password dialog is open the user tries again from there; the
    // main frame would start a log-in of its own.
    IForgotPasswordDialog* forgot = ForgotPasswordDialog();
    if (forgot != nullptr && forgot->IsVisible())
        forgot->EnableSubmit();
    else
        Post(WM_SESSION_CLOSED);
}

bool CaClient::ConnectTo(const std::string& address, bool async)
{
    const auto parts = VRK::Util::SplitFields(address, ':');
    if (parts.size() == 1 && !IsIPv4Literal(parts[0]))
        return ResolveServiceRecord(parts[0]);
    std::uint16_t port = 0;
    if (parts.size() == 2 && ParsePort(parts[1], port))
        return ConnectFromPortRange(parts[0], port, async) || async;
    return false;
}

bool CaClient::Connect(VRK::Platform::IMessageTarget* owner, const std::string& address)
{
    {
        std::lock_guard guard(m_Lock);
        m_Owner = owner;
    }
    // An asynchronous start reports a failed connect through OnDisconnect; only an address
    // that cannot be used at all is reported here.
    if (!ConnectTo(address, true)) {
        PostNotification(kCategoryAccessStatus,
                         "Failed To Connect unsolved IP AccessServer\n" + address + "\n" + LocalTimeText());
        ReportConnectFailed();
    }
    return true;
}

void CaClient::Reconnect()
{
    const VRK::KORV::LoginInfo* login = m_Sequence->Context().Login;
    const std::string address = login != nullptr ? login->GetHostAddress() : std::string();
    StopConnection();
    if (!ConnectTo(address, false)) {
        PostNotification(kCategoryAccessStatus,
                         "Failed To Connect Unsolved IP AccessServer\n" + address + "\n" + LocalTimeText());
        ReportConnectFailed();
    }
    NotifyStateChanged();
}

bool CaClient::ConnectFromPortRange(const std::string& host, std::uint16_t port, bool async)
{
    const AccessSettings settings = m_Sequence->Context().Settings.Access;
    auto& client = Client();
    SetTlsRequired(settings.sslRequired);
    // The trusted certificates load beside the connect when TLS is required, else only once
    // the server keeps silent: a line that stays plain never loads them.
    SetTlsTrust({settings.caFile}, [](bool ok, const std::string& error) {
        if (!ok) {
            const std::string text = "TLS set-up failed: " + error;
            AccessLog(text.c_str(), 0, "CaClient::ConnectFromPortRange", __LINE__);
        }
    });
    // TLS starts at connect only when required; otherwise the heart-beat thread decides.
    client.SetSSLAutoHandShake(settings.sslRequired);
    AccessStatus().SetText("Connecting ... to  " + host);

    const VRK::KORV::PortRange range = m_Sequence->Context().Settings.Common.localPortRange;
    if (range.low == range.high)
        return client.Start(host, port, async, {}, 0);
    if (range.low < range.high) {
        for (std::uint32_t local = range.low; local <= range.high; ++local) {
            if (client.Start(host, port, async, {}, static_cast<std::uint16_t>(local)))
                return true;
            if (client.GetLastError() != VRK::Platform::KIT_SOCKET_BIND)
                return false;
        }
    }
    const int lastError = errno;
    OnDisconnect(lastError);
    PostNotification(kCategoryConnection, "NO Port Free Connect Access", true);
    WriteAccessBinaryLogFormat("CiCi", "Access No Port Available in Range: ", std::int32_t{range.low}, "-",
                               std::int32_t{range.high});
    return false;
}

bool CaClient::ResolveServiceRecord(const std::string& name)
{
    std::shared_ptr<IServiceResolver> resolver;
    {
        std::lock_guard guard(m_Lock);
        resolver = m_Resolver;
    }
    std::vector<AccessServiceRecord> records;
    std::string error;
    if (!resolver || !resolver->QueryServiceRecords(name, records, error)) {
        const std::string text = "DNS Query Error " + DnsQueryErrorText(error);
        AccessLog(text.c_str(), 0, "CaClient::ResolveServiceRecord", __LINE__);
        return false;
    }
    std::mt19937 random(std::random_device{}());
    const auto ordered = OrderAccessServiceRecords(std::move(records), [&](std::uint32_t total) {
        return std::uniform_int_distribution<std::uint32_t>(0, total)(random);
    });
    for (const auto& record : ordered) {
        char text[512];
        std::snprintf(text, sizeof text, "DNS Query    SRV %s %s port:%d prior:%d weight:%d", record.owner.c_str(),
                      record.target.c_str(), record.port, record.priority, record.weight);
        AccessLog(text, 0, "CaClient::ResolveServiceRecord", __LINE__);
    }
    for (const auto& record : ordered)
        if (ConnectFromPortRange(record.target, record.port, false))
            return true;
    return false;
}

void CaClient::GetMacAddress(std::map<std::string, std::string>& table)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        AccessLog("getifaddrs failed:", errno, "CaClient::GetMacAddress", __LINE__);
        return;
    }
    // Hardware addresses by interface name, then the first IPv4 address of each interface.
    std::map<std::string, std::string> hardware;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen < 6)
            continue;
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", link->sll_addr[0], link->sll_addr[1],
                      link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
        hardware[entry->ifa_name] = mac;
    }
    std::map<std::string, bool> seen;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || seen[entry->ifa_name])
            continue;
        seen[entry->ifa_name] = true;
        char address[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, address, sizeof address))
            continue;
        const auto mac = hardware.find(entry->ifa_name);
        table[address] = mac != hardware.end() ? mac->second : "00:00:00:00:00:00";
    }
    freeifaddrs(list);
}

bool CaClient::Send(CTagValueMessage& message)
{
    const bool sent = HighPSocket::Send(message);
    std::vector<std::uint8_t> masked;
    if (MaskSecretFields(message.GetData(), message.GetSize(), masked))
        WriteAccessBinaryLog(kBinaryLogSent, masked.data(), masked.size());
    return sent;
}

void CaClient::OnMessage(CTagValueReader& reader)
{
    // The message dispatch by code takes this place; until then a hook receives them. The
    // hook is taken again only after it changed: a change made before this message came
    // (the work pool's queue orders the two) is seen here, as it was under the lock.
    if (m_HookVersion.load(std::memory_order_acquire) != m_DeliveredVersion) {
        std::lock_guard guard(m_Lock);
        m_DeliveredHook = m_MessageHook;
        m_DeliveredVersion = m_HookVersion.load(std::memory_order_relaxed);
    }
    if (m_DeliveredHook)
        (*m_DeliveredHook)(reader);
}

void CaClient::OnFramed(FramedPackets& block)
{
    if (m_ReceivedVersion.load(std::memory_order_acquire) != m_FramedVersion) {
        std::lock_guard guard(m_Lock);
        m_FramedHook = m_ReceivedHook;
        m_FramedVersion = m_ReceivedVersion.load(std::memory_order_relaxed);
    }
    if (!m_FramedHook)
        return;
    // The hook logs each message in the process's binary log.
    const VRK::Util::CVRKLogBin::Run logRun(VRK::Util::CVRKLogBin::Instance());
    for (std::size_t n = 0; n < block.Size(); ++n) {
        // The line's thread goes on with the next packet whatever one of them did.
        try {
            UnpackAccessPacket(block[n], *m_FramedHook);
        } catch (const std::exception& e) {
            const std::string text = std::string("Received message not logged: ") + e.what();
            AccessLog(text.c_str(), 0, "VRK::Net::CaClient::OnFramed", __LINE__);
        }
    }
}

void CaClient::OnDisconnect(int errorCode)
{
    if (const SessionHub* net = m_Sequence->Context().Net; net != nullptr && net->ApplicationClosing())
        return;
    NotifyStateChanged();
    // The forgotten-password dialog waiting for the user's code keeps its step and its
    // fields, and nothing else changes but the state icons. In its contact step Submit is
    // offered again.
    IForgotPasswordDialog* forgot = ForgotPasswordDialog();
    const bool forgotVisible = forgot != nullptr && forgot->IsVisible();
    if (forgotVisible) {
        if (forgot->CodeStep())
            return;
        forgot->EnableSubmit();
    }
    // A refused server is named with its reason: the system's text for the error number
    // alone ("Protocol error") tells the user nothing.
    const std::string refusal = TakeRefusalText();
    // A line that died (no heart-beat answered, the server hung up) ends with no error
    // number; the user still has to hear that the session is gone.
    const std::string drop = TakeDropText();
    const std::string reason = !refusal.empty() ? refusal : drop;
    if (m_ReportDisconnect && (errorCode != 0 || !reason.empty()))
        PostNotification(kCategoryAccessStatus, std::string("Failed To Connect Access Server\n") +
                                                    (reason.empty() ? std::strerror(errorCode) : reason) + "\n" +
                                                    LocalTimeText());
    else if (!m_ReportDisconnect)
        m_ReportDisconnect = true;
    const std::string text =
        "OnDisConnect Access ErrorCode:" + std::to_string(errorCode) + ", Err Msg:" + std::strerror(errorCode);
    AccessLog(text.c_str(), 0, "CaClient::OnDisconnect", __LINE__);
    // A refusal keeps its reason in the status text.
    AccessStatus().SetDisconnected();
    // The broadcast session serves this log-in: a new one starts it again, perhaps on
    // another address. Only the client of this session's own wiring goes.
    if (CBroadcastOwner* broadcast = m_BroadcastOwner.load())
        broadcast->Stop();
    NotifyStateChanged();
    if (!forgotVisible)
        Post(WM_SESSION_CLOSED);
    PluginDataSendFn send;
    {
        std::lock_guard guard(m_PluginSendLock);
        send = m_PluginDataSend;
    }
    if (send) {
        CTagValueMessage logout(0);
        logout.Add(Tag::MessageCode, static_cast<std::uint16_t>(PLG_LOGOUT));
        send(logout);
    }
}

void CaClient::SetPluginDataSend(PluginDataSendFn send)
{
    std::lock_guard guard(m_PluginSendLock);
    m_PluginDataSend = std::move(send);
}

VRK::Platform::X509Ptr CaClient::GetPeerCertificate()
{
    if (!IsTlsEstablished())
        return nullptr;
    return Client().GetPeerCertificate();
}

std::string CaClient::GetPeerCertificateText()
{
    const auto certificate = GetPeerCertificate();
    if (!certificate)
        return {};
    BIO* memory = BIO_new(BIO_s_mem());
    if (!memory)
        return {};
    X509_print_ex(memory, certificate.get(), XN_FLAG_ONELINE, 0);
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(memory);
    return text;
}

}  // namespace VRK::Net
