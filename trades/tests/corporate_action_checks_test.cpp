/*
 * Tests three message encoders against stored bytes, then the refusals given to a corporate
 * action's input and the helpers for ratios and dates. The byte test takes its expected lines from
 * GoldenLines and compares them with each encoded message turned into text by Hex. The validation
 * test runs a table of inputs, where rows with more than one fault pin which check speaks first.
 * The byte test needs golden_messages.hex within reach of the working folder or KORVU_TEST_DATA.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "corporate_action_test_support.h"
#include "trades/corporate_action_checks.h"

namespace VRK::KORV {
namespace {

using namespace Testing;

std::vector<std::string> GoldenLines()
{
    // The data folder beside this file when the environment does not name it: the compiler
    // names this file relative to the build folder, above the working one.
    const char* data = std::getenv("KORVU_TEST_DATA");
    std::string folder = data != nullptr ? std::string(data) : std::string();
    // A folder from the environment is kept only if it holds the file; otherwise the search starts
    // at the working folder and climbs one parent a pass. The path grows from "." by three
    // characters a step (1, 4, 7, 10, 13), so the break ends the search at the fifth candidate. An
    // absolute __FILE__ replaces the prefix when joined, so the climb then makes no difference.
    for (std::filesystem::path up = "."; folder.empty() || !std::filesystem::exists(folder + "/golden_messages.hex");
         up /= "..") {
        folder = (up / std::filesystem::path(__FILE__).parent_path() / "data").string();
        if (up.string().size() > 12)
            break;
    }
    std::ifstream in(folder + "/golden_messages.hex");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Finishes the message before reading it, so the caller must have added its fields by then. Each
// byte becomes two lower-case digits, high half first.
std::string Hex(VRK::Base::CTagValueMessage& message)
{
    message.Finish();
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint16_t i = 0; i < message.GetSize(); ++i) {
        out += digits[message.GetData()[i] >> 4];
        out += digits[message.GetData()[i] & 15];
    }
    return out;
}

CorporateActionRecord RightsRecord()
{
    CorporateActionRecord r;
    r.Exchange = "NSECM";
    r.Symbol = "ABC";
    r.NewSymbol = "XYZ";
    r.Operator = kActionRights;
    r.FirstRatio = 100;
    r.SecondRatio = 110;
    r.ClosePrice = 250;
    r.IssuePrice = 200;
    r.Entitlement = 1;
    r.ExistingShares = 5;
    return r;
}

// The three messages byte for byte against an encoder written from the field tables alone
// (tests/golden_messages.py).
TEST(CorporateActionMessages, MatchTheIndependentEncoder)
{
    const auto golden = GoldenLines();
    // Stops the test when the file was not found or is short, because the lines are indexed below
    // in the order trade, result, revert.
    ASSERT_EQ(golden.size(), 3u);

    TradeRecord t = MakeHeld("1700000000000000001", 1, 100, 0);
    Put(t.ExchangeOrderID, "CA0:27Jun2024");
    Put(t.ManagerID, "M1");
    t.KORVTradeID = 7;
    t.KORVOrderID = 11;
    t.Multiplier = 1;
    Put(t.UnderlyingName, "UND");
    Put(t.Field55329, "F29");
    t.ExchangeTradeTime = 1719466201719446400;
    t.OrderID = 3;
    t.OrderTime = 1700000000000000001;
    t.ExchangeOrderTime = 1719446400;
    t.Price = 0;
    t.Field40155 = 0.5;
    Put(t.Field55191, "X191");
    Put(t.MemberID, "MEM");
    Put(t.CTCLID, "CT");
    Put(t.ReferenceText, "REF");
    t.Field20068 = 68;
    Put(t.StrategyName, "S1");
    t.Field20081 = 81;
    t.Field20082 = 82;
    Put(t.PluginID, "P1");
    t.Sequence = 83;
    t.OpenClose = 1;
    t.Feature = kFeatureCorporateAction;
    Put(t.TerminalInfo, "TERM");
    Put(t.Pancard, "PAN");
    Put(t.Field55328, "F28");
    t.Field11115 = 5;
    t.Field5029 = 1;
    t.TradeState = 9;  // the store's own tail is not part of the message
    t.Field5002 = 1;
    VRK::Base::CTagValueMessage trade;
    EncodeActionTradeMessage(trade, t);
    EXPECT_EQ(Hex(trade), golden[0]);

    VRK::Base::CTagValueMessage result;
    EncodeSettlementResult(result, RightsRecord(), 1719446400, true);
    EXPECT_EQ(Hex(result), golden[1]);

    VRK::Base::CTagValueMessage revert;
    CorporateActionRecord reverted = RightsRecord();
    reverted.NewSymbol = "XYZ   ";
    EncodeSettlementRevert(revert, reverted, 1719446400);
    EXPECT_EQ(Hex(revert), golden[2]);
}

TEST(CorporateActionChecks, EveryRowInOrder)
{
    // Sets the dividend, prices and share counts to 1, so that a row is refused for the value it
    // spoils and not for one it left out.
    auto action = [](std::int32_t op, std::int32_t a, std::int32_t b) {
        CorporateActionInput in;
        in.Operator = op;
        in.Exchange = "NSECM";
        in.Symbol = "ABC";
        in.FirstRatio = a;
        in.SecondRatio = b;
        in.Dividend = 1;
        in.ClosePrice = in.IssuePrice = in.Entitlement = in.ExistingShares = 1;
        return in;
    };
    struct Case {
        CorporateActionInput in;
        std::string operatorText;
        std::string message;  // empty: accepted
        int control;
    };
    std::vector<Case> cases;
    // Exchange and symbol are both missing and the refusal must name the exchange, so that check
    // has to come first.
    CorporateActionInput noExchange = action(kActionBonus, 1, 1);
    noExchange.Exchange.clear();
    noExchange.Symbol.clear();
    cases.push_back({noExchange, "BONUS", "Please Insert Exchange..!!", kControlExchange});
    CorporateActionInput noSymbol = action(kActionBonus, 1, 1);
    noSymbol.Symbol.clear();
    cases.push_back({noSymbol, "BONUS", "Please Insert Symbol..!!", kControlSymbol});
    cases.push_back({action(-1, 1, 1), "", "Please Insert Operator.", kControlOperator});
    cases.push_back({action(kActionBonus, 0, 0), "BONUS", "Ratio must not be less than 1", kControlFirstRatio});
    cases.push_back({action(kActionBonus, 1, 0), "BONUS", "Ratio must not be less than 1", kControlSecondRatio});
    CorporateActionInput noDividend = action(kActionDividend, 0, 0);
    noDividend.Dividend = 0;
    cases.push_back({noDividend, "DIVIDEND", "Dividend must be greater than zero", kControlDividend});
    // 0 to 1 is also a first ratio below the second, so this row keeps the less-than-1 check ahead
    // of the comparison of the two.
    cases.push_back({action(kActionSplit, 0, 1), "SPLIT", "Ratio must not be less than 1", kControlFirstRatio});
    cases.push_back({action(kActionSplit, 1, 0), "SPLIT", "Ratio must not be less than 1", kControlSecondRatio});
    // A split needs its first ratio above its second: 2 to 5 is refused at the second control, 5
    // to 5 at the first with its own text, and 10 to 2 further down is accepted.
    cases.push_back({action(kActionSplit, 2, 5), "SPLIT", "Ratio value less than bonus value", kControlSecondRatio});
    cases.push_back({action(kActionSplit, 5, 5), "SPLIT", "Ratio value cannot be same", kControlFirstRatio});
    cases.push_back(
        {action(kActionRights, 0, 1), "RIGHTS", "RIGHTS Ratio must not be less than 1", kControlFirstRatio});
    cases.push_back(
        {action(kActionRights, 1, 0), "RIGHTS", "RIGHTS Ratio must not be less than 1", kControlSecondRatio});
    const std::pair<double CorporateActionInput::*, std::pair<const char*, int>> rights[] = {
        {&CorporateActionInput::ClosePrice, {"ClosePrice must be greater than zero", kControlClosePrice}},
        {&CorporateActionInput::IssuePrice, {"IssuePrice must be greater than zero", kControlIssuePrice}},
        {&CorporateActionInput::Entitlement, {"Entitlement must be greater than zero", kControlEntitlement}},
        {&CorporateActionInput::ExistingShares,
         {"NumberOfExistingShares must be greater than zero", kControlExistingShares}},
    };
    // Zeroes one field at a time through the member pointer. The ratio 1 to 2 would be refused for
    // a split, but for rights it must pass to reach these messages.
    for (const auto& [field, refusal] : rights) {
        CorporateActionInput in = action(kActionRights, 1, 2);
        in.*field = 0;
        cases.push_back({in, "RIGHTS", refusal.first, refusal.second});
    }
    cases.push_back({action(7, 1, 1), "SEVEN", "Invalid Operator.", kControlOperator});
    cases.push_back({action(kActionSplit, 10, 2), "SPLIT", "", 0});
    cases.push_back({action(kActionSymbolChange, 0, 0), "Symbol Change", "", 0});
    for (const Case& c : cases) {
        const auto refusal = ValidateAction(c.in, c.operatorText);
        if (c.message.empty()) {
            // gtest evaluates the streamed text only when the check fails, so an empty refusal is
            // not dereferenced here.
            EXPECT_FALSE(refusal) << refusal->Message;
            continue;
        }
        ASSERT_TRUE(refusal) << c.message;
        EXPECT_EQ(*refusal, (ActionRefusal{c.message, "Bonus/Split", c.control}));
    }
}

TEST(CorporateActionChecks, RatiosDatesAndTheSettlementDay)
{
    // Text that is not a whole number, or does not fit 32 bits, gives 0, which ValidateAction
    // refuses as a ratio below 1 for a bonus, split or rights action.
    EXPECT_EQ(ParseRatio("12"), 12);
    EXPECT_EQ(ParseRatio(""), 0);
    EXPECT_EQ(ParseRatio("1.5"), 0);
    EXPECT_EQ(ParseRatio("99999999999"), 0);
    const std::int64_t day = GetActionDate(2024, 6, 27);
    EXPECT_EQ(day, 1719446400);
    // The settlement date is a moment of the user's day (Asia/Kolkata in the tests).
    EXPECT_FALSE(CheckSettlementDate(day, day + 3600));
    // One hour past midnight UTC is 06:30 in Kolkata, still 27 June; a full day past it is 05:30
    // on 28 June. The text writes the settlement date with dashes and the action's date without.
    const auto differ = CheckSettlementDate(day, day + 86'400);
    ASSERT_TRUE(differ);
    EXPECT_EQ(*differ,
              "SettlmentTrade Date: 28-Jun-2024\nBonus/Split Date: 27Jun2024 are differ. \nPlease select "
              "proper date..");
    const CorporateActionRecord record = MakeActionRecord(ActionInputOf(RightsRecord()));
    EXPECT_EQ(record.Operator, kActionRights);
    EXPECT_EQ(record.ExistingShares, 5);
}

}  // namespace
}  // namespace VRK::KORV
