#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/tests/packed_value.h"
#include "manual_trade_test_support.h"
#include "positions/manual_trades/manual_trade_profile.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;

// Records every report, and whether the store's lock was free when it came (it must be:
// the trade book reads the store again from the same thread).
class CRecordingListener final : public IManualTradeListener {
public:
    explicit CRecordingListener(CManualTradeProfile& store) : m_store(store) {}
    void OnTradesChanged(std::vector<TradeRecord> trades) override
    {
        m_store.TradeCount();  // would dead-lock under the store's lock
        Batches.push_back(std::move(trades));
    }
    void OnTradesLoaded() override { ++Loads; }
    // "id:quantity:deleted" of each reported trade, batches joined by "|".
    std::string Log() const
    {
        std::string out;
        for (const auto& batch : Batches) {
            if (!out.empty())
                out += "|";
            for (std::size_t i = 0; i < batch.size(); ++i) {
                if (i)
                    out += ",";
                out += std::string(FieldText(batch[i].ExchangeTradeID, sizeof batch[i].ExchangeTradeID)) + ":" +
                       std::to_string(ByValue(batch[i].Quantity)) + ":" + std::to_string(batch[i].Deleted);
            }
        }
        return out;
    }
    std::vector<std::vector<TradeRecord>> Batches;
    int Loads = 0;

private:
    CManualTradeProfile& m_store;
};

class ManualTradeListener : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        store.SetTradeListener(&listener);
        ASSERT_TRUE(store.Load("ManualTrade"));
        EXPECT_EQ(listener.Loads, 1);
    }
    ManualTradeFolder folder;
    std::atomic<bool> localTrade{true};
    CRecordingEngine engine;
    CManualTradeProfile store{&engine, FixedNowNs};
    CRecordingListener listener{store};
};

TEST_F(ManualTradeListener, EachOperationReportsWhatItStoredChangedOrDeleted)
{
    TradeRecord t1 = MakeTrade("T1", 1, 10);
    store.SaveTrade(t1, false);  // new
    TradeRecord t1b = MakeTrade("T1", 1, 7);
    store.SaveTrade(t1b, false);  // replaced
    EXPECT_FALSE(store.InsertTradeIfNew(MakeTrade("T2", 2, 5)));
    EXPECT_TRUE(store.InsertTradeIfNew(MakeTrade("T2", 2, 5)));  // known: no report
    TradeRecord external = MakeTrade("T3", 1, 4);
    external.Feature = 14;
    EXPECT_TRUE(store.AddVirtualTrade(external));
    store.AddOrRestoreTrade(MakeTrade("T4", 1, 3));
    store.SetTradesState("NSECM", "2885", "O1", "T4", MakeTrade("T4", 1, 3).ExchangeTradeTime, 2);
    TradeRecord gone = store.GetTrade(t1);
    gone.Deleted = 1;
    store.SaveTrade(gone, false);  // deleted (the store keeps it negated, out of the positions)
    TradeRecord again = gone;
    store.SaveTrade(again, false);  // already deleted: nothing changes, nothing told
    EXPECT_EQ(listener.Log(), "T1:10:0|T1:7:0|T2:5:0|T3:4:0|T4:3:0|T4:3:0|T1:-7:1");

    // A deleted external trade comes back through AddVirtualTrade.
    TradeRecord external2 = MakeTrade("T5", 1, 2);
    external2.Feature = 14;
    store.SaveTrade(external2, false);
    TradeRecord deleted5 = store.GetTrade(external2);
    deleted5.Deleted = 1;
    store.SaveTrade(deleted5, false);
    listener.Batches.clear();
    EXPECT_TRUE(store.AddVirtualTrade(external2));
    EXPECT_EQ(listener.Log(), "T5:2:0");

    // The conversion reports the stored trade as it left it.
    store.SetConversionValues({3, 0, 0, 1, "NEW"});
    listener.Batches.clear();
    store.ConvertStrategyName(MakeTrade("T2", 2, 5), false);
    ASSERT_EQ(listener.Batches.size(), 1U);
    EXPECT_EQ(ByValue(listener.Batches[0][0].Quantity), 2);
}

TEST_F(ManualTradeListener, LiveTradesLeaveOutTheDeletedInStoreOrder)
{
    for (const char* id : {"T3", "T1", "T2"}) {
        TradeRecord t = MakeTrade(id, 1, 1);
        store.SaveTrade(t, false);
    }
    TradeRecord gone = store.GetTrade(MakeTrade("T1", 1, 1));
    gone.Deleted = 1;
    store.SaveTrade(gone, false);
    std::vector<std::string> ids;
    for (const TradeRecord& t : store.CopyLiveTrades())
        ids.emplace_back(FieldText(t.ExchangeTradeID, sizeof t.ExchangeTradeID));
    EXPECT_EQ(ids, (std::vector<std::string>{"T2", "T3"}));
}

}  // namespace
}  // namespace VRK::KORV
