/*
 * Keeps the currency entries in a locked in-memory table and in a file of fixed-size records. Load
 * opens the file and reads it, OnRecord checks and decodes a record and adds the live ones to the
 * table, and a file with damage is then mended from the records kept on the way. SaveAll goes the
 * other way: it refills the table, encodes the entries into one block and replaces the file with
 * it. An entry's number is its position in both places, so table and file must be numbered alike.
 */
#include "positions/reference/currency_profile.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "positions/reference/profile_folder.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

std::vector<CurrencyEntry> CurrencyTable::Entries() const
{
    // The lock is held for the whole copy, so the caller gets one consistent snapshot that later
    // changes do not touch.
    std::lock_guard guard(m_lock);
    std::vector<CurrencyEntry> entries;
    entries.reserve(m_entries.size());
    for (const auto& [number, entry] : m_entries)
        entries.push_back(entry);
    return entries;
}

std::size_t CurrencyTable::Count() const
{
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

void CurrencyTable::Add(CurrencyEntry entry)
{
    std::lock_guard guard(m_lock);
    // Entries leave the table only all at once through Clear, so the count is the next free
    // number: with 0, 1 and 2 present, the new entry gets 3.
    entry.Number = static_cast<std::int32_t>(m_entries.size());
    entry.Deleted = 0;
    m_entries[entry.Number] = std::move(entry);
}

void CurrencyTable::Clear()
{
    std::lock_guard guard(m_lock);
    m_entries.clear();
}

bool CCurrencyProfile::Load(const std::string& rootFolder)
{
    m_loading = true;
    bool opened = false;
    const std::string folder = ProfileFolderPath(rootFolder, kCurrencyFolder);
    if (!folder.empty()) {
        SetFileName(folder, kCurrencyFileName, false);
        opened = Open(true);
        if (opened) {
            // Records kept and counted by an earlier load must not enter this one's damage check.
            m_sound.Clear();
            m_leftOut = 0;
            ReadAll();
            if (GetBytesPassedOver() > 0 || m_leftOut > 0)
                m_sound.MendDamagedFile(*this, VRK::Base::DamagedLoadText(GetBytesPassedOver(), m_leftOut,
                                                                          m_table.Count(), "currency", "currencies"));
            m_sound.Clear();
        }
    }
    m_loading = false;
    return opened;
}

namespace {

// A currency text of the file: the value's bytes up to the first zero, at most 16.
std::string ReadCurrency(CTagValueReader& reader)
{
    char text[kCurrencyChars + 1] = {};
    reader.GetString(text, kCurrencyChars + 1);
    // The last of the 17 bytes is forced to zero, so a text filling all 16 characters still ends
    // there.
    text[kCurrencyChars] = '\0';
    return text;
}

}  // namespace

bool CCurrencyProfile::OnRecord(CTagValueReader& reader)
{
    if (reader.GetCode() != kCodeCurrencyRecord || reader.GetEnd() != kCurrencyRecordSize ||
        !VRK::Base::IsWholeRecord(reader)) {
        ++m_leftOut;
        return true;
    }
    // Kept before the Deleted tag is looked at, so a deleted record also counts as sound although
    // it never reaches the table.
    m_sound.Keep(reader, GetRecordOffset());
    CurrencyEntry entry;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Deleted:
            reader.Get(Tag::Deleted, entry.Deleted);
            break;
        case Tag::CurrencyAmount:
            reader.Get(Tag::CurrencyAmount, entry.Amount);
            break;
        case Tag::BaseCurrency:
            entry.BaseCurrency = ReadCurrency(reader);
            break;
        case Tag::SettleCurrency:
            entry.SettleCurrency = ReadCurrency(reader);
            break;
        default:  // the stored number among them: live records are numbered anew
            break;
        }
    }
    // With slots 0 and 2 live and slot 1 deleted, the table numbers the entries 0 and 1.
    if (entry.Deleted == 0)
        m_table.Add(std::move(entry));
    return true;
}

void CCurrencyProfile::EncodeRecord(const CurrencyEntry& entry, CTagValueMessage& message)
{
    // Zero-filled 16-byte fields give each record the same length whatever the text: "INR" is
    // followed by 13 zeros, and longer text is cut. OnRecord rejects a record of another length.
    char base[kCurrencyChars] = {};
    char settle[kCurrencyChars] = {};
    std::copy_n(entry.BaseCurrency.data(), std::min<std::size_t>(entry.BaseCurrency.size(), kCurrencyChars), base);
    std::copy_n(entry.SettleCurrency.data(), std::min<std::size_t>(entry.SettleCurrency.size(), kCurrencyChars),
                settle);
    message.Add(Tag::MessageCode, kCodeCurrencyRecord);
    message.Add(Tag::Deleted, std::uint8_t{0});
    message.Add(Tag::RecordNumber, entry.Number);
    message.AddString(Tag::BaseCurrency, base, kCurrencyChars, true);
    message.AddString(Tag::SettleCurrency, settle, kCurrencyChars, true);
    message.Add(Tag::CurrencyAmount, entry.Amount);
    message.Finish();
}

bool CCurrencyProfile::WriteRecord(const CurrencyEntry& entry)
{
    CTagValueMessage message;
    EncodeRecord(entry, message);
    return WriteRecordAt(message, entry.Number);
}

bool CCurrencyProfile::SaveAll(const std::vector<CurrencyEntry>& rows)
{
    m_table.Clear();
    std::string bytes;
    for (const CurrencyEntry& row : rows) {
        if (row.BaseCurrency.empty() || row.SettleCurrency.empty())
            continue;
        CurrencyEntry entry = row;
        // Count is the number Add is about to assign, so the encoded record and the table agree.
        // If the second of three rows lacks a currency, the third is saved as number 1.
        entry.Number = static_cast<std::int32_t>(m_table.Count());
        m_table.Add(entry);
        CTagValueMessage message;
        EncodeRecord(entry, message);
        // Equal-sized records appended in number order land in their slots: number 2 starts at
        // byte 2 x 79 = 158.
        bytes.append(reinterpret_cast<const char*>(message.GetData()), message.GetSize());
    }
    if (GetFullPath().empty())
        return false;
    // The file is replaced whole, never emptied first: a save cut short keeps the old rows.
    Close();
    const bool written = VRK::Platform::WriteFileAtomic(GetFullPath(), bytes);
    if (!written)
        VRK::Util::CVRKLog::Log(("Currency profile not saved: " + GetFullPath()).c_str(), errno,
                                "VRK::KORV::CCurrencyProfile::SaveAll", __LINE__);
    // Reopened after a failed write too, so the profile has its file open again; success needs
    // both steps.
    const bool reopened = Open(true);
    return written && reopened;
}

}  // namespace VRK::KORV
