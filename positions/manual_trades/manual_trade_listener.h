#pragma once
// What the manual-trade store tells a watcher of its trades (the trade book): copies of the
// trades it stored, changed or deleted, and that its file was (re)loaded.

#include <vector>

#include "base/records/trade_record.h"

namespace VRK::KORV {

// Thread: called on the store caller's thread, after the store's lock is released; the
// implementation takes what it needs to its own thread.
class IManualTradeListener {
public:
    virtual ~IManualTradeListener() = default;
    // Copies as stored; a deletion comes with the record's Deleted flag set.
    virtual void OnTradesChanged(std::vector<TradeRecord> trades) = 0;
    // The store's file was read: every trade may have changed.
    virtual void OnTradesLoaded() {}
};

}  // namespace VRK::KORV
