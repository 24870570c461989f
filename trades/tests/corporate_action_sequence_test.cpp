#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "corporate_action_test_support.h"
#include "plugins/plugin_dispatch_services.h"
#include "plugins/plugin_host.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/bonus_split_profile.h"
#include "trades/corporate_action_list.h"

namespace VRK::KORV {
namespace {

using namespace Testing;
namespace fs = std::filesystem;

const std::int64_t kJun24 = Day(2024, 6, 24);
const std::int64_t kJun25 = Day(2024, 6, 25);
const std::int64_t kJun26 = Day(2024, 6, 26);
const std::int64_t kJun27 = Day(2024, 6, 27);
const std::int64_t kLater = Day(2030, 1, 1);

// The dispatcher's view of the program: the manual-trade store takes the trades.
class StoreServices final : public VRK::Plugins::IPluginDispatchServices {
public:
    explicit StoreServices(CManualTradeProfile& store) : m_store(store) {}
    IManualTradeOperations* ManualTrades() override { return &m_store; }
    void MarkIfExpired(TradeRecord& trade) override { m_store.MarkIfExpired(trade); }

private:
    CManualTradeProfile& m_store;
};

// A manual-trade store and a corporate-action store in a temp folder, the rules reaching the
// manual-trade store through the landed dispatcher (32051 -> SaveTrade).
class CorporateActionSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_sequence_XXXXXX";
        folder = ::mkdtemp(pattern);
        trades.SetRootFolder(folder.string());
        trades.SetLocalTradeSwitch({&localTrade, nullptr});
        ASSERT_TRUE(trades.Load("ManualTrade"));
        actions.SetRootFolder(folder.string());
        ASSERT_TRUE(actions.Load("BonusSplit", true));
        dispatcher.SetDispatchServices(&services);
        host.Forward = [this](VRK::Base::CTagValueMessage& m) { dispatcher.HandlePluginData(m); };
        host.Since = [this](std::int64_t day, std::string_view contract) {
            return trades.FindTradesSince(day, contract);
        };
        host.Action = [this](std::string_view key) { return trades.FindActionTrades(key); };
        list.Fill();
    }
    void TearDown() override
    {
        trades.Close();
        actions.Close();
        fs::remove_all(folder);
    }
    void Buy(const char* id, std::int32_t quantity, std::int64_t day, const char* symbol = "ABC")
    {
        TradeRecord t = MakeHeld(id, 1, quantity, day, symbol);
        trades.SaveTrade(t, false);
    }
    CorporateActionInput Action(std::int32_t op, std::int64_t day, const char* symbol = "ABC")
    {
        CorporateActionInput in;
        in.Operator = op;
        in.Exchange = "NSECM";
        in.Symbol = symbol;
        in.ActionDay = day;
        in.FirstRatio = in.SecondRatio = 1;
        in.Dividend = 2.5;
        return in;
    }
    void Process(const CorporateActionInput& in)
    {
        const auto result = list.Process(in, ActionOperatorName(in.Operator));
        ASSERT_FALSE(result.Refusal) << result.Refusal->Message;
    }
    // The hand count: bought less sold over the symbol's live trades.
    std::int64_t Net(const char* symbol)
    {
        std::int64_t net = 0;
        for (const TradeRecord& t : trades.FindTradesSince(kLater, std::string("NSECM") + symbol))
            net += t.Side == 1 ? t.Quantity : -t.Quantity;
        return net;
    }
    // Live adjusting trades of an operator under the symbol.
    int Booked(const char* symbol, std::int32_t op)
    {
        int n = 0;
        for (const TradeRecord& t : trades.FindTradesSince(kLater, std::string("NSECM") + symbol))
            n += t.Feature == kFeatureCorporateAction && t.ExchangeOrderID[2] - '0' == op;
        return n;
    }

    fs::path folder;
    std::atomic<bool> localTrade{true};
    CManualTradeProfile trades{nullptr, ActionStartNs};
    CBonusSplitProfile actions;
    StoreServices services{trades};
    VRK::Plugins::CPluginHost dispatcher;
    CRecordingActionHost host;
    CorporateActionRules rules{host, ActionStartNs};
    CorporateActionList list{actions, rules};
};

// A bonus after a symbol change and a dividend adjusts the new symbol's holding and keeps
// both earlier actions booked; a re-run withdraws exactly its own trades.
TEST_F(CorporateActionSequence, BonusAfterSymbolChangeAndDividend)
{
    Buy("T1", 100, kJun24, "OLD");
    CorporateActionInput change = Action(kActionSymbolChange, kJun25, "OLD");
    change.NewSymbol = "NEW";
    Process(change);
    EXPECT_EQ(Net("OLD"), 0);
    EXPECT_EQ(Net("NEW"), 100);

    Process(Action(kActionDividend, kJun26, "NEW"));
    EXPECT_EQ(Net("NEW"), 100);
    EXPECT_EQ(Booked("NEW", kActionDividend), 2);

    Process(Action(kActionBonus, kJun27, "NEW"));
    EXPECT_EQ(Net("NEW"), 200);
    EXPECT_EQ(Booked("NEW", kActionBonus), 1);
    EXPECT_EQ(Booked("NEW", kActionDividend), 2);
    EXPECT_EQ(Booked("NEW", kActionSymbolChange), 1);
    EXPECT_EQ(Booked("OLD", kActionSymbolChange), 1);

    const auto again = rules.ProcessTrades(Action(kActionBonus, kJun27, "NEW"));
    EXPECT_EQ(again.Withdrawn, 1);
    EXPECT_EQ(again.Made, 1);
    EXPECT_EQ(Net("NEW"), 200);
    EXPECT_EQ(Booked("NEW", kActionBonus), 1);
    EXPECT_EQ(Booked("NEW", kActionDividend), 2);
    EXPECT_EQ(list.Rows().size(), 3u);
}

TEST_F(CorporateActionSequence, BonusAndDividendOfOneDayRevertApart)
{
    Buy("T1", 100, kJun24);
    Process(Action(kActionDividend, kJun27));
    Process(Action(kActionBonus, kJun27));
    ASSERT_EQ(list.Rows().size(), 2u);
    EXPECT_EQ(Net("ABC"), 200);
    EXPECT_EQ(list.Process(Action(kActionBonus, kJun27), "BONUS").Refusal->Message, "Already Processed");

    EXPECT_EQ(list.RevertRow(0), 2);
    EXPECT_EQ(Booked("ABC", kActionDividend), 0);
    EXPECT_EQ(Booked("ABC", kActionBonus), 1);
    EXPECT_EQ(Net("ABC"), 200);
    EXPECT_EQ(list.RevertRow(1), 1);
    EXPECT_EQ(Net("ABC"), 100);
    EXPECT_EQ(Booked("ABC", kActionBonus), 0);
    // A reverted action may be processed again, in its own row and slot.
    const std::int32_t slot = list.Rows()[1].Record.RecNo;
    Process(Action(kActionBonus, kJun27));
    EXPECT_EQ(Net("ABC"), 200);
    EXPECT_EQ(list.Rows().size(), 2u);
    EXPECT_EQ(list.Rows()[1].Record.RecNo, slot);
    EXPECT_GT(host.Refreshes, 0);
}

// Deleting withdraws the row's trades, marks its action deleted, and keeps the index of
// the rows left, so a re-run of one of them keeps its row and record.
TEST_F(CorporateActionSequence, DeleteKeepsTheOtherRows)
{
    Buy("T1", 100, kJun24);
    Process(Action(kActionDividend, kJun26));
    Process(Action(kActionBonus, kJun27));
    const std::int32_t bonusSlot = list.Rows()[1].Record.RecNo;
    EXPECT_EQ(list.DeleteRows({0}), 2);
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.DeletedRecNos(), (std::set<std::int32_t>{0}));
    EXPECT_EQ(Net("ABC"), 200);
    EXPECT_EQ(Booked("ABC", kActionDividend), 0);
    EXPECT_EQ(list.Index().size(), 1u);
    list.RevertRow(0);
    Process(Action(kActionBonus, kJun27));
    EXPECT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0].Record.RecNo, bonusSlot);

    actions.WriteLiveActions();
    CBonusSplitProfile reread;
    actions.Close();
    reread.SetRootFolder(folder.string());
    ASSERT_TRUE(reread.Load("BonusSplit", true));
    const LiveActionList live = reread.Live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.begin()->second.Operator, kActionBonus);
    reread.Close();
}

// The same sequence in the zone CTest gives (IST-5:30, EST5): trades and keys stay on
// 27 June.
TEST_F(CorporateActionSequence, ActionTimeWestAndEast)
{
    Buy("T1", 100, kJun24);
    Process(Action(kActionBonus, kJun27));
    EXPECT_EQ(list.Rows()[0].Record.DateText, "27Jun2024");
    const auto found = trades.FindActionTrades(":27-Jun-2024NSECMABC");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->second.ExchangeTradeTime / 1'000'000'000 / 86'400 * 86'400, kJun27);
    EXPECT_EQ(list.RevertRow(0), 1);
    EXPECT_EQ(Net("ABC"), 100);
}

}  // namespace
}  // namespace VRK::KORV

namespace VRK::KORV {
namespace {

using namespace Testing;

// Settlement mode: the day must be the settlement date's; the answer is 32133, the action
// is listed and stored at once, and no trade is made. A second request of the same action
// keeps its slot.
TEST(CorporateActionSettlement, AnswersListsAndStores)
{
    char pattern[] = "/tmp/korvu_settle_XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    {
        CBonusSplitProfile actions;
        actions.SetRootFolder(folder.string());
        ASSERT_TRUE(actions.Load("BonusSplit", true));
        CRecordingActionHost host;
        host.Held["NSECMABC"] = {MakeHeld("T1", 1, 100, Day(2024, 6, 20))};
        CorporateActionRules rules(host, ActionStartNs);
        CorporateActionList list(actions, rules);
        CorporateActionInput bonus;
        bonus.Exchange = "NSECM";
        bonus.Symbol = "ABC";
        bonus.ActionDay = Day(2024, 6, 27);
        bonus.FirstRatio = bonus.SecondRatio = 1;
        const std::int64_t settlement = bonus.ActionDay + 3600;

        const auto wrongDay = list.ProcessSettlement(bonus, "BONUS", settlement + 86'400, false);
        ASSERT_TRUE(wrongDay.Refusal);
        EXPECT_EQ(wrongDay.Refusal->Message.rfind("SettlmentTrade Date: 28-Jun-2024", 0), 0u);
        EXPECT_TRUE(host.Sent.empty());

        EXPECT_FALSE(list.ProcessSettlement(bonus, "BONUS", settlement, true).Refusal);
        EXPECT_FALSE(list.ProcessSettlement(bonus, "BONUS", settlement, true).Refusal);
        ASSERT_EQ(host.Sent.size(), 2u);
        VRK::Base::CTagValueReader reader(host.Sent[0].Bytes.data(), host.Sent[0].Bytes.size());
        ASSERT_TRUE(reader.Frame());
        EXPECT_EQ(reader.GetCode(), kSettlementResultCode);
        EXPECT_EQ(list.Rows().size(), 1u);
        EXPECT_EQ(actions.Live().size(), 1u);
        EXPECT_EQ(std::filesystem::file_size(folder / "Data/Profile/BonusSplit/BonusSplit.qrf"),
                  kCorporateActionRecordSize);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace VRK::KORV
