#pragma once
// The currency profile: pairs of a base and a settlement currency with an amount, kept in
// "Data/Profile/Currency/CurrencyWatch.qrf" as 79-byte slots (code 9258) and edited in
// the "Currency" dialog.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/records/record_file.h"
#include "base/records/sound_records.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kCodeCurrencyRecord = 9258;
inline constexpr std::uint16_t kCurrencyChars = 16;
inline constexpr std::uint16_t kCurrencyRecordSize = 79;
inline constexpr const char* kCurrencyFolder = "Data/Profile/Currency";
inline constexpr const char* kCurrencyFileName = "CurrencyWatch";

struct CurrencyEntry {
    std::int32_t Number = 0;
    std::uint8_t Deleted = 0;
    std::string BaseCurrency;    // at most 16 characters
    std::string SettleCurrency;  // at most 16 characters
    double Amount = 0.0;
};

// Thread: any; m_lock guards the entries. The UI thread replaces them, other threads read
// copies.
class CurrencyTable {
public:
    // Every entry in number order.
    std::vector<CurrencyEntry> Entries() const;
    std::size_t Count() const;
    // Numbers the entry with the current count and adds it.
    void Add(CurrencyEntry entry);
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<std::int32_t, CurrencyEntry> m_entries;
};

// Thread: the UI thread (and start-up before it); the base's lock guards the file.
class CCurrencyProfile : public VRK::Base::CVRKFileImpl {
public:
    explicit CCurrencyProfile(CurrencyTable& table) : m_table(table) {}

    // Opens (or creates) the file under the root folder (empty: the application folder)
    // and reads every live record into the table. A damaged file (a record not whole, not of
    // this file's code or not a slot long) is kept as its dated copy, reported, and laid out
    // anew with the records read. False when the file could not be opened.
    bool Load(const std::string& rootFolder = {});
    bool OnRecord(VRK::Base::CTagValueReader& reader) override;
    // Writes the entry at its slot (number x 79) and flushes.
    bool WriteRecord(const CurrencyEntry& entry);
    // Replaces the file by the given entries, numbered 0, 1, 2 ... in order (entries with
    // an empty currency are left out): the new file is written beside the old one and
    // renamed over it, so a failed save leaves the old file whole. The table then holds
    // the saved entries, also when the file could not be written (for this run only).
    bool SaveAll(const std::vector<CurrencyEntry>& rows);
    bool IsLoading() const { return m_loading; }

    // The 79-byte record of an entry.
    static void EncodeRecord(const CurrencyEntry& entry, VRK::Base::CTagValueMessage& message);

private:
    CurrencyTable& m_table;
    bool m_loading = false;
    // While Load reads: the records read, in their slots, and the ones left out.
    VRK::Base::CSoundRecords m_sound;
    std::uint64_t m_leftOut = 0;
};

}  // namespace VRK::KORV
