/*
 * Keeps the hidden reports and the last report number in memory and in a file of fixed-size slots,
 * with a separate file for each day. Load chooses the file and reads it, and OnRecord checks each
 * slot handed to it before merging it into the state. Changes are written slot by slot at the
 * position given by the report number. m_stateLock is not recursive, so it is released before any
 * call that takes it again.
 */
#include "positions/error_report/error_report_profile.h"

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "positions/reference/profile_folder.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

bool CErrorReportProfile::Load(bool read, const std::string& rootFolder)
{
    const std::string folder = ProfileFolderPath(rootFolder, kErrorReportFolder);
    if (folder.empty())
        return false;
    SetFileName(folder, kErrorReportFileName, true);
    {
        std::lock_guard guard(m_stateLock);
        // Loading again on the same day keeps the state in memory; a different date clears it. The
        // guard's block ends before ReadAll, because OnRecord takes the same lock.
        if (GetDate() != m_loadedDate) {
            m_hidden.clear();
            m_lastReportNumber = -1;
            m_loadedDate = GetDate();
        }
    }
    const bool opened = Open(true);
    if (opened && read) {
        // The kept slots and the count start afresh, so a second Load does not mix in those of the
        // first.
        m_sound.Clear();
        m_leftOut = 0;
        ReadAll();
        if (GetBytesPassedOver() > 0 || m_leftOut > 0)
            m_sound.MendDamagedFile(*this, VRK::Base::DamagedLoadText(GetBytesPassedOver(), m_leftOut, m_sound.Count(),
                                                                      "report slot", "report slots"));
        m_sound.Clear();
    }
    return opened;
}

bool CErrorReportProfile::OnRecord(CTagValueReader& reader)
{
    // A slot with the wrong code, the wrong size or an incomplete record is counted as left out,
    // and the result is still true, as for a good slot.
    if (reader.GetCode() != kCodeErrorReportSlot || reader.GetEnd() != kErrorReportSlotSize ||
        !VRK::Base::IsWholeRecord(reader)) {
        ++m_leftOut;
        return true;
    }
    std::int32_t rno = 0;
    std::uint8_t hidden = 0;
    std::int32_t last = 0;
    bool haveLast = false;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ReportHidden:
            reader.Get(Tag::ReportHidden, hidden);
            break;
        case Tag::ServerRecordNumber:
            reader.Get(Tag::ServerRecordNumber, rno);
            break;
        case Tag::LastReportNumber:
            // This relies on the tag order of EncodeSlot, where the report number comes before the
            // last number. If the order were reversed, rno would still be 0 here and every slot's
            // copy would count.
            if (rno == 0)  // only slot 0's copy counts
                haveLast = reader.Get(Tag::LastReportNumber, last);
            break;
        default:
            break;
        }
    }
    const std::int64_t offset = GetRecordOffset();
    // Slot n starts at n times 33, so report 3 belongs at byte 99 and is left out when found at
    // 66. The product is taken in 64 bits so that a large report number cannot overflow it.
    if (rno < 0 || offset != std::int64_t{rno} * kErrorReportSlotSize) {
        VRK::Util::CVRKLog::Log(("Error report slot skipped, report " + std::to_string(rno) + " lies at byte " +
                                 std::to_string(offset) + " of " + GetFullPath())
                                    .c_str(),
                                0, "VRK::KORV::CErrorReportProfile::OnRecord", __LINE__);
        ++m_leftOut;
        return true;
    }
    m_sound.Keep(reader, offset);
    std::lock_guard guard(m_stateLock);
    if (haveLast)
        m_lastReportNumber = last;
    // Only set flags enter the map; a report missing from it counts as not hidden.
    if (hidden != 0)
        m_hidden[rno] = hidden;
    return true;
}

void CErrorReportProfile::EncodeSlot(std::int32_t rno, std::uint8_t hidden, std::int32_t lastReportNumber,
                                     CTagValueMessage& message)
{
    message.Add(Tag::MessageCode, kCodeErrorReportSlot);
    message.Add(Tag::ServerRecordNumber, rno);
    message.Add(Tag::ReportHidden, hidden);
    message.Add(Tag::LastReportNumber, lastReportNumber);
    message.Finish();
}

bool CErrorReportProfile::WriteSlot(std::int32_t rno, std::uint8_t hidden)
{
    CTagValueMessage message;
    // LastReportNumber takes m_stateLock, so callers must not hold it when they come here.
    EncodeSlot(rno, hidden, LastReportNumber(), message);
    return WriteRecordAt(message, rno);
}

bool CErrorReportProfile::SetReportHidden(std::int32_t rno, bool hidden)
{
    // Number 0 is refused because slot 0 holds the last report number and is no report's own.
    if (rno < 1 || rno > VRK::Base::kMaxRecordIndex) {
        VRK::Util::CVRKLog::Log(("Error report number out of range: " + std::to_string(rno)).c_str(), 0,
                                "VRK::KORV::CErrorReportProfile::SetReportHidden", __LINE__);
        return false;
    }
    const bool written = WriteSlot(rno, hidden ? 1 : 0);
    std::lock_guard guard(m_stateLock);
    if (hidden)
        m_hidden[rno] = 1;
    else
        m_hidden.erase(rno);
    return written;
}

bool CErrorReportProfile::AnyHidden() const
{
    std::lock_guard guard(m_stateLock);
    for (const auto& [rno, hidden] : m_hidden)
        if (hidden != 0)
            return true;
    return false;
}

bool CErrorReportProfile::IsHidden(std::int32_t rno) const
{
    std::lock_guard guard(m_stateLock);
    const auto it = m_hidden.find(rno);
    return it != m_hidden.end() && it->second != 0;
}

std::vector<std::int32_t> CErrorReportProfile::HiddenReports() const
{
    std::lock_guard guard(m_stateLock);
    std::vector<std::int32_t> reports;
    // Key 0 is skipped for the same reason, and the map's order makes the result ascending.
    for (const auto& [rno, hidden] : m_hidden)
        if (hidden != 0 && rno != 0)
            reports.push_back(rno);
    return reports;
}

bool CErrorReportProfile::SaveLastReportNumber()
{
    // Slot 0 is rewritten whole, so its present flag is fetched first and written back unchanged.
    std::uint8_t hidden = 0;
    {
        std::lock_guard guard(m_stateLock);
        const auto it = m_hidden.find(0);
        hidden = it == m_hidden.end() ? 0 : it->second;
    }
    return WriteSlot(0, hidden);
}

std::int32_t CErrorReportProfile::LastReportNumber() const
{
    std::lock_guard guard(m_stateLock);
    return m_lastReportNumber;
}

void CErrorReportProfile::SetLastReportNumber(std::int32_t number)
{
    std::lock_guard guard(m_stateLock);
    m_lastReportNumber = number;
}

bool CErrorReportProfile::AdvanceLastReportNumber(std::int32_t rno)
{
    // Comparing and storing under one lock keeps two callers from both counting the same number.
    // Starting at -1, reports 5, 3 and 8 give true, false and true, and 8 remains.
    std::lock_guard guard(m_stateLock);
    if (rno <= m_lastReportNumber)
        return false;
    m_lastReportNumber = rno;
    return true;
}

}  // namespace VRK::KORV
