/*
 * Edits one grid cell at a time through a line edit that is created once and moved over the cell.
 * Callers give model positions, and these are mapped through the sort proxy to find the place on
 * screen. Open ends any edit still running, Commit hands the text to the callback, and Cancel
 * drops it.
 */
#include "positions/reference/grid_cell_editor.h"

#include <QRegularExpressionValidator>

#include "ui/grid/grid_ctrl.h"

namespace VRK::KORV {

QModelIndex GridViewIndex(const VRK::UI::CVRKPGridCtrl& grid, int row, int column)
{
    return grid.GetSortProxy()->mapFromSource(grid.GetGridModel()->index(row, column));
}

bool GridCurrentCell(const VRK::UI::CVRKPGridCtrl& grid, int& row, int& column)
{
    const QModelIndex current = grid.currentIndex();
    if (!current.isValid())
        return false;
    const QModelIndex source = grid.GetSortProxy()->mapToSource(current);
    row = source.row();
    column = source.column();
    return true;
}

void SetGridCurrentCell(VRK::UI::CVRKPGridCtrl& grid, int row, int column)
{
    const QModelIndex index = GridViewIndex(grid, row, column);
    // A cell the proxy does not show has no view index; the grid is then left without a current
    // cell.
    if (index.isValid())
        grid.setCurrentIndex(index);
    else
        grid.setCurrentIndex({});
}

CGridCellEditor::CGridCellEditor(VRK::UI::CVRKPGridCtrl& grid, CommitFn commit)
    : m_grid(grid), m_commit(std::move(commit))
{}

void CGridCellEditor::Open(int row, int column, const QString& text, const QString& allowedCharacters)
{
    // Comes before m_row and m_column change, so a pending text still goes to its own cell.
    Commit();
    if (!m_edit) {
        // A child of the viewport, because visualRect answers in viewport coordinates.
        m_edit = new QLineEdit(m_grid.viewport());
        // The grid decides Tab, Enter and Escape for its edit as for itself.
        m_edit->installEventFilter(&m_grid);
    }
    m_edit->setValidator(nullptr);
    if (!allowedCharacters.isEmpty()) {
        // Escaping keeps characters such as "-" and "]" literal inside the brackets. The "*" lets
        // the edit be emptied.
        const QRegularExpression pattern(QStringLiteral("[%1]*").arg(QRegularExpression::escape(allowedCharacters)));
        m_edit->setValidator(new QRegularExpressionValidator(pattern, m_edit));
    }
    m_row = row;
    m_column = column;
    m_edit->setGeometry(m_grid.visualRect(GridViewIndex(m_grid, row, column)));
    m_edit->setText(text);
    m_edit->show();
    m_edit->setFocus();
    m_open = true;
}

bool CGridCellEditor::Commit()
{
    if (!IsOpen())
        return false;
    const QString text = m_edit->text();
    // Cleared before the focus moves and the callback runs, so a Commit called from either finds
    // nothing open and the text is handed on once.
    m_open = false;
    m_edit->hide();
    m_grid.setFocus();
    if (m_commit)
        m_commit(m_row, m_column, text);
    return true;
}

void CGridCellEditor::Cancel()
{
    m_open = false;
    if (m_edit) {
        m_edit->hide();
        m_grid.setFocus();
    }
}

}  // namespace VRK::KORV
