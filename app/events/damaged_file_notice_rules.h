#pragma once
// What the user is told of the files found damaged: the reports of one stretch of loading
// (the start-up, or the loads after a log-in) gathered into one notice that names each
// file, what is wrong and what was loaded instead, and where the old file's copy is. The
// notice is due once no report came for a quiet while. Plain: the caller gives the clock;
// CDamagedFileNotices shows the text.

#include <cstdint>
#include <string>
#include <vector>

#include "base/damaged_files.h"

namespace VRK::KORV {

// How long the gathering waits after a report for more of the same stretch.
inline constexpr std::int64_t kDamagedFileNoticeQuietMs = 1500;

// Thread: the caller's; CDamagedFileNotices guards it with its lock.
class CDamagedFileNoticeRules {
public:
    // appFolder: a file under it is named from there ("Data/ShortCut/Default.qrf").
    explicit CDamagedFileNoticeRules(std::string appFolder, std::int64_t quietMs = kDamagedFileNoticeQuietMs);

    // A report joins the notice being gathered; the same report twice is named once.
    void Add(const VRK::Base::DamagedFileReport& report, std::int64_t nowMs);
    // Milliseconds until the gathered notice is due: 0 when it is, -1 when nothing waits.
    std::int64_t WaitMs(std::int64_t nowMs) const;
    // The gathered notice's text, and the gathering starts anew; empty when nothing waits.
    std::string Take();

    static std::string NoticeText(const std::vector<VRK::Base::DamagedFileReport>& reports,
                                  const std::string& appFolder);

private:
    std::string m_appFolder;
    std::int64_t m_quietMs;
    std::int64_t m_lastReportMs = 0;
    std::vector<VRK::Base::DamagedFileReport> m_reports;
};

}  // namespace VRK::KORV
