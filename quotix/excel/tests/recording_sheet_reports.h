#pragma once
// A recorder of what the sheet writers report, for the excel tests and the office's tests.

#include <string>
#include <utility>
#include <vector>

#include "quotix/excel/sheet_reports.h"

namespace VRK::Quotix::Testing {

// Notices go to the test's own list, so its checks read as before.
class CRecordingSheetReports final : public ISheetReports {
public:
    explicit CRecordingSheetReports(std::vector<std::string>& notices) : m_notices(notices) {}

    void Notice(const std::string& text) override { m_notices.push_back(text); }
    void OfficeRefused(const std::string& reason) override { Refusals.push_back(reason); }
    void SnapshotChosen(const std::string& watchName, const std::string& path) override
    {
        Chosen.emplace_back(watchName, path);
    }

    std::vector<std::string> Refusals;
    std::vector<std::pair<std::string, std::string>> Chosen;  // watch, file

private:
    std::vector<std::string>& m_notices;
};

}  // namespace VRK::Quotix::Testing
