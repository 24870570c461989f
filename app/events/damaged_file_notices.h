#pragma once
// The shell's side of the damaged-file reports: one notice for each, a toast naming the
// file and where its old copy is. Set as the reports' sink while it lives, so reports held
// since start-up are shown once the frame is up.

#include <functional>
#include <string>

#include "base/damaged_files.h"

namespace VRK::KORV {

// Thread: reports come from any thread; show must be callable from any thread (the
// toast helper queues itself to the UI thread).
class CDamagedFileNotices final : public VRK::Base::IDamagedFileSink {
public:
    using Show = std::function<void(const std::string& text)>;

    explicit CDamagedFileNotices(Show show) : m_show(std::move(show)) {}
    ~CDamagedFileNotices() override { Detach(); }
    CDamagedFileNotices(const CDamagedFileNotices&) = delete;
    CDamagedFileNotices& operator=(const CDamagedFileNotices&) = delete;

    // Reports reach this object from now on (held ones at once), until Detach.
    void Attach();
    void Detach();

    void OnDamagedFile(const VRK::Base::DamagedFileReport& report) override;

private:
    Show m_show;
    bool m_attached = false;
};

}  // namespace VRK::KORV
