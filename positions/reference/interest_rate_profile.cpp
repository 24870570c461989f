/*
 * Keeps rates in a locked in-memory table and in a file of appended records. Load reads the file
 * and OnRecord puts each rate record into the table, so of two records for one pair the later one
 * stands. EncodeInterestRates only appends to the file and leaves the table alone, so saved rates
 * reach the lookups with the next Load. Table reads copy out under the lock, which lets them run
 * while a load is storing.
 */
#include "positions/reference/interest_rate_profile.h"

#include <string_view>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "positions/reference/profile_folder.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

void InterestRateTable::Set(const std::string& exchange, const std::string& securityType,
                            const InterestRateEntry& entry)
{
    std::lock_guard guard(m_lock);
    m_rates[exchange][securityType] = entry;
}

InterestRateRows InterestRateTable::Rows(const std::string& exchange, bool* found) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_rates.find(exchange);
    // An exchange stored with no rows and one never stored both give an empty map; only this flag
    // separates them.
    if (found != nullptr)
        *found = it != m_rates.end();
    // The copy is made before guard is released, so the caller's rows do not change under a later
    // Set.
    return it == m_rates.end() ? InterestRateRows{} : it->second;
}

bool InterestRateTable::Find(const std::string& exchange, const std::string& securityType,
                             InterestRateEntry& entry) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_rates.find(exchange);
    if (it == m_rates.end())
        return false;
    const auto row = it->second.find(securityType);
    if (row == it->second.end())
        return false;
    entry = row->second;
    return true;
}

double InterestRateTable::GetExchangeInterestRate(const std::string& exchange, const std::string& securityType,
                                                  double defaultRate) const
{
    InterestRateEntry entry;
    // No lock is taken here because Find takes it, and a std::mutex must not be locked twice by
    // one thread.
    return Find(exchange, securityType, entry) ? entry.Rate : defaultRate;
}

bool CInterestRateProfile::Load(const std::string& name, const std::string& rootFolder)
{
    m_loading = true;
    m_root = rootFolder;
    bool opened = false;
    const std::string folder = ProfileFolderPath(rootFolder, kInterestRateFolder);
    if (!folder.empty()) {
        Close();
        SetFileName(folder, name, false);
        opened = Open(true);
        if (opened) {
            // Both tallies start at zero for each load, since OnRecord adds to them while ReadAll
            // runs.
            m_sound.Clear();
            m_leftOut = 0;
            ReadAll();
            // Either bytes passed over or one record of another code counts as damage; the rates
            // gathered in m_sound are what the file is laid out anew with.
            if (GetBytesPassedOver() > 0 || m_leftOut > 0)
                m_sound.MendDamagedFile(*this, VRK::Base::DamagedLoadText(GetBytesPassedOver(), m_leftOut,
                                                                          m_sound.Count(), "rate", "rates"));
            m_sound.Clear();
            // Reading moved the position, so it goes back to the end, where new records belong.
            SeekEnd();
        }
    }
    m_loading = false;
    return opened;
}

bool CInterestRateProfile::OnRecord(CTagValueReader& reader)
{
    // The rate's value is wider here than its tag's own width, so the record is not walked
    // field by field: a record cut by the file's end does not frame.
    if (reader.GetCode() != kCodeInterestRateRecord) {
        ++m_leftOut;
        return true;
    }
    // Kept for a possible mending of the file, including records that a later one for the same
    // pair replaces.
    m_sound.Append(reader);
    std::string exchange;
    std::string securityType;
    InterestRateEntry entry;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Deleted:
            reader.Get(Tag::Deleted, entry.Removed);
            break;
        case Tag::RecordNumber:
            reader.Get(Tag::RecordNumber, entry.RowNumber);
            break;
        case Tag::InterestRate:  // 8 bytes in this file, whatever its range gives
            reader.Get(Tag::InterestRate, entry.Rate);
            break;
        case Tag::Exchange:
            reader.GetStdString(exchange);
            break;
        case Tag::SecurityType:
            reader.GetStdString(securityType);
            break;
        default:
            break;
        }
    }
    // A tag missing from the record leaves its default here, such as rate 0 or row 0.
    m_table.Set(exchange, securityType, entry);
    return true;
}

bool EncodeInterestRates(CInterestRateProfile& store, const InterestRateMap& saveSet)
{
    if (!store.IsOpen())
        return false;
    store.SeekEnd();
    bool written = true;
    for (const auto& [exchange, rows] : saveSet) {
        for (const auto& [securityType, entry] : rows) {
            CTagValueMessage message;
            message.Add(Tag::MessageCode, kCodeInterestRateRecord);
            message.AddString(Tag::Exchange, std::string_view(exchange).substr(0, kInterestExchangeChars));
            message.AddString(Tag::SecurityType, std::string_view(securityType).substr(0, kInterestSecurityTypeChars));
            message.Add(Tag::InterestRate, entry.Rate);
            message.Add(Tag::RecordNumber, entry.RowNumber);
            message.Add(Tag::Deleted, entry.Removed);
            message.Finish();
            // AppendRecord stands first so that it still runs after an earlier failure; the other
            // way round, && would skip every record after the first one that failed.
            written = store.AppendRecord(message) && written;
        }
    }
    return written;
}

}  // namespace VRK::KORV
