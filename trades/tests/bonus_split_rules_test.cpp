#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "bonus_split_fixture.h"
#include "trades/bonus_split_rules.h"

namespace VRK::KORV {
namespace {

using namespace Testing;

TEST(BonusSplitOperators, EachOperatorShowsItsInputs)
{
    struct Case {
        std::int32_t op;
        OperatorInputs inputs;
    };
    const Case cases[] = {
        {kActionBonus, {false, true, "Ratio:", false, false}},
        {kActionDividend, {true, false, "Ratio:", true, false}},
        {kActionSplit, {false, true, "Ratio:", false, false}},
        {kActionRights, {false, true, "Lots - Old:New:", false, true}},
        {kActionSymbolChange, {false, false, std::nullopt, false, false}},
        {-1, {false, false, std::nullopt, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OperatorInputsOf(c.op), c.inputs) << c.op;
}

// The key's date is the control's date itself, with English month names.
TEST(BonusSplitDates, ControlTextAndEntryComeFromTheDate)
{
    EXPECT_EQ(DateControlText({2024, 6, 27}), "27-Jun-2024");
    EXPECT_EQ(DateControlText({2024, 1, 5}), "05-Jan-2024");
    EXPECT_EQ(DateControlText({}), "");
    EXPECT_EQ(ReadEntry(BonusEntry()).ActionDay, Day(2024, 6, 27));
    EXPECT_EQ(LocalDateOf(Day(2024, 6, 27) + 20 * 3600), (CalendarDate{2024, 6, 28}));  // 01:30 IST

    CorporateActionRecord rights;
    rights.DateText = "27Jun2024";
    rights.Exchange = "NSECM";
    rights.Symbol = "ABC";
    rights.Operator = kActionRights;
    rights.FirstRatio = 3;
    rights.SecondRatio = 4;
    rights.ClosePrice = 250.5;
    rights.IssuePrice = 200;
    rights.Entitlement = 1;
    rights.ExistingShares = 5;
    const BonusSplitEntry entry = EntryOf(rights);
    EXPECT_EQ(entry.Date, (CalendarDate{2024, 6, 27}));
    EXPECT_EQ(entry.OperatorText, "RIGHTS");
    EXPECT_EQ(entry.ClosePrice, "250.5");
    const CorporateActionInput back = ReadEntry(entry);
    EXPECT_EQ(back.ClosePrice, 250.5);
    EXPECT_EQ(back.FirstRatio, 3);
    EXPECT_EQ(back.ExistingShares, 5);
}

using BonusSplitRulesTest = BonusSplitWorld;

TEST_F(BonusSplitRulesTest, StartShowsYesterdayOrTheSettlementDate)
{
    CBonusSplitRules rules(Services());
    auto start = rules.Start();
    EXPECT_EQ(start.Date, (CalendarDate{2024, 6, 27}));
    EXPECT_TRUE(start.DateEnabled);
    settlement = Day(2024, 6, 20) + 3600;
    start = rules.Start();
    EXPECT_EQ(start.Date, (CalendarDate{2024, 6, 20}));
    EXPECT_FALSE(start.DateEnabled);
}

// Each refusal: one message, the focus on its control, nothing booked or stored.
TEST_F(BonusSplitRulesTest, RefusalsShowOneMessageAndFocusTheirField)
{
    Buy("T1", 100, Day(2024, 6, 20));
    struct Case {
        std::function<void(BonusSplitEntry&)> change;
        const char* message;
        int focus;
    };
    const Case cases[] = {
        {[](BonusSplitEntry& e) { e.Exchange.clear(); }, "Please Insert Exchange..!!", 1409},
        {[](BonusSplitEntry& e) { e.Symbol.clear(); }, "Please Insert Symbol..!!", 1280},
        {[](BonusSplitEntry& e) { e.OperatorText.clear(); }, "Please Insert Operator.", 35065},
        {[](BonusSplitEntry& e) { e.FirstRatio = ""; }, "Ratio must not be less than 1", 2071},
        {[](BonusSplitEntry& e) { e.SecondRatio = "0"; }, "Ratio must not be less than 1", 2060},
        {[](BonusSplitEntry& e) {
             e.OperatorIndex = kActionDividend;
             e.OperatorText = "DIVIDEND";
             e.Dividend = "0";
         },
         "Dividend must be greater than zero", 2072},
        {[](BonusSplitEntry& e) {
             e.OperatorIndex = kActionSplit;
             e.OperatorText = "SPLIT";
             e.FirstRatio = e.SecondRatio = "5";
         },
         "Ratio value cannot be same", 2071},
        {[](BonusSplitEntry& e) {
             e.OperatorIndex = kActionSplit;
             e.OperatorText = "SPLIT";
             e.FirstRatio = "2";
             e.SecondRatio = "5";
         },
         "Ratio value less than bonus value", 2060},
        {[](BonusSplitEntry& e) {
             e.OperatorIndex = kActionRights;
             e.OperatorText = "RIGHTS";
             e.ClosePrice = "250";
             e.IssuePrice = "abc";
         },
         "IssuePrice must be greater than zero", 1274},
    };
    CBonusSplitRules rules(Services());
    rules.Start();
    for (const Case& c : cases) {
        BonusSplitEntry entry = BonusEntry();
        c.change(entry);
        const std::size_t shown = box.Shown().size();
        const auto answer = rules.Process(entry);
        EXPECT_EQ(answer.Focus, c.focus) << c.message;
        EXPECT_FALSE(answer.Listed);
        ASSERT_EQ(box.Shown().size(), shown + 1) << c.message;
        EXPECT_EQ(box.Shown().back().text, c.message);
        EXPECT_EQ(box.Shown().back().caption, "Bonus/Split");
        EXPECT_EQ(box.Shown().back().iconKind, VRK::UI::MB_ICON_KIND_OWN);
    }
    EXPECT_TRUE(rules.List().Rows().empty());
    EXPECT_EQ(Net(), 100);
    EXPECT_EQ(std::filesystem::file_size(StoreFile()), 0u);
}

// Process books the bonus and stores the action at once; the same action again answers
// "Already Processed"; a revert withdraws the trades and stores the action deleted, and
// the action may then be processed again, live in the store once more.
TEST_F(BonusSplitRulesTest, ProcessRevertAndProcessAgainReachTheStoreAtOnce)
{
    Buy("T1", 100, Day(2024, 6, 20));
    CBonusSplitRules rules(Services());
    rules.Start();
    EXPECT_TRUE(rules.Process(BonusEntry()).Listed);
    EXPECT_EQ(Net(), 200);
    ASSERT_EQ(rules.List().Rows().size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(StoreFile()), kCorporateActionRecordSize);

    EXPECT_FALSE(rules.Process(BonusEntry()).Listed);
    EXPECT_EQ(box.Shown().back().text, "Already Processed");
    EXPECT_EQ(Net(), 200);

    box.Script(VRK::UI::IDNO);
    EXPECT_EQ(rules.RevertRow(0), CBonusSplitRules::RevertAnswer::Declined);
    EXPECT_EQ(box.Shown().back().text, "Are you sure want to revert trade");
    EXPECT_EQ(box.Shown().back().extraStyle, VRK::UI::MB_DEFBUTTON2);
    EXPECT_FALSE(rules.List().Rows()[0].Reverted);
    EXPECT_EQ(Net(), 200);

    box.Script(VRK::UI::IDYES);
    EXPECT_EQ(rules.RevertRow(0), CBonusSplitRules::RevertAnswer::Reverted);
    EXPECT_TRUE(rules.List().Rows()[0].Reverted);
    EXPECT_EQ(Net(), 100);
    // What a restart reads: the reverted action is no longer live.
    EXPECT_TRUE(Restart().empty());
    CBonusSplitRules reopened(Services());
    reopened.Start();
    EXPECT_TRUE(reopened.List().Rows().empty());
    EXPECT_TRUE(reopened.Process(BonusEntry()).Listed);
    EXPECT_EQ(Net(), 200);
    const LiveActionList live = Restart();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.begin()->second.Operator, kActionBonus);
    EXPECT_EQ(live.begin()->second.DateText, "27Jun2024");
}

TEST_F(BonusSplitRulesTest, DeletedRowsAreGoneAfterARestart)
{
    Buy("T1", 100, Day(2024, 6, 20));
    {
        CBonusSplitRules rules(Services());
        rules.Start();
        BonusSplitEntry dividend = BonusEntry();
        dividend.OperatorIndex = kActionDividend;
        dividend.OperatorText = "DIVIDEND";
        dividend.Dividend = "2.5";
        ASSERT_TRUE(rules.Process(dividend).Listed);
        ASSERT_TRUE(rules.Process(BonusEntry()).Listed);
        BonusSplitEntry other = BonusEntry();
        other.Date = {2024, 6, 26};
        other.OperatorIndex = kActionSplit;
        other.OperatorText = "SPLIT";
        other.FirstRatio = "10";
        other.SecondRatio = "5";
        ASSERT_TRUE(rules.Process(other).Listed);
        ASSERT_EQ(rules.List().Rows().size(), 3u);

        box.Script(VRK::UI::IDNO);
        EXPECT_FALSE(rules.DeleteRows({0, 1}));
        EXPECT_EQ(rules.List().Rows().size(), 3u);
        box.Script(VRK::UI::IDYES);
        EXPECT_TRUE(rules.DeleteRows({0, 1}));
        ASSERT_EQ(rules.List().Rows().size(), 1u);
        EXPECT_EQ(rules.List().Rows()[0].Record.Operator, kActionSplit);
    }
    const LiveActionList live = Restart();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.begin()->second.Operator, kActionSplit);
    CBonusSplitRules reopened(Services());
    reopened.Start();
    ASSERT_EQ(reopened.List().Rows().size(), 1u);
}

// Settlement mode: the day must be the settlement date's; then 32133 is the only message,
// no trade is made, the action is stored and the flag cleared.
TEST_F(BonusSplitRulesTest, SettlementAnswersWithoutTrades)
{
    Buy("T1", 100, Day(2024, 6, 20));
    settlement = Day(2024, 6, 26) + 3600;
    CBonusSplitRules rules(Services());
    EXPECT_FALSE(rules.Start().DateEnabled);
    BonusSplitEntry entry = BonusEntry();
    entry.OptionDividend = true;
    EXPECT_FALSE(rules.Process(entry).Listed);
    EXPECT_EQ(box.Shown().back().text, "SettlmentTrade Date: 26-Jun-2024\nBonus/Split Date: 27Jun2024 are differ. "
                                       "\nPlease select proper date..");
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(settlementCleared, 0);

    settlement = Day(2024, 6, 27) + 3600;
    EXPECT_TRUE(rules.Process(entry).Listed);
    EXPECT_EQ(Net(), 100);
    EXPECT_EQ(settlementCleared, 1);
    ASSERT_EQ(answers.size(), 1u);
    CorporateActionRecord expected = MakeActionRecord(ReadEntry(entry));
    expected.RecNo = 0;
    VRK::Base::CTagValueMessage golden(VRK::Base::kTagValueModePlain);
    EncodeSettlementResult(golden, expected, Day(2024, 6, 27) + 3600, true);
    golden.Finish();
    EXPECT_EQ(answers[0], std::vector<std::uint8_t>(golden.GetData(), golden.GetData() + golden.GetSize()));
    EXPECT_EQ(std::filesystem::file_size(StoreFile()), kCorporateActionRecordSize);

    // A revert in settlement mode answers 32133 with 5080 and closes; nothing is withdrawn.
    settlement = Day(2024, 6, 27) + 3600;
    box.Script(VRK::UI::IDYES);
    EXPECT_EQ(rules.RevertRow(0), CBonusSplitRules::RevertAnswer::CloseDialog);
    ASSERT_EQ(answers.size(), 2u);
    VRK::Base::CTagValueReader reader(answers[1].data(), answers[1].size());
    ASSERT_TRUE(reader.Frame());
    std::uint8_t reverted = 0;
    bool seen = false;
    while (reader.NextTag())
        if (reader.GetTag() == Tag::ActionReverted)
            seen = reader.Get(Tag::ActionReverted, reverted);
    EXPECT_TRUE(seen);
    EXPECT_EQ(reverted, 1);
    EXPECT_EQ(settlementCleared, 2);
}

TEST_F(BonusSplitRulesTest, EditChecksAndSuggestions)
{
    CBonusSplitRules rules(Services());
    rules.Start();
    rules.RefuseSpace();
    EXPECT_EQ(box.Shown().back().text, "Space not allowed.");
    EXPECT_EQ(box.Shown().back().caption, "BonusSplit");

    // An unknown symbol passes Tab while the last query found symbols and the box is not
    // empty; an empty box, or a query that found none, refuses it.
    struct Case {
        const char* suggested;  // nullptr: no query before
        const char* symbol;
        bool refused;
    };
    const Case cases[] = {
        {nullptr, "ZZZ", false}, {nullptr, "", true}, {"A", "ZZZ", false},
        {"Q", "ZZZ", true},      {"Q", "ABC", false}, {"A", "", true},
    };
    for (const Case& c : cases) {
        CBonusSplitRules fresh(Services());
        if (c.suggested != nullptr)
            fresh.Suggest(kControlSymbol, c.suggested, "NSECM");
        const std::size_t shown = box.Shown().size();
        EXPECT_EQ(fresh.RefuseSymbolOnTab("NSECM", c.symbol, true), c.refused) << c.symbol;
        EXPECT_EQ(box.Shown().size(), shown + (c.refused ? 1 : 0));
        if (c.refused) {
            EXPECT_EQ(box.Shown().back().text, "Invalid Symbol ");
        }
        EXPECT_FALSE(fresh.RefuseSymbolOnTab("NSECM", c.symbol, false));
    }
    EXPECT_TRUE(rules.RefuseExchangeOnTab("BSEXX", true));
    EXPECT_EQ(box.Shown().back().text, "Invalid Exchange ");
    EXPECT_FALSE(rules.RefuseExchangeOnTab("NSECM", true));

    EXPECT_EQ(rules.Suggest(kControlExchange, "nse", ""), std::vector<std::string>{"NSECM"});
    EXPECT_EQ(rules.Suggest(kControlSymbol, "ab", "NSECM"), std::vector<std::string>{"ABC"});
    EXPECT_FALSE(rules.NoSuggestions());
    EXPECT_TRUE(rules.Suggest(kControlSymbol, "q", "NSECM").empty());
    EXPECT_TRUE(rules.NoSuggestions());
    EXPECT_TRUE(rules.Suggest(kControlNewSymbol, "a", "NSECM").empty());

    const auto picked = rules.Pick("NSECM", "ABC");
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->second, "ABC");
    EXPECT_FALSE(rules.Pick("NSECM", "ABC"));  // the same contract again

    EXPECT_EQ(rules.AskNewSymbol(""), CBonusSplitRules::NewSymbolStep::None);
    box.Script(VRK::UI::IDYES);
    EXPECT_EQ(rules.AskNewSymbol("XYZ"), CBonusSplitRules::NewSymbolStep::ToOperator);
    box.Script(VRK::UI::IDNO);
    EXPECT_EQ(rules.AskNewSymbol("XYZ"), CBonusSplitRules::NewSymbolStep::SelectNewSymbol);
    EXPECT_EQ(box.Shown().back().text, "Do You Want To Change Symbol");
}

// Without the master export: an exchange is never invalid, a symbol only when empty, and
// there are no suggestions.
TEST_F(BonusSplitRulesTest, WithoutTheMasterOnlyAnEmptySymbolIsRefused)
{
    masterBound = false;
    CBonusSplitRules rules(Services());
    EXPECT_FALSE(rules.RefuseExchangeOnTab("ANY", true));
    EXPECT_FALSE(rules.RefuseSymbolOnTab("ANY", "ZZZ", true));
    EXPECT_TRUE(rules.RefuseSymbolOnTab("ANY", "", true));
    EXPECT_TRUE(rules.Suggest(kControlSymbol, "A", "NSECM").empty());
    EXPECT_FALSE(rules.NoSuggestions());
}

// A store that refuses the write (a full disk; a folder that cannot be made) reports the
// reason; the row stays listed, so the action can still be reverted in this opening.
TEST_F(BonusSplitRulesTest, AStoreThatRefusesTheWriteIsReported)
{
    struct Case {
        const char* name;
        std::function<void(BonusSplitWorld&)> breakStore;
        const char* reason;
    };
    const Case cases[] = {
        {"disk full",
         [](BonusSplitWorld& w) {
             w.actions->Close();
             std::filesystem::remove(w.StoreFile());
             std::filesystem::create_symlink("/dev/full", w.StoreFile());
             w.actions = std::make_unique<CBonusSplitProfile>();
             w.actions->SetRootFolder(w.folder.string());
             w.actions->Load("BonusSplit", true);
         },
         "No space left on device"},
        {"folder unusable",
         [](BonusSplitWorld& w) {
             w.actions->Close();
             const std::filesystem::path blocked = w.folder / "blocked";
             std::ofstream(blocked).put('x');
             w.actions = std::make_unique<CBonusSplitProfile>();
             w.actions->SetRootFolder(blocked.string());
             w.actions->Load("BonusSplit", true);
         },
         "not open"},
    };
    Buy("T1", 100, Day(2024, 6, 20));
    for (const Case& c : cases) {
        c.breakStore(*this);
        CBonusSplitRules rules(Services());
        rules.Start();
        const std::size_t shown = box.Shown().size();
        EXPECT_TRUE(rules.Process(BonusEntry()).Listed) << c.name;
        ASSERT_EQ(box.Shown().size(), shown + 1) << c.name;
        EXPECT_NE(box.Shown().back().text.find("The corporate action was not stored: "), std::string::npos);
        EXPECT_NE(box.Shown().back().text.find(c.reason), std::string::npos) << box.Shown().back().text;
        ASSERT_EQ(rules.List().Rows().size(), 1u);
        EXPECT_EQ(Net(), 200);
        box.Script(VRK::UI::IDYES);
        EXPECT_EQ(rules.RevertRow(0), CBonusSplitRules::RevertAnswer::Reverted);
        EXPECT_EQ(Net(), 100) << c.name;
    }
}

}  // namespace
}  // namespace VRK::KORV
