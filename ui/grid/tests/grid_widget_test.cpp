/*
 * Drives real grid widgets and checks what they sort, filter, paste, scroll and paint. The fixture
 * gives each test its own settings folder, and a small grid subclass supplies six columns and
 * counts clipboard calls. Tests write cells, call RowChanged, and usually let the event loop run
 * before reading the outcome through the sort proxy, because sorting and filtering wait for that
 * turn. The painting tests grab one grid with the delegate's short road off and on, and compare
 * the pictures pixel by pixel while counters prove which road was taken.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

#include <cstring>
#include <functional>

#include "platform/tests/temp_folder.h"
#include "ui/host_api_table.h"
#include "ui/grid/grid_item_delegate.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/grid/text_contrast.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::UI;

namespace {

// Pixels that differ between two pictures of one size (all of them when the sizes differ).
int DifferingPixels(const QImage& a, const QImage& b)
{
    // The result is one more than the pixel count, so it can't be mistaken for a real count and is
    // not zero even when the first picture is empty.
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// A grid that counts its clipboard calls and pasted records.
class TestGrid final : public CKORVUGridCtrl {
public:
    TestGrid()
    {
        SetGridName("TestGrid");
        // Tests start in multiple-sort mode, where a second column can join the sort; those about
        // single sorting switch it off themselves.
        LoadMultipleSort(1);
        const char16_t* headers[] = {u"Symbol", u"Price", u"Qty", u"Side", u"Account", u"Time"};
        // The width of 90 given here is the one a reset brings back, whatever a stored profile
        // says.
        for (int i = 0; i < 6; ++i)
            InsertProfileColumn("col" + std::to_string(i), i, headers[i], 90, i == 1 ? 1 : 0, 1, 0, 0, -1, 0);
        // The order is applied after the loop, once all six columns exist.
        ApplyColumnOrder();
        resize(500, 300);
    }
    // The base class is not called, so Ctrl+C and Ctrl+X are counted without touching the
    // clipboard.
    void CopyToClipboard(bool cut) override { cut ? ++cuts : ++copies; }
    bool PasteFromClipboard() override
    {
        ++pastes;
        // Unlike copying, pasting still runs the base class, which splits the clipboard block and
        // calls PasteRecord for each message in it.
        return CKORVUGridCtrl::PasteFromClipboard();
    }
    std::uint16_t PasteRecord(VRK::Base::CTagValueReader* reader) override
    {
        ++records;
        return CKORVUGridCtrl::PasteRecord(reader);
    }
    // Adds the row first, fills its cells, and only then calls RowChanged, so that the grid
    // compares and places a complete row. An odd quantity makes the side Buy and an even one Sell,
    // which the filter test relies on. The Account and Time cells stay empty. Tests keep the
    // returned pointer to rewrite the cells later.
    CVRKPGridRow* Add(const QString& symbol, double price, int qty)
    {
        CVRKPGridRow* row = AddRow();
        row->GetItem(0)->SetText(symbol);
        row->GetItem(1)->SetNumber(price);
        row->GetItem(2)->SetNumber(qty, 0);
        row->GetItem(3)->SetText(qty % 2 ? QStringLiteral("Buy") : QStringLiteral("Sell"));
        RowChanged(row);
        return row;
    }
    // Reads through the sort proxy, so viewRow counts rows as sorted and filtered, not in the
    // order they were added.
    QString SymbolAt(int viewRow) const { return GetSortProxy()->index(viewRow, 0).data().toString(); }
    int copies = 0, cuts = 0, pastes = 0, records = 0;
};

class GridWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is built, so this comes before
        // the test body makes a grid.
        VRK::UI::Test::App();
        ::setenv("KORVU_HOME", folder.Path().c_str(), 1);
        // The trees are reset after the home folder is set, and again once it is unset, so that a
        // profile stored by one test does not reach the next.
        CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override
    {
        ::unsetenv("KORVU_HOME");
        CVRKPXMLSettings::ResetTrees();
    }
    // As a member, the folder exists before SetUp and is destroyed after TearDown, so it outlasts
    // each grid made in a test body.
    VRK::Test::CTempFolder folder;
};

void Press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    // sendEvent delivers the key before it returns, so the counters can be read at once without
    // running the event loop.
    QApplication::sendEvent(&widget, &press);
}

}  // namespace

TEST_F(GridWidgetTest, CtrlKeysReachTheClipboardOperations)
{
    TestGrid grid;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int copies, cuts, pastes;
    };
    const Case cases[] = {
        {Qt::Key_C, Qt::ControlModifier, 1, 0, 0},
        {Qt::Key_X, Qt::ControlModifier, 0, 1, 0},
        {Qt::Key_V, Qt::ControlModifier, 0, 0, 1},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, 0, 0, 0},
        {Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, 0, 0, 0},
        {Qt::Key_C, Qt::NoModifier, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The counters start from zero for each key, so an expected 0 also shows that no other
        // operation ran.
        grid.copies = grid.cuts = grid.pastes = 0;
        Press(grid, c.key, c.modifiers);
        EXPECT_EQ(grid.copies, c.copies) << c.key;
        EXPECT_EQ(grid.cuts, c.cuts) << c.key;
        EXPECT_EQ(grid.pastes, c.pastes) << c.key;
    }
}

TEST_F(GridWidgetTest, ClipboardKeepsOtherFormatsAndPastesEveryMessage)
{
    TestGrid grid;
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("plain text"));
    // The clipboard takes ownership of the object, so it is not deleted here. The text goes in
    // before the grid's data, to show that the flush adds a format instead of replacing what is
    // there.
    QGuiApplication::clipboard()->setMimeData(mime);

    std::vector<std::uint8_t> block;
    // Two messages of 30 and 15 bytes make the 45 bytes expected back from the clipboard.
    for (const std::uint16_t body : {std::uint16_t(20), std::uint16_t(5)}) {
        std::vector<std::uint8_t> message(10u + body, 0x41);
        std::memcpy(message.data() + 8, &body, 2);
        block.insert(block.end(), message.begin(), message.end());
    }
    auto bytes = std::make_unique<std::uint8_t[]>(block.size());
    std::memcpy(bytes.get(), block.data(), block.size());
    grid.AppendClipboardData(std::move(bytes), static_cast<std::uint32_t>(block.size()));
    // Appending only gathers bytes in the pending buffer; the flush puts them on the clipboard and
    // leaves the buffer empty.
    ASSERT_TRUE(grid.FlushClipboardData());
    EXPECT_EQ(grid.PendingClipboard().Length(), 0u);
    // The data is asked for anew, because the flush may have put another object in place of the
    // one set above.
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->text(), QStringLiteral("plain text"));
    EXPECT_EQ(CKORVUGridCtrl::ReadPrivateData(now).size(), 45);

    Press(grid, Qt::Key_V, Qt::ControlModifier);
    // One key press hands over both messages, so the count is of records, not of pastes.
    EXPECT_EQ(grid.records, 2);
}

TEST_F(GridWidgetTest, FilterRowHidesRowsLackingTheText)
{
    TestGrid grid;
    grid.Add("INFY", 1500.5, 10);
    grid.Add("TCS", 3500, 3);
    grid.Add("infosys-bonds", 99, 7);
    grid.show();
    // The menu text names what the command will do next, so it reads Show while the row is hidden.
    EXPECT_EQ(grid.OnUpdateShowFilter(), QStringLiteral("Show Filter"));
    grid.OnCommand(ID_GRID_SHOW_FILTER);
    EXPECT_EQ(grid.OnUpdateShowFilter(), QStringLiteral("Hide Filter"));
    QLineEdit* edit = grid.GetGridHeader()->GetFilterEdit(0);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("<all>"));
    EXPECT_TRUE(edit->isVisible());
    edit->setText(QStringLiteral("inf"));
    // The match ignores case and may fall anywhere in the text: "inf" finds both INFY and
    // infosys-bonds.
    EXPECT_EQ(grid.GetSortProxy()->rowCount(), 2);
    // Filters of several columns must all match. INFY has quantity 10 and so is a Sell, which
    // leaves only infosys-bonds with quantity 7.
    grid.GetGridHeader()->GetFilterEdit(3)->setText(QStringLiteral("BUY"));
    EXPECT_EQ(grid.GetSortProxy()->rowCount(), 1);
    EXPECT_EQ(grid.SymbolAt(0), QStringLiteral("infosys-bonds"));

    // The edit follows its section when the section moves and grows.
    grid.GetGridHeader()->moveSection(3, 0);
    // moveSection takes positions on screen but resizeSection takes the column's own number, so
    // column 3 is still called 3 after moving to the front.
    grid.GetGridHeader()->resizeSection(3, 140);
    EXPECT_EQ(edit->x(), grid.GetGridHeader()->sectionViewportPosition(0));
    EXPECT_EQ(grid.GetGridHeader()->GetFilterEdit(3)->x(), 0);
    // The edit is one pixel narrower than its section of 140.
    EXPECT_EQ(grid.GetGridHeader()->GetFilterEdit(3)->width(), 139);

    // A reset empties the edits but leaves the row on show, which is why the next
    // ID_GRID_SHOW_FILTER hides it.
    grid.OnCommand(ID_GRID_RESET_FILTER);
    EXPECT_EQ(grid.GetSortProxy()->rowCount(), 3);
    EXPECT_TRUE(edit->text().isEmpty());
    grid.GetGridHeader()->GetFilterEdit(0)->setText(QStringLiteral("tcs"));
    grid.OnCommand(ID_GRID_SHOW_FILTER);  // hiding clears the values
    EXPECT_FALSE(grid.IsFilterBarShown());
    EXPECT_EQ(grid.GetSortProxy()->rowCount(), 3);
    EXPECT_EQ(grid.OnUpdateShowFilter(), QStringLiteral("Show Filter"));
}

TEST_F(GridWidgetTest, MenuShowsHideFilterWhileTheRowShows)
{
    TestGrid grid;
    QMenu menu;
    grid.AddColumnHeaderCommands(&menu, {ID_GRID_SHOW_FILTER, ID_GRID_RESET_FILTER});
    grid.OnShowFilter();
    // The menu is never opened here, so the signal is sent by hand; the item texts are brought up
    // to date in answer to it.
    emit menu.aboutToShow();
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Hide Filter"));
    EXPECT_EQ(menu.actions().at(1)->text(), QStringLiteral("Reset Filter"));
    // Triggering the item runs its command as a click would. The text changes only at the next
    // aboutToShow.
    menu.actions().at(0)->trigger();
    emit menu.aboutToShow();
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Show Filter"));
}

TEST_F(GridWidgetTest, SortingByTwoColumnsKeepsTheCurrentRow)
{
    TestGrid grid;
    grid.Add("B", 2, 1);
    grid.Add("A", 2, 2);
    CVRKPGridRow* current = grid.Add("C", 1, 3);
    // C is made current while it is the last row, so that the sorting below has to move it.
    grid.SetCurSel(current->GetId(), 0);
    grid.SetSortColumn(1, true, false);
    // The last argument adds the column to the sort instead of replacing it. C comes first with
    // price 1; A and B tie at 2, and the descending symbol puts B ahead of A.
    grid.SetSortColumn(0, false, true);
    EXPECT_EQ(grid.SymbolAt(0), QStringLiteral("C"));
    EXPECT_EQ(grid.SymbolAt(1), QStringLiteral("B"));
    EXPECT_EQ(grid.SymbolAt(2), QStringLiteral("A"));
    // The current row is followed by its id, not by its place, which went from 2 to 0.
    EXPECT_EQ(grid.GetCurSelRowId(), current->GetId());
    EXPECT_EQ(grid.GetCurSelColumn(), 0);

    // Header clicks in multiple-sort mode: descending comes out of the sort.
    grid.ToggleSortColumn(0);
    EXPECT_EQ(grid.GetColumnState(0), 0);
    EXPECT_EQ(grid.GetColumnState(1), 1);
    grid.OnRemoveSort();
    EXPECT_EQ(grid.GetColumnState(1), 0);
    // With no sort left the rows return to the order they were added in: B, A, C.
    EXPECT_EQ(grid.SymbolAt(0), QStringLiteral("B"));
    EXPECT_EQ(grid.GetCurSelRowId(), current->GetId());

    // Single-sort mode: a descending column sorts ascending again.
    grid.EnableMultipleSort(false);
    grid.ToggleSortColumn(2);
    // Two clicks on an unsorted column go through ascending to descending; the third must then
    // give ascending, where multiple-sort mode would have removed the column.
    grid.ToggleSortColumn(2);
    EXPECT_EQ(grid.GetColumnState(2), -1);
    grid.ToggleSortColumn(2);
    EXPECT_EQ(grid.GetColumnState(2), 1);
}

TEST_F(GridWidgetTest, ResetBringsBackAColumnHiddenByItsProfile)
{
    {
        CKORVPXMLSettings store;
        store.SetRootName("ColumnProfile");
        // Values are written to the key created last, so each CreateKey comes before its own
        // writes. Column 2 is hidden by Hide = 1 and column 4 by Visible = 0, and both forms must
        // work.
        ASSERT_TRUE(store.CreateKey("TestGrid\\col2"));
        store.Write("Hide", static_cast<std::int32_t>(1));
        store.Write("Width", static_cast<std::int32_t>(40));
        ASSERT_TRUE(store.CreateKey("TestGrid\\col4"));
        store.Write("Visible", static_cast<std::int32_t>(0));
        // The folders are made first, so that the file has somewhere to go.
        std::filesystem::create_directories(folder.Path() + "/ColumnProfile/TestGrid");
        ASSERT_TRUE(store.SaveToFile(folder.Path() + "/ColumnProfile/TestGrid/ColumnProfile.xml"));
    }
    // The grid of this test loads its profile before inserting its columns.
    class ProfileGrid final : public CKORVUGridCtrl {
    public:
        ProfileGrid()
        {
            // The name comes before the load because it selects the profile; it matches the
            // TestGrid key and folder written above.
            SetGridName("TestGrid");
            LoadColumnProfile();
            LoadMultipleSort(1);
            for (int i = 0; i < 6; ++i)
                InsertProfileColumn("col" + std::to_string(i), i, u"H" + std::u16string(1, char16_t(u'0' + i)), 90, 0,
                                    1, 0, 0, -1, 0);
            ApplyColumnOrder();
        }
    } grid;
    EXPECT_FALSE(grid.IsColumnVisible(2));
    EXPECT_FALSE(grid.IsColumnVisible(4));
    grid.SetSortColumn(3, true, false);
    // A reset goes back to the values the columns were inserted with: column 2 gets its 90 again,
    // not the stored 40, both hidden columns show, and the sort is dropped.
    grid.OnCommand(ID_GRID_RESET);
    EXPECT_TRUE(grid.IsColumnVisible(2));
    EXPECT_EQ(grid.GetColumnWidth(2), 90);
    EXPECT_TRUE(grid.IsColumnVisible(4));
    EXPECT_EQ(grid.GetColumnState(3), 0);
    // Every column may be hidden, the last one too, and one command must be able to bring them all
    // back.
    grid.OnCommand(ID_GRID_REMOVE_ALL);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(grid.IsColumnVisible(i));
    grid.OnCommand(ID_GRID_SHOW_ALL);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(grid.IsColumnVisible(i));
}

TEST_F(GridWidgetTest, LockedColumnStaysAtTheLeft)
{
    TestGrid grid;
    for (int i = 0; i < 50; ++i)
        grid.Add(QStringLiteral("S%1").arg(i), i, i);
    grid.SetColumnWidth(2, 137);
    grid.SetColumnLocked(2, true);
    // Locking keeps the column's width: the overlay takes it, never gives its own default.
    EXPECT_EQ(grid.GetColumnWidth(2), 137);
    grid.show();
    // The overlay's place and visibility are read only after the pending layout events have run.
    QApplication::processEvents();
    EXPECT_EQ(grid.horizontalHeader()->visualIndex(2), 0);
    EXPECT_EQ(grid.GetColumnOrder(2), 0);
    QTableView* locked = grid.GetLockedView();
    ASSERT_TRUE(locked->isVisible());
    // The overlay view has the same columns as the grid but hides those that are not locked, so
    // column numbers mean the same in both.
    EXPECT_FALSE(locked->isColumnHidden(2));
    EXPECT_TRUE(locked->isColumnHidden(0));
    EXPECT_EQ(locked->width(), grid.GetColumnWidth(2));
    const QPoint before = locked->pos();
    // Five columns of 90 and one of 137 take 587 pixels in a grid 500 wide, so there is something
    // to scroll.
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_GT(grid.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(locked->pos(), before);
    // A drag that moves it away puts it back in front.
    grid.horizontalHeader()->moveSection(0, 4);
    EXPECT_EQ(grid.horizontalHeader()->visualIndex(2), 0);
    // The overlay scrolls with the rows.
    grid.verticalScrollBar()->setValue(10);
    EXPECT_EQ(locked->verticalScrollBar()->value(), 10);
}

TEST_F(GridWidgetTest, RedrawAndEnsureVisible)
{
    TestGrid grid;
    std::vector<CVRKPGridRow*> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(grid.Add(QStringLiteral("S%1").arg(i), i, i));
    grid.show();
    QApplication::processEvents();
    EXPECT_TRUE(grid.RedrawRowIfVisible(rows[0]));
    // Of 200 rows in a grid 300 pixels high, row 150 is far below the visible part, and the call
    // reports that nothing was redrawn.
    EXPECT_FALSE(grid.RedrawRowIfVisible(rows[150]));
    grid.EnsureVisible(rows[150]->GetId(), false);
    const QRect rect = grid.GetRowRect(rows[150]->GetId());
    // Coming from above, the grid scrolls only as far as it must, so the row lands on the bottom
    // edge. Going back up to row 10 puts that row on the top edge.
    EXPECT_EQ(rect.bottom(), grid.GetGridRect().bottom());
    EXPECT_TRUE(grid.RedrawRowIfVisible(rows[150]));
    grid.EnsureVisible(rows[10]->GetId(), false);
    EXPECT_EQ(grid.GetRowRect(rows[10]->GetId()).top(), 0);
    const int scroll = grid.verticalScrollBar()->value();
    grid.EnsureVisible(rows[11]->GetId(), false);
    // Row 11 lies just below row 10 and is already whole in view, so the scroll position must not
    // change.
    EXPECT_EQ(grid.verticalScrollBar()->value(), scroll);
}

TEST_F(GridWidgetTest, FocusIsReportedWhenTheExportIsBound)
{
    // The variable is static because the lambda below must convert to a plain function pointer and
    // therefore can't capture anything.
    static void* reported = nullptr;
    // The table is shared by the whole program, so it is copied here and put back at the end;
    // otherwise later tests would still call the lambda.
    const CHostApiTable saved = g_HostApiTable;
    g_HostApiTable.ApplicationFocus = [](void* window, int remove) { reported = window; };
    TestGrid grid;
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(&grid, &focus);
    EXPECT_EQ(reported, &grid);
    g_HostApiTable = saved;
}

TEST_F(GridWidgetTest, VirtualModeAsksTheGridForCells)
{
    class VirtualGrid final : public CKORVUGridCtrl {
    public:
        // Cells are computed when asked for and no row is stored: row 0 gives 1000 and row 999
        // gives 1.
        void OnGetVirtualItem(int row, int column, CVRKPGridItem& item) override { item.SetNumber(1000 - row, 0); }
    } grid;
    grid.InsertColumn(0, u"N", 60, -1);
    grid.EnableVirtualMode();
    grid.SetVirtualRows(1000);
    EXPECT_EQ(grid.GetSortProxy()->rowCount(), 1000);
    EXPECT_EQ(grid.GetSortProxy()->index(0, 0).data().toString(), QStringLiteral("1000"));
    grid.SetSortColumn(0, true, false);
    // Sorting has to ask for the values of all rows, since the smallest one comes from the last
    // row, 1000 - 999 = 1.
    EXPECT_EQ(grid.GetSortProxy()->index(0, 0).data().toString(), QStringLiteral("1"));
}

TEST_F(GridWidgetTest, SizeToHeaderOnAnEmptyGrid)
{
    TestGrid grid;
    grid.OnCommand(ID_GRID_SIZE_TO_HEADER);
    // With no rows the header text alone decides: its width plus 15 pixels, but never less than
    // the minimum column width.
    const QFontMetrics metrics(grid.horizontalHeader()->font());
    EXPECT_EQ(grid.GetColumnWidth(0),
              std::max(metrics.horizontalAdvance(QStringLiteral("Symbol")) + 15, grid.GetMinColumnWidth()));
}

TEST_F(GridWidgetTest, PaintsFilterRowSortedColumnsAndALockedColumn)
{
    TestGrid grid;
    for (int i = 0; i < 40; ++i)
        grid.Add(QStringLiteral("SYM%1").arg(i % 7), 100 + (i * 37) % 50, i);
    grid.SetColumnLocked(3, true);
    grid.SetSortColumn(3, true, false);
    // Price joins the sort second, after Side, and is descending; the header text checked below
    // shows both, with a down arrow and the number 2.
    grid.SetSortColumn(1, false, true);
    grid.OnShowFilter();
    // The filter matches all 40 symbols, so the picture has a filled filter edit and a full set of
    // rows.
    grid.SetFilterText(0, QStringLiteral("sym"));
    grid.resize(420, 260);
    grid.show();
    QApplication::processEvents();
    grid.horizontalScrollBar()->setValue(120);
    QApplication::processEvents();
    // grab paints the widget into a pixmap, so nothing is read from the screen.
    const QPixmap picture = grid.grab();
    ASSERT_FALSE(picture.isNull());
    // Set KORVU_GRID_CAPTURE to a file name to look at the picture.
    const char* capture = ::getenv("KORVU_GRID_CAPTURE");
    const std::string path = capture != nullptr ? capture : folder.File("grid.png");
    EXPECT_TRUE(picture.save(QString::fromStdString(path)));
    EXPECT_EQ(grid.GetSortProxy()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Price \u25BC2"));
}

TEST_F(GridWidgetTest, ChangedRowsAreSortedAndFilteredAgainOnceBeforeThePaint)
{
    TestGrid grid;
    std::vector<CVRKPGridRow*> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back(grid.Add(QStringLiteral("S%1").arg(i), 10 * (i + 1), i));
    grid.SetSortColumn(1, true, false);
    grid.show();
    // The first layout and sort are finished before the counter is connected, so it sees only what
    // the cases cause.
    VRK::UI::Test::Pump();
    int layouts = 0;
    QObject::connect(grid.GetSortProxy(), &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    struct Case {
        int row;
        double price;
        std::vector<QString> order;
        int layouts;  // 0: the row kept its place and nothing was sorted again
    };
    // The cases build on each other from prices 10, 20, 30, 40 and 50. 31 still lies between 20
    // and 40, and 5 is still the lowest, so nothing moves. 45 takes S0 past S3, and 1 takes S4 to
    // the front.
    const Case cases[] = {
        {2, 31, {"S0", "S1", "S2", "S3", "S4"}, 0},
        {0, 5, {"S0", "S1", "S2", "S3", "S4"}, 0},
        {0, 45, {"S1", "S2", "S3", "S0", "S4"}, 1},
        {4, 1, {"S4", "S1", "S2", "S3", "S0"}, 1},
    };
    for (const Case& c : cases) {
        layouts = 0;
        rows[static_cast<size_t>(c.row)]->GetItem(1)->SetNumber(c.price);
        grid.RowChanged(rows[static_cast<size_t>(c.row)]);
        // RowChanged only notes the row; the sorting waits for the event loop, which Pump runs.
        EXPECT_TRUE(grid.GetSortProxy()->HasChangedRows());
        VRK::UI::Test::Pump();
        EXPECT_FALSE(grid.GetSortProxy()->HasChangedRows());
        std::vector<QString> order;
        for (int i = 0; i < 5; ++i)
            order.push_back(grid.SymbolAt(i));
        EXPECT_EQ(order, c.order) << c.row << " " << c.price;
        EXPECT_EQ(layouts, c.layouts) << c.row << " " << c.price;
    }

    // Several rows changed in one turn: one pass; the current row stays current.
    grid.SetCurSel(rows[1]->GetId(), 0);
    layouts = 0;
    for (int i = 0; i < 5; ++i) {
        // The prices run from 100 down to 96, which turns the order round, yet the five changes
        // must cost a single new layout.
        rows[static_cast<size_t>(i)]->GetItem(1)->SetNumber(100 - i);
        grid.RowChanged(rows[static_cast<size_t>(i)]);
    }
    VRK::UI::Test::Pump();
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(grid.SymbolAt(0), QStringLiteral("S4"));
    EXPECT_EQ(grid.GetCurSelRowId(), rows[1]->GetId());

    // A change that makes a row match the filter shows it; the row's place is asked for
    // before the event loop runs.
    grid.SetFilterText(0, QStringLiteral("x"));
    EXPECT_EQ(grid.GetSortProxy()->rowCount(), 0);
    rows[3]->GetItem(0)->SetText(QStringLiteral("XS3"));
    grid.RowChanged(rows[3]);
    // The row was filtered out and no events have run since, so GetRowRect must bring the pending
    // change in itself to find the row.
    EXPECT_FALSE(grid.GetRowRect(rows[3]->GetId()).isEmpty());
    EXPECT_EQ(grid.GetSortProxy()->rowCount(), 1);

    // A row added to a sorted grid goes to its place once its cells are filled.
    grid.SetFilterText(0, QString());
    CVRKPGridRow* added = grid.Add(QStringLiteral("NEW"), 0.5, 9);
    VRK::UI::Test::Pump();
    // 0.5 is below the lowest price left, 96, so the new row goes to the top.
    EXPECT_EQ(grid.SymbolAt(0), QStringLiteral("NEW"));
    EXPECT_EQ(grid.GetRowRect(added->GetId()).top(), 0);
}

// A text too wide for its cell is cut on the short road exactly where the style cuts it.
TEST_F(GridWidgetTest, NarrowCellsCutTheirTextAsTheStyleDoes)
{
    CVRKPGridItemDelegate delegate(nullptr, nullptr);
    const QFont font = QApplication::font();
    const QFontMetricsF metrics(font);
    const char* texts[] = {"123456789.00", "WWWWWWWWWW", "abc def ghi", "-98765.4321", "NIFTY25DEC26000CE", "il1.|"};
    int cut = 0;
    for (const char* text : texts) {
        const QString full = QString::fromLatin1(text);
        for (qreal available : {4.0, 12.0, 20.5, 35.0, 50.0, 80.25}) {
            // A text that fits is not cut, so there is nothing to compare.
            if (metrics.horizontalAdvance(full) <= available)
                continue;
            const QString expected = metrics.elidedText(full, Qt::ElideRight, available);
            QString elided;
            qreal width = 0;
            if (!delegate.QuickElide(full, font, available, elided, width)) {
                // Not one character fits before the ellipsis: left to the style.
                EXPECT_LE(expected.size(), 1) << text << " " << available;
                continue;
            }
            ++cut;
            EXPECT_EQ(elided, expected) << text << " " << available;
            EXPECT_LE(width, available) << text;
        }
    }
    // Without this count the test would also pass if QuickElide refused every text. Six texts at
    // six widths give 36 pairs, of which more than 10 must really be cut and compared.
    EXPECT_GT(cut, 10);
}

TEST_F(GridWidgetTest, PlainCellsPaintWithoutTheStylesTextLayout)
{
    TestGrid grid;
    for (int i = 0; i < 20; ++i)
        grid.Add(QStringLiteral("SYM%1").arg(i), 1000.25 + i, i);
    // Sixty wide letters can't fit a column of 90 pixels, so one cell has to be cut.
    CVRKPGridRow* wide = grid.Add(QString(60, QChar('W')), 1, 1);
    grid.SetColumnAlign(1, 1);
    grid.show();
    VRK::UI::Test::Pump();
    auto* delegate = qobject_cast<CVRKPGridItemDelegate*>(grid.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // Showing the grid has already painted cells, so only the growth of the counter during the
    // grab is looked at.
    const long long before = delegate->ShortPaints();
    const QPixmap picture = grid.grab();
    EXPECT_GT(delegate->ShortPaints(), before + 20);
    // The right-aligned price ends at the cell's text margin, as the style puts it.
    const QImage image = picture.toImage();
    const QRect cell = grid.visualRect(grid.GetSortProxy()->index(0, 1));
    // Qt's styles keep this metric plus one pixel free at each side of an item's text.
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    int rightmostInk = -1;
    const QColor base = grid.palette().color(QPalette::Base);
    // A pixel that differs from the base colour counts as ink, and the last column with ink is
    // kept. The cell's rectangle is relative to the viewport, while the picture shows the whole
    // grid, so the viewport's position is added.
    for (int x = cell.left(); x <= cell.right(); ++x)
        for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y)
            if (image.pixelColor(x + grid.viewport()->x(), y + grid.viewport()->y()) != base)
                rightmostInk = std::max(rightmostInk, x);
    // Ink may stop up to three pixels short of the margin or run one past it, since a glyph need
    // not fill its full width.
    EXPECT_GE(rightmostInk, cell.right() - margin - 3);
    EXPECT_LE(rightmostInk, cell.right() - margin + 1);
    (void)wide;
}

namespace {

// A 16x16 image with a light edge and a dark heart, so a shifted or scaled copy shows.
QIcon TestImage(QColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, 16, 16, color.lighter(150));
    painter.fillRect(4, 4, 8, 8, color.darker(200));
    // Painting ends before the pixmap is copied into the icon, as a pixmap should not be copied
    // while a painter is open on it.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

// Cells with an image take the short road and look exactly as on the style's road: left,
// right and centred text beside the image, coloured, selected and empty cells, a text cut
// with an ellipsis; a column narrower than its image stays on the style's road.
TEST_F(GridWidgetTest, ImageCellsPaintOnTheShortRoadAsTheStyleDraws)
{
    TestGrid grid;
    grid.SetColumnAlign(1, 1);
    grid.SetColumnAlign(2, 2);
    const QIcon images[] = {TestImage(Qt::red), TestImage(Qt::darkGreen)};
    std::vector<CVRKPGridRow*> rows;
    for (int i = 0; i < 12; ++i) {
        const QString symbol = i == 5 ? QStringLiteral("A LONG SYMBOL NAME CUT SHORT") : QStringLiteral("SYM%1").arg(i);
        CVRKPGridRow* row = grid.Add(symbol, 1000.25 + i, i);
        // Column 5 gets neither image nor text, so the empty cells are compared as well.
        for (int column : {0, 1, 2, 3, 4})
            row->GetItem(column)->icon = images[(i + column) % 2];
        if (i % 3 == 0)
            row->GetItem(1)->backColor = QColor(255, 255, 200);
        if (i % 4 == 0)
            row->GetItem(2)->textColor = Qt::blue;
        grid.RowChanged(row);
        rows.push_back(row);
    }
    // 12 pixels are less than the image's 16, so this column's cells go to the style on both
    // grabs.
    grid.SetColumnWidth(3, 12);
    grid.resize(620, 320);
    grid.show();
    VRK::UI::Test::Pump();
    grid.SetCurSel(rows[2]->GetId(), 0);
    // With the focus gone, both pictures are taken in the same state.
    grid.clearFocus();
    VRK::UI::Test::Pump();
    auto* delegate = qobject_cast<CVRKPGridItemDelegate*>(grid.itemDelegate());
    ASSERT_NE(delegate, nullptr);

    // The style's picture is the reference. The same grid is then painted again with only the road
    // changed, so a differing pixel can come only from the short road.
    delegate->SetShortRoad(false);
    const QImage styled = grid.grab().toImage();
    delegate->SetShortRoad(true);
    const long long before = delegate->ShortPaints();
    const QImage quick = grid.grab().toImage();
    // 12 rows of 6 cells, less the narrow column's: the image cells too took the short road.
    EXPECT_GE(delegate->ShortPaints() - before, 12 * 5 - 1);
    ASSERT_EQ(styled.size(), quick.size());
    int differing = 0;
    for (int y = 0; y < styled.height(); ++y)
        for (int x = 0; x < styled.width(); ++x)
            differing += styled.pixel(x, y) != quick.pixel(x, y);
    EXPECT_EQ(differing, 0);
    // The pictures are kept only on a failure, to see where they differ.
    if (differing != 0) {
        styled.save(QString::fromStdString(folder.File("styled.png")));
        quick.save(QString::fromStdString(folder.File("quick.png")));
    }
}

namespace {

// The most any pixel of the rectangle stands out from the colour.
double MostContrast(const QImage& image, const QRect& rect, const QColor& against)
{
    // 1 is the contrast of a colour with itself, the lowest there is, so an empty rectangle gives
    // 1.
    double most = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            most = std::max(most, ContrastRatio(image.pixelColor(x, y), against));
    return most;
}

}  // namespace

// White grid text on a cell's own light colour (the watch's high and low highlights) and on
// a selection of that colour is drawn dark enough to read, on both roads; text that already
// reads keeps its colour.
TEST_F(GridWidgetTest, TextOnACellsOwnColourStaysReadable)
{
    TestGrid grid;
    QPalette palette = grid.palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    // The selection has the same light blue as the first row's cells, and its text is white too,
    // so a selected cell without a colour of its own meets the same problem.
    palette.setColor(QPalette::Highlight, QColor(135, 206, 250));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    grid.setPalette(palette);
    const QColor backs[] = {QColor(135, 206, 250), QColor(250, 128, 114), QColor(0, 0, 128)};
    std::vector<CVRKPGridRow*> rows;
    for (const QColor& back : backs) {
        CVRKPGridRow* row = grid.Add(QStringLiteral("NIFTY"), 24123.45, 75);
        for (int column = 0; column < 4; ++column)
            row->GetItem(column)->backColor = back;
        grid.RowChanged(row);
        rows.push_back(row);
    }
    CVRKPGridRow* selected = grid.Add(QStringLiteral("BANKNIFTY"), 51234.5, 30);
    grid.resize(500, 300);
    grid.show();
    VRK::UI::Test::Pump();
    grid.SetCurSel(selected->GetId(), 0);
    grid.clearFocus();
    VRK::UI::Test::Pump();
    auto* delegate = qobject_cast<CVRKPGridItemDelegate*>(grid.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    for (bool shortRoad : {true, false}) {
        delegate->SetShortRoad(shortRoad);
        const QImage image = grid.grab().toImage();
        // Turns a cell into a rectangle of the picture: viewport coordinates are moved by the
        // viewport's position, and the edges are trimmed so that lines and neighbouring cells add
        // no contrast.
        const auto cellRect = [&](int viewRow, int column) {
            return grid.visualRect(grid.GetSortProxy()->index(viewRow, column))
                .translated(grid.viewport()->pos())
                .adjusted(1, 1, -2, -2);
        };
        for (int viewRow = 0; viewRow < 4; ++viewRow) {
            // Nothing is sorted, so rows 0 to 2 follow backs and row 3 is the selected one, drawn
            // on the highlight colour.
            const QColor back = viewRow < 3 ? backs[viewRow] : QColor(135, 206, 250);
            for (int column : {0, 1}) {
                // The strongest pixel is taken because the smoothed edges of letters are always
                // paler than their strokes.
                const double most = MostContrast(image, cellRect(viewRow, column), back);
                EXPECT_GE(most, kMinTextContrast) << "row " << viewRow << " column " << column << " short road "
                                                  << shortRoad;
            }
        }
        // White on navy reads: the text stays white.
        const QRect navy = cellRect(2, 0);
        // One pure white pixel is enough, since smoothing may leave few of them in thin letters.
        bool white = false;
        for (int y = navy.top(); y <= navy.bottom() && !white; ++y)
            for (int x = navy.left(); x <= navy.right() && !white; ++x)
                white = image.pixelColor(x, y) == QColor(Qt::white);
        EXPECT_TRUE(white) << "short road " << shortRoad;
    }
}

// Numbers, times and dates are drawn from looked-up glyphs, unshaped, and look exactly as
// the style's shaped text: every digit and sign, left, right and centred (a centre on a
// half pixel), on a cell's own colour and selected.
TEST_F(GridWidgetTest, NumberCellsDrawnFromGlyphsLookAsTheStyleDraws)
{
    TestGrid grid;
    grid.SetColumnAlign(1, 1);
    grid.SetColumnAlign(2, 2);
    grid.SetColumnAlign(5, 2);
    // The odd width is there for the centred text, whose middle can then fall between two pixels.
    grid.SetColumnWidth(2, 91);
    grid.SetColumnWidth(4, 44);  // the longer numbers cut, ending in the ellipsis
    grid.SetColumnWidth(5, 220);
    // Between them the prices hold every digit, a zero, negative values and different lengths.
    const double prices[] = {0, -0.01, 1234567.89, -98765.4, 0.5, 13579.02, -24680.13, 100, 7.77, -3, 45.6, 88888.08};
    std::vector<CVRKPGridRow*> rows;
    for (int i = 0; i < 12; ++i) {
        CVRKPGridRow* row = grid.Add(QStringLiteral("%1").arg(i * 1111), prices[i], i * 37 - 200);
        row->GetItem(4)->SetNumber(prices[i] * 3, 4);
        // The minutes are padded to two digits, so row 0 starts with 9:00:59 and row 11 with
        // 20:55:59; slashes, a plus and a percent sign join the digits.
        row->GetItem(5)->SetText(QStringLiteral("%1:%2:59 17/12/2026 +%3%").arg(9 + i).arg(i * 5, 2, 10, QChar(u'0')).arg(i));
        if (i % 3 == 0)
            row->GetItem(1)->backColor = QColor(255, 255, 200);
        if (i % 4 == 0)
            row->GetItem(2)->textColor = Qt::blue;
        grid.RowChanged(row);
        rows.push_back(row);
    }
    grid.resize(820, 340);
    grid.show();
    VRK::UI::Test::Pump();
    grid.SetCurSel(rows[2]->GetId(), 0);
    grid.clearFocus();
    VRK::UI::Test::Pump();
    auto* delegate = qobject_cast<CVRKPGridItemDelegate*>(grid.itemDelegate());
    ASSERT_NE(delegate, nullptr);

    delegate->SetShortRoad(false);
    const QImage styled = grid.grab().toImage();
    delegate->SetShortRoad(true);
    const long long before = delegate->GlyphPaints();
    const QImage quick = grid.grab().toImage();
    // The 12 rows' five number and time columns took the glyph road, the cut numbers too.
    EXPECT_GE(delegate->GlyphPaints() - before, 12 * 5);
    // Drawn again, the texts are copied from their glyphs blended before onto each cell's
    // colour (the first text of each pair of colours was blended and compared above).
    const long long copiesBefore = delegate->TilePaints();
    // The second picture filled the store of blended glyphs and this third one draws from it, so
    // the two ways are compared with the style separately.
    const QImage copied = grid.grab().toImage();
    EXPECT_GE(delegate->TilePaints() - copiesBefore, 12 * 5);
    for (const QImage* drawn : {&quick, &copied}) {
        const int differing = DifferingPixels(styled, *drawn);
        EXPECT_EQ(differing, 0) << (drawn == &quick ? "blended" : "copied");
        if (differing != 0) {
            styled.save(QString::fromStdString(folder.File("styled.png")));
            drawn->save(QString::fromStdString(folder.File(drawn == &quick ? "quick.png" : "copied.png")));
        }
    }
}

// Texts copied from glyphs blended before follow what the cells show: a new text colour, a
// new cell colour, the selection and a new font are drawn as the style draws them, not
// from the pictures taken for the old ones.
TEST_F(GridWidgetTest, CopiedGlyphsFollowColourSelectionAndFontChanges)
{
    TestGrid grid;
    grid.SetColumnAlign(2, 2);
    std::vector<CVRKPGridRow*> rows;
    for (int i = 0; i < 10; ++i) {
        CVRKPGridRow* row = grid.Add(QStringLiteral("S%1").arg(i), 1234.5 + i * 11.11, i * 7 - 30);
        row->GetItem(4)->SetNumber(-0.25 * i, 3);
        grid.RowChanged(row);
        rows.push_back(row);
    }
    grid.resize(560, 320);
    grid.show();
    VRK::UI::Test::Pump();
    grid.clearFocus();
    auto* delegate = qobject_cast<CVRKPGridItemDelegate*>(grid.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    grid.grab();
    grid.grab();  // the glyphs blended onto the grid's colours, and the copies checked
    ASSERT_GT(delegate->TilePaints(), 0);

    // Changes one column in all rows and tells the grid of each row, as a write to the cell alone
    // does not reach the views.
    const auto allRows = [&](int column, const std::function<void(CVRKPGridItem&)>& change) {
        for (CVRKPGridRow* row : rows) {
            change(*row->GetItem(column));
            grid.RowChanged(row);
        }
    };
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The changes add up: the selection is drawn over the coloured cells, and both fonts are tried
    // with all of it in place. The light cell colour replaces the dark one in the same column, so
    // old copies for that column would show.
    const Case cases[] = {
        {"a text colour", [&] { allRows(1, [](CVRKPGridItem& item) { item.textColor = QColor(200, 0, 0); }); }},
        {"a dark cell colour", [&] { allRows(2, [](CVRKPGridItem& item) { item.backColor = QColor(0, 60, 0); }); }},
        {"a light cell colour", [&] { allRows(2, [](CVRKPGridItem& item) { item.backColor = QColor(250, 240, 160); }); }},
        {"a selected row", [&] { grid.SetCurSel(rows[3]->GetId(), 1); grid.clearFocus(); }},
        {"a larger font",
         [&] {
             QFont font = grid.font();
             font.setPointSize(font.pointSize() + 3);
             grid.setFont(font);
         }},
        {"a bold font",
         [&] {
             QFont font = grid.font();
             font.setBold(true);
             grid.setFont(font);
         }},
    };
    for (const Case& c : cases) {
        c.change();
        VRK::UI::Test::Pump();
        delegate->SetShortRoad(false);
        const QImage styled = grid.grab().toImage();
        delegate->SetShortRoad(true);
        // This grab is not compared: it blends the glyphs for the new state, so that the next one
        // can copy them.
        grid.grab();
        const long long before = delegate->TilePaints();
        const QImage copied = grid.grab().toImage();
        // The pictures would also match if each text were blended afresh, so the counter has to
        // show that copies were used.
        EXPECT_GT(delegate->TilePaints(), before) << c.what;
        const int differing = DifferingPixels(styled, copied);
        EXPECT_EQ(differing, 0) << c.what;
        if (differing != 0) {
            styled.save(QString::fromStdString(folder.File("styled.png")));
            copied.save(QString::fromStdString(folder.File("copied.png")));
        }
    }
}

// A row told changed reports only its changed cells, in runs: a new number or text, a
// colour, an image, a check box, or a number written straight into the cell (it sorts); a
// number written again with the same value and decimals, or nothing at all, is no change.
TEST_F(GridWidgetTest, RowChangedReportsOnlyTheChangedCells)
{
    TestGrid grid;
    CVRKPGridRow* row = grid.Add(QStringLiteral("SYM"), 10.5, 3);
    CVRKPGridModel& model = *grid.GetGridModel();
    std::vector<std::pair<int, int>> reported;
    // Connected after the row was added, so its first report is not counted. The grid is never
    // shown here, and its rows are compared cell by cell.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &grid,
                     [&](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                         // Each signal covers a single row, so a run is fully described by its
                         // first and last column.
                         EXPECT_EQ(topLeft.row(), bottomRight.row());
                         reported.emplace_back(topLeft.column(), bottomRight.column());
                     });
    using Runs = std::vector<std::pair<int, int>>;
    struct Case {
        const char* what;
        std::function<void()> change;
        Runs expected;
    };
    const QIcon image = [] {
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::red);
        return QIcon(pixmap);
    }();
    // Each case starts from the state the one before left, and RowChanged compares with what was
    // last reported. Changed cells side by side become one run: columns 0, 1 and 4 give {0, 1} and
    // {4, 4}. Replacing the number 1 by the text "1.00" is a change because the cell stops being a
    // number, and an invalid QColor gives the grid's colour back.
    const Case cases[] = {
        {"nothing", [] {}, {}},
        {"the same number again", [&] { row->GetItem(1)->SetNumber(10.5); }, {}},
        {"the same text again", [&] { row->GetItem(0)->SetText(QStringLiteral("SYM")); }, {}},
        {"a new price", [&] { row->GetItem(1)->SetNumber(10.75); }, {{1, 1}}},
        {"other decimals", [&] { row->GetItem(1)->SetNumber(10.75, 3); }, {{1, 1}}},
        {"two runs",
         [&] {
             row->GetItem(0)->SetText(QStringLiteral("SYM2"));
             row->GetItem(1)->SetNumber(11);
             row->GetItem(4)->SetNumber(1);
         },
         {{0, 1}, {4, 4}}},
        {"a number shown as text", [&] { row->GetItem(4)->SetText(QStringLiteral("1.00")); }, {{4, 4}}},
        {"a back colour", [&] { row->GetItem(3)->backColor = Qt::yellow; }, {{3, 3}}},
        {"a text colour", [&] { row->GetItem(5)->textColor = Qt::red; }, {{5, 5}}},
        {"the grid's colour again", [&] { row->GetItem(5)->textColor = QColor(); }, {{5, 5}}},
        {"an image", [&] { row->GetItem(2)->icon = image; }, {{2, 2}}},
        {"a check box", [&] { row->GetItem(3)->check = 1; }, {{3, 3}}},
        {"a number written straight in", [&] { row->GetItem(2)->number = 4; }, {{2, 2}}},
        {"the whole row",
         [&] {
             for (int column = 0; column < 6; ++column)
                 row->GetItem(column)->SetText(QStringLiteral("x"));
         },
         {{0, 5}}},
    };
    for (const Case& c : cases) {
        // Emptied before each change, so a case sees only its own signals.
        reported.clear();
        c.change();
        grid.RowChanged(row);
        EXPECT_EQ(reported, c.expected) << c.what;
    }
}

// A shown grid tells a row out of sight changed as a whole, without looking at its cells;
// scrolled into sight, the row's runs are exact again, against what the views last knew.
TEST_F(GridWidgetTest, ARowOutOfSightIsNotSignalledYetShowsAndSortsCurrent)
{
    TestGrid grid;
    std::vector<CVRKPGridRow*> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(grid.Add(QStringLiteral("S%1").arg(i), 10 + i, i));
    grid.show();
    QApplication::processEvents();
    std::vector<std::pair<int, int>> reported;
    QObject::connect(grid.GetGridModel(), &QAbstractItemModel::dataChanged, &grid,
                     [&](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                         reported.emplace_back(topLeft.column(), bottomRight.column());
                     });
    using Runs = std::vector<std::pair<int, int>>;
    // Writes one price and returns the runs signalled during that call, which is before any event
    // is processed.
    const auto tell = [&](int row, double price) {
        reported.clear();
        rows[static_cast<size_t>(row)]->GetItem(1)->SetNumber(price);
        grid.RowChanged(rows[static_cast<size_t>(row)]);
        return reported;
    };
    const auto shownPrice = [&](int row) {
        // The row is given in the model's order and mapped to its place in the view before
        // reading.
        const QModelIndex cell = grid.GetSortProxy()->mapFromSource(grid.GetGridModel()->index(row, 1));
        return grid.GetSortProxy()->data(cell, Qt::DisplayRole).toString();
    };
    ASSERT_TRUE(grid.InSight(1));
    ASSERT_FALSE(grid.InSight(150));
    EXPECT_EQ(tell(1, 20), (Runs{{1, 1}}));
    // The new price is stored, but no dataChanged is sent for a row nobody can see.
    EXPECT_EQ(tell(150, 20), Runs{});
    grid.scrollTo(grid.GetSortProxy()->mapFromSource(grid.GetGridModel()->index(150, 0)));
    QApplication::processEvents();
    ASSERT_TRUE(grid.InSight(150));
    // The row's old price was 160. Reading gives 20 although no signal announced it, because the
    // view fetches the cell when it comes into sight.
    EXPECT_TRUE(shownPrice(150).startsWith(QStringLiteral("20"))) << shownPrice(150).toStdString();
    // In sight the first change repaints the cell once more (the views never saw 20).
    EXPECT_EQ(tell(150, 21), (Runs{{1, 1}}));
    // The report just before made 21 the known value, so writing it again is no change.
    EXPECT_EQ(tell(150, 21), Runs{});

    // Sorted by price, an unseen row whose new price sorts it first moves to the top.
    grid.scrollToTop();
    grid.SetSortColumn(1, true, false);
    QApplication::processEvents();
    ASSERT_FALSE(grid.InSight(199));
    EXPECT_EQ(tell(199, 1), Runs{});
    // Row 199 had the highest price, 209, and now has the lowest. Without a signal it must still
    // be noted as changed, so that this turn of the event loop sorts it to the top.
    QApplication::processEvents();
    EXPECT_EQ(grid.SymbolAt(0), QStringLiteral("S199"));
}
