#pragma once
// The option volatility store: per exchange, fourteen values and a time per symbol, kept in
// "OptVolatility/<exchange>OV.qrf" and updated by the server's records (code 60089).

#include <cstdint>
#include <string>

#include "base/records/sequenced_store.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kOptVolatilityCode = 60089;
inline constexpr std::uint16_t kOptVolatilityRequestCode = 60088;
inline constexpr int kOptVolatilityValues = 14;

struct OptVolatilityRecord {
    std::int32_t recordNumber;
    std::int32_t sequence;
    std::int64_t time;  // in the header slot, the file's time stamp
    char exchange[49];
    char symbol[33];
    double values[kOptVolatilityValues];  // value i from tag 40156 + i
    std::uint8_t deleted;
};

extern const StoreRules kOptVolatilityRules;

// Thread: the load thread during InitializeFile, then the session's work-pool thread; the store's lock
// guards its containers (see CSequencedStore).
class CVRKOptVolatilityImpl : public CSequencedStore {
public:
    CVRKOptVolatilityImpl() : CSequencedStore(kOptVolatilityRules) {}

    OptVolatilityRecord* ApplyRecord(CTagValueReader& reader, int& status)
    {
        return static_cast<OptVolatilityRecord*>(Apply(reader, status));
    }
    OptVolatilityRecord* Find(const char* exchange, const char* symbol);
};

// The store the application makes, one per exchange.
// Thread: as its base.
class CVRKOptionVolatility : public CVRKOptVolatilityImpl {
public:
    bool OpenFile(const std::string& exchange, const std::int64_t& serverStamp);
    // Nothing enters records into a name tree, so there is nothing to take out.
    void RemoveFromIndex(const OptVolatilityRecord*) {}

    std::string exchangeName;
    std::int64_t serverStamp = 0;
};

// The session's volatility stores. Thread: any; the map's lock guards the map, each store's lock
// its own containers.
class OptVolatilityStoreMap : public CStoreMap<CVRKOptionVolatility> {
public:
    // The record of exchange and symbol, found under the map's lock; null when absent.
    OptVolatilityRecord* FindRecord(const char* exchange, const char* symbol);
};

}  // namespace VRK::KORV
