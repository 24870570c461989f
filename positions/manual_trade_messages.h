#pragma once
// What the main frame does with the two manual-trade messages: the store decides whether a
// trade is new, and only a new trade reaches the positions.

#include <cstdint>

#include "base/records/trade_record.h"
#include "net/orders/position_seams.h"
#include "positions/manual_trade_operations.h"

namespace VRK::KORV {

// A trade of the import worker or a manual-trade window. Kind 1 is a server trade of the
// day, any other kind a virtual trade of that view. Returns 0 when the store took it as new
// (and the positions were fed), 1 when it was already known or refused.
// Thread: the UI thread (the message is sent; the record is valid for the call only).
std::int32_t ApplyManualTradeChange(IManualTradeOperations& store, INetPositionEngine& engine, std::int32_t kind,
                                    const TradeRecord& trade);

// A trade fed to the live view first, then stored when its key is new.
void ApplyManualTradeAdd(IManualTradeOperations& store, INetPositionEngine& engine, const TradeRecord& trade);

}  // namespace VRK::KORV
