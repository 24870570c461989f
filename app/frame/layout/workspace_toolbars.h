#pragma once
// The workspace's tool bar and keyboard hooks of the application object: bar 538 and the
// user tool bars kept under "Workspace\VRKToolBars\<id>", the keyboard state not at all.

#include <functional>

#include "app/app_object.h"

namespace VRK::KORV {

// Thread: UI (the workspace trees belong to it).
class CWorkspaceToolbars final : public IWorkspaceHooks {
public:
    // onLoaded: a bar read back from its key (the frame rebuilds its special buttons);
    // onMissingKey: bar 538 had no key.
    CWorkspaceToolbars(std::function<void(int)> onLoaded, std::function<void()> onMissingKey);

    void LoadKeyboardState(QMainWindow& frame) override;
    void SaveKeyboardState(QMainWindow& frame) override;
    bool LoadWorkspaceToolbar(QToolBar& bar) override;
    void SaveWorkspaceToolbar(QToolBar& bar) override;
    // User tool bars only; the other bars keep their state with the dock layout.
    void LoadToolbarState(QToolBar& bar) override;
    void SaveToolbarState(QToolBar& bar) override;

private:
    std::function<void(int)> m_onLoaded;
    std::function<void()> m_onMissingKey;
};

}  // namespace VRK::KORV
