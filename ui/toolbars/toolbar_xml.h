#pragma once
// The frame's tool bars as the workspace keeps them (CVRKPToolBarXML), the keyboard state
// hooks (which keep nothing) and the status bar without a context menu (CVRKPStatusBarXML).
// A button's command id and the values Qt has no place for ride on its QAction as
// properties, so bars built elsewhere (the contract selector's) save and load the same way.

#include <QStatusBar>
#include <QToolBar>
#include <functional>

#include "ui/toolbars/toolbar_state.h"

class QMainWindow;

namespace VRK::UI {

// Property names on a tool bar's QAction (and on a box widget, where its maker set them).
inline constexpr const char* kCommandIdProperty = "commandId";
inline constexpr const char* kControlIdProperty = "controlId";

// The contract selector's script-name box: disabled whenever the bar lays out again.
inline constexpr int kScriptNameBoxId = 34150;

// Thread: UI. The bar and its actions belong to the frame that holds it; no lock.
class CVRKPToolBarXML : public QToolBar {
    Q_OBJECT
public:
    CVRKPToolBarXML(int controlId, const QString& title, QWidget* parent = nullptr);

    int ControlId() const;
    // Lets "TextLabels" be read back (user tool bars); bar 538 does not allow it.
    void SetAllowTextLabels(bool allow) { m_allowTextLabels = allow; }
    bool AllowTextLabels() const { return m_allowTextLabels; }
    void SetTextLabels(bool on);
    bool TextLabels() const { return m_textLabels; }

    // A bar's control id (its "controlId" property; 0 when it has none).
    static int ControlIdOf(const QToolBar& bar);
    // The command id of a bar's action: the action's property, else its widget's, else 0.
    static int CommandIdOf(const QToolBar& bar, const QAction* action);
    static ToolbarEntry EntryOf(const QToolBar& bar, QAction* action);
    // Appends a button of the entry's kind; the made action carries the entry's values.
    static QAction* AppendEntry(QToolBar& bar, const ToolbarEntry& entry);

    static ToolbarState ReadState(const QToolBar& bar);
    // Rebuilds the buttons from the state. A box whose command id the bar already shows
    // keeps its widget (its maker's connections stay); every other action is new.
    static void ApplyEntries(QToolBar& bar, const std::vector<ToolbarEntry>& entries);

    // Disables every script-name box before the bar lays out.
    static void AdjustLayout(QToolBar& bar);

    // Writes "Workspace\VRKToolBars\<id>"; always true.
    static bool SaveWorkspaceToolbar(QToolBar& bar, CVRKPRegistry& registry);
    // Rebuilds the bar from its key; true when the key was there and read. A missing key
    // leaves the bar as built and calls onMissingKey (the menu bar shows every command).
    static bool LoadWorkspaceToolbar(QToolBar& bar, CVRKPRegistry& registry,
                                     const std::function<void()>& onMissingKey = {});

private:
    bool m_allowTextLabels = false;
    bool m_textLabels = false;
};

// The workspace keeps no keyboard state: both store and read nothing. A null frame stands
// for the application's main window.
void SaveKeyboardState(QMainWindow* frame = nullptr);
void LoadKeyboardState(QMainWindow* frame = nullptr);

// The frame's status bar: a right click on it shows no menu.
// Thread: UI.
class CVRKPStatusBarXML : public QStatusBar {
    Q_OBJECT
public:
    using QStatusBar::QStatusBar;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace VRK::UI
