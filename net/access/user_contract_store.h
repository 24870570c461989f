#pragma once
// Per-user contract rules sent by the access server. Each rule names an owner (a user id,
// a user-type name or "ALL"), optional contract criteria and a value; a plug-in asks which
// rule applies to a contract for the logged-in user and gets the most specific rule whose
// criteria all match. Rules are staged (447), committed or withdrawn per owner (450),
// dropped while staged (449), or set live at once (451).

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "base/vrk_lock.h"

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::Net {

class IPluginReplyPath;

// A rule as kept, and the answer of a look-up (Matched and Owner filled).
struct ContractRule {
    char Exchange[49] = {};
    char SecurityType[17] = {};  // 55105
    char Symbol[33] = {};        // 55103
    char ExpiryDate[33] = {};    // 55143
    char OptionType[17] = {};    // 55106
    char PriceText[25] = {};   // 55196: a decimal number
    std::int32_t Value = 0;    // 20194
    std::int32_t Matched = 0;  // look-up results: 1 when a rule matched
    char Owner[21] = {};       // look-up results: the owner key that matched
};

// A rule as a message carries it (447, 451), or a plug-in's query (32107).
struct ContractRuleRecord {
    std::int32_t RuleNumber = 0;  // 20027
    char Owner[21] = {};          // 55001
    char Symbol[49] = {};         // 55104 (queries)
    double Price = 0;             // 40004 (queries)
    std::uint8_t Deleted = 0;     // 5005
    std::uint64_t ReplyCallback = 0;  // 30002 (queries)
    ContractRule Rule;
};

// Who asks: the logged-in user's 20-character id and type code.
struct ContractQueryIdentity {
    std::string LoginId;
    std::int32_t UserType = 0;
};

// Score of a rule against a query: 0 when a criterion the rule sets does not match.
std::int64_t ScoreContractRule(const ContractRule& rule, const ContractRuleRecord& query);

// Thread: the session's work-pool thread applies the server's messages; plug-in threads
// ask. m_lock guards the staged and live rules and the result cache.
class UserContractStore {
public:
    static constexpr const char* kOwnerAll = "ALL";

    void OnStageRule(VRK::Base::CTagValueReader& reader);   // 447
    void OnDropStaged(VRK::Base::CTagValueReader& reader);  // 449
    void OnCommit(VRK::Base::CTagValueReader& reader);      // 450
    void OnLiveRule(VRK::Base::CTagValueReader& reader);    // 451

    // The answer for a query, through the cache.
    ContractRule Lookup(const ContractRuleRecord& query, const ContractQueryIdentity& who);

    // Plug-in message 32107: answers with 32108 through the plug-in's reply callback; who
    // is the logged-in user, given by the caller.
    void OnPluginContractQuery(VRK::Base::CTagValueReader& reader, IPluginReplyPath& replies,
                               const ContractQueryIdentity& who);

    using RuleMap = std::map<std::string, std::map<std::int32_t, ContractRule>>;
    RuleMap StagedRules() const;
    RuleMap LiveRules() const;
    std::size_t CachedResults() const;

    static ContractRuleRecord ReadRuleRecord(VRK::Base::CTagValueReader& reader);

private:
    void StoreRule(RuleMap& rules, VRK::Base::CTagValueReader& reader);
    std::string ChooseOwner(const ContractQueryIdentity& who) const;

    mutable VRK::Thread::CVRKLock m_lock;
    RuleMap m_staged;
    RuleMap m_live;
    // Cache by (exchange, symbol); the identity it was built for, since another user's
    // rules give another answer.
    std::map<std::pair<std::string, std::string>, ContractRule> m_cache;
    ContractQueryIdentity m_cacheOwner;
};

}  // namespace VRK::Net
