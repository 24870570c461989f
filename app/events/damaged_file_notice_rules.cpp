#include "app/events/damaged_file_notice_rules.h"

#include <algorithm>

namespace VRK::KORV {
namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A file under the application folder is named from there: the user knows the home, and
// the notice stays narrow enough to read.
std::string ShownName(const std::string& path, const std::string& appFolder)
{
    if (appFolder.empty())
        return path;
    std::string folder = appFolder;
    if (folder.back() != '/')
        folder += '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size())
                                                                                      : path;
}

std::string CopyLine(const VRK::Base::DamagedFileReport& report, const std::string& appFolder)
{
    // A file that is not read (a FIFO under the file's name) stays where it is.
    if (report.KeptAs == report.File)
        return "Left in place, untouched.";
    if (report.KeptAs.empty())
        return "No copy of the old file could be kept.";
    const std::string folder = FolderOf(report.File);
    if (!folder.empty() && FolderOf(report.KeptAs) == folder)
        return "Old file kept beside it as " + report.KeptAs.substr(folder.size()) + ".";
    return "Old file kept as " + ShownName(report.KeptAs, appFolder) + ".";
}

bool SameReport(const VRK::Base::DamagedFileReport& a, const VRK::Base::DamagedFileReport& b)
{
    return a.File == b.File && a.KeptAs == b.KeptAs && a.What == b.What;
}

}  // namespace

CDamagedFileNoticeRules::CDamagedFileNoticeRules(std::string appFolder, std::int64_t quietMs)
    : m_appFolder(std::move(appFolder)), m_quietMs(quietMs)
{}

void CDamagedFileNoticeRules::Add(const VRK::Base::DamagedFileReport& report, std::int64_t nowMs)
{
    m_lastReportMs = nowMs;
    const bool known = std::any_of(m_reports.begin(), m_reports.end(),
                                   [&](const VRK::Base::DamagedFileReport& r) { return SameReport(r, report); });
    if (!known)
        m_reports.push_back(report);
}

std::int64_t CDamagedFileNoticeRules::WaitMs(std::int64_t nowMs) const
{
    if (m_reports.empty())
        return -1;
    return std::max<std::int64_t>(0, m_lastReportMs + m_quietMs - nowMs);
}

std::string CDamagedFileNoticeRules::Take()
{
    std::vector<VRK::Base::DamagedFileReport> reports;
    reports.swap(m_reports);
    return NoticeText(reports, m_appFolder);
}

std::string CDamagedFileNoticeRules::NoticeText(const std::vector<VRK::Base::DamagedFileReport>& reports,
                                                const std::string& appFolder)
{
    if (reports.empty())
        return {};
    std::string text = reports.size() == 1 ? std::string("A damaged file was found:")
                                           : std::to_string(reports.size()) + " damaged files were found:";
    for (const VRK::Base::DamagedFileReport& report : reports) {
        text += "\n\n" + ShownName(report.File, appFolder) + ": " + report.What + ".";
        text += "\n" + CopyLine(report, appFolder);
    }
    return text;
}

}  // namespace VRK::KORV
