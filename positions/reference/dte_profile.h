#pragma once
// The days-to-expiry profile: per exchange segment the trading hours, the days limit and
// the refresh interval with which GetDTEData counts the days left to a contract's expiry.
// Kept in "Data/Profile/DTECalculation/DTECalculation.qrf" (code 5135), one fixed-size
// record per segment at record number x record size.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/records/record_file.h"
#include "base/records/sound_records.h"
#include "positions/reference/dte_entry.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kCodeDTERecord = 5135;
// Header 10, code 5, number 7, segment 3 + 2 + 49, two times 3 + 2 + 17 each, two
// integers 7 each: the texts are written at their full widths, so records never overlap.
inline constexpr std::uint16_t kDTERecordSize = 134;
inline constexpr const char* kDTEFolder = "Data/Profile/DTECalculation";
inline constexpr const char* kDTEStoreName = "DTECalculation";

// A time text as the profile stores it ("09:15:AM"): hours from its first two characters,
// minutes from the two after the first colon; "PM" after the second colon adds 12 hours
// to an hour below 12, and "AM" takes 12 as hour 0. False when the digits are missing.
bool ReadDTETime(std::string_view text, int& hours, int& minutes);

// Thread: any; m_lock guards the map. The UI thread changes it while plug-in threads read
// it through GetDTEData, so reads hand out copies.
class DTETable {
public:
    bool Find(const std::string& segment, DTEEntry& entry) const;
    void Set(const DTEEntry& entry);
    // Stores the entry under its segment with the segment's record number, or one more
    // than the highest when the segment is new (0 in an empty table); answers the number.
    std::int32_t Submit(DTEEntry& entry);
    std::size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, DTEEntry> m_entries;
};

// Thread: the UI thread (and start-up before it); the base's lock guards the file.
class CDTECalculationProfile : public VRK::Base::CVRKFileImpl {
public:
    explicit CDTECalculationProfile(DTETable& table) : m_table(table) {}

    // Opens (or creates) "<name>.qrf" under the root folder (empty: the application
    // folder) and reads every record into the table. A record that is not whole, not of this
    // file's code or not in the slot its number names is left out: taken, its next write would
    // land on another segment's record. A damaged file is kept as its dated copy, reported,
    // and laid out anew with the records read. False when the file could not open.
    bool Load(const std::string& name = kDTEStoreName, const std::string& rootFolder = {});
    bool OnRecord(VRK::Base::CTagValueReader& reader) override;
    // Writes the entry's record at its slot and flushes.
    bool WriteRecord(DTEEntry entry);
    bool IsLoading() const { return m_loading; }

    static void EncodeRecord(const DTEEntry& entry, VRK::Base::CTagValueMessage& message);

private:
    DTETable& m_table;
    bool m_loading = false;
    // While Load reads: the records read, in their slots, and the ones left out.
    VRK::Base::CSoundRecords m_sound;
    std::uint64_t m_leftOut = 0;
};

}  // namespace VRK::KORV
