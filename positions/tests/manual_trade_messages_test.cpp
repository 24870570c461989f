#include <gtest/gtest.h>

#include "net/tests/position_seams_fakes.h"
#include "positions/manual_trade_messages.h"
#include "positions/tests/manual_trade_operations_fake.h"
#include "positions/tests/position_test_support.h"

namespace VRK::KORV {
namespace {

// Which store call a change makes, and whether the frame feeds the positions, in which view.
// An imported trade (kind 3) is committed by the store, which feeds the positions itself
// once the trade is in its file; one that did not reach the file is answered as such.
TEST(ManualTradeMessages, ChangeGoesToTheStoreAndOnlyANewTradeReachesThePositions)
{
    struct Case {
        std::int32_t kind;
        bool accepted;
        bool written;
        const char* operation;
        std::int32_t result;
        std::int32_t fedView;  // 0: nothing fed by the frame
    };
    const Case cases[] = {
        {1, true, true, "TrackServerTrade", kManualTradeTaken, kPositionViewLive},
        {1, false, true, "TrackServerTrade", kManualTradeKnown, 0},
        {2, true, true, "AddVirtualTrade", kManualTradeTaken, 2},
        {2, false, true, "AddVirtualTrade", kManualTradeKnown, 0},
        {3, true, true, "CommitImportedTrades", kManualTradeTaken, 0},
        {3, false, true, "CommitImportedTrades", kManualTradeKnown, 0},
        {3, true, false, "CommitImportedTrades", kManualTradeNotWritten, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.accepted ? " taken" : " refused")
                                        << (c.written ? "" : ", not written"));
        Testing::CRecordingManualTradeOperations store;
        store.SetAccept(c.accepted);
        store.SetWritten(c.written);
        CRecordingPositionEngine engine;
        const TradeRecord trade = Testing::MakeTrade({.Side = 1, .Quantity = 5, .Price = 10});
        EXPECT_EQ(ApplyManualTradeChange(store, engine, c.kind, trade), c.result);
        ASSERT_EQ(store.Calls().size(), 1u);
        EXPECT_EQ(store.Calls()[0].Operation, c.operation);
        if (c.fedView == 0) {
            EXPECT_TRUE(engine.fed.empty());
        } else {
            ASSERT_EQ(engine.fed.size(), 1u);
            EXPECT_EQ(engine.fed[0].view, c.fedView);
        }
    }
}

TEST(ManualTradeMessages, AddFeedsTheLiveViewThenStoresANewKey)
{
    Testing::CRecordingManualTradeOperations store;
    CRecordingPositionEngine engine;
    ApplyManualTradeAdd(store, engine, Testing::MakeTrade({.Side = 2, .Quantity = 1, .Price = 3}));
    ASSERT_EQ(engine.fed.size(), 1u);
    EXPECT_EQ(engine.fed[0].view, kPositionViewLive);
    ASSERT_EQ(store.Calls().size(), 1u);
    EXPECT_EQ(store.Calls()[0].Operation, "InsertTradeIfNew");
}

}  // namespace
}  // namespace VRK::KORV
