#pragma once
// The terminal's session with the broker's access server: connects directly to
// "host:port", through the DNS service records of a bare name, or from a configured
// range of local ports; sends every request through one virtual send that also records it
// (secrets masked) in the binary log; reports a lost connection to the main window.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/access/secret_fields.h"
#include "net/transport/high_p_socket.h"
#include "net/transport/service_records.h"
#include "platform/message_target.h"

namespace VRK::Net {

class CBroadcastOwner;
class CDownloadSequence;
class IForgotPasswordDialog;

// Kind of a binary-log entry written by Send.
inline constexpr int kBinaryLogSent = 1;

// Thread: Connect and Reconnect on the UI thread; OnDisconnect on the kit's I/O thread or
// the heart-beat thread; OnMessage on the work-pool thread; Send from any thread. The
// adapter table is written once at construction; the owner and address under m_Lock.
class CaClient : public HighPSocket {
public:
    CaClient();
    ~CaClient() override;

    bool Connect(VRK::Platform::IMessageTarget* owner, const std::string& address);
    // Connects again to the login record's host address after stopping the current line.
    void Reconnect();
    bool ConnectFromPortRange(const std::string& host, std::uint16_t port, bool async);
    bool ResolveServiceRecord(const std::string& name);
    static void GetMacAddress(std::map<std::string, std::string>& table);

    bool Send(VRK::Base::CTagValueMessage& message) override;
    void OnMessage(VRK::Base::CTagValueReader& reader) override;
    void OnFramed(FramedPackets& block) override;
    void OnDisconnect(int errorCode) override;
    virtual void NotifyStateChanged();
    virtual void OnIdle() {}

    // The server's certificate when the line runs TLS, else null.
    VRK::Platform::X509Ptr GetPeerCertificate();
    // The certificate as text (X509_print_ex), empty when there is none.
    std::string GetPeerCertificateText();

    const std::map<std::string, std::string>& AdapterAddresses() const { return m_AdapterAddresses; }
    void SetReportDisconnect(bool on) { m_ReportDisconnect = on; }
    // Where a lost line's log-out notice (PLG_LOGOUT) goes to the plug-ins; unset: nowhere.
    using PluginDataSendFn = std::function<void(VRK::Base::CTagValueMessage& message)>;
    void SetPluginDataSend(PluginDataSendFn send);
    void SetResolver(std::shared_ptr<IServiceResolver> resolver);
    // Where received messages go until the message dispatch takes this place.
    using MessageHook = std::function<void(VRK::Base::CTagValueReader&)>;
    void SetMessageHook(MessageHook hook);
    // Where each received message goes on the I/O thread as it arrives, a batch's one by
    // one, before any is handled: the binary log's record of what came (unset: nowhere).
    // The hook must leave a reader's position as it found it.
    void SetReceivedHook(MessageHook hook);
    // The session's download sequence and the state of its log-in.
    CDownloadSequence& Sequence() { return *m_Sequence; }
    // The broadcast client that a lost connection stops: the one of the session's wiring
    // (null: none).
    void SetBroadcastOwner(CBroadcastOwner* owner);
    // The window the session reports to (set by Connect), or null.
    VRK::Platform::IMessageTarget* Owner();

private:
    void PostNotification(const char* category, const std::string& text, bool send = false);
    void Post(std::uint32_t message);
    bool ConnectTo(const std::string& address, bool async);
    // The session's forgotten-password dialog, or null.
    IForgotPasswordDialog* ForgotPasswordDialog();
    // A connect that could not start: the forgotten-password dialog's Submit is offered
    // again while it is visible, else the main frame learns that the session closed.
    void ReportConnectFailed();

    std::mutex m_Lock;  // guards the owner, the resolver, the hook and its version
    VRK::Platform::IMessageTarget* m_Owner = nullptr;
    std::shared_ptr<IServiceResolver> m_Resolver;
    // Shared so that a hook replaced while a message is handled lives until that message is.
    std::shared_ptr<const MessageHook> m_MessageHook;
    // Counts the changes of the hook; written under m_Lock, read by OnMessage without it.
    std::atomic<std::uint64_t> m_HookVersion{0};
    // OnMessage's own reference to the hook, taken at m_DeliveredVersion: a download's
    // 100,000 messages would otherwise each take the lock and a reference. Touched by
    // OnMessage alone, which runs on one thread at a time (the work pool's) and is not
    // entered again from a hook.
    std::shared_ptr<const MessageHook> m_DeliveredHook;
    std::uint64_t m_DeliveredVersion = 0;
    // The received hook likewise: set under m_Lock, OnFramed's own reference taken on the
    // I/O thread alone.
    std::shared_ptr<const MessageHook> m_ReceivedHook;
    std::atomic<std::uint64_t> m_ReceivedVersion{0};
    std::shared_ptr<const MessageHook> m_FramedHook;
    std::uint64_t m_FramedVersion = 0;
    std::atomic<bool> m_ReportDisconnect{true};
    // Set on the UI thread, called on the line's thread.
    std::mutex m_PluginSendLock;
    PluginDataSendFn m_PluginDataSend;
    std::map<std::string, std::string> m_AdapterAddresses;
    std::unique_ptr<CDownloadSequence> m_Sequence;
    std::atomic<CBroadcastOwner*> m_BroadcastOwner{nullptr};
};

// A heap text of a posted WM_SESSION_NOTIFICATION: the handler takes and frees it.
std::string* TakeNotificationText(VRK::Platform::WPARAM value);

}  // namespace VRK::Net
