#pragma once
// What the session's position messages need of the net-position engine beyond the trade
// feed and the manual-trade store of base/positions_seam.h. The positions subsystem
// implements it; a recording fake (net/tests/position_seams_fakes.h) stands in for it in tests.

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/master_record.h"

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::Net {

// One end-of-day position as the server sends it (code 9108), with the net values the
// session computes. Memory only.
struct EodPositionRecord {
    std::int32_t RecordNumber = 0;          // 20027
    std::uint8_t Deleted = 0;               // 5005
    char Exchange[49] = {};                 // 55010
    char SecurityID[49] = {};               // 55104
    char InstrumentType[17] = {};           // 55105
    std::int32_t InstrumentClass = 0;       // computed
    char Symbol[33] = {};                   // 55103
    char ExpiryDate[33] = {};               // 55143
    char OptionType[17] = {};               // 55106
    double StrikePrice = 0;                 // 40004
    std::uint8_t PriceDecimals = 0;         // 112
    char UserID[21] = {};                   // 55001
    char ClientID[21] = {};                 // 55102
    char Field55018[21] = {};
    char Field55131[21] = {};
    char Field55109[65] = {};
    char StrategyName[33] = {};             // 55193
    char PluginID[33] = {};                 // 55367
    std::int32_t BuyQuantity = 0;           // 20028
    std::int32_t SellQuantity = 0;          // 20029
    std::int32_t Field20030 = 0;
    double Multiplier = 0;                  // 40008
    double BuyAmount = 0;                   // 40011
    double SellAmount = 0;                  // 40012
    // BuyAverage 40013, SellAverage 40014
    double BuyAverage = 0, SellAverage = 0, Field40015 = 0, Field40016 = 0;
    std::int64_t Time = 0;                  // 50006
    std::int32_t ProductType = 0;           // 20084
    std::uint8_t OpenClose = 0;             // 115
    char SecondSymbol[49] = {};             // 55307: from the master only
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
    virtual void ApplyServerPositions(VRK::Base::CTagValueReader& reader) = 0;   // code 431
    virtual void ApplyPositionHistory(VRK::Base::CTagValueReader& reader) = 0;   // code 9112
    // Drops the end-of-day views and recomputes the totals from the live positions.
    virtual void RecalcTotals() = 0;
    // Carries one position into the end-of-day view (and its subscriptions with flag set).
    virtual void OnEOD(const EodPositionRecord& position, bool flag) = 0;
};

}  // namespace VRK::Net
