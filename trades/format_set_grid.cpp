#include "trades/format_set_grid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

#include "ui/grid/grid_sort_proxy.h"

namespace VRK::KORV {
namespace {

constexpr int kFieldWidth = 140;
constexpr int kCustomWidth = 180;
constexpr int kFormatWidth = 100;
constexpr int kDefaultWidth = 100;
constexpr const char* kFinished = "formatSetEditFinished";
const QColor kDisabledText{109, 109, 109};

bool IsEnter(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

}  // namespace

CFormatSetItemDelegate::CFormatSetItemDelegate(CFormatSetGrid& grid) : QStyledItemDelegate(&grid), m_grid(grid) {}

QWidget* CFormatSetItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
    const QStringList choices = m_grid.Choices(source.row(), source.column());
    QWidget* editor = nullptr;
    if (choices.isEmpty()) {
        editor = new QLineEdit(parent);
    } else {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems(choices);
        auto* self = const_cast<CFormatSetItemDelegate*>(this);
        connect(combo, &QComboBox::activated, self, [self, combo] { self->Finish(combo, false); });
        editor = combo;
    }
    editor->setAutoFillBackground(true);
    m_open = editor;
    return editor;
}

void CFormatSetItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
    const QString text = m_grid.CellText(source.row(), source.column());
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        combo->setEditText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(text);
}

void CFormatSetItemDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        m_grid.SetCellText(source.row(), source.column(), combo->currentText());
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
        m_grid.SetCellText(source.row(), source.column(), line->text());
}

void CFormatSetItemDelegate::Finish(QWidget* editor, bool moveDown)
{
    // A list's Enter both activates the entry and reaches the editor: end the edit once.
    if (editor == nullptr || editor->property(kFinished).toBool())
        return;
    editor->setProperty(kFinished, true);
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    m_grid.setFocus();
    if (moveDown)
        m_grid.MoveDown();
}

bool CFormatSetItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor != nullptr && event->type() == QEvent::KeyPress && IsEnter(*static_cast<QKeyEvent*>(event))) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (qobject_cast<QComboBox*>(editor) != nullptr) {
            Finish(editor, false);
            return true;
        }
        if (!(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            Finish(editor, true);
            return true;
        }
    }
    // Esc closes the editor without writing: the cell keeps the value the edit began with.
    return QStyledItemDelegate::eventFilter(object, event);
}

CFormatSetGrid::CFormatSetGrid(std::vector<std::string> rowNames, QWidget* parent)
    : CKORVUGridCtrl(parent), m_rowNames(std::move(rowNames))
{
    SetGridName("FormatSet");
    SetControlId(kFormatSetGridId);
    horizontalHeader()->setVisible(true);
    verticalHeader()->setVisible(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_delegate = new CFormatSetItemDelegate(*this);
    for (int column = kFormatSetColumnCustom; column <= kFormatSetColumnDefault; ++column)
        setItemDelegateForColumn(column, m_delegate);
    SetupColumns();
}

void CFormatSetGrid::SetupColumns()
{
    LoadMultipleSort(1);
    InsertProfileColumn("colKorvu", kFormatSetColumnField, u"KORVU Field", kFieldWidth, 0, 1, 0, 0, -1, 0);
    InsertProfileColumn("colCustom", kFormatSetColumnCustom, u"Field Name/No", kCustomWidth, 0, 1, 0, 0, -1, 0);
    InsertProfileColumn("colDateFormat", kFormatSetColumnFormat, u"Format", kFormatWidth, 0, 1, 0, 0, -1, 0);
    InsertProfileColumn("colDefaultValue", kFormatSetColumnDefault, u"Default Value", kDefaultWidth, 0, 1, 0, 0, -1, 0);
    ApplyColumnOrder();
    // A saved profile may carry a sort; this grid's rows keep the trade book's order.
    RemoveAllSortColumns();
    EnableHeaderSort(false);
    for (const std::string& name : m_rowNames) {
        VRK::UI::CVRKPGridRow* row = AddRow();
        VRK::UI::CVRKPGridItem* field = row->GetItem(kFormatSetColumnField);
        field->SetText(QString::fromStdString(name));
        field->textColor = kDisabledText;
        for (int column = kFormatSetColumnCustom; column <= kFormatSetColumnDefault; ++column)
            row->GetItem(column)->editable = true;
        RowChanged(row);
    }
    QStringList formats;
    for (const char* format : kFormatSetDateFormats)
        if (!formats.contains(QString::fromLatin1(format)))
            formats.append(QString::fromLatin1(format));
    if (kFormatSetExpiryRow < static_cast<int>(m_rowNames.size()))
        m_choices[{kFormatSetExpiryRow, kFormatSetColumnFormat}] = formats;
    AdjustLayout();
}

VRK::UI::CVRKPGridItem* CFormatSetGrid::Item(int row, int column) const
{
    VRK::UI::CVRKPGridRow* gridRow = GetRow(row);
    return gridRow != nullptr ? gridRow->GetItem(column) : nullptr;
}

QString CFormatSetGrid::CellText(int row, int column) const
{
    const VRK::UI::CVRKPGridItem* item = Item(row, column);
    return item != nullptr ? item->Text() : QString();
}

void CFormatSetGrid::SetCellText(int row, int column, const QString& text)
{
    VRK::UI::CVRKPGridItem* item = Item(row, column);
    if (item == nullptr || column == kFormatSetColumnField)
        return;
    item->SetText(text);
    RowChanged(GetRow(row));
}

void CFormatSetGrid::ShowFormatSet(const LoadedFormatSet& set)
{
    for (const auto& [index, cells] : set.Rows) {
        VRK::UI::CVRKPGridRow* row = GetRow(index);
        if (row == nullptr)
            continue;
        row->GetItem(kFormatSetColumnCustom)->SetText(QString::fromStdString(cells.Column));
        row->GetItem(kFormatSetColumnFormat)->SetText(QString::fromStdString(cells.Format));
        row->GetItem(kFormatSetColumnDefault)->SetText(QString::fromStdString(cells.Default));
        RowChanged(row);
    }
}

std::vector<FormatSetCells> CFormatSetGrid::Cells() const
{
    std::vector<FormatSetCells> cells;
    for (int row = 0; row < GetRowCount(); ++row)
        cells.push_back({CellText(row, kFormatSetColumnCustom).toStdString(),
                         CellText(row, kFormatSetColumnFormat).toStdString(),
                         CellText(row, kFormatSetColumnDefault).toStdString()});
    return cells;
}

void CFormatSetGrid::ClearCells()
{
    for (int index = 0; index < GetRowCount(); ++index) {
        VRK::UI::CVRKPGridRow* row = GetRow(index);
        for (int column = kFormatSetColumnCustom; column <= kFormatSetColumnDefault; ++column)
            row->GetItem(column)->SetText(QString());
        RowChanged(row);
    }
}

void CFormatSetGrid::ShowSampleMatch(const SampleFileMatch& match)
{
    for (int index = 0; index < GetRowCount(); ++index) {
        VRK::UI::CVRKPGridRow* row = GetRow(index);
        VRK::UI::CVRKPGridItem* item = row->GetItem(kFormatSetColumnCustom);
        if (const auto matched = match.Matched.find(index); matched != match.Matched.end()) {
            item->SetText(QString::fromStdString(matched->second));
            item->backColor = kMatchedColor;
        } else {
            QStringList& list = m_choices[{index, kFormatSetColumnCustom}];
            for (const std::string& name : match.Names)
                if (const QString text = QString::fromStdString(name); !list.contains(text))
                    list.append(text);
            item->backColor = kListedColor;
        }
        RowChanged(row);
    }
}

QStringList CFormatSetGrid::Choices(int row, int column) const
{
    const auto found = m_choices.find({row, column});
    return found != m_choices.end() ? found->second : QStringList();
}

void CFormatSetGrid::SelectCell(int row, int column)
{
    const QModelIndex index = model()->index(row, column);
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    scrollTo(index);
    setFocus();
}

void CFormatSetGrid::StartCellEdit()
{
    const QModelIndex index = currentIndex();
    if (!index.isValid() || !(model()->flags(index) & Qt::ItemIsEditable))
        return;
    if (!edit(index, QAbstractItemView::AllEditTriggers, nullptr))
        return;
    QWidget* editor = m_delegate->OpenEditor();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The list first: opening it moves the focus, which would drop an earlier selection.
        combo->showPopup();
        combo->lineEdit()->selectAll();
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->selectAll();
    }
}

void CFormatSetGrid::MoveDown()
{
    const QModelIndex index = currentIndex();
    const QModelIndex below = model()->index(index.row() + 1, index.column());
    if (below.isValid())
        setCurrentIndex(below);
}

void CFormatSetGrid::keyPressEvent(QKeyEvent* event)
{
    if (IsEnter(*event) && state() != QAbstractItemView::EditingState) {
        StartCellEdit();
        event->accept();
        return;
    }
    CKORVUGridCtrl::keyPressEvent(event);
}

}  // namespace VRK::KORV
