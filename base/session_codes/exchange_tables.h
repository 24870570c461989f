#pragma once
// App-wide tables that the access session's handlers fill and the rest of the terminal
// reads: gateway states and terminal ids, the logged-in user's exchanges with their times,
// segments and order types, access properties, notification preferences, the broker name,
// the surveillance table and the log-in flags; and the records the handlers hand on.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/session_codes/gateway_states.h"

namespace VRK::Net {

// Exchange names are kept to 48 characters wherever a record holds them.
inline constexpr std::size_t kExchangeChars = 48;
inline constexpr std::size_t kUserIdChars = 20;

// One row of a server error report, handed to the main frame by pointer
// (WM_ERROR_REPORT_RECORD); the main frame keeps the rows whose status is "Failed".
struct ErrorReportRecord {
    std::int32_t ReportNumber = 0;  // 20027
    char Exchange[49] = {};         // 55010
    char UserId[21] = {};           // 55001
    char Time[65] = {};             // 55352
    char Path[513] = {};            // 55350
    char ImportType[65] = {};       // 55366
    char MessageText[513] = {};     // 55111
    char ServerName[17] = {};       // 55150
    char Status[33] = {};           // 55122
    char Template[65] = {};         // 55344
    char PathOrName[261] = {};      // 55020
    std::uint8_t ServerFlag = 0;    // 5030
    std::uint8_t Unfilled = 0;      // not carried by the message
    std::uint8_t Deleted = 0;       // 5005
};
inline constexpr const char* kErrorReportFailed = "Failed";

// One access property of the property pane (code 390).
struct AccessPropertyRecord {
    std::uint8_t Deleted = 0;  // 5005: a deleted record is not stored
    std::uint8_t Field5029 = 0;
    std::uint8_t Field5004 = 0;
    std::int32_t Unfilled = 0;
    std::uint32_t PropertyId = 0;  // 20069, the key
    char Field55202[65] = {};
    char LoginSettings[2049] = {};  // 55145
    std::int32_t ValueType = 0;  // 20067
    char Field55204[513] = {};
    char ValueText[513] = {};  // 55152
    char Field55142[65] = {};
    char Field55206[513] = {};
    char Exchange[49] = {};  // 55010
    char MemberID[21] = {};  // 55131
    char CTCLID[21] = {};    // 55012
    std::uint8_t SubscribeKind = 0;  // 110
};

// One entry of the main frame's notification-preference table (code 25021), keyed by name.
struct NotificationPreference {
    std::int32_t Number = 0;         // 20004
    char Name[49] = {};              // 55010
    char UserId[21] = {};            // 55001
    std::int32_t TradedMask = 0;     // 20212
    std::int32_t CancelledMask = 0;  // 20213
    std::int32_t RejectedMask = 0;   // 20214
    std::int32_t CompletedMask = 0;  // 20215
};

// What code 399 carries for the broker-information dialog.
struct BrokerInfoRecord {
    char AddressLine1[257] = {};  // 55120
    char AddressLine2[257] = {};  // 55148
    char Email[65] = {};          // 55136
    char Telephone[17] = {};      // 55137
    std::string BrokerName;       // 55375
    std::string FirmName;         // 55376
    std::string CdslDpID;         // 55377
    std::string NsdlDpID;         // 55378
    std::string WebsiteLink;      // 55386
    std::string BankDetailsLink;  // 55387
};

// One row of the broker dialog's segment grid (code 407).
struct BrokerSegmentItem {
    char Exchange[49] = {};  // 55010
    std::string MemberID;    // 55131
    std::string Field55379;
    std::uint8_t Flag = 0;
};

// One row of the broker dialog's link grid (code 408).
struct BrokerLinkItem {
    std::string Name;  // 55192
    std::string Field55351;
    std::uint8_t Flag = 0;
};

// One surveillance value (code 121), kept by record number.
struct SurveillanceRecord {
    std::int32_t RecordNumber = 0;  // 20027
    char Field55142[65] = {};
    std::int32_t SurveillanceType = 0;  // 20037
    std::int32_t ProductType = 0;       // 20084
    char Field55195[33] = {};
    char Exchange[49] = {};      // 55010
    char SecurityType[17] = {};  // 55105
    char Symbol[33] = {};        // 55103
    char Expiry[33] = {};        // 55143
    char OptionType[17] = {};    // 55106
    double StrikePrice = 0;      // 40004
    std::uint8_t Field5016 = 0;
    char SurveillanceTypeName[33] = {};  // 55152
    std::uint8_t Deleted = 0;            // 5005
    std::string GroupName;               // 55102, beside the record
};

// The process's tables. Thread: the session's work-pool thread writes, the UI thread, the
// plug-in threads and the order server's threads read; m_lock guards every table and text
// below (readers take copies), the flags are atomic.
class SessionTables {
public:
    // ---- gateway states and terminal ids
    void SetAccessGatewayState(const std::string& exchange, std::int32_t state);
    std::map<std::string, std::int32_t> AccessGatewayStates() const;
    // Records whether the terminal's gateway is open; true while any terminal of the
    // exchange is open.
    bool UpdateOpenCtclId(const std::string& exchange, const std::string& terminal, bool open);
    bool HasOpenCtclIds(const std::string& exchange) const;
    std::map<std::string, std::set<std::string>> OpenCtclIds() const;
    void ClearOpenCtclIds();

    void ClearUserCtclIds();
    void AddUserCtclId(const std::string& exchange, const std::string& terminal);
    // False when the user has no terminal list for the exchange.
    bool HasUserCtclIds(const std::string& exchange) const;
    bool IsUserCtclId(const std::string& exchange, const std::string& terminal) const;
    std::map<std::string, std::map<std::string, int>> UserCtclIds() const;

    // A secret: never logged, never handed to a plug-in.
    void SetAccessPropertyPassword(const std::string& password);
    std::string AccessPropertyPassword() const;

    // ---- the second factor and the log-in flags shared with the log-in dialogs
    void SetAskedQuestions(std::int32_t first, std::int32_t second);
    std::pair<std::int32_t, std::int32_t> AskedQuestions() const;
    void SetLoginMessage(const std::string& text);
    std::string LoginMessage() const;
    // The account's display text (55119) of the last accepted log-in; the frame's title shows it.
    void SetAccountDisplayText(const std::string& text);
    std::string AccountDisplayText() const;
    std::atomic<bool> ForgotModeRequested{false};
    std::atomic<bool> PasswordResetDone{false};
    std::atomic<bool> PasswordExpired{false};

    // ---- the logged-in user's exchanges (emptied at each accepted login, refilled by 277)
    void ClearExchangeTables();
    // EnabledExchanges and ExpectedGatewayStates (Close).
    void AddEnabledExchange(const std::string& exchange);
    // TradableExchanges, ExchangeTimes (0) and ExchangeSegments.
    void AddTradableExchange(const std::string& exchange);
    std::set<std::string> EnabledExchanges() const;
    std::set<std::string> TradableExchanges() const;
    std::map<std::string, std::int64_t> ExchangeTimes() const;
    std::map<std::string, std::string> ExchangeSegments() const;
    std::map<std::string, std::int32_t> ExpectedGatewayStates() const;
    // False, nothing changed, when the exchange has no entry.
    bool SetExchangeTime(const std::string& exchange, std::int64_t time);
    bool HasExchangeTime(const std::string& exchange) const;

    // Kept for the process (not emptied at log-in).
    void SetExchangeOrderTypes(const std::string& exchange, const std::string& types);
    std::map<std::string, std::string> ExchangeOrderTypes() const;

    // ---- access properties, notification preferences, broker name, surveillance
    void PutAccessProperty(const AccessPropertyRecord& record);
    std::map<std::uint32_t, AccessPropertyRecord> AccessProperties() const;

    void StoreNotificationPreference(const NotificationPreference& entry);
    std::map<std::string, NotificationPreference> CopyNotificationPreferences() const;

    std::string BrokerName() const;
    void SetBrokerName(const std::string& name);

    bool HasSurveillance(std::int32_t recordNumber) const;
    void PutSurveillance(const SurveillanceRecord& record);
    void EraseSurveillance(std::int32_t recordNumber);
    std::map<std::int32_t, SurveillanceRecord> Surveillance() const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::int32_t> m_accessGatewayStates;
    std::map<std::string, std::set<std::string>> m_openCtclIds;
    std::map<std::string, std::map<std::string, int>> m_userCtclIds;
    std::string m_accessPropertyPassword;
    std::int32_t m_askedQuestions[2] = {0, 0};
    std::string m_loginMessage;
    std::string m_accountDisplayText;

    std::set<std::string> m_enabledExchanges;
    std::set<std::string> m_tradableExchanges;
    std::map<std::string, std::int64_t> m_exchangeTimes;
    std::map<std::string, std::string> m_exchangeSegments;
    std::map<std::string, std::int32_t> m_expectedGatewayStates;
    std::map<std::string, std::string> m_exchangeOrderTypes;

    std::map<std::uint32_t, AccessPropertyRecord> m_accessProperties;
    std::map<std::string, NotificationPreference> m_notificationPreferences;
    std::string m_brokerName;
    std::map<std::int32_t, SurveillanceRecord> m_surveillance;
};

// The exchange text behind its first ':' (the whole text when it has none).
std::string ExchangeSegmentOf(const std::string& exchange);

}  // namespace VRK::Net
