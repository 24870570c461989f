#pragma once
// What the main frame does with the two manual-trade messages: the store decides whether a
// trade is new, and only a new trade reaches the positions.

#include <cstdint>

#include "base/records/trade_record.h"
#include "net/access/position_seams.h"
#include "positions/manual_trade_operations.h"

namespace VRK::KORV {

// The answers of ApplyManualTradeChange (the frame's answer to WM_MANUAL_TRADE_CHANGE).
inline constexpr std::int32_t kManualTradeTaken = 0;
inline constexpr std::int32_t kManualTradeKnown = 1;
// An imported trade the store could not write: it was not kept, and nothing says it was.
inline constexpr std::int32_t kManualTradeNotWritten = 2;

// The kind of an imported trade (the importers' local trades).
inline constexpr std::int32_t kManualTradeImportKind = 3;

// A trade of the importers or a manual-trade window. Kind 1 is a server trade of the day
// (tracked, fed to the day view by the frame); kind 3 an imported trade, committed by the
// store, which writes it and feeds the positions itself; any other kind a virtual trade of
// that view. Returns kManualTradeTaken when the store took it as new (and the positions were
// fed), kManualTradeKnown when it was already known or refused, kManualTradeNotWritten when
// an imported trade did not reach the store's file.
// Thread: the UI thread (the message is sent; the record is valid for the call only).
std::int32_t ApplyManualTradeChange(IManualTradeOperations& store, INetPositionEngine& engine, std::int32_t kind,
                                    const TradeRecord& trade);

// A trade fed to the live view first, then stored when its key is new.
void ApplyManualTradeAdd(IManualTradeOperations& store, INetPositionEngine& engine, const TradeRecord& trade);

}  // namespace VRK::KORV
