#pragma once
// The interest-rate profile: one annual rate in percent per exchange and security type,
// appended to "Data/Profile/InterestRate/InterestRate.qrf" (code 32134; the last record of
// a pair wins) and read by plug-ins through GetExchangeInterestRate.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/records/record_file.h"
#include "base/records/sound_records.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kCodeInterestRateRecord = 32134;
inline constexpr std::uint16_t kInterestExchangeChars = 48;
inline constexpr std::uint16_t kInterestSecurityTypeChars = 16;
inline constexpr const char* kInterestRateFolder = "Data/Profile/InterestRate";
inline constexpr const char* kInterestRateStoreName = "InterestRate";

struct InterestRateEntry {
    std::uint8_t Removed = 0;    // saved with rate 0 where the table held another rate
    std::int32_t RowNumber = 0;  // the row's 1-based place in the grid when saved
    double Rate = 0.0;           // percent per year
};

// Security type -> entry; exchange -> that.
using InterestRateRows = std::map<std::string, InterestRateEntry>;
using InterestRateMap = std::map<std::string, InterestRateRows>;

// Thread: any; m_lock guards the map. The UI thread loads into it while plug-in threads
// look rates up, so every read hands out a copy.
class InterestRateTable {
public:
    void Set(const std::string& exchange, const std::string& securityType, const InterestRateEntry& entry);
    // The stored rows of an exchange (empty when it has none); found tells them apart.
    InterestRateRows Rows(const std::string& exchange, bool* found = nullptr) const;
    bool Find(const std::string& exchange, const std::string& securityType, InterestRateEntry& entry) const;
    // The rate of the pair, or the caller's default unchanged when either key is missing.
    double GetExchangeInterestRate(const std::string& exchange, const std::string& securityType,
                                   double defaultRate) const;

private:
    mutable std::mutex m_lock;
    InterestRateMap m_rates;
};

// Thread: the UI thread (and start-up before it); the base's lock guards the file.
class CInterestRateProfile : public VRK::Base::CVRKFileImpl {
public:
    explicit CInterestRateProfile(InterestRateTable& table) : m_table(table) {}

    // Closes and reopens (or creates) the file "<name>.qrf" under the root folder (empty:
    // the application folder) and reads every record into the table, which is not emptied
    // first. A damaged file is kept as its dated copy, reported, and laid out anew with the
    // rates that were read. False when the file could not be opened.
    bool Load(const std::string& name = kInterestRateStoreName, const std::string& rootFolder = {});
    bool OnRecord(VRK::Base::CTagValueReader& reader) override;
    bool IsLoading() const { return m_loading; }
    const std::string& RootFolder() const { return m_root; }

private:
    InterestRateTable& m_table;
    bool m_loading = false;
    std::string m_root;
    // While Load reads: the rates read, and the records of another code left out.
    VRK::Base::CSoundRecords m_sound;
    std::uint64_t m_leftOut = 0;
};

// Appends one record per entry of the save set, in key order, at the end of the file,
// flushing each. False when there is no open file or a record was not written.
bool EncodeInterestRates(CInterestRateProfile& store, const InterestRateMap& saveSet);

}  // namespace VRK::KORV
