#include "quotix/excel/sheet_fallback_notice.h"

#include <utility>

namespace VRK::Quotix {

namespace {

// A snapshot chosen before any office was tried (a build without the live link).
constexpr const char* kNoOfficeReason = "no spreadsheet program could be reached";

}  // namespace

void CSheetFallbackNotice::OfficeRefused(std::string reason)
{
    std::lock_guard guard(m_lock);
    m_reason = std::move(reason);
}

std::string CSheetFallbackNotice::SnapshotChosen(const std::string& watchName, const std::string& path)
{
    std::lock_guard guard(m_lock);
    if (m_shown || path.empty())
        return {};
    m_shown = true;
    const std::string& reason = m_reason.empty() ? std::string(kNoOfficeReason) : m_reason;
    return "Excel Open: LibreOffice Calc could not be used (" + reason + ").\n\nThe sheet of watch \"" +
           watchName + "\" is written to\n" + path +
           "\ninstead and kept current there.";
}

}  // namespace VRK::Quotix
