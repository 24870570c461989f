#pragma once
// Closing prices ("bhav copy"): one store per exchange and day for the current UTC day and
// the nine before it, each in "BhavCopy/<exchange>/<exchange>_yyyyMMdd.qrf", updated by
// the server's records (code 60070).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/records/sequenced_store.h"
#include "base/time_util.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kBhavCopyCode = 60070;
inline constexpr std::uint16_t kBhavCopyRequestCode = 60069;
inline constexpr int kBhavCopyDays = 10;
using VRK::Util::kSecondsPerDay;

struct BhavCopyRecord {
    std::int32_t recordNumber;
    std::int32_t sequence;
    char exchange[49];
    char instrumentType[17];
    char symbol[33];
    char series[33];
    char optionType[17];
    char keyText[25];  // tag 55196
    char securityId[49];
    // strikePrice 40004, open 40037, high 40038, open 40037, low 40039, open 40037, close 40036
    double strikePrice, open, high, low, v40118, v40124, close, v40125, v40126, v40127;  // open 40037
    std::int32_t count20153;
    double v40128;
    char text55365[23];
    std::int32_t count20161;
    char text55320[17];
    double v40129, v40130;
    char text55133[17];
    double v40073, v40074;
    std::int64_t v50018;  // in the header, the server's stamp of this bhav copy
    std::int64_t v50019;
    std::int64_t day;  // start of the day, seconds since 1970 (UTC)
    std::uint8_t deleted;
};

extern const StoreRules kBhavCopyRules;

// Thread: the load thread during OpenFile (the session's thread), then the session's work-pool thread;
// the store's lock guards its containers (see CSequencedStore).
class CVRKBhavCopyImpl : public CSequencedStore {
public:
    CVRKBhavCopyImpl() : CSequencedStore(kBhavCopyRules) {}

    BhavCopyRecord* ApplyRecord(CTagValueReader& reader, int& status)
    {
        return static_cast<BhavCopyRecord*>(Apply(reader, status));
    }
    // The key texts of probe (exchange, instrument type, symbol, series, option type, 55196).
    BhavCopyRecord* FindByKey(const BhavCopyRecord& probe) { return static_cast<BhavCopyRecord*>(FindByProbe(&probe)); }
};

// The store of one exchange and day.
// Thread: as its base; the session's message thread makes and restarts a day's store.
class CVRKBhavCopy : public CVRKBhavCopyImpl {
public:
    bool OpenFile(const std::string& exchange, const std::int64_t& day);
    // The server starts the day again (a record number 0): empty store and file.
    bool RestartDay();
};

// What a plug-in asks: kind 0 one record (into result), 1 exchanges held, 2 days held,
// 3 whether a day is held.
struct BhavCopyRequest {
    std::int32_t kind = 0;
    std::int64_t day = 0;
    const BhavCopyRecord* result = nullptr;
    std::string exchange, instrumentType, symbol, series, optionType, keyText, filter;
};

// Process-wide. Thread: any; its lock guards the map and is taken before a day store's lock.
class BhavCopyStoreMap {
public:
    // The ten days are fixed from the clock at construction.
    explicit BhavCopyStoreMap(VRK::Base::FileClock clock = {});
    ~BhavCopyStoreMap();
    BhavCopyStoreMap(const BhavCopyStoreMap&) = delete;
    BhavCopyStoreMap& operator=(const BhavCopyStoreMap&) = delete;

    const std::vector<std::int64_t>& Days() const { return m_days; }
    bool IsHeldDay(std::int64_t day) const;
    // Creates the store of that exchange and day when none exists; opens nothing. Only
    // the ten days and plain exchange names get a store.
    CVRKBhavCopy* AddDayStore(const std::string& exchange, const std::int64_t& day);
    CVRKBhavCopy* FindStore(const std::string& exchange, const std::int64_t& day);
    const BhavCopyRecord* FindRecord(const BhavCopyRecord& key, const std::int64_t& day);
    // The server has answered the whole request: every day it started again is complete
    // and keeps its stamp. Returns the number of such days. The session's thread.
    int CompleteDays();
    std::int32_t BhavCopyReq(BhavCopyRequest& request, std::vector<std::string>* list);
    // Stores are made with this root folder and clock (tests).
    void SetRootFolder(const std::string& root) { m_root = root; }

private:
    std::vector<std::int64_t> m_days;
    VRK::Thread::CVRKLock m_lock;
    std::map<std::string, std::map<std::int64_t, std::unique_ptr<CVRKBhavCopy>>> m_stores;
    VRK::Base::FileClock m_clock;
    std::string m_root = ".";
};

}  // namespace VRK::KORV
