#include "positions/expense_rules.h"

#include <cstdlib>
#include <cstring>

#include "positions/net_position_record.h"

namespace VRK::KORV {

namespace {

constexpr std::size_t kClientIdChars = 20;

// A non-empty spec text must equal the master's field over the given width.
template <std::size_t N>
bool Matches(const std::string& spec, const char (&field)[N], std::size_t width)
{
    return std::strncmp(spec.c_str(), field, width) == 0;
}

}  // namespace

std::int64_t ScoreExpenseSpec(const ExpenseSpec& spec, const MasterRecord& master)
{
    std::int64_t score = 0;
    if (!spec.Exchange.empty()) {
        if (!Matches(spec.Exchange, master.Exchange, 48))
            return 0;
        score += 1;
    }
    if (!spec.SecurityType.empty()) {
        if (!Matches(spec.SecurityType, master.SecurityType, 16))
            return 0;
        score += 10;
    }
    if (!spec.Symbol.empty()) {
        if (!Matches(spec.Symbol, master.Symbol, 32))
            return 0;
        score += 100000;
    }
    if (!spec.ExpiryDate.empty()) {
        if (!Matches(spec.ExpiryDate, master.ExpiryDate, 32))
            return 0;
        score += 10000;
    }
    if (!spec.OptionType.empty()) {
        if (!Matches(spec.OptionType, master.OptionType, 16))
            return 0;
        score += 1000;
    }
    if (!spec.Strike.empty()) {
        const double strike = std::strtod(spec.Strike.c_str(), nullptr);
        if (!ApproxEqual(strike, master.StrikePrice))
            return 0;
        score += 100;
    }
    return score;
}

std::string ExpenseRuleStore::ClientKey(std::string_view clientId)
{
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
    if (const auto cached = client.Groups.find(contract); cached != client.Groups.end())
        return cached->second;
    const MasterRecord master = MasterRecordGuard::Read(stored);
    std::int64_t best = 0;
    std::int32_t group = 0;
    for (const auto& [number, specs] : client.Rules.Specs) {
        for (const ExpenseSpec& spec : specs) {
            const std::int64_t score = ScoreExpenseSpec(spec, master);
            if (score > best) {
                best = score;
                group = number;
            }
        }
    }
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
