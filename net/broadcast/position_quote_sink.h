#pragma once
// The positions engine's quote entry: every drained quote reaches it first, before the
// plug-ins' callbacks, so net positions mark to market on the UI thread with the same
// prices the windows show. The positions subsystem implements it; the shell's dispatcher
// calls it (a null sink drops the quote).

#include "net/broadcast/market_records.h"

namespace VRK::KORV {

// Thread: the UI thread only (the 100 ms drain).
class IPositionQuoteSink {
public:
    virtual ~IPositionQuoteSink() = default;
    // One contract's latest prices: last traded, best buy, best sell and close.
    virtual void OnPriceUpdate(const VRK::Net::ContractKey& key, double ltp, double buy, double sell, double close) = 0;
};

}  // namespace VRK::KORV
