#pragma once
// CFormatSetGrid (grid name "FormatSet"): one row per trade-book column, in the trade book's
// order, with the file column, format and default value the user gives it. The rows never
// sort: a row's meaning is its index. Cells edit in place through the grid's delegate: Enter
// opens a cell's editor (its list open, its text selected), Enter in a list takes the entry,
// Enter in a text cell moves down, Esc leaves the value the edit began with.
// Thread: the UI thread; no lock.

#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "trades/format_set_file.h"
#include "ui/grid/korvu_grid_ctrl.h"

namespace VRK::KORV {

inline constexpr int kFormatSetGridId = 10030;
inline constexpr int kFormatSetColumnField = 0;
inline constexpr int kFormatSetColumnCustom = 1;
inline constexpr int kFormatSetColumnFormat = 2;
inline constexpr int kFormatSetColumnDefault = 3;

class CFormatSetGrid;

// Edits columns 1 to 3: a combo box where the cell has a choice list, else a line edit.
// Thread: the UI thread.
class CFormatSetItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CFormatSetItemDelegate(CFormatSetGrid& grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    QWidget* OpenEditor() const { return m_open; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void Finish(QWidget* editor, bool moveDown);

    CFormatSetGrid& m_grid;
    mutable QPointer<QWidget> m_open;
};

// Thread: the UI thread.
class CFormatSetGrid final : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    static inline const QColor kMatchedColor{0x5F, 0x87, 0xFF};  // RGB(95, 135, 255): a header name matched
    static inline const QColor kListedColor{0xFF, 0x82, 0x9B};   // RGB(255, 130, 155): choose from the list

    explicit CFormatSetGrid(std::vector<std::string> rowNames, QWidget* parent = nullptr);

    const std::vector<std::string>& RowNames() const { return m_rowNames; }
    // The cells of a loaded set (rows it does not name keep theirs).
    void ShowFormatSet(const LoadedFormatSet& set);
    std::vector<FormatSetCells> Cells() const;
    QString CellText(int row, int column) const;
    void SetCellText(int row, int column, const QString& text);
    // Reset: columns 1 to 3 of every row emptied.
    void ClearCells();
    // A sample file's header: matched rows take the name, the others are offered every name.
    void ShowSampleMatch(const SampleFileMatch& match);
    QStringList Choices(int row, int column) const;
    // The cell refused on save, selected for the user.
    void SelectCell(int row, int column);

    // Opens the current cell's editor with its list open and its text all selected.
    void StartCellEdit();
    // After Enter in a text cell: the same column one row down.
    void MoveDown();
    CFormatSetItemDelegate& Delegate() { return *m_delegate; }
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetupColumns();
    VRK::UI::CVRKPGridItem* Item(int row, int column) const;

    std::vector<std::string> m_rowNames;
    std::map<std::pair<int, int>, QStringList> m_choices;
    CFormatSetItemDelegate* m_delegate = nullptr;
};

}  // namespace VRK::KORV
