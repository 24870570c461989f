#pragma once
// The in-place edit of one cell of a profile grid: a line edit laid over the cell, whose
// text the grid takes when the edit ends.

#include <QLineEdit>
#include <QPointer>

#include <functional>

namespace VRK::UI {
class CVRKPGridCtrl;
}

namespace VRK::KORV {

// Thread: the UI thread; no lock.
class CGridCellEditor {
public:
    // Called with the cell and the edit's text when an edit is committed.
    using CommitFn = std::function<void(int row, int column, const QString& text)>;

    CGridCellEditor(VRK::UI::CVRKPGridCtrl& grid, CommitFn commit);

    // Opens the edit over the cell (row: the model's row position) with the text.
    void Open(int row, int column, const QString& text, const QString& allowedCharacters = {});
    // Ends the edit and hands its text on; false when none was open.
    bool Commit();
    void Cancel();
    bool IsOpen() const { return m_open; }
    QLineEdit* Edit() const { return m_edit; }

private:
    VRK::UI::CVRKPGridCtrl& m_grid;
    CommitFn m_commit;
    QPointer<QLineEdit> m_edit;
    int m_row = -1;
    int m_column = -1;
    bool m_open = false;
};

// The view index of a model cell of the grid (through its sort proxy).
QModelIndex GridViewIndex(const VRK::UI::CVRKPGridCtrl& grid, int row, int column);
// The model row and column of the grid's current cell; false without one.
bool GridCurrentCell(const VRK::UI::CVRKPGridCtrl& grid, int& row, int& column);
// Makes a model cell the grid's current one.
void SetGridCurrentCell(VRK::UI::CVRKPGridCtrl& grid, int row, int column);

}  // namespace VRK::KORV
