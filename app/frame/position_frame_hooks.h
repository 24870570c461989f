#pragma once
// The frame's hooks answered by the net-position engine: the menu-bar figures and the risk
// checks' totals. The rest stay the stand-in's.

#include "app/frame/main_frame.h"

namespace VRK::KORV {

class CNetPositionManager;

// Thread: the UI thread (the frame's timers); the engine guards itself.
class CPositionFrameHooks final : public CMainFrameHooks {
public:
    explicit CPositionFrameHooks(CNetPositionManager& engine) : m_engine(engine) {}
    FrameTotals GetPositionTotals() override;

private:
    CNetPositionManager& m_engine;
};

// The frame's view of the engine's running totals.
FrameTotals FrameTotalsOf(const CNetPositionManager& engine);

}  // namespace VRK::KORV
