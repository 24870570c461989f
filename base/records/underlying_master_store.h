#pragma once
// The underlying master: one store for all exchanges mapping a contract to up to three
// underlying contracts (legs), kept in "UnderLineMaster/UnderLineMaster.qrf" and updated by
// the server's records (code 60113).

#include <cstdint>
#include <string>
#include <vector>

#include "base/records/sequenced_store.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kUnderlyingCode = 60113;
inline constexpr std::uint16_t kUnderlyingRequestCode = 60112;
inline constexpr int kUnderlyingLegs = 3;

// A leg has the layout of a record's own key, so it can key another lookup.
struct UnderlyingKey {
    char exchange[49];
    char instrumentType[17];
    char symbol[33];
    char series[33];
};

struct UnderlyingRecord {
    std::int32_t recordNumber;
    std::int32_t sequence;
    char exchange[49];
    char instrumentType[17];
    char symbol[33];
    char series[33];
    std::int64_t stamp;  // in the header slot, the file's time stamp
    UnderlyingKey legs[kUnderlyingLegs];
    std::uint8_t deleted;
};

extern const StoreRules kUnderlyingRules;

// Thread: the session's work-pool thread opens and applies; plug-in threads find and copy. The
// store's lock guards its containers (see CSequencedStore).
class CVRKUnderLineMasterImpl : public CSequencedStore {
public:
    CVRKUnderLineMasterImpl() : CSequencedStore(kUnderlyingRules) {}

    UnderlyingRecord* DecodeUnderlying(CTagValueReader& reader, int& status)
    {
        return static_cast<UnderlyingRecord*>(Apply(reader, status));
    }
    UnderlyingRecord* FindByKey(const UnderlyingKey& key);
    // Copies of every record in key order, taken under the store's lock.
    std::vector<UnderlyingRecord> CopyAll();
    void EncodeUnderlying(CTagValueMessage& message, const UnderlyingRecord& record, bool exact) const
    {
        EncodeRecord(message, &record, exact);
    }
    // The last sequence of the whole master.
    std::int32_t GetLastSequence() { return CSequencedStore::GetLastSequence(std::string()); }
};

// The store the session makes. Thread: as its base.
class CVRKUnderLineMaster : public CVRKUnderLineMasterImpl {
public:
    // Reads the file again over the records held, without clearing them first.
    bool OpenFile(const std::int64_t& serverStamp);
};

}  // namespace VRK::KORV
