#pragma once
// What the sessions need of the positions subsystem: the net-position engine that every
// trade feeds, the manual-trade store, and the engine's side of the server's position
// messages. The positions subsystem implements them; recording fakes
// (net/tests/position_seams_fakes.h) stand in for them in tests.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/master/master_record.h"
#include "base/records/trade_record.h"

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::KORV {

// Views of the net positions.
inline constexpr std::int32_t kPositionViewLive = 1;  // live and downloaded trades
inline constexpr std::int32_t kPositionViewEndOfDay = 2;
inline constexpr std::int32_t kPositionViewManual = 3;  // manual trades

// The net-position engine (CNetPositionManager). Thread: the session's work-pool thread
// and the UI thread; the engine guards itself.
class INetPositionEngine {
public:
    virtual ~INetPositionEngine() = default;
    // Feeds one trade into the positions of the view, making the position on first sight.
    virtual void OnTrade(const TradeRecord& trade, std::int32_t view) = 0;
    // Empties every position, subscription and total and makes the view entries again.
    virtual void ResetViews(std::int32_t views) = 0;
    // Gives every position without a contract its security-master entry.
    virtual void AttachContracts() = 0;
};

// The manual-trade store (CManualTradeProfile): keeps whole 1,128-byte records, tail
// included. Thread: as the engine.
class IManualTradeStore {
public:
    virtual ~IManualTradeStore() = default;
    // Opens and loads the store once; IsLoaded tells callers not to load it again.
    virtual bool Load(const std::string& name) = 0;
    virtual bool IsLoaded() const = 0;
    // Stores a trade whose key is new; a known key changes nothing (false).
    virtual bool InsertTradeIfNew(const TradeRecord& trade) = 0;
    // Multiplier at least 1, strike and expiry corrected from the security master.
    virtual void ReconcileWithMaster(TradeRecord& trade) = 0;
};

}  // namespace VRK::KORV

namespace VRK::Net {

// One end-of-day position as the server sends it (code 9108), with the net values the
// session computes. Memory only.
struct EodPositionRecord {
    std::int32_t RecordNumber = 0;     // 20027
    std::uint8_t Deleted = 0;          // 5005
    char Exchange[49] = {};            // 55010
    char SecurityID[49] = {};          // 55104
    char InstrumentType[17] = {};      // 55105
    std::int32_t InstrumentClass = 0;  // computed
    char Symbol[33] = {};              // 55103
    char ExpiryDate[33] = {};          // 55143
    char OptionType[17] = {};          // 55106
    double StrikePrice = 0;            // 40004
    std::uint8_t PriceDecimals = 0;    // 112
    char UserID[21] = {};              // 55001
    char ClientID[21] = {};            // 55102
    char ManagerID[21] = {};           // 55018
    char MemberID[21] = {};            // 55131
    char ReferenceText[65] = {};       // 55109
    char StrategyName[33] = {};     // 55193
    char PluginID[33] = {};         // 55367
    std::int32_t BuyQuantity = 0;   // 20028
    std::int32_t SellQuantity = 0;  // 20029
    std::int32_t ServerNetQuantity = 0;  // 20030: the server's; NetQuantity below is the session's
    double Multiplier = 0;  // 40008
    double BuyAmount = 0;   // 40011
    double SellAmount = 0;  // 40012
    // BuyAverage 40013, SellAverage 40014; ServerNetAmount 40015 and ServerNetAverage 40016 as
    // the server sent them (NetAmount and NetAveragePrice below are the session's)
    double BuyAverage = 0, SellAverage = 0, ServerNetAmount = 0, ServerNetAverage = 0;
    std::int64_t Time = 0;         // 50006
    std::int32_t ProductType = 0;  // 20084
    std::uint8_t OpenClose = 0;    // 115
    char SecondSymbol[49] = {};    // 55307: from the master only
    const VRK::KORV::MasterRecord* Master = nullptr;
    std::int32_t NetQuantity = 0;
    double NetAmount = 0;
    double NetAveragePrice = 0;
    double BuyAmountCopy = 0;
    double SellAmountCopy = 0;
};

// What the server's position messages need of the net-position engine beside its trade
// feed (VRK::KORV::INetPositionEngine). Thread: the session's work-pool thread.
class IPositionMessages {
public:
    virtual ~IPositionMessages() = default;
    virtual void ApplyServerPositions(VRK::Base::CTagValueReader& reader) = 0;  // code 431
    virtual void ApplyPositionHistory(VRK::Base::CTagValueReader& reader) = 0;  // code 9112
    // Drops the end-of-day views and recomputes the totals from the live positions.
    virtual void RecalcTotals() = 0;
    // Carries one position into the end-of-day view (and its subscriptions with flag set).
    virtual void OnEOD(const EodPositionRecord& position, bool flag) = 0;
};

}  // namespace VRK::Net
