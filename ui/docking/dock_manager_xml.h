#pragma once
// The main window's docking layout kept in the workspace: "DockManager" holds the layout's
// format version, the window's own state bytes and what they lack (auto-hidden panes,
// floating panes with their maximised state, panes hidden as tabbed documents). Each
// pane's own state still goes under "DockManager\" through its SaveState and LoadState.
// LoadState reads, RestoreDockState places; a pane registered later (a plug-in's) is placed
// as it arrives.

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "ui/docking/auto_hide.h"
#include "ui/docking/dock_records.h"

namespace VRK::UI {

// The pane's control id: the docking bar's own, else its "controlId" property, else its
// object name as a number; -1 when it has none.
int PaneControlId(const QWidget* pane);

// What the loaded layout says of a pane id.
enum class LayoutPaneState {
    NotLoaded,  // the layout has not been loaded yet
    Lacks,      // the loaded layout does not hold the id
    Shows,      // it holds the pane shown (docked, floating, auto-hidden or as a tabbed document)
    Hides,      // it holds the pane hidden
};

// Thread: UI; no shared state.
class CVRKPDockManagerXML : public QObject {
    Q_OBJECT
public:
    explicit CVRKPDockManagerXML(QMainWindow& frame);
    ~CVRKPDockManagerXML() override;

    // The pane is known by its control id (its object name becomes that id) and gets the
    // caption with the auto-hide pin and maximise button. A pane registered after the
    // layout was restored is placed by it now.
    void RegisterPane(QDockWidget* pane, int id);
    QDockWidget* FindBarByID(int id) const;
    std::vector<QDockWidget*> Panes() const;

    CAutoHideStrips& AutoHide() { return *m_autoHide; }
    void ApplySwitches(const DockingSwitches& switches);
    const DockingSwitches& Switches() const { return m_switches; }

    // A pane shown (or no longer shown) as a tabbed document.
    void SetHiddenTabbed(QDockWidget* pane, bool hidden);
    bool IsHiddenTabbed(const QDockWidget* pane) const;

    // Floating panes: maximised to the work area they lie on, and back.
    void ToggleMaximised(QDockWidget* pane);
    bool IsMaximised(const QDockWidget* pane) const;

    // The layout as it stands.
    DockManagerRecord Capture() const;
    // Deletes "DockManager\" and "PLUGINDLLS\", lets every pane save its own state, writes
    // the key. False when the key cannot be made.
    bool SaveState();
    // Reads the key; false (nothing loaded) when it is missing or of another format.
    bool LoadState();
    // Places what LoadState read; nothing when nothing was loaded.
    void RestoreDockState();
    bool HasLoaded() const { return m_loaded.has_value(); }
    // Whether the layout read by the last LoadState holds the pane id and shows it; NotLoaded
    // until LoadState first ran (a workspace without a layout then lacks every pane).
    LayoutPaneState LoadedLayoutState(int id) const;

    // The screens' work areas (tests give their own).
    void SetScreenAreas(std::function<QVector<QRect>()> areas) { m_screenAreas = std::move(areas); }
    QVector<QRect> ScreenAreas() const;

signals:
    // The pane's menu asked for it as a tabbed document.
    void tabbedDocumentRequested(QDockWidget* pane);

private:
    void PlacePane(QDockWidget* pane, const DockManagerRecord& record);
    void RefreshCaption(QDockWidget* pane);
    void OnCaptionDoubleClick(QDockWidget* pane);

    QMainWindow& m_frame;
    CAutoHideStrips* m_autoHide;
    DockingSwitches m_switches;
    std::map<int, QPointer<QDockWidget>> m_panes;
    std::set<int> m_hiddenTabbed;
    std::map<const QDockWidget*, QRect> m_normalRects;  // maximised panes' own rectangles
    std::optional<DockManagerRecord> m_loaded;
    bool m_loadRan = false;
    bool m_restored = false;
    std::function<QVector<QRect>()> m_screenAreas;
};

}  // namespace VRK::UI
