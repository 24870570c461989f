#pragma once
// The frame's layout and tool bars: the saved window placement, the dock manager with the
// panes it keeps by id and the tab groups in the workspace, the contract selector's bar 538
// and its boxes after a load, the user tool bars and the "Customize..." dialog, plug-in bars
// closed or activated by their window ids, the focus history the program lends, and the
// frame font. The frame asks it; other windows reach it through CMainFrame::Layout().

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/frame/layout/frame_layout_services.h"
#include "app/frame/layout/tab_group_area.h"
#include "ui/settings/log_font.h"
#include "ui/toolbars/frame_toolbar_host.h"

class QDockWidget;
class QMainWindow;
class QToolBar;
class QWidget;

namespace VRK::UI {
class CVRKPDockManagerXML;
}

namespace VRK::KORV {

// Thread: the UI thread, as the frame that owns it. The tab groups tell it what their tabs
// do to the panes, once its dock manager stands.
class CFrameLayout final : private ITabGroupAreaOwner {
public:
    // A command of a tool bar's button, and a tab menu's command on one of its pages.
    using Command = std::function<void(int id)>;
    using PageCommand = std::function<void(int id, QWidget* page)>;

    CFrameLayout(QMainWindow& frame, CTabGroupArea& area, Command command, PageCommand pageCommand);
    ~CFrameLayout() override;
    CFrameLayout(const CFrameLayout&) = delete;
    CFrameLayout& operator=(const CFrameLayout&) = delete;

    // The program's part; until it is lent, bars by id are unknown and the history empty.
    void SetServices(IFrameLayoutServices* services) { m_services = services; }

    // ---- the window placement
    void SaveWindowPlacement();
    // Left alone when the program runs embedded or automated.
    void RestoreWindowPlacement();

    // ---- the docking layout and the tab groups in the workspace
    // Made at first use with every pane the frame holds.
    VRK::UI::CVRKPDockManagerXML& DockManager();
    // A pane made later (a plug-in's) is known by its id and placed by the loaded layout.
    void RegisterDockingPane(QDockWidget* pane, int id);
    // The workspace save's dock state and tab groups, in that order.
    void SaveDockLayout();
    // The layout load's dock state (load, then place) and tab groups; then the focus.
    void LoadDockLayout();
    void FocusDockLayout();

    // ---- tool bars
    // Bar 538, "Insert Script", on the frame's top edge (once).
    QToolBar& CreateInsertScriptBar();
    QToolBar* InsertScriptBar() const { return m_insertScriptBar; }
    // Bar 538's boxes back in their places with their prompts; other ids are not reset here.
    void OnResetToolbar(int barId);
    VRK::UI::CFrameToolbarHost& ToolbarHost();
    // The user tool bars the workspace holds, made and loaded.
    int CreateUserToolbars();
    // One customise sheet at a time: a second command brings the open one forward.
    void OnCustomize();

    // ---- plug-in bars by their window ids and the focus history
    // WM_CLOSE_DOCKING_BAR: lParam is a plug-in window id of the handle registry.
    void OnCloseDockingBar(std::uint64_t windowId);
    void OnPressCloseButton(QWidget* bar);
    bool ActivateBarByHandle(std::uint64_t windowId);
    // The focus history's most recent window (null without one), and a window's removal.
    QPointer<QWidget> MostRecentFocus() const;
    void ForgetFocus(QWidget* window) const;

    // ---- the frame font: false (the font unchanged) for a font taller than 16
    bool SetFrameFont(const VRK::UI::LOGFONTW& font);

private:
    void OnPaneTabbed(QDockWidget* pane, bool tabbed) override;
    void OnFrameCommand(int id, QWidget* page) override;

    QMainWindow& m_frame;
    CTabGroupArea& m_area;
    Command m_command;
    PageCommand m_pageCommand;
    IFrameLayoutServices* m_services = nullptr;
    VRK::UI::CVRKPDockManagerXML* m_dockManager = nullptr;  // a child of the frame
    QToolBar* m_insertScriptBar = nullptr;                   // a child of the frame
    std::unique_ptr<VRK::UI::CFrameToolbarHost> m_toolbarHost;
    std::int32_t m_placementFlags = 0;
    bool m_bFrameFontSet = false;
    VRK::UI::LOGFONTW m_frameFont{};
};

}  // namespace VRK::KORV
