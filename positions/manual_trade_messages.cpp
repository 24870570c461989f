/*
 * Passes manual trades to the store and the position engine; a change asks the store first, an add
 * feeds the engine first.
 */
#include "positions/manual_trade_messages.h"

namespace VRK::KORV {

namespace {
constexpr std::int32_t kServerTradeKind = 1;
}

std::int32_t ApplyManualTradeChange(IManualTradeOperations& store, INetPositionEngine& engine, std::int32_t kind,
                                    const TradeRecord& trade)
{
    if (kind == kManualTradeImportKind) {
        // No OnTrade on this path: the commit feeds the positions itself, and a second feed would
        // count the trade twice.
        const ImportCommit commit = store.CommitImportedTrades({trade});
        if (!commit.Written)
            return kManualTradeNotWritten;
        return commit.StoredCount == 1 ? kManualTradeTaken : kManualTradeKnown;
    }
    const bool taken = kind == kServerTradeKind ? store.TrackServerTrade(trade) : store.AddVirtualTrade(trade);
    if (!taken)
        return kManualTradeKnown;
    // Kinds other than 1 serve as the view number themselves.
    engine.OnTrade(trade, kind == kServerTradeKind ? kPositionViewLive : kind);
    return kManualTradeTaken;
}

void ApplyManualTradeAdd(IManualTradeOperations& store, INetPositionEngine& engine, const TradeRecord& trade)
{
    engine.OnTrade(trade, kPositionViewLive);
    store.InsertTradeIfNew(trade);
}

}  // namespace VRK::KORV
