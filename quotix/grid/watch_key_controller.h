#pragma once
// The watch grid's hands for key entry: it shows and forwards. Key presses on the grid, its
// key-cell editor and the editor's suggestion list, the mouse on the grid, and the context
// menu come here and are carried out as the plain decisions say (watch_grid_keys.h,
// watch_key_entry.h). Made with every grid, which owns it.

#include "quotix/grid/grid_floor.h"

#include <QObject>
#include <QPoint>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quotix/grid/watch_grid_keys.h"
#include "quotix/grid/watch_key_entry.h"

class QMenu;
class QKeyEvent;

namespace VRK::Quotix {

class CWatchGrid;

// What key entry asks of the rest of the plug-in: the watch manager's open watches and
// saved-watch list, the derivative-chain watch's close, the plug-in-wide security-id switch
// and the spreadsheet snapshot of "Excel Open". The watch manager implements it.
// Thread: the UI thread.
class IWatchKeyEntryHost {
public:
    virtual ~IWatchKeyEntryHost() = default;
    // The names of the open watches whose bar holds a grid other than this one, in name order.
    virtual std::vector<std::u16string> OtherWatchNames(const CWatchGrid& grid) const = 0;
    // The recent watch files, full paths, in list order.
    virtual std::vector<std::u16string> SavedWatchPaths() const = 0;
    // The context menu's command id -> saved watch name, for the command that opens one.
    virtual void SetSavedWatchMenu(const std::map<int, std::u16string>& ids) = 0;
    virtual void CloseChainWatch(CWatchGrid& grid) = 0;
    // Flips "SecurityID Editable" for every watch; the new value.
    virtual bool ToggleSecurityIdEditable() = 0;
    // Each live row's spreadsheet record into the grid's pending and shown maps, under the
    // grid's lock; the link closed and started again.
    virtual void SnapshotExcel(CWatchGrid& grid) = 0;
};

// Thread: the UI thread (the grid's).
class CWatchKeyController final : public QObject, private IKeyEntryView {
    Q_OBJECT
public:
    explicit CWatchKeyController(CWatchGrid& grid);
    ~CWatchKeyController() override;

    void SetHost(IWatchKeyEntryHost* host) { m_host = host; }
    CWatchKeyEntry& Entry() { return *m_entry; }
    CTypeToFind& TypeFinder() { return m_typeToFind; }

    // A key on the grid, its editor or the suggestion list; true when consumed.
    bool HandleKey(QKeyEvent* event);
    // The context menu at a point of the grid's viewport (keyboard: at the current cell).
    // Shown unless show is false; the menu deletes itself when closed.
    QMenu* OnContextMenu(QPoint viewportPoint, bool fromKeyboard, bool show = true);
    // The plain plan the menu is made from.
    WatchMenuPlan MenuPlan() const;
    // Moves the selected row one place (Ctrl+Up, Ctrl+Down).
    void MoveRow(bool up);
    // The incremental symbol search of a typed character; true when it moved the selection.
    bool FindSymbolByTyping(char16_t character);
    // One cell forward or back in the grid's order; column 0 stays when going back.
    void StepCurrentCell(bool forward);
    // The spare command's update (nothing routes to it): enabled, checked.
    std::pair<bool, bool> OnUpdateSpareCommand() const;
    QString SecurityIdCommandCaption() const;
    // A key cell's suggestion list, from the host's master: the typed text is the open
    // editor's, whatever the caller passes; false (no list) without an editor or a row.
    bool FillSuggestions(int column, const QString& typed, QStringList& list) const;
    // A key cell's edit ended with this text (not called for Escape); the commit runs once
    // the editor has closed, as its own step on the UI thread. Keys typed on the grid until
    // then wait, and go after the commit to the cell it opened (or to the grid).
    void EndKeyEdit(UI::CVRKPGridRow* row, int column, const QString& text);
    // The grid's commands 134 and 138, which ask the key entry's host.
    void OnSecurityIdEditable();
    void OnExcelOpen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // IKeyEntryView.
    UI::CVRKPGridRow* CurrentRow() const override;
    int CurrentColumn() const override;
    void SelectCell(UI::CVRKPGridRow* row, int column, bool focus) override;
    void OpenCell(UI::CVRKPGridRow* row, int column) override;
    bool HasOpenEditor() const override;
    void DropEditorList() override;
    void SelectNextItem() override;
    void FocusGrid() override;
    void RedrawRow(UI::CVRKPGridRow* row) override;
    void AdjustLayout() override;
    bool IsColumnVisible(int column) const override;
    void Beep() override;
    void MessageBox(const std::u16string& caption, const std::u16string& text, int icon) override;
    void RewriteExcel() override;

    void EndEditCommit();
    void CancelEdit();
    // The cell after (before) the current one in the grid's order; false at either end.
    bool StepCell(bool forward, bool keepFirstColumn = false);
    void TakeSuggestion(const QString& text, bool listChoice);
    void InsertRowWithKey();
    // The row's highlight goes, its background back to the watch's.
    void ClearHighlight(UI::CVRKPGridRow* row);
    // The grid's state key entry reads, into its state before each step (the edit's old value
    // and the reopen mark are key entry's own and stay in its state).
    void SyncIn();
    // A key on the grid or its editor while a commit waits is kept for after it; true when kept.
    bool HoldTypedAhead(QObject* watched, QEvent* event);
    // The kept keys, in order, to the open editor (or the grid), until one ends an edit again.
    void ReplayTypedAhead();
    // The grid's window takes back the activation that a window no longer shown (or, with
    // noWindow, no window at all) holds.
    void TakeBackActivation(bool noWindow);

    CWatchGrid& m_grid;
    IWatchKeyEntryHost* m_host = nullptr;
    std::unique_ptr<CWatchKeyEntry> m_entry;
    CTypeToFind m_typeToFind;
    bool m_spareChecked = false;  // cleared by the constructor, set by nothing
    bool m_inFilter = false;
    const QObject* m_listEditor = nullptr;  // the editor whose typing refreshes the list
    int m_pendingCommits = 0;               // edits ended whose commit has not run yet
    std::deque<std::unique_ptr<QKeyEvent>> m_typedAhead;  // keys typed while a commit waits
};

}  // namespace VRK::Quotix
