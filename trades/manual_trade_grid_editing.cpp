// The trade book's in-place editing: a line editor with a suggestion list over the grid's
// painting, the saved value, and the replay of a cell commit's steps.

#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QStringListModel>
#include <QStyledItemDelegate>

#include "base/log/vrk_log.h"
#include "trades/manual_trade_grid.h"
#include "ui/grid/grid_sort_proxy.h"

namespace VRK::KORV {
namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Paints through the grid's own delegate; edits through a line editor whose list the
// grid fills.
class CManualTradeGrid::EditDelegate final : public QStyledItemDelegate {
public:
    EditDelegate(CManualTradeGrid& grid, QAbstractItemDelegate* painter)
        : QStyledItemDelegate(&grid), m_grid(grid), m_painter(painter)
    {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_painter->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_painter->sizeHint(option, index);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const std::size_t row = SourceRow(index);
        const int column = index.column();
        m_grid.OnBeginEdit(row, column);
        auto* editor = new QLineEdit(parent);
        auto* model = new QStringListModel(editor);
        auto* completer = new QCompleter(model, editor);
        completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->popup()->setMinimumWidth(160);  // narrow columns still show whole names
        editor->setCompleter(completer);
        const bool upper = IsUpperCaseColumn(column);
        auto refill = [this, model, row, column, upper](const QString& text) {
            std::string typed = text.toStdString();
            if (upper)
                typed = Upper(typed);
            QStringList names;
            for (const std::string& name : m_grid.Suggestions(row, column, typed))
                names.push_back(QString::fromStdString(name));
            model->setStringList(names);
        };
        connect(editor, &QLineEdit::textEdited, editor, [editor, upper, refill](const QString& text) {
            if (upper && text != text.toUpper()) {
                const int cursor = editor->cursorPosition();
                editor->setText(text.toUpper());
                editor->setCursorPosition(cursor);
            }
            refill(editor->text());
        });
        // A name taken from the list ends the edit with it, as Enter would.
        connect(completer, QOverload<const QString&>::of(&QCompleter::activated), editor,
                [this, editor](const QString& text) {
                    editor->setText(text);
                    auto* self = const_cast<EditDelegate*>(this);
                    emit self->commitData(editor);
                    emit self->closeEditor(editor, QAbstractItemDelegate::NoHint);
                });
        m_editor = editor;
        m_refill = refill;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = static_cast<QLineEdit*>(editor);
        line->setText(index.data().toString());
        line->selectAll();
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        m_grid.OnEndEdit(SourceRow(index), index.column(), static_cast<QLineEdit*>(editor)->text().toStdString());
    }

    void DropList() const
    {
        if (m_editor == nullptr || m_editor->completer() == nullptr)
            return;
        if (m_refill)
            m_refill(m_editor->text());
        m_editor->completer()->complete();
    }
    QLineEdit* Editor() const { return m_editor; }

private:
    std::size_t SourceRow(const QModelIndex& index) const
    {
        return static_cast<std::size_t>(m_grid.GetSortProxy()->mapToSource(index).row());
    }

    CManualTradeGrid& m_grid;
    QAbstractItemDelegate* m_painter;
    mutable QPointer<QLineEdit> m_editor;
    mutable std::function<void(const QString&)> m_refill;
};

void CManualTradeGrid::InstallEditDelegate()
{
    if (m_editDelegate == nullptr) {
        m_editDelegate = new EditDelegate(*this, itemDelegate());
        setItemDelegate(m_editDelegate);
        connect(m_editDelegate, &QAbstractItemDelegate::closeEditor, this,
                [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                    if (hint == QAbstractItemDelegate::RevertModelCache && CurrentRowIndex() >= 0)
                        OnEditCancelled(static_cast<std::size_t>(CurrentRowIndex()), currentIndex().column());
                });
    }
}

bool CManualTradeGrid::OpenEditor(std::size_t row, int column, bool dropList)
{
    InstallEditDelegate();
    if (row >= m_rows.size())
        return false;
    const QModelIndex index = GetSortProxy()->mapFromSource(GetGridModel()->index(static_cast<int>(row), column));
    if (!index.isValid())
        return false;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (!edit(index, QAbstractItemView::AllEditTriggers, nullptr))
        return false;
    if (QLineEdit* editor = m_editDelegate->Editor()) {
        editor->selectAll();
        editor->setFocus();
    }
    if (dropList)
        OpenList();
    return true;
}

void CManualTradeGrid::OpenList()
{
    if (m_editDelegate == nullptr)
        return;
    // After a commit the editor has closed: the cell's editor opens again with its list.
    if (state() != QAbstractItemView::EditingState) {
        const int row = CurrentRowIndex();
        if (row >= 0)
            OpenEditor(static_cast<std::size_t>(row), currentIndex().column(), false);
    }
    if (state() == QAbstractItemView::EditingState)
        m_editDelegate->DropList();
}

QWidget* CManualTradeGrid::OpenEditorWidget() const
{
    return m_editDelegate != nullptr ? m_editDelegate->Editor() : nullptr;
}

void CManualTradeGrid::OnBeginEdit(std::size_t row, int column)
{
    if (row < m_rows.size() && !KeepSavedValue && SavesValue(column))
        m_savedValue = CellText(row, column);
    KeepSavedValue = false;
}

void CManualTradeGrid::OnEndEdit(std::size_t row, int column, const std::string& value)
{
    if (row >= m_rows.size())
        return;
    SetTradeBookCellText(m_rows[row], column, value);
    // The commit runs once the view has closed the editor.
    const std::string key = KeyOf(m_rows[row]);
    QMetaObject::invokeMethod(
        this,
        [this, key, column, value] {
            const auto found = m_index.find(key);
            if (found != m_index.end())
                CommitEdit(found->second, column, value);
        },
        Qt::QueuedConnection);
}

void CManualTradeGrid::OnEditCancelled(std::size_t row, int column)
{
    const bool carryForward =
        m_services.deleteDialog != nullptr ? m_services.deleteDialog->DialogMode().CarryForward : false;
    if (row >= m_rows.size() || m_savedValue.empty() || carryForward)
        return;
    SetTradeBookCellText(m_rows[row], column, m_savedValue);
    m_changed.push_back(row);
    EndChanges();
    setFocus();
}

std::vector<std::string> CManualTradeGrid::Suggestions(std::size_t row, int column, const std::string& typed) const
{
    if (row >= m_rows.size())
        return {};
    std::array<std::string, kTradeBookColumnCount> cells;
    for (int c = 0; c < kTradeBookColumnCount; ++c)
        cells[static_cast<std::size_t>(c)] = CellText(row, c);
    const std::vector<std::string> ids =
        m_services.commands != nullptr ? m_services.commands->ClientIds() : std::vector<std::string>{};
    return TradeCellSuggestions(column, typed, cells, ids, MasterQuery());
}

void CManualTradeGrid::CommitEdit(std::size_t row, int column, const std::string& value)
{
    if (row >= m_rows.size())
        return;
    TradeCellEdit edit;
    edit.Column = column;
    edit.Saved = m_savedValue;
    edit.Value = value;
    SetTradeBookCellText(m_rows[row], column, value);
    for (int c = 0; c < kTradeBookColumnCount; ++c)
        edit.Row[static_cast<std::size_t>(c)] = CellText(row, c);
    edit.Editable = m_editable && m_rows[row].IsEditable(column);
    // The rates the row's trade stands at now (re-pricing moves them until the dialog saves).
    const TradeRecord rates = TradeOfRow(m_rows[row]);
    edit.Trade = &rates;
    edit.BackTab = BackTab;
    TradeCellCommit commit(MasterQuery(), m_services.messageBox, this);
    ApplyCommit(row, commit.Commit(edit));
}

void CManualTradeGrid::ApplyCommit(std::size_t row, const TradeCellCommitResult& result)
{
    TradeBookRow& r = m_rows[row];
    // Set before any editor re-opens: its begin then keeps the value the edit began with.
    KeepSavedValue = result.KeepSavedValue;
    auto index = [this, row](int column) {
        return GetSortProxy()->mapFromSource(GetGridModel()->index(static_cast<int>(row), column));
    };
    for (const CellStepRecord& step : result.Steps) {
        switch (step.Step) {
        case CellStep::Set:
            if (step.IsNumber)
                SetTradeBookCellNumber(r, step.Column, step.Number, step.Column >= kTbSettelmentRate ? r.Decimals : 0);
            else
                SetTradeBookCellText(r, step.Column, step.Text);
            m_changed.push_back(row);
            break;
        case CellStep::Show:
            if (!IsColumnVisible(step.Column)) {
                SetColumnVisible(step.Column, true);
                AdjustLayout();
            }
            break;
        case CellStep::GoTo:
            if (index(step.Column).isValid())
                selectionModel()->setCurrentIndex(index(step.Column), QItemSelectionModel::ClearAndSelect);
            break;
        case CellStep::EditNext:
            if (currentIndex().isValid() && IsUpperCaseColumn(currentIndex().column()))
                OpenEditor(row, currentIndex().column(), true);
            break;
        case CellStep::OpenEditor:
            if (currentIndex().isValid() && state() != QAbstractItemView::EditingState)
                OpenEditor(row, currentIndex().column(), false);
            break;
        case CellStep::OpenList:
            OpenList();
            break;
        case CellStep::Focus:
            setFocus();
            break;
        case CellStep::LockOption:
            for (const int column : {static_cast<int>(kTbOptionType), static_cast<int>(kTbStrikePrice)}) {
                if (step.Number != 0)
                    r.Editable &= ~(1ULL << column);
                else
                    r.Editable |= 1ULL << column;
            }
            break;
        case CellStep::PriceFormat:
            if (const int decimals = PriceFormatDecimals(step.Text); decimals >= 0) {
                SetTradeBookRowDecimals(r, decimals);
                m_changed.push_back(row);
            } else if (!step.Text.empty()) {
                VRK::Util::CVRKLog::Log(("price format \"" + step.Text + "\" not taken: the row keeps its own").c_str(),
                                        0, "VRK::KORV::CManualTradeGrid::ApplyCommit", __LINE__);
            }
            break;
        case CellStep::AddClientId:
            if (m_services.commands != nullptr)
                m_services.commands->AddClientId(step.Text);
            break;
        case CellStep::Reprice:
            Reprice(row, step.Column, step.Number);
            break;
        case CellStep::SelectNext:
        case CellStep::SelectPrevious:
            SelectBeside(step.Step == CellStep::SelectNext);
            break;
        case CellStep::Redraw:
            m_changed.push_back(row);
            break;
        }
    }
    EndChanges();
}

void CManualTradeGrid::Reprice(std::size_t row, int column, double value)
{
    const std::string exchange = CellText(row, kTbExchange).substr(0, 48);
    const std::string securityId = CellText(row, kTbSecurityID).substr(0, 48);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_removed[i])
            continue;
        TradeBookRow& r = m_rows[i];
        if (r.Text(kRtExchange).substr(0, 48) != exchange || r.Text(kRtSecurityID).substr(0, 48) != securityId)
            continue;
        // The row keeps the new rate until the dialog's Save hands it to the store.
        if (column == kTbSettelmentRate)
            r.SettelmentRate = value;
        else if (column == kTbBhavCopy)
            r.BhavCopy = value;
        else
            r.Price = value;
        SetTradeBookCellNumber(r, column, value, r.Decimals);
        m_rows[i].Edits->Red |= 1ULL << column;
        m_changed.push_back(i);
    }
    if (m_services.deleteDialog != nullptr)
        m_services.deleteDialog->UnsavedEdit();
    viewport()->update();
}

void CManualTradeGrid::MarkRateColumnEditable(int column)
{
    ReadMode();
    constexpr std::uint64_t kRates = (1ULL << kTbSettelmentRate) | (1ULL << kTbBhavCopy) | (1ULL << kTbTradeRate);
    const std::uint64_t chosen = column >= 0 && column < 64 ? (1ULL << column) & kRates : 0;
    for (TradeBookRow& row : m_rows)
        row.Editable = (row.Editable & ~kRates) | chosen;
    if (chosen != 0 && !IsColumnVisible(column)) {
        SetColumnVisible(column, true);
        AdjustLayout();
    }
    viewport()->update();
}

void CManualTradeGrid::SelectBeside(bool next)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    QHeaderView* header = horizontalHeader();
    int visual = header->visualIndex(current.column());
    for (visual += next ? 1 : -1; visual >= 0 && visual < header->count(); visual += next ? 1 : -1) {
        const int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column)) {
            selectionModel()->setCurrentIndex(GetSortProxy()->index(current.row(), column),
                                              QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

}  // namespace VRK::KORV
