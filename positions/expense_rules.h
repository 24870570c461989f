#pragma once
// Expense rules per client: which contracts fall into which expense group (by the best
// scoring contract pattern), and what each group charges per product type. Plug-in message
// 32088 replaces a client's rules; the position engine reads them.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/master/master_record.h"

namespace VRK::KORV {

// A contract pattern of an expense group; an empty text matches anything.
struct ExpenseSpec {
    std::string Exchange{};      // compared over 48 characters
    std::string SecurityType{};  // 16
    std::string Symbol{};        // 32
    std::string ExpiryDate{};    // 32
    std::string OptionType{};    // 16
    std::string Strike{};        // a number as text, equal within tolerance
};

// What a group charges for one product type. Kind 1: a fraction (buy factor 1 + value,
// sell factor 1 - value); kinds 2 and 3: the value is the factor; others: factor 1.
struct ExpenseRule {
    std::string Name{};  // 20 characters
    std::int32_t ProductType = 0;
    double BuyValue = 0;
    std::int32_t BuyKind = 0;
    double SellValue = 0;
    std::int32_t SellKind = 0;
};

// One client's groups: group number -> contract patterns, and group number -> rules.
struct ClientExpenseRules {
    std::map<std::int32_t, std::vector<ExpenseSpec>> Specs;
    std::map<std::int32_t, std::vector<ExpenseRule>> Rules;
};

// How well a pattern fits a contract: 0 when a non-empty field differs, else the sum
// of Exchange 1, SecurityType 10, Symbol 100000, ExpiryDate 10000, OptionType 1000 and
// Strike 100 over the fields it names.
std::int64_t ScoreExpenseSpec(const ExpenseSpec& contract, const MasterRecord& master);

// Thread: not thread-safe; the position engine's lock guards it.
class ExpenseRuleStore {
public:
    // Replaces every rule of the client (ids compared over 20 characters); the groups found
    // for its contracts before are forgotten.
    void ReplaceClient(std::string_view clientId, ClientExpenseRules rules);
    void Clear();

    // The best scoring group of the client for the contract, 0 when none scores; a found
    // group is kept for the client and contract, so the scoring runs once per pair.
    // The master's key is read as it stands (it never changes); the scored fields from a
    // consistent copy.
    std::int32_t FindGroup(std::string_view clientId, const MasterRecord* master);
    // A copy of the group's rules for the client (empty when there are none).
    std::vector<ExpenseRule> CopyRules(std::string_view clientId, std::int32_t group) const;

    std::size_t CachedGroupCount() const;

private:
    using ContractId = std::pair<Key48, Key48>;
    struct Client {
        ClientExpenseRules Rules;
        std::map<ContractId, std::int32_t> Groups;  // the cache
    };
    static std::string ClientKey(std::string_view clientId);

    std::map<std::string, Client> m_clients;
};

}  // namespace VRK::KORV
