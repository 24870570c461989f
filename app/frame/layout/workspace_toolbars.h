#pragma once
// The workspace's tool bar and keyboard hooks of the application object: bar 538 and the
// user tool bars kept under "Workspace\VRKToolBars\<id>", the keyboard state not at all.

#include "app/app_object.h"

namespace VRK::KORV {

// The frame's part when bars come back from the workspace. Thread: UI.
class IWorkspaceToolbarsFrame {
public:
    virtual ~IWorkspaceToolbarsFrame() = default;
    // A bar read back from its key: the frame rebuilds its special buttons.
    virtual void OnToolbarLoaded(int barId) = 0;
    // Bar 538 had no key.
    virtual void OnInsertScriptKeyMissing() = 0;
};

// Thread: UI (the workspace trees belong to it).
class CWorkspaceToolbars final : public IWorkspaceHooks {
public:
    // The frame's part outlives this object.
    explicit CWorkspaceToolbars(IWorkspaceToolbarsFrame& frame) : m_frame(frame) {}

    void LoadKeyboardState(QMainWindow& frame) override;
    void SaveKeyboardState(QMainWindow& frame) override;
    bool LoadWorkspaceToolbar(QToolBar& bar) override;
    void SaveWorkspaceToolbar(QToolBar& bar) override;
    // User tool bars only; the other bars keep their state with the dock layout.
    void LoadToolbarState(QToolBar& bar) override;
    void SaveToolbarState(QToolBar& bar) override;

private:
    IWorkspaceToolbarsFrame& m_frame;
};

}  // namespace VRK::KORV
