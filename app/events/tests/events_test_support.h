#pragma once
// What the event tests share: one offscreen QApplication, a pump, a clock the test moves.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <stdlib.h>

#include "plugins/plugin_host_services.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV::Test {

// One offscreen application and the queue pump, as the UI tests have them.
using VRK::UI::Test::App;
using VRK::UI::Test::Pump;

// Pumps until the condition holds (a bound against a hang, not a timing).
inline bool PumpUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A steady clock the test sets.
struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    std::function<std::chrono::steady_clock::time_point()> Fn()
    {
        return [this] { return now; };
    }
};

// A temporary folder removed at the end.
struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        char pattern[] = "/tmp/korvu_events_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// A host's services of the frame's part alone: no session (its sets and ids are empty), as
// in a test that has a frame and no log-in.
class FrameOnlyHostServices final : public VRK::Plugins::IPluginHostServices {
public:
    explicit FrameOnlyHostServices(VRK::Plugins::IPluginFrameServices& frame) : m_frame(frame) {}
    std::vector<std::string> EnabledExchanges() override { return {}; }
    std::vector<std::string> TradableExchanges() override { return {}; }
    std::string LoginId() override { return {}; }
    std::string TypedUserId() override { return {}; }
    std::int32_t UserType() override { return 0; }
    void EnableChat() override { m_frame.EnableChat(); }
    std::vector<VRK::Plugins::AcceleratorRow> FrameAccelerators() override { return m_frame.FrameAccelerators(); }
    bool HasKeyboardManager() override { return m_frame.HasKeyboardManager(); }
    void UpdateAcceleratorTable(const std::vector<VRK::Plugins::AcceleratorRow>& rows) override
    {
        m_frame.UpdateAcceleratorTable(rows);
    }
    void KillTimer(int timerId) override { m_frame.KillTimer(timerId); }
    bool HasSavedShortcuts() override { return m_frame.HasSavedShortcuts(); }
    bool FindSavedShortcuts(const std::string& caption, std::vector<VRK::Plugins::ShortcutBytes>& shortcuts) override
    {
        return m_frame.FindSavedShortcuts(caption, shortcuts);
    }
    bool VerifyPassword() override { return m_frame.VerifyPassword(); }

private:
    VRK::Plugins::IPluginFrameServices& m_frame;
};

}  // namespace VRK::KORV::Test
