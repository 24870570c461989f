/*
 * Keeps the days-to-expiry entries in a locked map and mirrors them in a file of fixed-size
 * records. Load opens the file; OnRecord checks each record it is given, puts the good ones into
 * the table and counts the rest, and any damage makes Load have the file laid out anew. In the
 * other direction DTETable::Submit gives an entry its record number, and WriteRecord uses that
 * number as the slot in the file. Submit must therefore come before WriteRecord.
 */
#include "positions/reference/dte_profile.h"

#include <cstring>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "positions/reference/profile_folder.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

// Reads two decimal digits at a position, checking the length first so that a short text is never
// read past its end. The value is left alone on failure.
bool TwoDigits(std::string_view text, std::size_t at, int& value)
{
    if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9')
        return false;
    value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

}  // namespace

// "03:30:PM" gives 3 and 30, then the PM makes it 15:30; "12:10:AM" becomes 0:10. An hour of one
// digit, as in "9:15", is refused because the second character is a colon. On false, hours may
// already have been changed, so callers must use neither value.
bool ReadDTETime(std::string_view text, int& hours, int& minutes)
{
    const std::size_t firstColon = text.find(':');
    if (firstColon == std::string_view::npos || !TwoDigits(text, 0, hours) || !TwoDigits(text, firstColon + 1, minutes))
        return false;
    const std::size_t secondColon = text.find(':', firstColon + 1);
    // Without a second colon the hour is taken as it stands, as on a 24-hour clock.
    if (secondColon != std::string_view::npos) {
        const std::string_view half = text.substr(secondColon + 1, 2);
        // 12 PM is noon and stays 12, hence the test for an hour below 12.
        if (half == "PM" && hours < 12)
            hours += 12;
        else if (half == "AM" && hours == 12)
            hours = 0;  // midnight's hour on a 12-hour clock
    }
    return true;
}

bool DTETable::Find(const std::string& segment, DTEEntry& entry) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_entries.find(segment);
    if (it == m_entries.end())
        return false;
    // The copy is made under the lock, so the caller's entry cannot change while another thread
    // submits. When nothing is found the caller's entry is left untouched.
    entry = it->second;
    return true;
}

// Stores the entry with the record number it already has. A second entry for the same segment
// replaces the first.
void DTETable::Set(const DTEEntry& entry)
{
    std::lock_guard guard(m_lock);
    m_entries[FixedText(entry.Segment, sizeof entry.Segment)] = entry;
}

// Lookup, choice of number and storing happen under one lock, so two new segments cannot get the
// same number. The number is also written into the caller's entry, which WriteRecord needs.
std::int32_t DTETable::Submit(DTEEntry& entry)
{
    std::lock_guard guard(m_lock);
    const std::string segment = FixedText(entry.Segment, sizeof entry.Segment);
    const auto it = m_entries.find(segment);
    if (it != m_entries.end()) {
        entry.RecordNumber = it->second.RecordNumber;
    } else {
        // With numbers 0, 1 and 4 in the table a new segment gets 5, so gaps are not filled. In an
        // empty table -1 + 1 gives 0.
        std::int32_t highest = -1;
        for (const auto& [name, stored] : m_entries)
            highest = std::max(highest, stored.RecordNumber);
        entry.RecordNumber = highest + 1;
    }
    m_entries[segment] = entry;
    return entry.RecordNumber;
}

std::size_t DTETable::Count() const
{
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

// The table is not emptied first: entries read are added to those it holds, or replace them by
// segment.
bool CDTECalculationProfile::Load(const std::string& name, const std::string& rootFolder)
{
    m_loading = true;
    bool opened = false;
    const std::string folder = ProfileFolderPath(rootFolder, kDTEFolder);
    if (!folder.empty()) {
        SetFileName(folder, name, false);
        opened = Open(true);
        if (opened) {
            // Both start from nothing, so the damage test below counts only what this reading left
            // out.
            m_sound.Clear();
            m_leftOut = 0;
            ReadAll();
            if (GetBytesPassedOver() > 0 || m_leftOut > 0)
                m_sound.MendDamagedFile(*this, VRK::Base::DamagedLoadText(GetBytesPassedOver(), m_leftOut,
                                                                          m_sound.Count(), "segment", "segments"));
            // The kept records serve only the mending and are dropped once it is done.
            m_sound.Clear();
        }
    }
    m_loading = false;
    return opened;
}

namespace {

void ReadFixedText(CTagValueReader& reader, char* field, std::size_t width)
{
    std::string text;
    reader.GetStdString(text);
    CopyFixedText(field, width, text);
}

}  // namespace

// Answers true for a record left out as well; such a record shows only in m_leftOut, which Load
// looks at afterwards.
bool CDTECalculationProfile::OnRecord(CTagValueReader& reader)
{
    if (reader.GetCode() != kCodeDTERecord || reader.GetEnd() != kDTERecordSize || !VRK::Base::IsWholeRecord(reader)) {
        ++m_leftOut;
        return true;
    }
    DTEEntry entry;
    // A tag absent from the record leaves its field at zero, and so do Valid and DaysToExpiry,
    // which the file does not hold.
    std::memset(&entry, 0, sizeof entry);
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        // DTEEntry is packed, so its integers may lie unaligned and should not be bound to a
        // reference. The reader fills a local, which is then assigned.
        case Tag::RecordNumber: {
            std::int32_t number = 0;
            reader.Get(Tag::RecordNumber, number);
            entry.RecordNumber = number;
            break;
        }
        case Tag::Exchange:
            ReadFixedText(reader, entry.Segment, sizeof entry.Segment);
            break;
        case Tag::StartTimeText:
            ReadFixedText(reader, entry.StartTime, sizeof entry.StartTime);
            break;
        case Tag::StopTimeText:
            ReadFixedText(reader, entry.StopTime, sizeof entry.StopTime);
            break;
        case Tag::DaysLimit: {
            std::int32_t days = 0;
            reader.Get(Tag::DaysLimit, days);
            entry.DaysLimit = days;
            break;
        }
        case Tag::RefreshInterval: {
            std::int32_t minutes = 0;
            reader.Get(Tag::RefreshInterval, minutes);
            entry.Interval = minutes;
            break;
        }
        default:
            break;
        }
    }
    const std::int64_t offset = GetRecordOffset();
    // Record 3 must begin at byte 3 x 134 = 402. The product is taken in 64 bits, so a huge number
    // from a damaged file cannot overflow into a matching offset.
    if (entry.RecordNumber < 0 || offset != std::int64_t{entry.RecordNumber} * kDTERecordSize) {
        VRK::Util::CVRKLog::Log(("Days-to-expiry record skipped, number " + std::to_string(entry.RecordNumber) +
                                 " lies at byte " + std::to_string(offset) + " of " + GetFullPath())
                                    .c_str(),
                                0, "VRK::KORV::CDTECalculationProfile::OnRecord", __LINE__);
        ++m_leftOut;
        return true;
    }
    // Kept along with its offset so that Load can lay the file out anew if another record proves
    // damaged.
    m_sound.Keep(reader, offset);
    m_table.Set(entry);
    return true;
}

// The sizes add up to 10 + 5 + 7 + 54 + 22 + 22 + 7 + 7 = 134, which OnRecord demands. A change of
// field or width here needs the same change in kDTERecordSize, and existing files would no longer
// match.
void CDTECalculationProfile::EncodeRecord(const DTEEntry& entry, CTagValueMessage& message)
{
    // Each text goes out at its field's full width, zero-padded: the length counts the
    // closing zero as the reader expects, and every record has the same size.
    char segment[DTE_SEGMENT_CHARS];
    char start[DTE_TIME_CHARS];
    char stop[DTE_TIME_CHARS];
    CopyFixedText(segment, sizeof segment, FixedText(entry.Segment, sizeof entry.Segment));
    CopyFixedText(start, sizeof start, FixedText(entry.StartTime, sizeof entry.StartTime));
    CopyFixedText(stop, sizeof stop, FixedText(entry.StopTime, sizeof entry.StopTime));
    message.Add(Tag::MessageCode, kCodeDTERecord);
    message.Add(Tag::RecordNumber, std::int32_t{entry.RecordNumber});
    message.AddString(Tag::Exchange, segment, sizeof segment, true);
    message.AddString(Tag::StartTimeText, start, sizeof start, true);
    message.AddString(Tag::StopTimeText, stop, sizeof stop, true);
    message.Add(Tag::DaysLimit, std::int32_t{entry.DaysLimit});
    message.Add(Tag::RefreshInterval, std::int32_t{entry.Interval});
    message.Finish();
}

// The record number must already be set. An entry zeroed and not passed through DTETable::Submit
// would go to slot 0, over whichever segment lies there.
bool CDTECalculationProfile::WriteRecord(DTEEntry entry)
{
    CTagValueMessage message;
    EncodeRecord(entry, message);
    return WriteRecordAt(message, entry.RecordNumber);
}

}  // namespace VRK::KORV
