#include "positions/manual_trade_messages.h"

namespace VRK::KORV {

namespace {
constexpr std::int32_t kServerTradeKind = 1;
}

std::int32_t ApplyManualTradeChange(IManualTradeOperations& store, INetPositionEngine& engine, std::int32_t kind,
                                    const TradeRecord& trade)
{
    const bool taken = kind == kServerTradeKind ? store.TrackServerTrade(trade) : store.AddVirtualTrade(trade);
    if (!taken)
        return 1;
    engine.OnTrade(trade, kind == kServerTradeKind ? kPositionViewLive : kind);
    return 0;
}

void ApplyManualTradeAdd(IManualTradeOperations& store, INetPositionEngine& engine, const TradeRecord& trade)
{
    engine.OnTrade(trade, kPositionViewLive);
    store.InsertTradeIfNew(trade);
}

}  // namespace VRK::KORV
