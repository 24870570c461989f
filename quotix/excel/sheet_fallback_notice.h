#pragma once
// Whether the user is told on screen that a watch's sheet went to a snapshot file instead of
// the office. The log has every notice; the screen gets one per run, the first time a sheet
// falls back, with the office's reason and where the sheet is written instead.

#include <mutex>
#include <string>

namespace VRK::Quotix {

// Thread: the plug-in's worker reports both events; m_lock guards the reason and the flag.
class CSheetFallbackNotice {
public:
    // The office could not be used, and why (no Calc module, no office and no display to
    // start one on, a workbook the office refused). The latest reason is the one shown.
    void OfficeRefused(std::string reason);
    // A watch's sheet went to the snapshot file at path: the text for the screen, or empty
    // when this run's one notice was given already.
    std::string SnapshotChosen(const std::string& watchName, const std::string& path);

private:
    std::mutex m_lock;
    std::string m_reason;
    bool m_shown = false;
};

}  // namespace VRK::Quotix
