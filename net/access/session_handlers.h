#pragma once
// The access session's handlers of the messages about the session itself (server errors
// and texts, log-out, client and gateway states, error reports, the replies of the log-in
// steps) and about the user's data (exchange permissions and settings, user-map changes,
// access properties, notification preferences, broker information, surveillance values).
// The message dispatch calls them by code with the reader positioned after the message
// code; the download sequence calls the ones whose result decides its next step.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/session_codes/exchange_tables.h"
#include "net/access/session_seams.h"

namespace VRK::Base {
class CTagValueReader;
}  // namespace VRK::Base
namespace VRK::KORV {
class LoginInfo;
}

namespace VRK::Net {

class SessionHub;
class RejectReasonTable;
class UserExchangePermissionStore;
class UserMasterStore;
class UserContractStore;

// Everything a handler reaches besides the message. Only the process's read-only reject
// reasons are a default; the composition root and the dispatch
// fill in the rest, tests their fakes, and a table left out fails at its first use.
struct SessionContext {
    VRK::Platform::IMessageTarget* Owner = nullptr;  // the session's owner window
    VRK::Platform::IMessageTarget* MainFrame = nullptr;
    ISessionLink* Session = nullptr;
    ISessionEventLog* EventLog = nullptr;  // the binary log's typed entries
    IProcessRestarter* Restarter = nullptr;
    IBrokerInfoView* BrokerInfo = nullptr;                  // null: no dialog
    IForgotPasswordDialog* ForgotPasswordDialog = nullptr;  // null: no dialog

    SessionTables* Tables = nullptr;
    SessionHub* Net = nullptr;
    UserExchangePermissionStore* Permissions = nullptr;
    UserMasterStore* UserMasters = nullptr;
    UserContractStore* ContractRules = nullptr;
    VRK::KORV::LoginInfo* Login = nullptr;
    std::atomic<std::int32_t>* UserType = nullptr;
    const RejectReasonTable* RejectReasons;
    std::string ConfigIniPath;          // empty: the settings folder's
    std::function<std::int64_t()> Now;  // seconds since 1970

    SessionContext();
};

// Thread: the session's work-pool thread calls every handler; the per-session state below
// (the exchange lists of the previous permission reply, the master exchange states) is
// guarded by m_lock for the download threads that read it.
class CSessionHandlers {
public:
    explicit CSessionHandlers(SessionContext context);

    SessionContext& Context() { return m_ctx; }

    // Handles a message of one of the codes below (false: not one of them).
    bool Dispatch(std::uint16_t code, VRK::Base::CTagValueReader& reader);
    // Every code Dispatch handles.
    static std::span<const std::uint16_t> HandledCodes();

    // ---- session state, gateways, errors and notices
    void OnServerError(VRK::Base::CTagValueReader& reader);             // 12
    void OnServerText(VRK::Base::CTagValueReader& reader);              // 13
    void OnLogoutReply(VRK::Base::CTagValueReader& reader);             // 102
    void OnGatewayStatus(VRK::Base::CTagValueReader& reader);           // 108
    void OnClientStatus(VRK::Base::CTagValueReader& reader);            // 129
    void OnBroadcastGatewayStatus(VRK::Base::CTagValueReader& reader);  // 155
    void OnPasswordResetReply(VRK::Base::CTagValueReader& reader);      // 397
    void OnErrorReportRow(VRK::Base::CTagValueReader& reader);          // 506
    // Replies of the download sequence: true when it goes on with its next request.
    bool OnPreLoginReply(VRK::Base::CTagValueReader& reader);        // 144
    bool OnSecurityAnswerReply(VRK::Base::CTagValueReader& reader);  // 203

    // ---- user, exchange, broker and surveillance data
    void OnExchangePermissionReply(VRK::Base::CTagValueReader& reader);  // 277
    void OnExchangeSettings(VRK::Base::CTagValueReader& reader);         // 109
    void OnUserMapChange(VRK::Base::CTagValueReader& reader);            // 127
    void OnAccessProperty(VRK::Base::CTagValueReader& reader);           // 390
    void OnNotificationPreference(VRK::Base::CTagValueReader& reader);   // 25021
    void OnBrokerInfo(VRK::Base::CTagValueReader& reader);               // 399
    void OnBrokerInfoEnd(VRK::Base::CTagValueReader& reader);            // 400
    void OnBrokerSegments(VRK::Base::CTagValueReader& reader);           // 407
    void OnBrokerLinks(VRK::Base::CTagValueReader& reader);              // 408
    void OnSurveillanceValues(VRK::Base::CTagValueReader& reader);       // 121
    void OnSurveillanceGroup(VRK::Base::CTagValueReader& reader);        // 118

    // The session's master download states by exchange, entered (0) by the permission reply.
    std::map<std::string, std::int32_t> MasterExchangeStates() const;
    void SetMasterExchangeState(const std::string& exchange, std::int32_t state);

private:
    std::string TimeStamped(const std::string& text) const;
    void Notify(VRK::Platform::IMessageTarget* target, const std::string& category, const std::string& text);
    void Post(VRK::Platform::IMessageTarget* target, std::uint32_t message, VRK::Platform::WPARAM wParam = 0);
    void WriteEvent(std::string_view format, std::string_view label, std::string_view text);
    void SetReportDisconnect(bool on);
    void SendForgotPasswordReply(const std::string& text, VRK::Platform::LPARAM result);
    std::string LoggedInUserField() const;

    SessionContext m_ctx;

    mutable std::mutex m_lock;
    bool m_permissionsSeen = false;
    std::set<std::string> m_previousEnabled;
    std::set<std::string> m_previousTradable;
    std::map<std::string, std::int32_t> m_masterExchangeStates;
};

// Reads the login reply's settings text: entries split at 0xFE, key and value at 0xFF.
// "CTCLID" lists (EXCHANGE:TERMINAL,...) go to the user's terminal ids; the "PROPERTY
// PASSWORD" value becomes the access-property password (never logged).
void ParseLoginSettings(std::string_view text, SessionTables& tables);

// A broker name as config.ini may hold it: one line, no control characters.
std::string SanitizeBrokerName(std::string_view name);

}  // namespace VRK::Net
