#pragma once
// Damaged-file reports as the shell's sink gets them, installed for the recorder's lifetime.

#include <vector>

#include "base/damaged_files.h"

namespace VRK::Testing {

class RecordingDamagedFiles final : public VRK::Base::IDamagedFileSink {
public:
    // Reports another test left held are handed over at once: they are not this test's.
    RecordingDamagedFiles()
    {
        VRK::Base::SetDamagedFileSink(this);
        reports.clear();
    }
    ~RecordingDamagedFiles() override { VRK::Base::SetDamagedFileSink(nullptr); }
    void OnDamagedFile(const VRK::Base::DamagedFileReport& report) override { reports.push_back(report); }
    std::vector<VRK::Base::DamagedFileReport> reports;
};

}  // namespace VRK::Testing
