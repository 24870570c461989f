// The status grids over fake connection lights and a fake plug-in timing table: rows and
// indicators, the empty grid, the pop-up's size, and the plug-in detail box.

#include <gtest/gtest.h>

#include <QHeaderView>

#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/gateway_states.h"
#include "theme_test_support.h"
#include "ui/message_box.h"
#include "ui/theme/status_grid.h"

namespace VRK::UI {
namespace {

// Runs the two status contents on fakes that hold plain maps, one for connection lights and one
// for plug-in times. A test fills its fake first and then constructs the content, which builds a
// grid from it; the grid is reached through GetGrid and checked cell by cell. For connections the
// path runs from a pair of lights to two image cells and an exchange name. For plug-ins it runs
// from a map of times to a joined list, a sum and, on a double click, a message box that is
// recorded instead of shown.
class CFakeTimingTable : public IPluginTimingTable {
public:
    std::map<std::string, std::map<std::string, double>> table;
    std::map<std::string, std::string> modules;
    std::map<std::string, std::map<std::string, double>> TimingTable() const override { return table; }
    // An absent module record is reported as nullopt, which the plug-in grid must treat
    // differently from a plug-in that has a record but no times.
    std::optional<std::string> ModuleName(const std::string& plugin) const override
    {
        const auto found = modules.find(plugin);
        if (found == modules.end())
            return std::nullopt;
        return found->second;
    }
};

class CFakeConnectionLights : public IConnectionLightsSource {
public:
    std::map<std::string, ConnectionLights> lights;
    std::map<std::string, ConnectionLights> Lights() const override { return lights; }
};

class StatusGridTest : public ::testing::Test {
protected:
    // The application object must exist before a test constructs a widget. The fixture's own
    // member is plain data, so it may come into being earlier.
    void SetUp() override { VRK::UI::Test::App(); }

    // A new fixture is made for every test, so the lights start empty; the test for an empty grid
    // relies on this.
    CFakeConnectionLights source;
};

TEST_F(StatusGridTest, RowsAndIndicatorsFromTheTables)
{
    // The first value of a pair is access and the second is broadcast. An open light becomes image
    // 1 and a closed one image 0. The entries are not listed in key order, but the map sorts them,
    // so BSE ends up in the first row.
    source.lights = {{"NSE:NSECM", {true, false}}, {"NSE:NSEFO", {false, true}}, {"BSE", {true, true}}};

    CStatusDescription description(source);
    CStatusGrid* grid = description.GetGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetRowCount(), 3);
    struct Expected {
        const char* exchange;
        int access;
        int broadcast;
    };
    for (const Expected e : {Expected{"NSE:NSECM", 1, 0}, Expected{"NSE:NSEFO", 0, 1}, Expected{"BSE", 1, 1}}) {
        CVRKPGridRow* row = grid->FindRow(e.exchange);
        ASSERT_NE(row, nullptr) << e.exchange;
        EXPECT_EQ(row->GetItem(0)->image, e.access) << e.exchange;
        EXPECT_EQ(row->GetItem(1)->image, e.broadcast) << e.exchange;
        EXPECT_EQ(row->GetItem(2)->Text().toStdString(), e.exchange);
        // The image number alone puts nothing on the screen; the cell must hold an icon as well.
        EXPECT_FALSE(row->GetItem(0)->icon.isNull());
    }
    // In key order.
    EXPECT_EQ(grid->GetRow(0)->GetItem(2)->Text(), "BSE");
    EXPECT_EQ(grid->GetControlId(), kStatusGridControlId);
    EXPECT_FALSE(grid->horizontalHeader()->isVisible() && grid->isVisible());
    EXPECT_TRUE(grid->horizontalHeader()->isHidden());
    // The grid only displays, so it is disabled and takes no selection or clicks.
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_EQ(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(grid->GetColumnWidth(0), 22);
    EXPECT_EQ(grid->GetColumnWidth(1), 22);
    EXPECT_EQ(grid->GetColumnName(2), u"Exchange");
}

TEST_F(StatusGridTest, TheLampsArePaintedInTheirCells)
{
    // The indicator cells carry only an image; a grid that paints text alone left them blank.
    source.lights = {{"NSE:NSECM", {true, false}}, {"NSE:NSEFO", {false, true}}};
    CStatusDescription description(source);
    // The content gets the size that fits its rows before it is drawn, so that the cells examined
    // below lie inside the picture.
    description.resize(description.GetGrid()->GetPopupSize());
    description.show();
    CStatusGrid* grid = description.GetGrid();
    const QImage picture = grid->grab().toImage();
    // The two colours must equal the painted ones exactly, because pixels are compared without
    // tolerance.
    const QColor open(40, 170, 60);
    const QColor closed(200, 50, 40);
    // One matching pixel is enough, since a lamp fills only part of its cell. The cell's rectangle
    // is relative to the viewport while the picture covers the whole grid, so it is shifted by the
    // viewport's position. The index comes from the sort proxy because the view shows the proxy's
    // rows.
    auto cellHas = [&](int row, int column, const QColor& colour) {
        const QRect cell =
            grid->visualRect(grid->GetSortProxy()->index(row, column)).translated(grid->viewport()->pos());
        for (int x = cell.left(); x <= cell.right(); ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                if (picture.valid(x, y) && picture.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    struct Expected {
        int row;
        int column;
        QColor colour;
    };
    // Rows in key order: NSE:NSECM (access open), NSE:NSEFO (broadcast open).
    for (const Expected& e :
         {Expected{0, 0, open}, Expected{0, 1, closed}, Expected{1, 0, closed}, Expected{1, 1, open}})
        EXPECT_TRUE(cellHas(e.row, e.column, e.colour)) << e.row << "," << e.column;
}

TEST_F(StatusGridTest, ThePopUpIsSizedFromTheColumns)
{
    source.lights = {{"NSE:NSECM", {}}, {"MCX:MCXFO", {}}};
    QWidget popup;
    {
        // With a parent given, constructing the content also resizes that parent, as the size
        // check on the pop-up shows. The pop-up owns the content and deletes it.
        auto* description = new CStatusDescription(source, &popup);
        CStatusGrid* grid = description->GetGrid();
        const int widths = grid->GetColumnWidth(0) + grid->GetColumnWidth(1) + grid->GetColumnWidth(2);
        const int list = grid->rowHeight(0) * 2;
        // The size is the three column widths plus 10, by the height of the two rows plus 7.
        EXPECT_EQ(grid->GetPopupSize(), QSize(widths + 10, list + 7));
        EXPECT_EQ(popup.size(), QSize(widths + 10, list + 7));
        popup.show();
        // The pop-up is visible by now, so the resize reaches the content at once. The grid keeps
        // one pixel free on every side: 200 by 80 leaves 198 by 78, starting at 1, 1.
        description->resize(200, 80);
        EXPECT_EQ(grid->geometry(), QRect(1, 1, 198, 78));
    }
    // A content standing alone sizes no other window.
    const QSize before = popup.size();
    CStatusDescription alone(source);
    EXPECT_EQ(popup.size(), before);
}

TEST_F(StatusGridTest, NoExchangesGiveAnEmptyGrid)
{
    CStatusDescription description(source);
    EXPECT_EQ(description.GetGrid()->GetRowCount(), 0);
    // With no rows, only the fixed 7 pixels of the height remain.
    EXPECT_EQ(description.GetGrid()->GetPopupSize().height(), 7);
}

TEST_F(StatusGridTest, SetRowTwiceUpdatesOneRow)
{
    CStatusDescription description(source);
    CStatusGrid* grid = description.GetGrid();
    grid->SetRow("NSE", 0, 0);
    // The exchange name is the key: a second call with the same name changes the existing row
    // instead of adding one.
    grid->SetRow("NSE", 1, 0);
    ASSERT_EQ(grid->GetRowCount(), 1);
    EXPECT_EQ(grid->FindRow("NSE")->GetItem(0)->image, 1);
    grid->ClearRows();
    EXPECT_EQ(grid->GetRowCount(), 0);
    // Clearing must also empty the lookup by name, or FindRow would return a row that is gone.
    EXPECT_EQ(grid->FindRow("NSE"), nullptr);
}

TEST_F(StatusGridTest, ThePluginGridSumsAndDetailsTheTimes)
{
    CFakeTimingTable timing;
    timing.table["h1"] = {{"A", 1.5}, {"B", 2.25}};
    // A plug-in with a module record but no times still gets a row, with an empty list and a sum
    // of 0.
    timing.table["h2"] = {};
    timing.table["h3"] = {{"C", 9.0}};  // no module record: skipped
    timing.modules = {{"h1", "Quotix"}, {"h2", "Idle"}};
    CScriptedMessageBox box;
    CDllStatusDescription description(timing, box);
    CDllStatusGrid* grid = description.GetGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetRowCount(), 2);
    // Rows are found by module name, not by the plug-in key h1 of the timing table.
    CVRKPGridRow* row = grid->FindRow("Quotix");
    ASSERT_NE(row, nullptr);
    // The names are joined in key order with a semicolon after each, the last included. The number
    // beside them is the sum, 1.5 + 2.25 = 3.75.
    EXPECT_EQ(row->GetItem(1)->Text(), "A;B;");
    EXPECT_DOUBLE_EQ(row->GetItem(2)->number, 3.75);
    EXPECT_EQ(grid->FindRow("Idle")->GetItem(1)->Text(), "");
    EXPECT_DOUBLE_EQ(grid->FindRow("Idle")->GetItem(2)->number, 0.0);
    EXPECT_EQ(grid->GetColumnWidth(0), 220);
    EXPECT_EQ(grid->GetColumnWidth(1), 220);
    // Unlike the connection grid this one stays enabled, as the user has to select a row and
    // double-click it.
    EXPECT_TRUE(grid->isEnabled());

    // No selection: nothing shown.
    grid->OnLButtonDblClk();
    EXPECT_TRUE(box.Shown().empty());
    // The selection is made by the row's id, not by its position in the grid.
    grid->SetCurSel(row->GetId(), 0);
    grid->OnLButtonDblClk();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, "INFO");
    // The detail text has one line per name, with the time to two decimals and a line break after
    // the last one too.
    EXPECT_EQ(box.Shown()[0].text, "A:1.50\nB:2.25\n");
    EXPECT_EQ(box.Shown()[0].buttonKind, MB_KIND_OK);
    // A plug-in without times shows nothing.
    grid->SetCurSel(grid->FindRow("Idle")->GetId(), 0);
    grid->OnLButtonDblClk();
    // The box keeps what it was shown earlier, so a count that stays at 1 means the second double
    // click added nothing.
    EXPECT_EQ(box.Shown().size(), 1u);
}

}  // namespace
}  // namespace VRK::UI
