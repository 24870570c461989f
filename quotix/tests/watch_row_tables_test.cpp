// The watch grid's row bookkeeping: registering over deleted numbers, the live rows of a
// script in row order, the grid-row lookup after rows moved, and the duplicate and call /
// put colours as rows are indexed and unindexed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "quotix/grid/watch_columns.h"
#include "quotix/grid/watch_row_tables.h"
#include "ui/grid/grid_model.h"

namespace VRK::Quotix {
namespace {

using UI::CVRKPGridRow;

// The grid window's repaints, in order.
struct RecordingPainter final : IWatchRowPainter {
    void RedrawRow(CVRKPGridRow* row) override { redrawn.push_back(row); }
    std::vector<const CVRKPGridRow*> redrawn;
};

struct Tables {
    std::vector<std::unique_ptr<CVRKPGridRow>> gridRows;
    RecordingPainter painter;
    CWatchRowTables tables{&painter};

    // A shown row of the script, registered last and indexed.
    WatchRow* Add(const char* id, const char* option = "")
    {
        gridRows.push_back(std::make_unique<CVRKPGridRow>(static_cast<int>(gridRows.size()) + 1, kWatchColumnCount));
        CVRKPGridRow* gridRow = gridRows.back().get();
        gridRow->GetItem(WatchCol::Option)->SetText(QString::fromLatin1(option));
        WatchRow row;
        row.Key = ScriptKey("NSEFO", id);
        row.GridRow = gridRow;
        WatchRow* stored = tables.RegisterRow(row, false, 0);
        tables.IndexRowByKey(*stored);
        return stored;
    }
    static QColor Text(const WatchRow& row, int column)
    {
        return static_cast<CVRKPGridRow*>(row.GridRow)->GetItem(column)->textColor;
    }
    std::vector<std::string> Order() const
    {
        std::vector<std::string> ids;
        for (const auto& [number, row] : tables.RowTable())
            ids.push_back(row.Expired != 0 ? "-" : row.Key.SecurityID);
        return ids;
    }
};

TEST(WatchRowTables, InsertOverDeletedRowsLandsOnTheNextLiveNumber)
{
    Tables t;
    for (const char* id : {"a", "b", "c", "d", "e", "f", "g"})
        t.Add(id);
    t.tables.RowTable()[4].Expired = 1;
    t.tables.RowTable()[5].Expired = 1;

    auto gridRow = std::make_unique<CVRKPGridRow>(99, kWatchColumnCount);
    WatchRow row;
    row.Key = ScriptKey("NSEFO", "new");
    row.GridRow = gridRow.get();
    WatchRow* placed = t.tables.RegisterRow(row, true, 3);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->RowIndex, 6);
    EXPECT_EQ(t.Order(), (std::vector<std::string>{"a", "b", "c", "d", "-", "-", "new", "g"}));
    EXPECT_EQ(t.tables.NextRowNumber(), 8);
    // The grid rows find their records at their new numbers.
    EXPECT_EQ(t.tables.FindRowByGridRow(gridRow.get()), placed);
    WatchRow* moved = t.tables.FindRowByGridRow(t.gridRows[6].get());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->RowIndex, 7);
    EXPECT_STREQ(moved->Key.SecurityID, "g");
    // The moved script is listed under its new number only.
    int number = -1;
    EXPECT_EQ(t.tables.NextRowOfScript(ScriptKey("NSEFO", "g"), number), moved);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(t.tables.NextRowOfScript(ScriptKey("NSEFO", "g"), number), nullptr);

    // Before the first row; and at the end nothing moves.
    WatchRow first;
    first.Key = ScriptKey("NSEFO", "first");
    t.tables.RegisterRow(first, true, -1);
    EXPECT_EQ(t.Order(), (std::vector<std::string>{"first", "a", "b", "c", "-", "-", "d", "new", "g"}));
    WatchRow last;
    last.Key = ScriptKey("NSEFO", "last");
    EXPECT_EQ(t.tables.RegisterRow(last, true, 8)->RowIndex, 9);
}

TEST(WatchRowTables, TablesOutOfStepAddNothing)
{
    Tables t;
    t.Add("a");
    t.tables.RowTable()[5];  // a stray entry
    WatchRow row;
    EXPECT_EQ(t.tables.RegisterRow(row, false, 0), nullptr);
}

TEST(WatchRowTables, NextRowOfScriptVisitsLiveRowsInOrder)
{
    Tables t;
    t.Add("x");
    t.Add("y");
    t.Add("x");
    t.Add("x");
    t.tables.RowTable()[2].Expired = 1;
    std::vector<int> seen;
    int number = -1;
    while (t.tables.NextRowOfScript(ScriptKey("NSEFO", "x"), number) != nullptr)
        seen.push_back(number);
    EXPECT_EQ(seen, (std::vector<int>{0, 3}));
    number = -1;
    EXPECT_EQ(t.tables.NextRowOfScript(ScriptKey("NSEFO", "none"), number), nullptr);
    EXPECT_EQ(number, -1);
}

TEST(WatchRowTables, DuplicateColoursFollowIndexAndUnindex)
{
    struct Case {
        bool highlight;
        std::int32_t callColor;
        QColor duplicateText, callText;
    };
    const QColor yellow(255, 255, 0);
    const Case cases[] = {
        {true, 0x00FF00, yellow, QColor(0, 255, 0)},
        {true, -1, yellow, yellow},  // call colour not chosen: the duplicate colour
        {false, 0x00FF00, QColor(), QColor()},
    };
    for (const Case& c : cases) {
        Tables t;
        t.tables.Colors.DuplicateHighlight = c.highlight;
        t.tables.Colors.CallColor = c.callColor;
        WatchRow* first = t.Add("x", "CE");
        WatchRow* other = t.Add("y");
        EXPECT_EQ(Tables::Text(*first, WatchCol::Symbol), QColor());
        WatchRow* second = t.Add("x", "CE");
        for (WatchRow* row : {first, second}) {
            EXPECT_EQ(Tables::Text(*row, WatchCol::Symbol), c.duplicateText);
            EXPECT_EQ(Tables::Text(*row, WatchCol::Option), c.callText);
        }
        EXPECT_EQ(Tables::Text(*other, WatchCol::Symbol), QColor());

        // A third copy, then two go: the one left is plain again.
        WatchRow* third = t.Add("x", "CE");
        EXPECT_EQ(Tables::Text(*third, WatchCol::LTP), c.duplicateText);
        t.tables.UnindexRowByKey(*third);
        EXPECT_EQ(Tables::Text(*first, WatchCol::Symbol), c.duplicateText);
        t.tables.UnindexRowByKey(*second);
        EXPECT_EQ(Tables::Text(*first, WatchCol::Symbol), QColor());
        t.tables.UnindexRowByKey(*first);
        EXPECT_EQ(t.tables.RowsByKey().count(ScriptKey("NSEFO", "x")), 0u);
        EXPECT_FALSE(t.painter.redrawn.empty());
    }
}

TEST(WatchRowTables, ReindexingTheSameGridRowIsNoDuplicate)
{
    Tables t;
    WatchRow* row = t.Add("x");
    t.tables.IndexRowByKey(*row);
    EXPECT_EQ(Tables::Text(*row, WatchCol::Symbol), QColor());
    EXPECT_EQ(t.tables.RowsByKey().at(ScriptKey("NSEFO", "x")).size(), 1u);
}

TEST(WatchRowTables, CallAndPutColoursOfAResolvedRow)
{
    MasterRecord call{}, put{};
    std::strcpy(call.OptionType, "CE");
    std::strcpy(put.OptionType, "PE");
    Tables t;
    t.tables.Colors.CallColor = 0x0000FF;  // red
    t.tables.Colors.PutColor = 0xFF0000;   // blue
    t.gridRows.push_back(std::make_unique<CVRKPGridRow>(1, kWatchColumnCount));
    t.gridRows.push_back(std::make_unique<CVRKPGridRow>(2, kWatchColumnCount));
    WatchRow a, b;
    a.Key = ScriptKey("NSEFO", "c");
    a.Master = &call;
    a.GridRow = t.gridRows[0].get();
    b.Key = ScriptKey("NSEFO", "p");
    b.Master = &put;
    b.GridRow = t.gridRows[1].get();
    t.tables.IndexRowByKey(*t.tables.RegisterRow(a, false, 0));
    t.tables.IndexRowByKey(*t.tables.RegisterRow(b, false, 0));
    EXPECT_EQ(t.gridRows[0]->GetItem(WatchCol::StrikePrice)->textColor, QColor(255, 0, 0));
    EXPECT_EQ(t.gridRows[1]->GetItem(WatchCol::Option)->textColor, QColor(0, 0, 255));
    EXPECT_EQ(t.gridRows[1]->GetItem(WatchCol::Symbol)->textColor, QColor());
}

}  // namespace
}  // namespace VRK::Quotix
