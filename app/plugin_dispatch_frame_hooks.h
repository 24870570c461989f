#pragma once
// The served codes' receivers in the program: the frame's property pane, chat badge, menu
// bar and docking bars, and the session's masters, underlyings and contract store, filled
// into the dispatcher's wiring by the composition root.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/plugin_dispatch_wiring.h"
#include "ui/menubar/menu_definition.h"

namespace VRK::KORV {

class CMainFrame;
class CSessionRoot;

// What the last 32132 stored for the corporate-action dialog: the flag (use the date) and
// the date.
struct PluginBonusSplitRequest {
    std::uint8_t Flag = 0;
    std::int64_t Date = 0;
};

// What plug-ins have asked of the frame and the frame keeps for later: the property pane's
// one plug-in source (its change callback and context) and the last settlement request.
// The program root owns one for the run; the dispatcher's hooks write it, the pane and the
// corporate-action dialog read it. Thread: the UI thread.
class CPluginFrameRequests {
public:
    struct PropertySource {
        KorvuPropertyChangeCallback change = nullptr;
        void* context = nullptr;
    };
    PropertySource& PropertyPaneSource() { return m_propertySource; }
    const PluginBonusSplitRequest& LastBonusSplit() const { return m_bonusSplit; }
    void SetBonusSplit(PluginBonusSplitRequest request) { m_bonusSplit = request; }
    // A Process or a revert in settlement mode has answered the request.
    void ClearBonusSplit() { m_bonusSplit = {}; }

private:
    PropertySource m_propertySource;
    PluginBonusSplitRequest m_bonusSplit;
};

// The host's menu items (32077) as the menu bar merges them: menu -> caption -> command ids,
// hidden items left out, texts as UTF-8.
VRK::UI::PluginMenuMap HostMenusAsMenuMap(const VRK::Plugins::HostMenuMap& items);

// Fills the frame's and the session's receivers; each getter may return null (no frame yet,
// the session shut down) and the hook then does nothing. The requests outlive the hooks.
// Thread: UI (the dispatcher posts the window codes there); the store walks run on the
// caller's thread.
void FillFrameDispatchHooks(CPluginDispatchWiring::Hooks& hooks, CPluginFrameRequests& requests,
                            std::function<CMainFrame*()> frame, std::function<CSessionRoot*()> sessions);

}  // namespace VRK::KORV
