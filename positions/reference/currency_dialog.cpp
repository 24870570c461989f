/*
 * Shows currency pairs in an editable grid within a modal dialog and leaves the decisions to the
 * CurrencyGridRules the dialog owns. Tab, Enter or a left click first commits the open edit, whose
 * callback writes the text into the rules' row; the rules then check the cell and choose the
 * selection, and Refresh rebuilds the grid from them. Rules and grid each have a current cell, so
 * the handlers bring the two into line before acting. Save collects the rows through the rules,
 * passes them to the profile and closes the dialog.
 */
#include "positions/reference/currency_dialog.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace VRK::KORV {

namespace {

// Default widths in pixels: the two currencies, and the amount a pixel wider.
constexpr int CURRENCY_COLUMN_WIDTH = 105;
// The three arrays are indexed by the rules' column numbers, so their order must stay base,
// settle, amount.
constexpr int kColumnWidths[kCurrencyColumns] = {CURRENCY_COLUMN_WIDTH, CURRENCY_COLUMN_WIDTH,
                                                 CURRENCY_COLUMN_WIDTH + 1};
constexpr const char16_t* kColumnTitles[kCurrencyColumns] = {u"BaseCurrency", u"SettleCurrency", u"Amount"};
constexpr const char* kColumnKeys[kCurrencyColumns] = {"BaseCurrency", "SettleCurrency", "Amount"};

// Returns a reference into the row, so the edit callback can assign through it. A column that is
// neither base nor settle falls through to the amount.
std::string& CellText(CurrencyRow& row, int column)
{
    return column == kCurrencyColBase ? row.Base : column == kCurrencyColSettle ? row.Settle : row.Amount;
}

}  // namespace

CurrencyGrid::CurrencyGrid(CurrencyGridRules& rules, QWidget* parent)
    : CKORVUGridCtrl(parent), m_rules(rules), m_editor(*this, [this](int row, int column, const QString& text) {
          // The row was fixed when the edit opened, so it is checked against the present row count
          // before it is used as an index.
          if (row >= 0 && row < static_cast<int>(m_rules.Rows().size()))
              CellText(m_rules.Rows()[static_cast<std::size_t>(row)], column) = text.toStdString();
          Refresh();
      })
{
    SetGridName("Currency");
    for (int i = 0; i < kCurrencyColumns; ++i) {
        InsertProfileColumn(kColumnKeys[i], i, kColumnTitles[i], kColumnWidths[i], 0, 1, 0, 0, -1, 0);
    }
    ApplyColumnOrder();
    verticalHeader()->setVisible(true);
    // Qt's own cell editors stay off, because edits go through m_editor and its commit callback.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Key events arrive at the grid itself and mouse events at its viewport, so the filter is
    // needed on both.
    installEventFilter(this);
    viewport()->installEventFilter(this);
    Refresh();
}

void CurrencyGrid::Refresh()
{
    // Rows are added in the order of m_rules.Rows(), so a source row number of the grid doubles as
    // an index into the rules.
    RemoveAll();
    for (const CurrencyRow& row : m_rules.Rows()) {
        VRK::UI::CVRKPGridRow* gridRow = AddRow();
        gridRow->GetItem(kCurrencyColBase)->SetText(QString::fromStdString(row.Base));
        gridRow->GetItem(kCurrencyColSettle)->SetText(QString::fromStdString(row.Settle));
        gridRow->GetItem(kCurrencyColAmount)->SetText(QString::fromStdString(row.Amount));
        RowChanged(gridRow);
    }
    // Rebuilding the rows loses the grid's selection, so it is set again from the rules. Row -1,
    // as after a load, selects nothing.
    if (m_rules.Row() >= 0)
        SetGridCurrentCell(*this, m_rules.Row(), m_rules.Column());
    AdjustLayout();
}

void CurrencyGrid::TakeCurrentCell()
{
    int row = -1, column = 0;
    if (GridCurrentCell(*this, row, column))
        m_rules.Select(row, column);
}

void CurrencyGrid::OnAdd()
{
    // The commit comes first so that typed text reaches its own row before the new row takes the
    // selection.
    m_editor.Commit();
    m_rules.Add();
    Refresh();
}

void CurrencyGrid::OnDelete()
{
    // The edit is dropped, not committed, since its text must not be written back for a row about
    // to go.
    m_editor.Cancel();
    TakeCurrentCell();
    m_rules.Delete();
    Refresh();
}

bool CurrencyGrid::OnKey(QKeyEvent* key)
{
    // Qt usually reports Shift+Tab as Key_Backtab; the Tab with Shift form is accepted as well.
    const bool shiftTab =
        key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
    const bool commitKey =
        shiftTab || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (commitKey) {
        // Edits opened in this class follow a Select of the same cell, so after a commit the rules
        // already point at it. Otherwise the grid's current cell has to be fetched.
        if (!m_editor.Commit())
            TakeCurrentCell();
        const CurrencyKey which = shiftTab                    ? CurrencyKey::ShiftTab
                                  : key->key() == Qt::Key_Tab ? CurrencyKey::Tab
                                                              : CurrencyKey::Enter;
        if (!m_rules.OnKey(which))
            return false;
        Refresh();
        return true;
    }
    if (m_editor.IsOpen()) {
        if (key->key() == Qt::Key_Escape) {
            m_editor.Cancel();
            return true;
        }
        return false;  // the edit types it
    }
    if (key->key() == Qt::Key_Delete) {
        OnDelete();
        return true;
    }
    // F2 edits the text already in the cell, while a printable key starts the edit with that
    // character in its place.
    int row = -1, column = 0;
    if (key->key() == Qt::Key_F2 || (!key->text().isEmpty() && key->text().at(0).isPrint())) {
        if (!GridCurrentCell(*this, row, column))
            return false;
        m_rules.Select(row, column);
        const QString start =
            key->key() == Qt::Key_F2
                ? QString::fromStdString(CellText(m_rules.Rows()[static_cast<std::size_t>(row)], column))
                : key->text();
        m_editor.Open(row, column, start, column == kCurrencyColAmount ? QStringLiteral("-.0123456789") : QString());
        return true;
    }
    return false;
}

bool CurrencyGrid::OnMousePress(QMouseEvent* mouse)
{
    if (mouse->button() != Qt::LeftButton)
        return false;
    // Committing before indexAt matters: the commit callback rebuilds the rows, which would make
    // an index taken earlier stale.
    if (!m_editor.Commit())
        TakeCurrentCell();
    // When the rules refuse the cell being left, the press is swallowed so that the selection
    // cannot move away from it.
    if (m_rules.OnClick()) {
        Refresh();
        return true;
    }
    // The click goes on to select its cell, which becomes the rules' current one.
    const QModelIndex hit = indexAt(mouse->pos());
    if (hit.isValid()) {
        // The view may be sorted, so the index hit is mapped to the source row that the rules use.
        const QModelIndex source = GetSortProxy()->mapToSource(hit);
        m_rules.Select(source.row(), source.column());
    }
    return false;
}

bool CurrencyGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt sends ShortcutOverride ahead of KeyPress for the same key; acting on both would move
        // the selection twice.
        if (event->type() == QEvent::ShortcutOverride)
            return false;
        if (OnKey(key)) {
            key->accept();
            return true;
        }
        return false;
    }
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress)
        return OnMousePress(static_cast<QMouseEvent*>(event));
    if (watched == viewport() && event->type() == QEvent::MouseButtonDblClick) {
        int row = -1, column = 0;
        if (GridCurrentCell(*this, row, column)) {
            m_rules.Select(row, column);
            m_editor.Open(row, column,
                          QString::fromStdString(CellText(m_rules.Rows()[static_cast<std::size_t>(row)], column)));
            return true;
        }
    }
    return CKORVUGridCtrl::eventFilter(watched, event);
}

void CurrencyGrid::contextMenuEvent(QContextMenuEvent* event)
{
    // The edit is settled and the selection copied before the menu is built, because CanDelete
    // looks at the rules' selection.
    m_editor.Commit();
    TakeCurrentCell();
    QMenu menu(this);
    QAction* add = menu.addAction(QStringLiteral("Add"));
    QAction* remove = menu.addAction(QStringLiteral("Delete"));
    remove->setEnabled(m_rules.CanDelete());
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == add)
        OnAdd();
    else if (chosen == remove)
        OnDelete();
}

CDlgCurrency::CDlgCurrency(CurrencyTable& table, CCurrencyProfile& store, VRK::UI::IMessageBox& box, QWidget* parent)
    : CKORVUDialog(parent), m_store(store), m_rules(box)
{
    setWindowTitle(QStringLiteral("Currency"));
    // The rows must be loaded before the grid is created, as its constructor already calls
    // Refresh.
    m_rules.Load(table.Entries());
    auto* layout = new QVBoxLayout(this);
    m_grid = new CurrencyGrid(m_rules, this);
    m_grid->SetControlId(kCurrencyGridPlaceholder);
    m_grid->setFrameShape(QFrame::Box);
    layout->addWidget(m_grid, 1);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    // Enter is a grid key here; as an auto-default button, Save could be triggered by an Enter the
    // grid leaves unhandled.
    m_save->setAutoDefault(false);
    layout->addWidget(m_save, 0, Qt::AlignRight);
    connect(m_save, &QPushButton::clicked, this, &CDlgCurrency::OnSave);
    resize(360, 260);
}

void CDlgCurrency::OnSave()
{
    // Text still in the open editor is not in the rules' row yet, so it is committed before the
    // rows are collected.
    m_grid->EndEdit();
    std::vector<CurrencyEntry> entries;
    if (!m_rules.CollectForSave(entries)) {
        // The rules have selected the refused amount; Refresh moves the grid to that cell and the
        // dialog stays open.
        m_grid->Refresh();
        return;
    }
    m_store.SaveAll(entries);
    accept();
}

int OpenCurrencyDialog(CurrencyTable& table, CCurrencyProfile& store, VRK::UI::IMessageBox& box, QWidget* parent)
{
    CDlgCurrency dialog(table, store, box, parent);
    return dialog.exec();
}

}  // namespace VRK::KORV
