#include "net/access/session_handlers.h"

#include <array>
#include <ctime>
#include <iterator>

#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "net/access/secret_fields.h"
#include "net/access/user_contract_store.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/message_codes.h"
#include "net/wire/reject_reasons.h"
#include "net/wire/server_data_maps.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;

namespace {

constexpr unsigned char kEntrySeparator = 0xFE;
constexpr unsigned char kKeyValueSeparator = 0xFF;
constexpr std::string_view kKeyCtclId = "CTCLID";

// Read, no effect.
void ReadToEnd(CSessionHandlers&, CTagValueReader& reader)
{
    while (reader.NextTag()) {
    }
}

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

// The codes Dispatch handles, one row each: the dispatcher, its registration in the access
// dispatch and the fuzz target all read this table.
struct HandlerRow {
    MessageCode code;
    void (*handle)(CSessionHandlers&, CTagValueReader&);
};
constexpr HandlerRow kHandlerRows[] = {
    {MSG_SERVER_ERROR, [](CSessionHandlers& h, CTagValueReader& r) { h.OnServerError(r); }},
    {MSG_SERVER_TEXT, [](CSessionHandlers& h, CTagValueReader& r) { h.OnServerText(r); }},
    {MSG_LOGOUT_REPLY, [](CSessionHandlers& h, CTagValueReader& r) { h.OnLogoutReply(r); }},
    {MSG_GATEWAY_STATUS, [](CSessionHandlers& h, CTagValueReader& r) { h.OnGatewayStatus(r); }},
    {MSG_CLIENT_STATUS, [](CSessionHandlers& h, CTagValueReader& r) { h.OnClientStatus(r); }},
    {MSG_BROADCAST_GATEWAY_STATUS, [](CSessionHandlers& h, CTagValueReader& r) { h.OnBroadcastGatewayStatus(r); }},
    {MSG_OTP_NEW_PASSWORD_RESPONSE, [](CSessionHandlers& h, CTagValueReader& r) { h.OnPasswordResetReply(r); }},
    {MSG_ERROR_REPORT_ROW, [](CSessionHandlers& h, CTagValueReader& r) { h.OnErrorReportRow(r); }},
    {MSG_EXCHANGE_SETTINGS, [](CSessionHandlers& h, CTagValueReader& r) { h.OnExchangeSettings(r); }},
    {MSG_USER_MAP_CHANGE, [](CSessionHandlers& h, CTagValueReader& r) { h.OnUserMapChange(r); }},
    {MSG_ACCESS_PROPERTY, [](CSessionHandlers& h, CTagValueReader& r) { h.OnAccessProperty(r); }},
    {MSG_NOTIFICATION_PREFERENCE, [](CSessionHandlers& h, CTagValueReader& r) { h.OnNotificationPreference(r); }},
    {MSG_BROKER_INFO, [](CSessionHandlers& h, CTagValueReader& r) { h.OnBrokerInfo(r); }},
    {MSG_BROKER_INFO_RESPONSE, [](CSessionHandlers& h, CTagValueReader& r) { h.OnBrokerInfoEnd(r); }},
    {MSG_BROKER_SEGMENTS, [](CSessionHandlers& h, CTagValueReader& r) { h.OnBrokerSegments(r); }},
    {MSG_BROKER_LINKS, [](CSessionHandlers& h, CTagValueReader& r) { h.OnBrokerLinks(r); }},
    {MSG_SURVEILLANCE_VALUES, [](CSessionHandlers& h, CTagValueReader& r) { h.OnSurveillanceValues(r); }},
    {MSG_SURVEILLANCE_GROUP, [](CSessionHandlers& h, CTagValueReader& r) { h.OnSurveillanceGroup(r); }},
    {MSG_USER_EXCHANGE_PERMISSION,
     [](CSessionHandlers& h, CTagValueReader& r) { h.Context().Permissions->Update(r); }},
    {MSG_USER_MASTER_RECORD, [](CSessionHandlers& h, CTagValueReader& r) { h.Context().UserMasters->Update(r); }},
    {MSG_CONTRACT_RULE_STAGE,
     [](CSessionHandlers& h, CTagValueReader& r) { h.Context().ContractRules->OnStageRule(r); }},
    {MSG_CONTRACT_RULES_DROP,
     [](CSessionHandlers& h, CTagValueReader& r) { h.Context().ContractRules->OnDropStaged(r); }},
    {MSG_CONTRACT_RULES_COMMIT, [](CSessionHandlers& h, CTagValueReader& r) { h.Context().ContractRules->OnCommit(r); }},
    {MSG_CONTRACT_RULE_LIVE, [](CSessionHandlers& h, CTagValueReader& r) { h.Context().ContractRules->OnLiveRule(r); }},
    {MSG_IGNORED_116, ReadToEnd},
    {MSG_IGNORED_138, ReadToEnd},
    {MSG_IGNORED_185, ReadToEnd},
};

constexpr auto kHandledCodes = [] {
    std::array<MessageCode, std::size(kHandlerRows)> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = kHandlerRows[i].code;
    return codes;
}();

}  // namespace

SessionContext::SessionContext()
    : RejectReasons(&BuiltInRejectReasons()),
      Now([] { return static_cast<std::int64_t>(std::time(nullptr)); })
{}

CSessionHandlers::CSessionHandlers(SessionContext context) : m_ctx(std::move(context)) {}

bool CSessionHandlers::Dispatch(std::uint16_t code, CTagValueReader& reader)
{
    for (const HandlerRow& row : kHandlerRows)
        if (row.code == code) {
            row.handle(*this, reader);
            return true;
        }
    return false;
}

std::span<const MessageCode> CSessionHandlers::HandledCodes() { return kHandledCodes; }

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
