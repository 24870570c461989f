#pragma once
// A frame's hooks for tests that need only a few of them: every hook answers "nothing"
// (no totals, no plug-in took a message, no plug-ins loaded) and does nothing; a test
// overrides what it watches. Thread: UI.

#include <string>

#include "app/frame/main_frame.h"

namespace VRK::KORV {

class CMainFrameHooks : public IMainFrameHooks {
public:
    PositionTotals GetPositionTotals() override { return {}; }
    void ProcessPendingEOD() override {}
    int HandlePluginData(VRK::Base::CTagValueMessage&) override { return 1; }
    void OnPluginTimer(int) override {}
    bool PluginsLoaded() override { return false; }
    void InitializePluginInventory() override {}
    void CancelLoginOrders() override {}
    void ShowBreachMessage(const std::string&) override {}
};

}  // namespace VRK::KORV
