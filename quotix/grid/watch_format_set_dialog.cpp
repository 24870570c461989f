#include "quotix/grid/watch_format_set_dialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

#include "ui/grid/grid_model.h"
#include "ui/grid/grid_sort_proxy.h"

namespace VRK::Quotix {

namespace {

std::string* CellText(WatchFormatEntry& entry, int column)
{
    switch (column) {
    case colAdmin: return &entry.Admin;
    case colCustom: return &entry.Custom;
    case colDateFormat: return &entry.DateFormat;
    case colDefaultValue: return &entry.DefaultValue;
    default: return nullptr;
    }
}

}  // namespace

// ---- the delegate -----------------------------------------------------------------------------

CWatchFormatSetDelegate::CWatchFormatSetDelegate(CWatchFormatSetGrid& grid) : QStyledItemDelegate(&grid), m_grid(grid) {}

QWidget* CWatchFormatSetDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
    if (!m_grid.Set().IsEditable(source.row(), source.column()))
        return nullptr;
    if (source.column() == colDateFormat) {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        for (const char* format : kImportDateFormats)
            combo->addItem(QString::fromLatin1(format));
        return combo;
    }
    return new QLineEdit(parent);
}

void CWatchFormatSetDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
    const auto& rows = m_grid.Set().Rows;
    if (source.row() < 0 || source.row() >= static_cast<int>(rows.size()))
        return;
    WatchFormatEntry entry = rows[static_cast<std::size_t>(source.row())].Entry;
    const std::string* text = CellText(entry, source.column());
    if (text == nullptr)
        return;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // A loaded text outside the list is offered first, as it stands.
        const QString current = QString::fromStdString(*text);
        if (!current.isEmpty() && combo->findText(current) < 0)
            combo->insertItem(0, current);
        combo->setCurrentIndex(std::max(0, combo->findText(current)));
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(QString::fromStdString(*text));
    }
}

void CWatchFormatSetDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
    auto& rows = m_grid.Set().Rows;
    if (source.row() < 0 || source.row() >= static_cast<int>(rows.size()))
        return;
    std::string* text = CellText(rows[static_cast<std::size_t>(source.row())].Entry, source.column());
    if (text == nullptr)
        return;
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        *text = combo->currentText().toStdString();
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        *text = edit->text().toStdString();
    if (UI::CVRKPGridRow* row = m_grid.GetGridModel()->GetRow(source.row())) {
        row->GetItem(source.column())->SetText(QString::fromStdString(*text));
        m_grid.RowChanged(row);
    }
}

// ---- the grid ---------------------------------------------------------------------------------

CWatchFormatSetGrid::CWatchFormatSetGrid(CWatchFormatSet& set, QWidget* parent)
    : UI::CKORVUGridCtrl(parent, UI::StoreOwner::Plugin), m_set(set)
{
    setItemDelegate(new CWatchFormatSetDelegate(*this));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    CreateColumns();
    m_set.LoadMapping();
    ShowRows();
}

void CWatchFormatSetGrid::CreateColumns()
{
    // The widths are for the small dialog font; ours is larger, so they grow with it.
    const auto width = [this](int base) { return base * fontMetrics().averageCharWidth() * 3 / 10; };
    InsertProfileColumn("colAdmin", colAdmin, u"Admin", width(57), 0, 1, 0, 0, -1, 0);
    InsertProfileColumn("colCustom", colCustom, u"Custom", width(72), 0, 1, 0, 0, -1, 0);
    InsertProfileColumn("colDateFormat", colDateFormat, u"DateFormat", width(54), 0, 1, 0, 0, -1, 0);
    InsertProfileColumn("colDefaultValue", colDefaultValue, u"DefaultValue", width(111), 0, 1, 0, 0, -1, 0);
    ApplyColumnOrder();
    AdjustLayout();
}

void CWatchFormatSetGrid::OnSaveColumnProfile()
{
    for (const auto& [key, column] : {std::pair{"colAdmin", 0}, {"colCustom", 1}, {"colDateFormat", 2},
                                      {"colDefaultValue", 3}})
        SaveColumnSettings(key, &column);
}

void CWatchFormatSetGrid::ShowRows()
{
    RemoveAll();
    for (int r = 0; r < static_cast<int>(m_set.Rows.size()); ++r) {
        UI::CVRKPGridRow* row = AddRow();
        WatchFormatEntry& entry = m_set.Rows[static_cast<std::size_t>(r)].Entry;
        for (int column = 0; column < kFormatSetColumns; ++column) {
            UI::CVRKPGridItem* item = row->GetItem(column);
            item->SetText(QString::fromStdString(*CellText(entry, column)));
            item->editable = m_set.IsEditable(r, column);
        }
        RowChanged(row);
    }
    AdjustLayout();
}

void CWatchFormatSetGrid::OnAdd()
{
    const UI::CVRKPGridRow* current = GetCurSel();
    int selected = -1;
    for (int r = 0; current != nullptr && r < GetRowCount(); ++r)
        if (GetRow(r) == current)
            selected = r;
    const int added = m_set.OnAdd(selected);
    ShowRows();
    SetCurSel(GetRow(added)->GetId(), 0);
    setFocus();
}

void CWatchFormatSetGrid::OnDelete()
{
    std::set<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.insert(GetSortProxy()->mapToSource(index).row());
    int current = -1;
    for (int r = 0; GetCurSel() != nullptr && r < GetRowCount(); ++r)
        if (GetRow(r) == GetCurSel())
            current = r;
    if (rows.empty() && current >= 0)
        rows.insert(current);
    if (rows.empty())
        return;
    const std::size_t before = m_set.Rows.size();
    const int next = m_set.OnDelete(std::vector<int>(rows.begin(), rows.end()), current);
    if (m_set.Rows.size() == before)
        return;
    ShowRows();
    if (next >= 0)
        SetCurSel(GetRow(next)->GetId(), 0);
    setFocus();
}

void CWatchFormatSetGrid::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* add = menu.addAction(QStringLiteral("Add"));
    QAction* remove = menu.addAction(QStringLiteral("Delete"));
    add->setData(ID_FORMAT_ADD);
    remove->setData(ID_FORMAT_DELETE);
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == add)
        OnAdd();
    else if (chosen == remove)
        OnDelete();
}

// ---- the dialog -------------------------------------------------------------------------------

CDlgWatchFormatSet::CDlgWatchFormatSet(const std::string& mappingPath, IFormatSetBoxes& boxes, QWidget* parent)
    : UI::CKORVUDialog(parent), m_set(std::make_unique<CWatchFormatSet>(mappingPath, boxes))
{
    setWindowTitle(QStringLiteral("Watch Import Format"));
    auto* layout = new QVBoxLayout(this);
    m_grid = new CWatchFormatSetGrid(*m_set, this);
    m_grid->SetControlId(252);
    layout->addWidget(m_grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    buttons->addWidget(m_reset);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    resize(fontMetrics().averageCharWidth() * 100, 300);
    connect(m_reset, &QPushButton::clicked, this, &CDlgWatchFormatSet::OnReset);
    connect(m_save, &QPushButton::clicked, this, &CDlgWatchFormatSet::OnSave);
}

// The grid goes before the format set it shows.
CDlgWatchFormatSet::~CDlgWatchFormatSet()
{
    delete m_grid;
}

void CDlgWatchFormatSet::OnReset()
{
    if (m_set->OnReset())
        m_grid->ShowRows();
}

void CDlgWatchFormatSet::OnSave()
{
    if (m_set->SaveMapping())
        reject();
}

}  // namespace VRK::Quotix
