#include "net/access/user_contract_store.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/code_tables.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/session_seams.h"
#include "net/wire/message_codes.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Thread::CScopedLock;

namespace {

// Weights of the criteria: the more specific a criterion, the more it counts.
constexpr std::int64_t kScoreExchange = 1;
constexpr std::int64_t kScore55105 = 10;
constexpr std::int64_t kScorePrice = 100;
constexpr std::int64_t kScore55106 = 1000;
constexpr std::int64_t kScore55143 = 10000;
constexpr std::int64_t kScore55103 = 100000;
constexpr double kPriceTolerance = 1e-8;

// A criterion the rule sets: +weight when it matches, false when it does not.
template <std::size_t N>
bool Criterion(const char (&ruleField)[N], const char (&queryField)[N], std::int64_t weight, std::int64_t& score)
{
    if (ruleField[0] == 0)
        return true;
    if (std::strncmp(ruleField, queryField, N - 1) != 0)
        return false;
    score += weight;
    return true;
}

bool PriceMatches(const char* text, double price)
{
    char* end = nullptr;
    const double wanted = std::strtod(text, &end);
    if (end == text)
        return false;
    const double difference = std::fabs(wanted - price);
    return difference <= kPriceTolerance ||
           difference <= kPriceTolerance * std::max(std::fabs(wanted), std::fabs(price));
}

std::string UpperAsciiName(const char* name)
{
    std::string text(name, strnlen(name, kUserIdChars));
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string OwnerKey(const char (&owner)[21]) { return FieldText(owner); }

}  // namespace

std::int64_t ScoreContractRule(const ContractRule& rule, const ContractRuleRecord& query)
{
    const ContractRule& q = query.Rule;
    std::int64_t score = 0;
    if (!Criterion(rule.Exchange, q.Exchange, kScoreExchange, score) ||
        !Criterion(rule.SecurityType, q.SecurityType, kScore55105, score) ||
        !Criterion(rule.Symbol, q.Symbol, kScore55103, score) ||
        !Criterion(rule.ExpiryDate, q.ExpiryDate, kScore55143, score) ||
        !Criterion(rule.OptionType, q.OptionType, kScore55106, score))
        return 0;
    if (rule.PriceText[0] != 0) {
        if (!PriceMatches(rule.PriceText, query.Price))
            return 0;
        score += kScorePrice;
    }
    return score;
}

ContractRuleRecord UserContractStore::ReadRuleRecord(CTagValueReader& reader)
{
    ContractRuleRecord record;
    ContractRule& rule = record.Rule;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ServerRecordNumber:
            ReadValue(reader, record.RuleNumber);
            break;
        case Tag::UserID:
            ReadTextField(reader, record.Owner);
            break;
        case Tag::Exchange:
            ReadTextField(reader, rule.Exchange);
            break;
        case Tag::SecurityID:
            ReadTextField(reader, record.Symbol);
            break;
        case Tag::SecurityType:
            ReadTextField(reader, rule.SecurityType);
            break;
        case Tag::Symbol:
            ReadTextField(reader, rule.Symbol);
            break;
        case Tag::ExpiryDate:
            ReadTextField(reader, rule.ExpiryDate);
            break;
        case Tag::OptionType:
            ReadTextField(reader, rule.OptionType);
            break;
        case Tag::StrikeText:
            ReadTextField(reader, rule.PriceText);
            break;
        case Tag::StrikePrice:
            ReadValue(reader, record.Price);
            break;
        case Tag::RuleValue:
            ReadValue(reader, rule.Value);
            break;
        case Tag::RequestFlag:
            ReadValue(reader, record.Deleted);
            break;
        case Tag::ReplyCallback:
            ReadValue(reader, record.ReplyCallback);
            break;
        default:
            break;
        }
    }
    return record;
}

void UserContractStore::StoreRule(RuleMap& rules, CTagValueReader& reader)
{
    const ContractRuleRecord record = ReadRuleRecord(reader);
    if (record.Owner[0] == 0)
        return;
    CScopedLock guard(m_lock);
    rules[OwnerKey(record.Owner)][record.RuleNumber] = record.Rule;
}

void UserContractStore::OnStageRule(CTagValueReader& reader) { StoreRule(m_staged, reader); }

void UserContractStore::OnLiveRule(CTagValueReader& reader)
{
    StoreRule(m_live, reader);
    // A live change changes answers: cached ones would be stale.
    CScopedLock guard(m_lock);
    m_cache.clear();
}

void UserContractStore::OnDropStaged(CTagValueReader& reader)
{
    const ContractRuleRecord record = ReadRuleRecord(reader);
    if (record.Owner[0] == 0)
        return;
    CScopedLock guard(m_lock);
    m_staged.erase(OwnerKey(record.Owner));
}

void UserContractStore::OnCommit(CTagValueReader& reader)
{
    const ContractRuleRecord record = ReadRuleRecord(reader);
    CScopedLock guard(m_lock);
    if (record.Owner[0] != 0) {
        const std::string owner = OwnerKey(record.Owner);
        if (record.Deleted == 0) {
            const auto staged = m_staged.find(owner);
            // The owner's entry exists afterwards even without staged rules: it then
            // answers for the owner with no rule at all.
            m_live[owner] = staged == m_staged.end() ? std::map<std::int32_t, ContractRule>{} : staged->second;
        } else {
            m_live.erase(owner);
        }
        m_staged.erase(owner);
    }
    m_cache.clear();
}

std::string UserContractStore::ChooseOwner(const ContractQueryIdentity& who) const
{
    const std::string id = who.LoginId.substr(0, kUserIdChars);
    if (m_live.count(id))
        return id;
    const std::string typeName = UpperAsciiName(VRK::Base::UserTypeName(who.UserType));
    if (!typeName.empty() && m_live.count(typeName))
        return typeName;
    if (m_live.count(kOwnerAll))
        return kOwnerAll;
    return {};
}

ContractRule UserContractStore::Lookup(const ContractRuleRecord& query, const ContractQueryIdentity& who)
{
    CScopedLock guard(m_lock);
    if (who.LoginId != m_cacheOwner.LoginId || who.UserType != m_cacheOwner.UserType) {
        m_cache.clear();
        m_cacheOwner = who;
    }
    const auto key = std::make_pair(FieldText(query.Rule.Exchange), FieldText(query.Symbol));
    if (const auto cached = m_cache.find(key); cached != m_cache.end())
        return cached->second;

    ContractRule answer;
    const std::string owner = ChooseOwner(who);
    if (!owner.empty()) {
        std::int64_t bestScore = 0;
        const ContractRule* best = nullptr;
        for (const auto& [number, rule] : m_live.at(owner)) {
            const std::int64_t score = ScoreContractRule(rule, query);
            if (score > bestScore) {
                bestScore = score;
                best = &rule;
            }
        }
        if (best != nullptr) {
            answer = *best;
            answer.Matched = 1;
            SetField(answer.Owner, owner);
        }
    }
    m_cache[key] = answer;
    return answer;
}

void UserContractStore::OnPluginContractQuery(CTagValueReader& reader, IPluginReplyPath& replies,
                                              const ContractQueryIdentity& who)
{
    const ContractRuleRecord query = ReadRuleRecord(reader);
    if (query.ReplyCallback == 0)
        return;
    const ContractRule answer = Lookup(query, who);
    CTagValueMessage reply(VRK::Base::kTagValueModePlain);
    reply.Add(Tag::MessageCode, PLG_CONTRACT_REPLY);
    reply.AddString(Tag::UserID, answer.Owner, kUserIdChars);
    reply.AddString(Tag::Exchange, answer.Exchange, kExchangeChars);
    reply.AddString(Tag::SecurityID, query.Symbol, kExchangeChars);
    reply.Add(Tag::ServerRecordNumber, answer.Matched);
    reply.Add(Tag::RuleValue, answer.Value);
    reply.Finish();
    replies.CallReply(query.ReplyCallback, reply);
}

UserContractStore::RuleMap UserContractStore::StagedRules() const
{
    CScopedLock guard(m_lock);
    return m_staged;
}

UserContractStore::RuleMap UserContractStore::LiveRules() const
{
    CScopedLock guard(m_lock);
    return m_live;
}

std::size_t UserContractStore::CachedResults() const
{
    CScopedLock guard(m_lock);
    return m_cache.size();
}

}  // namespace VRK::Net
