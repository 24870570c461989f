#pragma once
// The shell's side of the damaged-file reports: the reports of one stretch of loading
// gathered into one notice (CDamagedFileNoticeRules decides its text and when it is due),
// shown by the toast that stays until clicked. Set as the reports' sink while it lives, so
// the reports held since start-up make one notice once the frame is up.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/damaged_files.h"

namespace VRK::KORV {

struct DamagedFileNoticeServices {
    // Shows the notice's text; on the UI thread.
    std::function<void(const std::string& text)> Show;
    // Runs work on the UI thread once the delay has passed; called from any thread.
    std::function<void(std::int64_t delayMs, std::function<void()> work)> Later;
    // A steady clock in milliseconds.
    std::function<std::int64_t()> NowMs;
    // Files under it are named from it.
    std::string AppFolder;
    std::int64_t QuietMs = 1500;
};

// Thread: reports come from any thread; the gathering is guarded by the state's lock and
// the notice is shown on the UI thread, through Later.
class CDamagedFileNotices final : public VRK::Base::IDamagedFileSink {
public:
    explicit CDamagedFileNotices(DamagedFileNoticeServices services);
    ~CDamagedFileNotices() override;
    CDamagedFileNotices(const CDamagedFileNotices&) = delete;
    CDamagedFileNotices& operator=(const CDamagedFileNotices&) = delete;

    // Reports reach this object from now on (held ones at once), until Detach.
    void Attach();
    void Detach();

    void OnDamagedFile(const VRK::Base::DamagedFileReport& report) override;

private:
    struct State;
    static void ShowWhenDue(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    bool m_attached = false;
};

}  // namespace VRK::KORV
