/*
 * Keeps the failed reports received in this run by report number and counts the new ones for the
 * badge. Until the download ends, records are stored and counted without being shown. Its end
 * shows the badge and fills the open window, and later records reach both one at a time.
 */
#include "positions/error_report/error_report_book.h"

#include <cstring>

#include "positions/error_report/error_report_profile.h"

namespace VRK::KORV {

using VRK::Net::ErrorReportRecord;

bool IsFailedReport(const ErrorReportRecord& record)
{
    // Comparing the terminator too rejects a longer status that starts with the same text.
    return std::memcmp(record.Status, VRK::Net::kErrorReportFailed, std::strlen(VRK::Net::kErrorReportFailed) + 1) == 0;
}

CErrorReportBook::CErrorReportBook(CErrorReportProfile& profile, std::string rootFolder)
    : m_profile(profile), m_root(std::move(rootFolder))
{}

void CErrorReportBook::EnableErrorReports() { m_profile.Load(true, m_root); }

const ErrorReportRecord* CErrorReportBook::Find(std::int32_t rno) const
{
    const auto it = m_received.find(rno);
    return it == m_received.end() ? nullptr : &it->second;
}

void CErrorReportBook::OnReportRecord(const ErrorReportRecord& record)
{
    if (!IsFailedReport(record))
        return;
    ErrorReportRecord& kept = m_received[record.ReportNumber];
    kept = record;
    // The hidden flag is this program's own, from the day's profile.
    kept.Unfilled = m_profile.IsHidden(record.ReportNumber) ? 1 : 0;
    // With 7 as the last number, a repeated 7 replaces its record without raising the badge, while
    // 9 adds one.
    if (m_profile.AdvanceLastReportNumber(record.ReportNumber))
        ++m_badge;
    if (m_downloadEnded) {
        ShowBadge();
        if (m_view != nullptr)
            m_view->OnReportReceived(kept);
    }
}

void CErrorReportBook::OnDownloadEnded()
{
    m_downloadEnded = true;
    ShowBadge();
    if (m_view != nullptr)
        m_view->FillGrid();
}

void CErrorReportBook::OnWindowOpened()
{
    m_badge = 0;
    ShowBadge();
    m_profile.SaveLastReportNumber();
}

void CErrorReportBook::ShowBadge()
{
    if (m_badgeHook)
        m_badgeHook(m_badge);
}

}  // namespace VRK::KORV
