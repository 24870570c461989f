/*
 * Checks the recording store itself, since tests of its callers rest on it: calls made through the
 * interface must be kept in order with their arguments, and the answers must follow the script set
 * just before.
 */
#include <gtest/gtest.h>

#include "base/tests/packed_value.h"
#include "positions/tests/manual_trade_operations_fake.h"
#include "positions/tests/position_test_support.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

// Callers of the manual-trade operations are tested against this fake: it must keep every
// call with its arguments and answer as scripted.
TEST(RecordingManualTradeOperations, KeepsEveryCallAndAnswersAsScripted)
{
    Testing::CRecordingManualTradeOperations store;
    IManualTradeOperations& operations = store;
    TradeRecord trade = Testing::MakeTrade({.Side = 1, .Quantity = 5, .Price = 10});
    EXPECT_FALSE(operations.InsertTradeIfNew(trade).has_value());
    store.SetKnown(true);
    EXPECT_TRUE(operations.InsertTradeIfNew(trade).has_value());
    store.SetAccept(false);
    EXPECT_FALSE(operations.AddVirtualTrade(trade));
    operations.SaveTrade(trade, true);
    operations.SetTradesState("NSECM", "1000", "O1", "T1", 42, 3);
    // The list starts empty, so the size of 2 below is exactly what the script added.
    std::vector<TradeRecord> local;
    store.SetLocalTrades({trade, trade});
    operations.GetLocalTrades("All", local);
    EXPECT_EQ(local.size(), 2u);

    const auto calls = store.Calls();
    // Two inserts, AddVirtualTrade, SaveTrade, SetTradesState and GetLocalTrades make six; the
    // script setters leave no entry. Asserted, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].Operation, "InsertTradeIfNew");
    EXPECT_EQ(calls[2].Operation, "AddVirtualTrade");
    EXPECT_EQ(calls[3].Operation, "SaveTrade");
    EXPECT_TRUE(calls[3].Flag);
    EXPECT_EQ(ByValue(calls[3].Trade.Quantity), 5);
    EXPECT_EQ(calls[4].Text, "NSECM|1000|O1|T1|3");
    EXPECT_EQ(calls[4].Number, 42);
    EXPECT_EQ(calls[5].Text, "All");
}

}  // namespace
}  // namespace VRK::KORV
