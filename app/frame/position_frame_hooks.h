#pragma once
// The frame's hooks answered by the net-position engine: the menu-bar figures and the risk
// checks' totals, and plug-in timers into the plug-in host. The rest stay the stand-in's.

#include "app/frame/main_frame.h"

namespace VRK::Plugins {
class CPluginHost;
}

namespace VRK::KORV {

class CNetPositionManager;

// Thread: the UI thread (the frame's timers); the engine guards itself.
class CPositionFrameHooks final : public CMainFrameHooks {
public:
    explicit CPositionFrameHooks(CNetPositionManager& engine) : m_engine(engine) {}
    FrameTotals GetPositionTotals() override;
    // Plug-in timers tick into the plug-in host once it is given (UI thread).
    void SetPluginHost(VRK::Plugins::CPluginHost* host) { m_pluginHost = host; }
    void OnPluginTimer(int id) override;

private:
    CNetPositionManager& m_engine;
    VRK::Plugins::CPluginHost* m_pluginHost = nullptr;
};

// The frame's view of the engine's running totals.
FrameTotals FrameTotalsOf(const CNetPositionManager& engine);

}  // namespace VRK::KORV
