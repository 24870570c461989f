/*
 * Keeps the session's shared tables behind one mutex: handlers store gateway, log-in and exchange
 * data here, and other threads read it. Every SessionTables method holds m_lock for its whole body
 * and the getters return copies, so a caller works on a snapshot that later writes do not touch.
 * Two calls in a row are not atomic together, so two snapshots may come from different moments.
 * The exchange tables need an order: ClearExchangeTables, then the Add calls, then
 * SetExchangeTime, which refuses an exchange that has no entry.
 */
#include "base/session_codes/exchange_tables.h"

#include <cstring>

namespace VRK::Net {

std::string ExchangeSegmentOf(const std::string& exchange)
{
    // Only the first colon splits: "A:B:C" gives "B:C", and a text that ends in its only colon
    // gives an empty segment.
    const auto colon = exchange.find(':');
    std::string segment = colon == std::string::npos ? exchange : exchange.substr(colon + 1);
    // The limit leaves one byte for the terminator in a record's 49-byte exchange field; a segment
    // of 60 characters keeps its first 48.
    if (segment.size() > kExchangeChars)
        segment.resize(kExchangeChars);
    return segment;
}

// ---- gateway states and terminal ids --------------------------------------------------------

void SessionTables::SetAccessGatewayState(const std::string& exchange, std::int32_t state)
{
    std::lock_guard guard(m_lock);
    m_accessGatewayStates[exchange] = state;
}

std::map<std::string, std::int32_t> SessionTables::AccessGatewayStates() const
{
    std::lock_guard guard(m_lock);
    return m_accessGatewayStates;
}

bool SessionTables::UpdateOpenCtclId(const std::string& exchange, const std::string& terminal, bool open)
{
    std::lock_guard guard(m_lock);
    // The index operator creates the exchange's set even when the call is a close, and an emptied
    // set stays in the map, so OpenCtclIds can list an exchange without terminals.
    auto& terminals = m_openCtclIds[exchange];
    if (open)
        terminals.insert(terminal);
    else
        terminals.erase(terminal);
    // With T1 and T2 open, closing T1 returns true and closing T2 then returns false. A terminal
    // opened twice is held once, so one close removes it.
    return !terminals.empty();
}

bool SessionTables::HasOpenCtclIds(const std::string& exchange) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_openCtclIds.find(exchange);
    // Finding the key is not enough, because UpdateOpenCtclId leaves empty sets behind.
    return it != m_openCtclIds.end() && !it->second.empty();
}

std::map<std::string, std::set<std::string>> SessionTables::OpenCtclIds() const
{
    std::lock_guard guard(m_lock);
    return m_openCtclIds;
}

void SessionTables::ClearOpenCtclIds()
{
    std::lock_guard guard(m_lock);
    m_openCtclIds.clear();
}

void SessionTables::ClearUserCtclIds()
{
    std::lock_guard guard(m_lock);
    m_userCtclIds.clear();
}

void SessionTables::AddUserCtclId(const std::string& exchange, const std::string& terminal)
{
    std::lock_guard guard(m_lock);
    // The terminal is the inner key, which is what IsUserCtclId tests; adding it again just sets
    // its value back to 0.
    m_userCtclIds[exchange][terminal] = 0;
}

bool SessionTables::HasUserCtclIds(const std::string& exchange) const
{
    std::lock_guard guard(m_lock);
    // The key alone is enough here: AddUserCtclId creates an exchange's list together with its
    // first terminal, and lists are only removed all at once.
    return m_userCtclIds.count(exchange) != 0;
}

bool SessionTables::IsUserCtclId(const std::string& exchange, const std::string& terminal) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_userCtclIds.find(exchange);
    // False covers both an exchange without a list and a terminal missing from it; HasUserCtclIds
    // tells the two apart.
    return it != m_userCtclIds.end() && it->second.count(terminal) != 0;
}

std::map<std::string, std::map<std::string, int>> SessionTables::UserCtclIds() const
{
    std::lock_guard guard(m_lock);
    return m_userCtclIds;
}

void SessionTables::SetAccessPropertyPassword(const std::string& password)
{
    std::lock_guard guard(m_lock);
    m_accessPropertyPassword = password;
}

std::string SessionTables::AccessPropertyPassword() const
{
    std::lock_guard guard(m_lock);
    return m_accessPropertyPassword;
}

// ---- the second factor and the log-in flags ------------------------------------------------

void SessionTables::SetAskedQuestions(std::int32_t first, std::int32_t second)
{
    // Both numbers change under one lock, so AskedQuestions cannot return one old and one new.
    std::lock_guard guard(m_lock);
    m_askedQuestions[0] = first;
    m_askedQuestions[1] = second;
}

std::pair<std::int32_t, std::int32_t> SessionTables::AskedQuestions() const
{
    std::lock_guard guard(m_lock);
    return {m_askedQuestions[0], m_askedQuestions[1]};
}

void SessionTables::SetLoginMessage(const std::string& text)
{
    std::lock_guard guard(m_lock);
    m_loginMessage = text;
}

std::string SessionTables::LoginMessage() const
{
    std::lock_guard guard(m_lock);
    return m_loginMessage;
}

void SessionTables::SetAccountDisplayText(const std::string& text)
{
    std::lock_guard guard(m_lock);
    m_accountDisplayText = text;
}

std::string SessionTables::AccountDisplayText() const
{
    std::lock_guard guard(m_lock);
    return m_accountDisplayText;
}

// ---- the logged-in user's exchanges ----------------------------------------------------------

void SessionTables::ClearExchangeTables()
{
    // One lock spans all five clears, so no reader sees some tables emptied and others still
    // filled within a single call.
    std::lock_guard guard(m_lock);
    m_enabledExchanges.clear();
    m_tradableExchanges.clear();
    m_exchangeTimes.clear();
    m_exchangeSegments.clear();
    m_expectedGatewayStates.clear();
}

void SessionTables::AddEnabledExchange(const std::string& exchange)
{
    std::lock_guard guard(m_lock);
    m_enabledExchanges.insert(exchange);
    // Adding an exchange again puts its expected state back to kGatewayClose.
    m_expectedGatewayStates[exchange] = kGatewayClose;
}

void SessionTables::AddTradableExchange(const std::string& exchange)
{
    std::lock_guard guard(m_lock);
    m_tradableExchanges.insert(exchange);
    // This entry is what lets SetExchangeTime accept the exchange later; adding the exchange again
    // drops a time already stored.
    m_exchangeTimes[exchange] = 0;
    // The key stays the full exchange text and only the value is shortened. ExchangeSegmentOf
    // takes no lock, so calling it while the non-recursive m_lock is held cannot deadlock.
    m_exchangeSegments[exchange] = ExchangeSegmentOf(exchange);
}

std::set<std::string> SessionTables::EnabledExchanges() const
{
    std::lock_guard guard(m_lock);
    return m_enabledExchanges;
}

std::set<std::string> SessionTables::TradableExchanges() const
{
    std::lock_guard guard(m_lock);
    return m_tradableExchanges;
}

std::map<std::string, std::int64_t> SessionTables::ExchangeTimes() const
{
    std::lock_guard guard(m_lock);
    return m_exchangeTimes;
}

std::map<std::string, std::string> SessionTables::ExchangeSegments() const
{
    std::lock_guard guard(m_lock);
    return m_exchangeSegments;
}

std::map<std::string, std::int32_t> SessionTables::ExpectedGatewayStates() const
{
    std::lock_guard guard(m_lock);
    return m_expectedGatewayStates;
}

bool SessionTables::SetExchangeTime(const std::string& exchange, std::int64_t time)
{
    std::lock_guard guard(m_lock);
    const auto it = m_exchangeTimes.find(exchange);
    // Looking up with find instead of the index operator keeps a time for an unlisted exchange
    // from creating a row.
    if (it == m_exchangeTimes.end())
        return false;
    it->second = time;
    return true;
}

bool SessionTables::HasExchangeTime(const std::string& exchange) const
{
    std::lock_guard guard(m_lock);
    // True from AddTradableExchange on, even while the time is still 0.
    return m_exchangeTimes.count(exchange) != 0;
}

void SessionTables::SetExchangeOrderTypes(const std::string& exchange, const std::string& types)
{
    std::lock_guard guard(m_lock);
    m_exchangeOrderTypes[exchange] = types;
}

std::map<std::string, std::string> SessionTables::ExchangeOrderTypes() const
{
    std::lock_guard guard(m_lock);
    return m_exchangeOrderTypes;
}

// ---- access properties, notification preferences, broker name, surveillance -------------

void SessionTables::PutAccessProperty(const AccessPropertyRecord& record)
{
    std::lock_guard guard(m_lock);
    // Replaces the whole record held under the same id. The Deleted flag is not tested here, so
    // keeping deleted records out is up to the caller.
    m_accessProperties[record.PropertyId] = record;
}

std::map<std::uint32_t, AccessPropertyRecord> SessionTables::AccessProperties() const
{
    std::lock_guard guard(m_lock);
    return m_accessProperties;
}

void SessionTables::StoreNotificationPreference(const NotificationPreference& entry)
{
    std::lock_guard guard(m_lock);
    // The bounded length stops at the array's end even if Name fills all its bytes without a
    // terminator.
    m_notificationPreferences[std::string(entry.Name, strnlen(entry.Name, sizeof entry.Name))] = entry;
}

std::map<std::string, NotificationPreference> SessionTables::CopyNotificationPreferences() const
{
    std::lock_guard guard(m_lock);
    return m_notificationPreferences;
}

std::string SessionTables::BrokerName() const
{
    std::lock_guard guard(m_lock);
    return m_brokerName;
}

void SessionTables::SetBrokerName(const std::string& name)
{
    std::lock_guard guard(m_lock);
    m_brokerName = name;
}

bool SessionTables::HasSurveillance(std::int32_t recordNumber) const
{
    std::lock_guard guard(m_lock);
    return m_surveillance.count(recordNumber) != 0;
}

void SessionTables::PutSurveillance(const SurveillanceRecord& record)
{
    std::lock_guard guard(m_lock);
    m_surveillance[record.RecordNumber] = record;
}

void SessionTables::EraseSurveillance(std::int32_t recordNumber)
{
    std::lock_guard guard(m_lock);
    // Erasing a number that is not held does nothing.
    m_surveillance.erase(recordNumber);
}

std::map<std::int32_t, SurveillanceRecord> SessionTables::Surveillance() const
{
    std::lock_guard guard(m_lock);
    return m_surveillance;
}

}  // namespace VRK::Net
