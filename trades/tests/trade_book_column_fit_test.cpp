// The trade book's columns fit their texts when the book is first seen with trades, as
// "Size To All" sizes them; a width the user saved stays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>

#include <memory>
#include <string>
#include <vector>

#include "platform/tests/temp_folder.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/manual_trade_grid.h"
#include "trades/trade_book_column_fit.h"
#include "trades/tests/trade_book_fakes.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

using namespace Testing;

TEST(TradeBookColumnFit, WhenColumnsAreSizedAndWhich)
{
    struct Step {
        const char* what;
        bool shown;
        std::size_t rows;
        std::vector<int> fitted;
    };
    struct Case {
        const char* name;
        std::vector<bool> saved;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"shown with trades: once, the saved column kept",
         {false, true, false},
         {{"hidden", false, 3, {}}, {"shown", true, 3, {0, 2}}, {"listed again", true, 5, {}}}},
        {"shown empty: headers, then the first trades",
         {false, false},
         {{"shown empty", true, 0, {0, 1}}, {"still empty", true, 0, {0, 1}}, {"trades", true, 2, {0, 1}},
          {"more trades", true, 9, {}}}},
        {"every width saved", {true, true}, {{"shown", true, 4, {}}}},
    };
    for (const Case& c : cases) {
        CTradeBookColumnFit fit;
        EXPECT_TRUE(fit.Take(true, 1).empty()) << c.name << ": before the columns are made";
        fit.Start(c.saved);
        for (const Step& step : c.steps)
            EXPECT_EQ(fit.Take(step.shown, step.rows), step.fitted) << c.name << ", " << step.what;
    }
    // The wider text with the margin, never under the least width.
    EXPECT_EQ(CTradeBookColumnFit::Width(40, 70, 10), 70 + kTradeBookFitMargin);
    EXPECT_EQ(CTradeBookColumnFit::Width(90, 70, 10), 90 + kTradeBookFitMargin);
    EXPECT_EQ(CTradeBookColumnFit::Width(0, 0, 30), 30);
}

class TradeBookColumns : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        ::setenv("KORVU_HOME", home.Path().c_str(), 1);
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override
    {
        ::unsetenv("KORVU_HOME");
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    std::unique_ptr<CManualTradeGrid> MakeGrid()
    {
        ManualTradeGridServices s;
        s.frame = &frame;
        auto grid = std::make_unique<CManualTradeGrid>(std::move(s));
        grid->resize(900, 300);
        grid->OnCreate();
        return grid;
    }
    static void List(CManualTradeGrid& grid)
    {
        TradeRecord first = MakeTrade("T1", 1, 150, 101.0);
        TradeRecord second = MakeTrade("T2", 2, 2500, 2345.75);
        Put(second.Exchange, "NSEFO");
        grid.ListTrades({first, second}, "DEMO");
        grid.EndChanges();
    }
    // The visible columns whose header or a cell is wider than the column leaves room for.
    static std::vector<std::string> Cut(const CManualTradeGrid& grid, const std::vector<int>& except = {})
    {
        const QFontMetrics cells(grid.font());
        const QFontMetrics headers(grid.horizontalHeader()->font());
        std::vector<std::string> cut;
        for (int column = 0; column < kTradeBookColumnCount; ++column) {
            if (!grid.IsColumnVisible(column) || std::find(except.begin(), except.end(), column) != except.end())
                continue;
            int widest = headers.horizontalAdvance(
                grid.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
            for (std::size_t row = 0; row < grid.RowCount(); ++row)
                widest =
                    std::max(widest, cells.horizontalAdvance(QString::fromStdString(grid.CellText(row, column))));
            if (widest + kTradeBookFitMargin > grid.GetColumnWidth(column))
                cut.push_back(TradeBookColumnCaption(column, false));
        }
        return cut;
    }

    VRK::Test::CTempFolder home;
    CFakeTradeBookFrame frame;
};

TEST_F(TradeBookColumns, ShownWithTradesNoColumnIsCut)
{
    auto grid = MakeGrid();
    List(*grid);
    grid->show();
    QApplication::processEvents();
    EXPECT_EQ(Cut(*grid), std::vector<std::string>{});
}

TEST_F(TradeBookColumns, ShownEmptyTheFirstTradesWidenTheColumns)
{
    auto grid = MakeGrid();
    grid->show();
    QApplication::processEvents();
    EXPECT_EQ(Cut(*grid), std::vector<std::string>{}) << "the headers";
    List(*grid);
    EXPECT_EQ(Cut(*grid), std::vector<std::string>{}) << "the trades";
}

// "Save Column Profile" keeps every column's width as it stands: the next book opens with
// them, the narrowed one too, and sizes none.
TEST_F(TradeBookColumns, WidthsTheUserSavedStay)
{
    std::vector<int> saved;
    {
        auto grid = MakeGrid();
        List(*grid);
        grid->show();
        QApplication::processEvents();
        grid->SetColumnWidth(kTbExchange, 33);
        grid->SetColumnWidth(kTbSymbol, 140);
        for (int column = 0; column < kTradeBookColumnCount; ++column)
            saved.push_back(grid->GetColumnWidth(column));
        grid->OnSaveColumnProfile();
    }
    VRK::UI::CVRKPXMLSettings::ResetTrees();
    auto grid = MakeGrid();
    List(*grid);
    grid->show();
    QApplication::processEvents();
    std::vector<int> shown;
    for (int column = 0; column < kTradeBookColumnCount; ++column)
        shown.push_back(grid->GetColumnWidth(column));
    EXPECT_EQ(shown, saved);
}

}  // namespace
}  // namespace VRK::KORV
