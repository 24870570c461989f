// Contract rules: staging and commit, the owner choice, the score, the cache and the reply.

#include <gtest/gtest.h>

#include "base/tags.h"
#include "net/tests/session_handlers_test_support.h"
#include "net/tests/session_seams_fakes.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net::Test {
namespace {

// Criteria of a rule or a query, filled by position: {"NSEFO", "", "NIFTY"} sets the exchange and
// 55103. An empty string means that the criterion is not given.
struct Criteria {
    const char* exchange = "";
    const char* c55105 = "";
    const char* c55103 = "";
    const char* c55143 = "";
    const char* c55106 = "";
    const char* price = "";
};

void AddCriteria(MessageBuilder& m, const Criteria& c)
{
    // The price travels as text like the others, which lets the score table try an unreadable one
    // such as "abc".
    const std::pair<std::uint16_t, const char*> texts[] = {{55010, c.exchange}, {55105, c.c55105}, {55103, c.c55103},
                                                           {55143, c.c55143},   {55106, c.c55106}, {55196, c.price}};
    for (const auto& [tag, text] : texts)
        if (*text)
            m.Text(tag, text);
}

// Builds the rule by writing a message and reading it back with the store's own reader, so the
// tests score what the store would have parsed.
ContractRule RuleOf(const Criteria& c)
{
    MessageBuilder m(MSG_CONTRACT_RULE_STAGE);
    AddCriteria(m, c);
    return UserContractStore::ReadRuleRecord(m.Reader()).Rule;
}

// Holds one store and the identity that asks. Rule, Commit and Ask reach it by the same entry
// points as server messages and queries, so state builds up in call order within a test.
struct ContractRules : ::testing::Test {
    void Rule(std::uint16_t code, const char* owner, std::int32_t number, const Criteria& c, std::int32_t value)
    {
        MessageBuilder m(code);
        m.Int(Tag::ServerRecordNumber, number)
            .Text(Tag::UserID, owner)
            .Int(Tag::RuleValue, value)
            .Byte(Tag::Deleted, 0);
        AddCriteria(m, c);
        // Any code other than the stage code is handed over as a live rule.
        if (code == MSG_CONTRACT_RULE_STAGE)
            store.OnStageRule(m.Reader());
        else
            store.OnLiveRule(m.Reader());
    }
    // Flag 0 puts the owner's staged rules live; flag 1 withdraws the live ones.
    void Commit(const char* owner, std::uint8_t flag = 0)
    {
        MessageBuilder m(MSG_CONTRACT_RULES_COMMIT);
        m.Byte(Tag::Deleted, flag).Text(Tag::UserID, owner);
        store.OnCommit(m.Reader());
    }
    ContractRule Ask(const char* exchange, const char* symbol, const Criteria& c = {}, double price = 0)
    {
        ContractRuleRecord query;
        query.Rule = RuleOf(c);
        // Set after RuleOf, so the exchange argument replaces whatever the criteria hold. Callers
        // leave the first criterion empty for that reason.
        SetField(query.Rule.Exchange, exchange);
        SetField(query.Symbol, symbol);
        query.Price = price;
        return store.Lookup(query, who);
    }

    UserContractStore store;
    // Read at each Ask, so a test can change the user midway by assigning to it.
    ContractQueryIdentity who{"U1", 3};
};

// Each matching criterion adds its own power of ten: 1 for the exchange, 100 for the price, 10000
// for 55143, 100000 for 55103. Exchange with 55103 gives 100001. One criterion that differs brings
// the whole score to 0, however many others match.
TEST(ContractRuleScore, Table)
{
    struct Case {
        const char* name;
        Criteria rule;
        std::int64_t score;
    };
    // The query: NSEFO, 55105 OPTIDX, 55103 NIFTY, 55143 28MAR2024, 55106 CE, price 100.5.
    const Criteria query{"NSEFO", "OPTIDX", "NIFTY", "28MAR2024", "CE", ""};
    const Case cases[] = {
        {"no criterion", {}, 0},
        {"exchange", {"NSEFO"}, 1},
        {"exchange and 55103", {"NSEFO", "", "NIFTY"}, 100001},
        {"every criterion", {"NSEFO", "OPTIDX", "NIFTY", "28MAR2024", "CE", "100.5"}, 111111},
        {"55106 differs", {"NSEFO", "", "NIFTY", "", "PE"}, 0},
        {"exchange differs", {"NSECM", "", "NIFTY"}, 0},
        {"55143 alone", {"", "", "", "28MAR2024"}, 10000},
        {"price equal", {"", "", "", "", "", "100.5"}, 100},
        {"price off by a cent", {"", "", "", "", "", "100.51"}, 0},
        {"price unreadable", {"", "", "", "", "", "abc"}, 0},
    };
    ContractRuleRecord q;
    q.Rule = RuleOf(query);
    // The query's price is a number of its own, apart from the criteria, whose price text is empty
    // here.
    q.Price = 100.5;
    for (const Case& c : cases)
        EXPECT_EQ(ScoreContractRule(RuleOf(c.rule), q), c.score) << c.name;

    // Within a hundred-millionth of the price still matches.
    q.Price = 100.5 * (1 + 0.5e-8);
    // The gap is about 0.0000005, whereas 100.51 in the table is off by 0.01 and scores 0.
    EXPECT_EQ(ScoreContractRule(RuleOf({"", "", "", "", "", "100.5"}), q), 100);
}

// Rule 5 scores 1, rules 7 and 9 both score 100001, and rule 1 scores 0 because PE is not CE. The
// tie goes to rule 7, hence the value 20. The lowest number alone wins nothing.
TEST_F(ContractRules, MostSpecificRuleWinsAndTiesKeepTheLowerNumber)
{
    Rule(MSG_CONTRACT_RULE_LIVE, "U1", 5, {"NSEFO"}, 10);
    Rule(MSG_CONTRACT_RULE_LIVE, "U1", 7, {"NSEFO", "", "NIFTY"}, 20);
    Rule(MSG_CONTRACT_RULE_LIVE, "U1", 9, {"NSEFO", "", "NIFTY"}, 30);
    Rule(MSG_CONTRACT_RULE_LIVE, "U1", 1, {"NSEFO", "", "", "", "PE"}, 40);
    const ContractRule answer = Ask("NSEFO", "S1", {"", "", "NIFTY", "", "CE"});
    EXPECT_EQ(answer.Matched, 1);
    EXPECT_EQ(answer.Value, 20);
    EXPECT_STREQ(answer.Owner, "U1");
}

// The owner is settled before any rule is scored, and there is no falling back: once the user has
// an entry, the rules of CLIENT and ALL no longer count, even if his own entry is empty.
TEST_F(ContractRules, OwnerIsTheUserThenTheTypeNameThenAll)
{
    Rule(MSG_CONTRACT_RULE_LIVE, "ALL", 1, {"NSEFO"}, 1);
    EXPECT_STREQ(Ask("NSEFO", "S1").Owner, "ALL");

    Rule(MSG_CONTRACT_RULE_LIVE, "CLIENT", 1, {"NSEFO"}, 2);
    EXPECT_EQ(Ask("NSEFO", "S2").Value, 2);

    // A commit with nothing staged leaves the user an entry of his own without rules:
    // only that entry counts now.
    Commit("U1");
    const ContractRule answer = Ask("NSEFO", "S3");
    EXPECT_EQ(answer.Matched, 0);
    EXPECT_STREQ(answer.Owner, "");
    EXPECT_EQ(answer.Value, 0);
}

// Without criteria the score is 0, the same as for a mismatch, so the answer is the unmatched one:
// no owner and value 0, not 99.
TEST_F(ContractRules, RuleWithoutCriteriaIsNeverChosen)
{
    Rule(MSG_CONTRACT_RULE_LIVE, "U1", 1, {}, 99);
    const ContractRule answer = Ask("NSEFO", "S1");
    EXPECT_EQ(answer.Matched, 0);
    EXPECT_STREQ(answer.Owner, "");
    EXPECT_EQ(answer.Value, 0);
}

// Takes one owner through the life of a rule: staged, replaced, committed, another one staged and
// dropped, and finally withdrawn.
TEST_F(ContractRules, StagedRulesGoLiveOnCommitAndAreDroppedOrWithdrawn)
{
    Rule(MSG_CONTRACT_RULE_STAGE, "U1", 1, {"NSEFO"}, 5);
    Rule(MSG_CONTRACT_RULE_STAGE, "U1", 1, {"NSEFO"}, 6);  // same number: replaced
    EXPECT_EQ(Ask("NSEFO", "S1").Matched, 0);              // staged rules do not answer
    Commit("U1");
    EXPECT_TRUE(store.StagedRules().empty());
    EXPECT_EQ(Ask("NSEFO", "S1").Value, 6);  // the commit emptied the cache

    // Number 2 never goes live. The drop names only the owner and empties what is staged.
    Rule(MSG_CONTRACT_RULE_STAGE, "U1", 2, {"NSEFO"}, 7);
    MessageBuilder drop(MSG_CONTRACT_RULES_DROP);
    drop.Text(Tag::UserID, "U1");
    store.OnDropStaged(drop.Reader());
    EXPECT_TRUE(store.StagedRules().empty());

    Commit("U1", 1);  // withdraw the owner's live rules
    // The owner's entry is gone altogether, unlike after a commit with flag 0 and nothing staged,
    // which leaves an empty entry behind.
    EXPECT_TRUE(store.LiveRules().empty());
    EXPECT_EQ(Ask("NSEFO", "S1").Matched, 0);
}

TEST_F(ContractRules, CachedAnswerGoesWhenLiveRulesOrTheUserChange)
{
    Rule(MSG_CONTRACT_RULE_LIVE, "ALL", 1, {"NSEFO"}, 1);
    EXPECT_EQ(Ask("NSEFO", "S1").Value, 1);
    EXPECT_EQ(store.CachedResults(), 1u);
    Rule(MSG_CONTRACT_RULE_LIVE, "ALL", 2, {"NSEFO", "", "NIFTY"}, 2);
    // Same exchange and symbol as the first question, but the new rule scores 100001 against 1. An
    // answer kept from before would still say 1.
    EXPECT_EQ(Ask("NSEFO", "S1", {"", "", "NIFTY"}).Value, 2);

    Rule(MSG_CONTRACT_RULE_LIVE, "U2", 1, {"NSEFO"}, 3);
    who = {"U2", 3};
    // U2's rule scores only 1 and ALL has one with 100001, yet 3 is right because the user's own
    // entry is chosen before scores are compared.
    EXPECT_EQ(Ask("NSEFO", "S1", {"", "", "NIFTY"}).Value, 3);
}

// The reply goes to the callback named in the query; without one there is nobody to answer and
// nothing is sent.
TEST_F(ContractRules, PluginQueryIsAnsweredThroughItsCallback)
{
    Rule(MSG_CONTRACT_RULE_LIVE, "U1", 4, {"NSEFO", "", "NIFTY"}, 250);
    CRecordingPluginReplyPath replies;

    MessageBuilder noCallback(PLG_CONTRACT_QUERY);
    noCallback.Text(Tag::Exchange, "NSEFO").Text(Tag::SecurityID, "S1");
    store.OnPluginContractQuery(noCallback.Reader(), replies, who);
    EXPECT_TRUE(replies.Replies().empty());

    MessageBuilder query(PLG_CONTRACT_QUERY);
    query.Text(Tag::Exchange, "NSEFO")
        .Text(Tag::SecurityID, "S1")
        .Text(Tag::Symbol, "NIFTY")
        .Value<double>(Tag::StrikePrice, 0.0);
    query.Value<std::uint64_t>(Tag::ReplyCallback, 0xABCDEF);
    store.OnPluginContractQuery(query.Reader(), replies, who);
    ASSERT_EQ(replies.Replies().size(), 1u);
    EXPECT_EQ(replies.Replies()[0].callback, 0xABCDEFu);
    const auto fields = ReadFields(replies.Replies()[0].bytes);
    std::vector<std::uint16_t> tags;
    for (const ReadField& f : fields)
        tags.push_back(f.tag);
    // The order is checked as well as the tags, since the lines below pick the fields by position.
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{Tag::MessageCode, 55001, 55010, 55104, 20027, 20194}));
    EXPECT_EQ(fields[0].number, PLG_CONTRACT_REPLY);
    EXPECT_EQ(fields[1].text, "U1");
    EXPECT_EQ(fields[2].text, "NSEFO");
    EXPECT_EQ(fields[3].text, "S1");
    EXPECT_EQ(fields[4].number, 1);
    EXPECT_EQ(fields[5].number, 250);
}

}  // namespace
}  // namespace VRK::Net::Test
