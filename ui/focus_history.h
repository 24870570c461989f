#pragma once
// The windows that had the keyboard focus, most recent last, so that closing a docking bar
// or dialog gives the focus back to the window used before it, and the workspace reopens
// with the last focused bar. Windows of docking bars and our dialogs report themselves
// (ApplicationFocus); entries are not owned and are dropped once found dead. The program's
// root owns the one list of a run and lends it to the frame and the exports.

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <list>

namespace VRK::UI {

class CVRKPRegistry;
class CKORVUGridCtrl;

inline constexpr const char* kLastFocusKey = "LastFocusWnd\\";
inline constexpr const char* kLastFocusValue = "ID";

// Thread: the UI thread only; no lock.
class FocusHistory {
public:
    // A window inside a docking bar (below the main window), else one of our dialogs.
    static bool Qualifies(const QWidget* window);
    // The control id a window is restored by: its docking bar's id, 0 outside a bar.
    static int ControlIdOf(const QWidget* window);

    // The main window, where the ancestor walk stops (null: the top-level window).
    void SetMainWindow(QWidget* mainWindow) { m_mainWindow = mainWindow; }

    void Push(QWidget* window);
    // The window (with the windows inside it) leaves the list and the most recent live one
    // gets the focus; a live window that does not qualify changes nothing.
    void Remove(QWidget* window);
    // Gives the focus to the most recent live, visible window; dead or hidden ones on the
    // way are dropped.
    void FocusLatest();
    // Null or not qualifying: the most recent live window (hidden ones too). Otherwise the
    // live window before it; null when it is not listed or none is older.
    QWidget* GetPrevFocus(QWidget* window) const;

    // Writes the most recent window's control id when it is live and visible, else 0.
    void SaveLastFocusId(CVRKPRegistry& registry) const;
    void SaveLastFocusId() const;
    // 0 when the key or the value is missing.
    static int LoadLastFocusId(CVRKPRegistry& registry);
    static int LoadLastFocusId();

    // The entries, oldest first (tests).
    std::list<QWidget*> Entries() const;
    void Clear() { m_entries.clear(); }

private:
    bool QualifiesHere(const QWidget* window) const;
    void RemoveAll(const QWidget* window);
    void RemoveWithInner(const QWidget* window);

    std::list<QPointer<QWidget>> m_entries;
    QPointer<QWidget> m_mainWindow;
};

// Records every focus change of the application in the history (windows that do not
// qualify are left out by Push). The caller keeps the connection to end it, before the
// history goes.
QMetaObject::Connection ConnectFocusHistory(FocusHistory& history);

// The workspace's restore: shows the main window's docking bar with the saved id and gives
// it the focus; false when no bar has that id (or the id is 0).
bool FocusBarWithId(QWidget* mainWindow, int controlId);

// Lays the grid out again, selects its first cell and gives it the focus.
void FocusGridSelection(CKORVUGridCtrl* grid);

}  // namespace VRK::UI
