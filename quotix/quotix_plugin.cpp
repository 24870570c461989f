// Quotix64R: the quote-watch plug-in's entry points, the only names the library exports.
#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/shell/plugin_load.h"

KORVU_PLUGIN_DECLARE_VERSION()

namespace {

// The host's functions are bound while the library loads, before the host calls any entry
// point, so the shared window code finds them from its first call on.
[[maybe_unused]] const bool g_hostBound = [] {
    VRK::Quotix::BindHostAtLoad();
    return true;
}();

}  // namespace

KORVU_PLUGIN_EXPORT int OnMessage(KorvuMessageView* message) { return VRK::Quotix::OnHostMessage(message); }
