#pragma once
// How a watch bar takes its place among the host's docking panes: registered with the
// frame's dock manager (which answers what the loaded workspace layout says of it), made a
// tabbed document, its tab titled. The host does the work; the bar is named by the window
// id the host gave it.

#include "quotix/shell/shell_floor.h"

#include <string>

#include "base/plugin_api/korvu_plugin_api.h"

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

// What the loaded layout says of a bar.
enum class LayoutAnswer : int {
    NotLoaded = -1,  // the workspace layout has not loaded yet
    Lacks = 0,       // the layout does not hold the bar (or no such window)
    Shows = 1,
    Hides = 2,
};

// Thread: the UI thread.
class IWatchDocking {
public:
    virtual ~IWatchDocking() = default;
    virtual LayoutAnswer RegisterBar(KorvuHandleId window) = 0;
    virtual bool MakeTabbedDocument(KorvuHandleId window) = 0;
    virtual bool SetTabTitle(KorvuHandleId window, const std::u16string& title) = 0;
    virtual bool IsTabbedDocument(KorvuHandleId window) = 0;
};

// The host's docking calls through the host API client. A host without them leaves the bar
// where Qt puts a dock of the main window: the bar answers "not held" and stays a pane.
// Thread: the UI thread.
class CHostWatchDocking final : public IWatchDocking {
public:
    explicit CHostWatchDocking(const UI::CHostApiTable& host) : m_host(host) {}
    LayoutAnswer RegisterBar(KorvuHandleId window) override;
    bool MakeTabbedDocument(KorvuHandleId window) override;
    bool SetTabTitle(KorvuHandleId window, const std::u16string& title) override;
    bool IsTabbedDocument(KorvuHandleId window) override;

private:
    const UI::CHostApiTable& m_host;
};

// Where a new or restored bar goes, from the layout's answer and whether it is to be shown.
enum class BarPlacement { Wait, MakeTabbed, Show, Leave };
// NotLoaded waits for the layout (decided again once it has loaded); a bar the layout lacks
// becomes a tab; a bar it holds is shown when asked, a hidden one to be shown becomes a tab.
BarPlacement DecidePlacement(LayoutAnswer answer, bool show);
// Once the layout has loaded: only a bar it lacks becomes a tab.
BarPlacement DecideAfterLayout(LayoutAnswer answer);

}  // namespace VRK::Quotix
