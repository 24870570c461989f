/*
 * Shows the rules' rows in a grid inside a modeless window and turns clicks, keys and menu choices
 * into calls on the rules. After a change the grid is rebuilt from the rules rather than patched,
 * so the rules stay the one owner of which rows exist and which is selected. The selection travels
 * both ways: TakeSelection copies it from the grid before an action, and Refresh puts it back
 * afterwards. The window registers itself with the book, which passes later reports on to it.
 */
#include "positions/error_report/error_report_dialog.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "positions/error_report/error_report_profile.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"

namespace VRK::KORV {

using VRK::Net::ErrorReportRecord;

namespace {

const QColor kStatusBackground(240, 83, 15);

}  // namespace

CErrorReportGrid::CErrorReportGrid(CErrorReportGridRules& rules, VRK::UI::IMessageBox& box, QWidget* parent)
    : CKORVUGridCtrl(parent), m_rules(rules), m_box(box)
{
    SetGridName("Error Report");
    verticalHeader()->setVisible(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    DefineColumns();
    // Key presses arrive at the grid and mouse presses at its viewport, so the filter has to sit
    // on both.
    installEventFilter(this);
    viewport()->installEventFilter(this);
}

void CErrorReportGrid::DefineColumns()
{
    for (int i = 0; i < kErrorReportColumns; ++i) {
        const ErrorReportColumn& c = kErrorReportColumnTable[static_cast<std::size_t>(i)];
        const std::u16string caption = QString::fromLatin1(c.Caption).toStdU16String();
        InsertProfileColumn(c.Key, i, caption, c.Width, 0, i == kColRNo ? 0 : 1, i == kColTime ? -1 : 0, 0, -1,
                            i == kColRNo ? 1 : 0);
    }
    ApplyColumnOrder();
}

void CErrorReportGrid::FillGrid()
{
    m_rules.FillGrid();
    Refresh();
}

// Rebuilds the rows in the order of the rules' rows. That order is a rule to keep: selection and
// toggling use a source row's index as the position in the rules.
void CErrorReportGrid::Refresh()
{
    RemoveAll();
    for (const ErrorReportRow& row : m_rules.Rows()) {
        VRK::UI::CVRKPGridRow* gridRow = AddRow();
        gridRow->GetItem(kColShowHide)->check = row.ShowHide ? 1 : 0;
        // The data pointer carries the report number itself, cast back in the second loop; it
        // points at nothing and must not be dereferenced.
        gridRow->SetData(reinterpret_cast<void*>(static_cast<std::intptr_t>(row.RNo)));
        RowChanged(gridRow);
    }
    // The cells' texts come from the received reports.
    for (int i = 0; i < GetRowCount(); ++i) {
        VRK::UI::CVRKPGridRow* gridRow = GetRow(i);
        const auto rno = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(gridRow->GetData()));
        const ErrorReportRecord* report = m_rules.Book().Find(rno);
        if (report == nullptr)
            continue;
        const auto cells = ErrorReportCells(*report);
        // Entry 0 of the cells is an empty text, so the loop starts at 1 and leaves column 0
        // alone.
        for (int c = 1; c < kErrorReportColumns; ++c)
            gridRow->GetItem(c)->SetText(QString::fromStdString(cells[static_cast<std::size_t>(c)]));
        gridRow->GetItem(kColRNo)->SetNumber(static_cast<std::uint32_t>(rno), 0);
        gridRow->GetItem(1)->backColor = kStatusBackground;
        RowChanged(gridRow);
    }
    // The rows were rebuilt under the sort: sort them again by the grid's own keys.
    bool first = true;
    // The sign of the state gives the direction. If columns 2 and 5 are sorted, 2 passes false as
    // the last argument and 5 passes true.
    for (int c = 0; c < kErrorReportColumns; ++c) {
        if (const int state = GetColumnState(c); state != 0) {
            SetSortColumn(c, state > 0, !first);
            first = false;
        }
    }
    // The selection is -1 when no row is selected, so the range is checked before GetRow.
    const int selected = m_rules.Selected();
    if (selected >= 0 && selected < static_cast<int>(m_rules.Rows().size()))
        SetCurSel(GetRow(selected)->GetId(), kColShowHide);
    AdjustLayout();
}

void CErrorReportGrid::TakeSelection()
{
    // The grid names its selection by row id; the lookup in the model turns that into a source
    // position, which does not depend on how the view is sorted.
    const int id = GetCurSelRowId();
    m_rules.Select(id < 0 ? -1 : GetGridModel()->FindRowById(id));
}

void CErrorReportGrid::ToggleShowHide(int position)
{
    // Selecting the row first lets the rules correct the selection if the toggle removes the row,
    // and Refresh then restores the corrected one.
    m_rules.Select(position);
    m_rules.ToggleShowHide(position);
    Refresh();
    if (ShowAllChanged)
        ShowAllChanged(m_rules.ShowAllChecked());
}

void CErrorReportGrid::ShowHidden(bool on)
{
    // The selection must be read before the rules change, because returning rows are inserted
    // after it and Refresh clears the grid.
    TakeSelection();
    m_rules.ShowHidden(on);
    Refresh();
}

void CErrorReportGrid::ExportCsv(const std::string& path)
{
    VRK::UI::MessageBoxRequest request;
    request.caption = kErrorReportCsvCaption;
    request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
    // The export takes the book's whole map, so hidden reports are written too, whatever the grid
    // lists at the time.
    request.text = ExportErrorReportCsv(path, m_rules.Book().Received()) ? kErrorReportCsvDone : kErrorReportCsvFailed;
    m_box.Show(this, request);
}

void CErrorReportGrid::OnExportCsv()
{
    const QString name =
        QStringLiteral("ErrorReport%1.CSV").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    QFileDialog dialog(this, QString(), QDir::current().filePath(name), QStringLiteral("Comma delimited(*.CSV)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("CSV"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ExportCsv(dialog.selectedFiles().front().toStdString());
}

// Enter and Space act on the rules' selection, so it is brought up to date first. Without a
// selected row both pass -1, which the rules ignore.
bool CErrorReportGrid::OnKey(int key)
{
    TakeSelection();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_rules.SendImportNotice(m_rules.Selected());
        return true;
    case Qt::Key_Escape:
        if (CloseWindow)
            CloseWindow();
        return true;
    case Qt::Key_Space:
        ToggleShowHide(m_rules.Selected());
        return true;
    default:
        return false;
    }
}

// Returning true ends the handling of the event here; whatever is not taken goes on to the base
// class.
bool CErrorReportGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && OnKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex hit = indexAt(mouse->pos());
        if (mouse->button() == Qt::LeftButton && hit.isValid()) {
            // The hit index belongs to the sorted view. A report shown at the top may be source
            // row 4, and 4 is the position the rules need.
            const QModelIndex source = GetSortProxy()->mapToSource(hit);
            if (source.column() == kColShowHide) {
                // The box's value before the click decides; the grid base never flips it.
                setCurrentIndex(hit);
                ToggleShowHide(source.row());
                return true;
            }
        }
    }
    return CKORVUGridCtrl::eventFilter(watched, event);
}

void CErrorReportGrid::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* exportCsv = menu.addAction(QStringLiteral("Export CSV"));
    QAction* filter =
        menu.addAction(IsFilterBarShown() ? QStringLiteral("Hide Filter") : QStringLiteral("Show Filter"));
    AddColumnHeaderCommands(&menu, {VRK::UI::ID_GRID_SIZE_TO_FIT, VRK::UI::ID_GRID_FIELD_CHOOSE,
                                    VRK::UI::ID_GRID_SAVE_COLUMN_PROFILE, VRK::UI::ID_GRID_RESET});
    // A menu closed without a choice gives null, which matches neither action.
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == exportCsv) {
        OnExportCsv();
    } else if (chosen == filter) {
        EnableFilterBar(!IsFilterBarShown());
    }
}

// The rules are built before the grid that refers to them, and the callbacks are set before the
// grid takes focus. The window registers with the book last, when there is a filled grid to
// receive reports.
CDlgErrorReport::CDlgErrorReport(CErrorReportBook& book, IPositionNoticeSink* sink, VRK::UI::IMessageBox& box,
                                 QWidget* parent)
    : CKORVUDialog(parent), m_book(book), m_rules(book, sink)
{
    setWindowTitle(QStringLiteral("Notification"));
    auto* layout = new QVBoxLayout(this);
    m_showAll = new QCheckBox(QStringLiteral("ShowAll"), this);
    layout->addWidget(m_showAll);
    m_grid = new CErrorReportGrid(m_rules, box, this);
    m_grid->SetControlId(kErrorReportGridPlaceholder);
    m_grid->setFrameShape(QFrame::Box);
    layout->addWidget(m_grid, 1);
    m_showAll->setChecked(m_rules.ShowAllChecked());
    // Qt emits clicked for the user's clicks and not for setChecked, so the ShowAllChanged
    // callback below can set the tick without coming back into ShowHidden.
    connect(m_showAll, &QCheckBox::clicked, this, [this](bool on) { m_grid->ShowHidden(on); });
    m_grid->ShowAllChanged = [this](bool ticked) { m_showAll->setChecked(ticked); };
    m_grid->CloseWindow = [this] {
        accept();
        // The focus history drops the closed window.
        if (VRK::UI::g_HostApiTable.ApplicationFocus != nullptr)
            VRK::UI::g_HostApiTable.ApplicationFocus(this, 1);
    };
    m_grid->FillGrid();
    m_grid->setFocus();
    m_book.SetView(this);
    resize(900, 360);
}

// The book holds a plain pointer to this window, so it must be cleared before the window goes, and
// the book must outlive the window.
CDlgErrorReport::~CDlgErrorReport() { m_book.SetView(nullptr); }

void CDlgErrorReport::OnReportReceived(const ErrorReportRecord& record)
{
    // The user may have moved the selection since the last action; reading it now places the new
    // row after the current one.
    m_grid->TakeSelection();
    if (m_rules.OnReportReceived(record))
        m_grid->Refresh();
}

void CDlgErrorReport::FillGrid() { m_grid->FillGrid(); }

CDlgErrorReport* OpenErrorReportWindow(CDlgErrorReport*& window, CErrorReportBook& book, IPositionNoticeSink* sink,
                                       VRK::UI::IMessageBox& box, QWidget* parent)
{
    // This runs on every call, also when the window exists already, so reopening resets the badge
    // again. The pointer is the caller's own, passed by reference, which is how later calls find
    // the same window.
    book.OnWindowOpened();
    if (window == nullptr)
        window = new CDlgErrorReport(book, sink, box, parent);
    window->setModal(false);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace VRK::KORV
