/*
 * Finds the expense group that charges a client's contract, and hands out that group's rules.
 * ReplaceClient must have given the client's patterns before FindGroup can answer anything but 0;
 * CopyRules then takes the number FindGroup returned. Each client holds its rules beside a cache
 * of the groups already found, and new rules empty that cache, so a cached number cannot outlive
 * the patterns that gave it. The methods reach a client through ClientKey, which makes differently
 * padded forms of an id meet in one entry.
 */
#include "positions/expense_rules.h"

#include <cstdlib>
#include <cstring>

#include "positions/net_position_record.h"

namespace VRK::KORV {

namespace {

constexpr std::size_t kClientIdChars = 20;

// A field the contract pattern names must equal the master's, compared over the
// field's width (a plug-in's row may fill it to its end).
template <std::size_t N>
bool Matches(const std::string& wanted, const char (&field)[N], std::size_t width)
{
    // The comparison ends at a terminator or at width, whichever comes first, so the field needs
    // no terminator when it is full.
    return std::strncmp(wanted.c_str(), field, width) == 0;
}

}  // namespace

std::int64_t ScoreExpenseSpec(const ExpenseSpec& contract, const MasterRecord& master)
{
    // Each weight exceeds the sum of the smaller ones, so a pattern naming the Symbol beats one
    // that does not: Exchange and Symbol give 100001, while the five fields other than Symbol give
    // 11111 together. A pattern with no field set stays at 0 and is never chosen.
    std::int64_t score = 0;
    if (!contract.Exchange.empty()) {
        if (!Matches(contract.Exchange, master.Exchange, 48))
            return 0;
        score += 1;
    }
    if (!contract.SecurityType.empty()) {
        if (!Matches(contract.SecurityType, master.SecurityType, 16))
            return 0;
        score += 10;
    }
    if (!contract.Symbol.empty()) {
        if (!Matches(contract.Symbol, master.Symbol, 32))
            return 0;
        score += 100000;
    }
    if (!contract.ExpiryDate.empty()) {
        if (!Matches(contract.ExpiryDate, master.ExpiryDate, 32))
            return 0;
        score += 10000;
    }
    if (!contract.OptionType.empty()) {
        if (!Matches(contract.OptionType, master.OptionType, 16))
            return 0;
        score += 1000;
    }
    if (!contract.Strike.empty()) {
        const double strike = std::strtod(contract.Strike.c_str(), nullptr);
        if (!ApproxEqual(strike, master.StrikePrice))
            return 0;
        score += 100;
    }
    return score;
}

std::string ExpenseRuleStore::ClientKey(std::string_view clientId)
{
    // Cutting at the first zero byte lets a zero-filled field and plain text give the same key;
    // without a zero byte the whole view is taken.
    const std::size_t end = clientId.find('\0');
    std::string_view text = clientId.substr(0, end);
    return std::string(text.substr(0, kClientIdChars));
}

void ExpenseRuleStore::ReplaceClient(std::string_view clientId, ClientExpenseRules rules)
{
    Client& client = m_clients[ClientKey(clientId)];
    client.Rules = std::move(rules);
    client.Groups.clear();
}

void ExpenseRuleStore::Clear() { m_clients.clear(); }

std::int32_t ExpenseRuleStore::FindGroup(std::string_view clientId, const MasterRecord* stored)
{
    if (stored == nullptr)
        return 0;
    const auto found = m_clients.find(ClientKey(clientId));
    if (found == m_clients.end())
        return 0;
    Client& client = found->second;
    const ContractId contract{Key48::FromField(stored->Exchange), Key48::FromField(stored->SecurityID)};
    // The cache is asked before the record is copied, so a known contract costs neither the
    // guarded read nor the scoring.
    if (const auto cached = client.Groups.find(contract); cached != client.Groups.end())
        return cached->second;
    const MasterRecord master = MasterRecordGuard::Read(stored);
    std::int64_t best = 0;
    std::int32_t group = 0;
    for (const auto& [number, groupContracts] : client.Rules.Specs) {
        for (const ExpenseSpec& wanted : groupContracts) {
            const std::int64_t score = ScoreExpenseSpec(wanted, master);
            // Strictly greater: on a tie the lowest group number stays, as the map is walked in
            // ascending order. With groups 2 and 5 both at 100001, the answer is 2.
            if (score > best) {
                best = score;
                group = number;
            }
        }
    }
    // A miss is not cached, so a contract without a group is scored again at the next call.
    if (group != 0)
        client.Groups.emplace(contract, group);
    return group;
}

std::vector<ExpenseRule> ExpenseRuleStore::CopyRules(std::string_view clientId, std::int32_t group) const
{
    const auto found = m_clients.find(ClientKey(clientId));
    if (found == m_clients.end())
        return {};
    const auto rules = found->second.Rules.Rules.find(group);
    return rules == found->second.Rules.Rules.end() ? std::vector<ExpenseRule>{} : rules->second;
}

std::size_t ExpenseRuleStore::CachedGroupCount() const
{
    std::size_t count = 0;
    for (const auto& [id, client] : m_clients)
        count += client.Groups.size();
    return count;
}

}  // namespace VRK::KORV
