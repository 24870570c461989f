#pragma once
// The program's part of the frame's layout: the plug-ins' window ids through the handle
// registry of the sessions' plug-in host, the program's focus history and its arguments;
// and the frame's part when the workspace's tool bars come back.

#include <memory>
#include <string>
#include <vector>

#include "app/frame/layout/frame_layout_services.h"
#include "app/frame/layout/workspace_toolbars.h"

namespace VRK::UI {
class FocusHistory;
}

namespace VRK::KORV {

class CMainFrame;
class CSessionRoot;

// Thread: the UI thread. The owners outlive this object; the sessions may be absent (not
// made yet, or gone), and then no window id is known.
class CProgramFrameLayout final : public IFrameLayoutServices {
public:
    struct Owners {
        const std::unique_ptr<CSessionRoot>& sessions;
        VRK::UI::FocusHistory& focusHistory;
        const int& argc;
        char** argv;
    };
    explicit CProgramFrameLayout(Owners owners) : m_owners(owners) {}

    bool ResolveWindow(std::uint64_t windowId, const void*& address) override;
    QWidget* MostRecentFocus() override;
    // A bar the frame closes leaves the history; the previous bar takes the focus.
    void RemoveFromFocusHistory(QWidget* window) override;
    std::vector<std::string> CommandLine() override;

private:
    Owners m_owners;
};

// Thread: the UI thread. The frame may be absent (not made yet, or gone): nothing is rebuilt.
class CProgramWorkspaceToolbars final : public IWorkspaceToolbarsFrame {
public:
    explicit CProgramWorkspaceToolbars(const std::unique_ptr<CMainFrame>& frame) : m_frame(frame) {}
    void OnToolbarLoaded(int barId) override;
    // A workspace without bar 538 leaves every File command on the menu.
    void OnInsertScriptKeyMissing() override;

private:
    const std::unique_ptr<CMainFrame>& m_frame;
};

}  // namespace VRK::KORV
