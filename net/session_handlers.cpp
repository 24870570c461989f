#include "net/session_handlers.h"

#include <ctime>

#include "base/app_globals.h"
#include "base/tag_value.h"
#include "base/time_util.h"
#include "base/uat_connections.h"
#include "base/vrk_log.h"
#include "net/message_codes.h"
#include "net/net_globals.h"
#include "net/reject_reasons.h"
#include "net/secret_fields.h"
#include "net/server_data_maps.h"
#include "net/user_contract_store.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;

namespace {

constexpr unsigned char kEntrySeparator = 0xFE;
constexpr unsigned char kKeyValueSeparator = 0xFF;
constexpr std::string_view kKeyCtclId = "CTCLID";

std::vector<std::string_view> SplitView(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

SessionContext::SessionContext()
    : RejectReasons(&g_RejectReasonTable),
      UatConnections(&VRK::Base::UATConnections()),
      Now([] { return static_cast<std::int64_t>(std::time(nullptr)); })
{}

CSessionHandlers::CSessionHandlers(SessionContext context) : m_ctx(std::move(context)) {}

bool CSessionHandlers::Dispatch(std::uint16_t code, CTagValueReader& reader)
{
    switch (code) {
    case MSG_SERVER_ERROR:
        OnServerError(reader);
        return true;
    case MSG_SERVER_TEXT:
        OnServerText(reader);
        return true;
    case MSG_LOGOUT_REPLY:
        OnLogoutReply(reader);
        return true;
    case MSG_GATEWAY_STATUS:
        OnGatewayStatus(reader);
        return true;
    case MSG_CLIENT_STATUS:
        OnClientStatus(reader);
        return true;
    case MSG_BROADCAST_GATEWAY_STATUS:
        OnBroadcastGatewayStatus(reader);
        return true;
    case MSG_OTP_NEW_PASSWORD_RESPONSE:
        OnPasswordResetReply(reader);
        return true;
    case MSG_ERROR_REPORT_ROW:
        OnErrorReportRow(reader);
        return true;
    case MSG_EXCHANGE_SETTINGS:
        OnExchangeSettings(reader);
        return true;
    case MSG_USER_MAP_CHANGE:
        OnUserMapChange(reader);
        return true;
    case MSG_ACCESS_PROPERTY:
        OnAccessProperty(reader);
        return true;
    case MSG_NOTIFICATION_PREFERENCE:
        OnNotificationPreference(reader);
        return true;
    case MSG_BROKER_INFO:
        OnBrokerInfo(reader);
        return true;
    case MSG_BROKER_INFO_RESPONSE:
        OnBrokerInfoEnd(reader);
        return true;
    case MSG_BROKER_SEGMENTS:
        OnBrokerSegments(reader);
        return true;
    case MSG_BROKER_LINKS:
        OnBrokerLinks(reader);
        return true;
    case MSG_SURVEILLANCE_VALUES:
        OnSurveillanceValues(reader);
        return true;
    case MSG_SURVEILLANCE_GROUP:
        OnSurveillanceGroup(reader);
        return true;
    case MSG_USER_EXCHANGE_PERMISSION:
        m_ctx.Permissions->Update(reader);
        return true;
    case MSG_USER_MASTER_RECORD:
        m_ctx.UserMasters->Update(reader);
        return true;
    case MSG_CONTRACT_RULE_STAGE:
        m_ctx.ContractRules->OnStageRule(reader);
        return true;
    case MSG_CONTRACT_RULES_DROP:
        m_ctx.ContractRules->OnDropStaged(reader);
        return true;
    case MSG_CONTRACT_RULES_COMMIT:
        m_ctx.ContractRules->OnCommit(reader);
        return true;
    case MSG_CONTRACT_RULE_LIVE:
        m_ctx.ContractRules->OnLiveRule(reader);
        return true;
    case MSG_IGNORED_116:
    case MSG_IGNORED_138:
    case MSG_IGNORED_185:
        while (reader.NextTag()) {
        }
        return true;
    default:
        return false;
    }
}

// ---- helpers ---------------------------------------------------------------------------------

std::string CSessionHandlers::TimeStamped(const std::string& text) const
{
    return text + "\n" + VRK::Util::FormatTime(m_ctx.Now(), "HH:mm:ss", false);
}

void CSessionHandlers::Notify(VRK::Platform::IMessageTarget* target, const std::string& category,
                              const std::string& text)
{
    PostSessionNotification(target, category, text);
}

void CSessionHandlers::Post(VRK::Platform::IMessageTarget* target, std::uint32_t message, VRK::Platform::WPARAM wParam)
{
    if (target != nullptr)
        target->PostMessage(message, wParam, 0);
}

void CSessionHandlers::WriteEvent(std::string_view format, std::string_view label, std::string_view text)
{
    if (m_ctx.EventLog != nullptr)
        m_ctx.EventLog->WriteEvent(format, label, text);
}

void CSessionHandlers::SetReportDisconnect(bool on)
{
    if (m_ctx.Session != nullptr)
        m_ctx.Session->SetReportDisconnect(on);
}

std::string CSessionHandlers::LoggedInUserField() const { return m_ctx.Login->GetLoginIdField(); }

std::map<std::string, std::int32_t> CSessionHandlers::MasterExchangeStates() const
{
    std::lock_guard guard(m_lock);
    return m_masterExchangeStates;
}

void CSessionHandlers::SetMasterExchangeState(const std::string& exchange, std::int32_t state)
{
    std::lock_guard guard(m_lock);
    m_masterExchangeStates[exchange] = state;
}

// ---- login settings --------------------------------------------------------------------------

void ParseLoginSettings(std::string_view text, SessionTables& tables)
{
    for (const std::string_view entry : SplitView(text, static_cast<char>(kEntrySeparator))) {
        const auto pieces = SplitView(entry, static_cast<char>(kKeyValueSeparator));
        std::string key(pieces[0]);
        for (char& c : key)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        const std::string_view value = pieces.size() > 1 ? pieces[1] : std::string_view{};
        if (key.find(kKeyCtclId) != std::string::npos) {
            for (const std::string_view item : SplitView(value, ',')) {
                if (item.find(':') == std::string_view::npos)
                    continue;
                const auto parts = SplitView(item, ':');
                if (parts.size() >= 2 && !parts[1].empty())
                    tables.AddUserCtclId(std::string(parts[0]), std::string(parts[1]));
            }
        }
        if (IsPasswordSettingsKey(key))
            tables.SetAccessPropertyPassword(std::string(value));
        // "TERMINALINFO" and "TRADERID" lists are not kept.
    }
}

std::string SanitizeBrokerName(std::string_view name)
{
    std::string clean;
    clean.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            clean.push_back(c);
    }
    return clean;
}

}  // namespace VRK::Net
