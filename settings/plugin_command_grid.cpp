/*
 * Shows plugin commands with their shortcuts and tells the owner which row is chosen. Row numbers
 * passed in and out are those of the source model, and SelectedRow and SelectRow translate them to
 * and from the sort proxy. RowChosen comes from the selection model when the user moves, while
 * SelectRow sets m_quiet so that a change made in code stays silent. The key and mouse handlers
 * emit RowChosen themselves where no such row change would report it.
 */
#include "settings/plugin_command_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace VRK::Settings {

namespace {

// Paints a menu's row with the grid's own delegate, in bold.
class CBoldRowDelegate final : public QStyledItemDelegate {
public:
    CBoldRowDelegate(QAbstractItemDelegate* base, QObject* parent) : QStyledItemDelegate(parent), m_base(base) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem bold(option);
        bold.font.setBold(true);
        // The metrics are a separate copy in the option and do not follow the font, so they are
        // renewed to measure the bold text.
        bold.fontMetrics = QFontMetrics(bold.font);
        m_base->paint(painter, bold, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_base->sizeHint(option, index);
    }

private:
    // Not owned; it must outlive this delegate.
    QAbstractItemDelegate* m_base;
};

}  // namespace

CPluginPropPageGrid::CPluginPropPageGrid(QWidget* parent, CTypeAheadSearch::Clock clock)
    : CKORVUGridCtrl(parent), m_typeAhead(std::move(clock))
{
    SetControlId(2000);
    EnableHeaderSort(false);
    setTabKeyNavigation(false);
    InsertColumn(kName, u"Name", 40, -1);
    InsertColumn(kShortcut, u"Shortcut", 30, -1);
    InsertColumn(kMenu, u"", 0, -1);
    InsertColumn(kCommandId, u"CmdID", 0, -1);
    // The hidden columns carry each command's menu and id, which RowText can read like the visible
    // ones.
    SetColumnVisible(kMenu, false);
    SetColumnVisible(kCommandId, false);
    // Takes the delegate in use at this moment; one set later would not be used for the bold rows.
    m_boldRows = new CBoldRowDelegate(itemDelegate(), this);
    // Bound to the current selection model, so a later setModel, which brings a new one, would
    // need this connection again.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (!m_quiet && current.isValid())
                    emit RowChosen(SelectedRow());
            });
}

CPluginPropPageGrid::~CPluginPropPageGrid() = default;

void CPluginPropPageGrid::FillPluginCommands(const std::vector<ShortcutGridRow>& rows)
{
    RemoveAll();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ShortcutGridRow& source = rows[i];
        VRK::UI::CVRKPGridRow* row = AddRow();
        row->GetItem(kName)->SetText(QString::fromStdString(source.Name));
        row->GetItem(kShortcut)->SetText(QString::fromStdString(source.Keys));
        // A menu's own row is no command, so its hidden cells stay empty.
        row->GetItem(kMenu)->SetText(source.Group ? QString() : QString::fromStdString(source.Menu));
        row->GetItem(kCommandId)->SetText(source.Group ? QString() : QString::number(source.CommandId));
        RowChanged(row);
        if (source.Group)
            setItemDelegateForRow(static_cast<int>(i), m_boldRows);
    }
    FitColumns();
}

// Matches rows by position, so `rows` must be in the order of the last fill. Cells are updated in
// place and only where the text differs, which leaves the chosen row alone; surplus entries on
// either side are skipped.
void CPluginPropPageGrid::SetRowKeys(const std::vector<ShortcutGridRow>& rows)
{
    const int count = std::min(GetRowCount(), static_cast<int>(rows.size()));
    for (int i = 0; i < count; ++i) {
        VRK::UI::CVRKPGridRow* row = GetRow(i);
        const QString keys = QString::fromStdString(rows[static_cast<std::size_t>(i)].Keys);
        if (row->GetItem(kShortcut)->Text() != keys) {
            row->GetItem(kShortcut)->SetText(keys);
            RowChanged(row);
        }
    }
}

// Goes by the current index, not by the highlighted cells; -1 when there is none.
int CPluginPropPageGrid::SelectedRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? GetSortProxy()->mapToSource(current).row() : -1;
}

void CPluginPropPageGrid::SelectRow(int row)
{
    // Setting the current index fires currentRowChanged, which would otherwise emit RowChosen. A
    // caller that wants the signal emits it afterwards, as keyPressEvent does.
    m_quiet = true;
    if (row < 0 || row >= GetRowCount()) {
        selectionModel()->clearSelection();
        setCurrentIndex({});
    } else {
        const QModelIndex index = GetSortProxy()->mapFromSource(GetGridModel()->index(row, kName));
        setCurrentIndex(index);
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    }
    m_quiet = false;
}

std::string CPluginPropPageGrid::RowText(int row, int column) const
{
    const VRK::UI::CVRKPGridRow* item = GetRow(row);
    return item != nullptr && item->GetItem(column) != nullptr ? item->GetItem(column)->Text().toStdString() : "";
}

void CPluginPropPageGrid::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Swallowed here so that Enter does not reach the dialog and press its default button.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        emit CancelRequested();
        return;
    }
    const bool modifierHeld = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
    if (key != Qt::Key_Up && key != Qt::Key_Down && !modifierHeld && !IsFilterBarShown()) {
        const QString text = event->text();
        // Going through UCS-4 keeps a character outside the basic plane whole. A key without text
        // gives 0.
        const char32_t character = text.isEmpty() ? 0 : text.toUcs4().value(0);
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(GetRowCount()));
        // Names are gathered in source row order, so result.Row can go straight to SelectRow.
        for (int row = 0; row < GetRowCount(); ++row)
            names.push_back(RowText(row, kName));
        const bool editing = state() == QAbstractItemView::EditingState;
        const TypeAheadResult result =
            m_typeAhead.Key(character, false, false, SelectedRow() >= 0 && !editing, names);
        if (result.Consumed) {
            event->accept();
            // A consumed key without a match still ends here and leaves the chosen row as it was.
            if (result.Row >= 0) {
                SelectRow(result.Row);
                setFocus();
                emit RowChosen(result.Row);
            }
            return;
        }
    }
    CKORVUGridCtrl::keyPressEvent(event);
}

void CPluginPropPageGrid::mousePressEvent(QMouseEvent* event)
{
    // Remembered before the base class handles the press. If the row changes, the selection
    // model's signal has already reported it; the emit below serves only a press that leaves the
    // row unchanged, so RowChosen is not sent twice.
    const int before = SelectedRow();
    CKORVUGridCtrl::mousePressEvent(event);
    // A click on the row already chosen shows its keys again.
    if (SelectedRow() == before && before >= 0)
        emit RowChosen(before);
}

// Qt delivers this in place of the second press, so mousePressEvent does not see that click.
void CPluginPropPageGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (SelectedRow() >= 0)
        emit RowChosen(SelectedRow());
    CKORVUGridCtrl::mouseDoubleClickEvent(event);
}

void CPluginPropPageGrid::resizeEvent(QResizeEvent* event)
{
    CKORVUGridCtrl::resizeEvent(event);
    FitColumns();
}

void CPluginPropPageGrid::FitColumns()
{
    // Name and Shortcut share the width four to three.
    const int width = viewport()->width();
    // The viewport may have no width yet.
    if (width <= 0)
        return;
    horizontalHeader()->resizeSection(kName, width * 4 / 7);
    // The remainder is taken by subtraction, so rounding leaves no gap: a width of 100 gives 57
    // and 43.
    horizontalHeader()->resizeSection(kShortcut, width - width * 4 / 7);
}

}  // namespace VRK::Settings
