// Frozen columns of a watch offscreen over the fake host: kept (the order and widths of the
// columns through changes of the frozen count, a saved layout's locks taken as the freeze),
// a new watch's contract columns frozen from the start, drawn in the watch's colours (the
// overlay that keeps them at the left follows the grid's palette, also for a watch reopened
// into a shown window and a look given after it), quiet (no Qt view warning while key cells
// are edited beside them) and never over an open editor of a frozen key cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPalette>
#include <QScrollBar>

#include <set>
#include <string>
#include <vector>

#include "quotix/grid/watch_columns.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/shell/watch_profile.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/mask_edit.h"

namespace VRK::Quotix {
namespace {

using Host = Testing::WatchGridHost;

// The columns' display order and every column's width and lock.
struct ColumnState {
    std::vector<int> order;
    std::vector<int> widths;
    std::set<int> locked;
};

ColumnState StateOf(CWatchGrid& grid)
{
    ColumnState state;
    state.order = grid.GetColumnOrderArray();
    for (int column = 0; column < grid.GetColumnCount(); ++column) {
        state.widths.push_back(grid.GetGridHeader()->sectionSize(column));
        if (grid.IsColumnLocked(column))
            state.locked.insert(column);
    }
    return state;
}

// The columns in display order up to the `count`-th shown one after the column table's
// locked ones: a hidden column among them is frozen with them and keeps its place.
std::set<int> LeadingColumns(CWatchGrid& grid, int count)
{
    std::set<int> leading;
    int shown = 0;
    for (int column : grid.GetColumnOrderArray()) {
        if (shown == count)
            break;
        if (column == WatchCol::Indicator || column == WatchCol::Separator)
            continue;
        leading.insert(column);
        shown += grid.IsColumnVisible(column) ? 1 : 0;
    }
    return leading;
}

TEST(WatchFrozenColumns, ChangingTheCountKeepsTheOrderAndTheWidths)
{
    Host h;
    Testing::WatchGridWindow<> w(h);
    CWatchGrid& grid = w.grid;
    // Every shown column, an uneven width each, the contract's columns among them.
    for (int column : {WatchCol::StrikePrice, WatchCol::Option, WatchCol::Indicator, WatchCol::Separator})
        grid.SetColumnVisible(column, true);
    grid.SetFrozenColumns(0);
    for (int column = 0; column < grid.GetColumnCount(); ++column)
        grid.SetColumnWidth(column, 41 + 3 * column);
    grid.show();
    QApplication::processEvents();
    const ColumnState before = StateOf(grid);
    const std::set<int> table{WatchCol::Indicator, WatchCol::Separator};
    EXPECT_EQ(before.locked, table);

    for (int count : {4, 1, 0, 10, 3, 0, 2, 2, 0}) {
        SCOPED_TRACE("frozen " + std::to_string(count));
        grid.SetFrozenColumns(count);
        QApplication::processEvents();
        const ColumnState now = StateOf(grid);
        EXPECT_EQ(now.order, before.order);
        EXPECT_EQ(now.widths, before.widths);
        std::set<int> expected = LeadingColumns(grid, count);
        expected.insert(table.begin(), table.end());
        EXPECT_EQ(now.locked, expected);
        EXPECT_EQ(grid.Settings().FrozenColumns, count);
        // The overlay shows the shown locked columns at their widths, the others not at all.
        QTableView* overlay = grid.GetLockedView();
        int overlayWidth = 0;
        int overlayColumns = 0;
        for (int column = 0; column < grid.GetColumnCount(); ++column) {
            const bool frozen = expected.count(column) != 0 && grid.IsColumnVisible(column);
            EXPECT_EQ(overlay->isColumnHidden(column), !frozen) << column;
            if (frozen) {
                ++overlayColumns;
                EXPECT_EQ(overlay->columnWidth(column), before.widths[static_cast<size_t>(column)]) << column;
                overlayWidth += overlay->columnWidth(column);
            }
        }
        EXPECT_EQ(overlay->width(), overlayWidth);
        EXPECT_EQ(overlayColumns, count + 2) << "the frozen ones, the indicator and the separator";
    }
}

TEST(WatchFrozenColumns, ColumnsLockedByASavedLayoutAreTheFrozenOnes)
{
    // A watch saved frozen comes back with its frozen columns locked by the layout and the
    // count in its settings: the count applied again freezes those, and no more.
    Host h;
    Testing::WatchGridWindow<> w(h);
    CWatchGrid& grid = w.grid;
    grid.SetFrozenColumns(0);
    grid.SetColumnLocked(WatchCol::Exchange, true);
    grid.SetColumnLocked(WatchCol::Symbol, true);
    const std::vector<int> order = grid.GetColumnOrderArray();
    grid.SetFrozenColumns(2);
    EXPECT_EQ(grid.GetColumnOrderArray(), order);
    EXPECT_EQ(StateOf(grid).locked,
              (std::set<int>{WatchCol::Exchange, WatchCol::Symbol, WatchCol::Indicator, WatchCol::Separator}));
    grid.SetColumnLocked(WatchCol::Exchange, true);
    grid.SetFrozenColumns(0);
    EXPECT_EQ(StateOf(grid).locked, (std::set<int>{WatchCol::Indicator, WatchCol::Separator}));
}

TEST(WatchFrozenColumns, ANewWatchKeepsItsContractColumnsInView)
{
    struct Case {
        bool strikeAndOption;  // the host's default shows them
        std::set<int> frozen;
    };
    const Case cases[] = {
        {true, {WatchCol::Exchange, WatchCol::Symbol, WatchCol::ExpiryDate, WatchCol::StrikePrice, WatchCol::Option}},
        {false, {WatchCol::Exchange, WatchCol::Symbol, WatchCol::ExpiryDate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strikeAndOption);
        Host h;
        h.host.DefaultWatchShown = c.strikeAndOption;
        Testing::WatchGridWindow<> w(h);
        std::set<int> expected = LeadingColumns(w.grid, static_cast<int>(c.frozen.size()));
        for (int column : c.frozen)
            EXPECT_EQ(expected.count(column), 1u) << column;
        expected.insert({WatchCol::Indicator, WatchCol::Separator});
        EXPECT_EQ(StateOf(w.grid).locked, expected);
        EXPECT_EQ(w.grid.Settings().FrozenColumns, static_cast<int>(c.frozen.size()));
        // Scrolled to the end, the contract's columns still show at the left.
        w.grid.show();
        QApplication::processEvents();
        w.grid.horizontalScrollBar()->setValue(w.grid.horizontalScrollBar()->maximum());
        QApplication::processEvents();
        EXPECT_GT(w.grid.horizontalScrollBar()->value(), 0);
        ASSERT_TRUE(w.grid.GetLockedView()->isVisible());
        for (int column : c.frozen)
            EXPECT_FALSE(w.grid.GetLockedView()->isColumnHidden(column)) << column;
    }
}

// The application's look of the dark theme while a test runs; the look before after it.
class DarkTheme {
public:
    static constexpr QRgb kBase = qRgb(0x1E, 0x1E, 0x1E);
    static constexpr QRgb kText = qRgb(0xF1, 0xF1, 0xF1);
    DarkTheme() : m_palette(QApplication::palette()), m_sheet(qApp->styleSheet()) {}
    ~DarkTheme()
    {
        QApplication::setPalette(m_palette);
        qApp->setStyleSheet(m_sheet);
    }
    DarkTheme(const DarkTheme&) = delete;
    DarkTheme& operator=(const DarkTheme&) = delete;
    void Apply()
    {
        QPalette dark = m_palette;
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
            dark.setColor(role, QColor::fromRgb(kBase));
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            dark.setColor(role, QColor::fromRgb(kText));
        QApplication::setPalette(dark);
        qApp->setStyleSheet(QStringLiteral("QMenuBar { background: #2d2d30; color: #f1f1f1; }\n"
                                           "QDockWidget::title { background: #2d2d30; color: #f1f1f1; }"));
    }

private:
    QPalette m_palette;
    QString m_sheet;
};

// The pixels of a cell as its window shows it.
struct CellPixels {
    int text = 0;   // of the text's colour
    int white = 0;  // white, the light theme's background
    QColor background;
};

CellPixels PixelsOf(QWidget& window, QAbstractItemView& view, const QModelIndex& index, const QColor& textColor)
{
    const QImage image = window.grab().toImage();
    QRect rect = view.visualRect(index);
    rect.moveTopLeft(view.viewport()->mapTo(&window, rect.topLeft()));
    CellPixels pixels;
    pixels.background = image.pixelColor(rect.topLeft() + QPoint(1, 1));
    for (int y = rect.top() + 1; y < rect.bottom(); ++y)
        for (int x = rect.left() + 1; x < rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.rgb() == qRgb(255, 255, 255))
                ++pixels.white;
            if (std::abs(c.red() - textColor.red()) < 48 && std::abs(c.green() - textColor.green()) < 48 &&
                std::abs(c.blue() - textColor.blue()) < 48)
                ++pixels.text;
        }
    return pixels;
}

TEST(WatchFrozenColumns, FrozenCellsAreDrawnInTheDarkTheme)
{
    Host h;
    DarkTheme theme;
    // The window as the program docks a watch: the grid in a bar of the main window.
    QMainWindow window;
    window.resize(900, 300);
    auto* dock = new QDockWidget("Watch 1", &window);
    auto* grid = new CWatchGrid(h.Services(), nullptr, dock);
    ASSERT_EQ(grid->OnCreate(), 0);
    dock->setWidget(grid);
    window.addDockWidget(Qt::TopDockWidgetArea, dock);
    for (int column : {WatchCol::Indicator, WatchCol::Separator})
        grid->SetColumnVisible(column, true);
    WatchRow row = h.Row("NSEFO", "35001");
    grid->Rows().AddScriptRow(row, false, false);
    grid->SetFrozenColumns(2);
    window.show();
    QApplication::processEvents();
    // The theme comes after the watch, as the program's look at its start.
    theme.Apply();
    grid->SetColorTheme(grid->GetColorTheme(), 1, 0);
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();

    const QColor base = grid->palette().color(QPalette::Base);
    const QColor text = grid->palette().color(QPalette::Text);
    ASSERT_LT(base.lightness(), 64) << "the watch's own dark background";
    ASSERT_GT(text.lightness(), 192);
    QTableView* overlay = grid->GetLockedView();
    ASSERT_TRUE(overlay->isVisible());
    for (int column : {static_cast<int>(WatchCol::Exchange), static_cast<int>(WatchCol::Symbol)}) {
        SCOPED_TRACE(column);
        ASSERT_FALSE(overlay->isColumnHidden(column));
        const QModelIndex index = grid->GetSortProxy()->mapFromSource(grid->GetGridModel()->index(0, column));
        const CellPixels pixels = PixelsOf(window, *overlay, index, text);
        EXPECT_EQ(pixels.background.rgb(), base.rgb()) << pixels.background.name().toStdString();
        EXPECT_GT(pixels.text, 8) << "the text shows";
        EXPECT_LT(pixels.white, pixels.text);
    }
    // The empty indicator and separator cells show the background, not white.
    for (int column : {static_cast<int>(WatchCol::Indicator), static_cast<int>(WatchCol::Separator)}) {
        const QModelIndex index = grid->GetSortProxy()->mapFromSource(grid->GetGridModel()->index(0, column));
        EXPECT_EQ(PixelsOf(window, *overlay, index, text).background.rgb(), base.rgb()) << column;
    }
}

// The bar's side of a watch reopened at a start: its profile holds the column layouts the
// file gave, here the indicator and separator columns shown.
struct ReopenedWatch : IWatchGridOwner {
    explicit ReopenedWatch(CWatchDataHub& hub) : profile(hub, [] { return Testing::kWatchTestNow; })
    {
        for (const char* key : {"colIndicator", "colSeparator"}) {
            ColumnLayout& layout = profile.ColumnLayouts[key];
            layout.Key = key;
            layout.Width = 24;
            layout.Visible = 1;
            layout.Align = kAlignCenter;
            layout.Locked = 1;
            layout.Order = -1;
        }
    }
    std::string WatchName() const override { return "Reopened"; }
    IWatchGridFile* Profile() override { return &profile; }
    std::string WatchFolder() const override { return {}; }
    void ReleaseProfile() override {}
    void SaveWatch() override {}
    bool CanSaveWatch() override { return false; }
    void ImportWatch() override {}
    CWatchProfile profile;
};

TEST(WatchFrozenColumns, LockedColumnsOfAReopenedWatchKeepTheirColoursThroughANewLook)
{
    // At a start the watch is made in a window already shown: its locked columns show, and
    // so take their first style, before the watch gives the grid its colours; the program's
    // look comes after.
    Host h;
    DarkTheme theme;
    ReopenedWatch owner(h.hub);
    QMainWindow window;
    window.resize(900, 300);
    auto* dock = new QDockWidget("Reopened", &window);
    window.addDockWidget(Qt::TopDockWidgetArea, dock);
    window.show();
    QApplication::processEvents();
    auto* grid = new CWatchGrid(h.Services(), &owner, dock);
    dock->setWidget(grid);
    QApplication::processEvents();
    ASSERT_EQ(grid->OnCreate(), 0);
    WatchRow row = h.Row("NSEFO", "35001");
    grid->Rows().AddScriptRow(row, false, false);
    QApplication::processEvents();
    theme.Apply();
    QApplication::processEvents();

    const QColor base = grid->palette().color(QPalette::Base);
    const QColor text = grid->palette().color(QPalette::Text);
    ASSERT_LT(base.lightness(), 64) << "the watch's own dark background";
    QTableView* overlay = grid->GetLockedView();
    ASSERT_TRUE(overlay->isVisible());
    for (int column : {static_cast<int>(WatchCol::Indicator), static_cast<int>(WatchCol::Separator),
                       static_cast<int>(WatchCol::Exchange), static_cast<int>(WatchCol::Symbol)}) {
        SCOPED_TRACE(column);
        ASSERT_FALSE(overlay->isColumnHidden(column));
        const QModelIndex index = grid->GetSortProxy()->mapFromSource(grid->GetGridModel()->index(0, column));
        const CellPixels pixels = PixelsOf(window, *overlay, index, text);
        EXPECT_EQ(pixels.background.rgb(), base.rgb()) << pixels.background.name().toStdString();
        EXPECT_EQ(pixels.white, 0);
    }
    EXPECT_EQ(overlay->palette().color(QPalette::Base), base);
    EXPECT_EQ(overlay->palette().color(QPalette::Text), text);
}

// The Qt warnings of item views while one lives.
class ViewWarnings {
public:
    ViewWarnings() { s_previous = qInstallMessageHandler(&Handle); }
    ~ViewWarnings()
    {
        qInstallMessageHandler(s_previous);
        s_lines.clear();
    }
    ViewWarnings(const ViewWarnings&) = delete;
    ViewWarnings& operator=(const ViewWarnings&) = delete;
    const std::vector<std::string>& Lines() const { return s_lines; }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QLatin1String("view")) || text.contains(QLatin1String("editor")))
            s_lines.push_back(text.toStdString());
        if (s_previous != nullptr)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::vector<std::string> s_lines;
};

TEST(WatchFrozenColumns, EditingAKeyCellBesideFrozenColumnsWarnsNothing)
{
    Host h;
    Testing::WatchGridWindow<> w(h);
    w.grid.SetFrozenColumns(2);
    w.grid.show();
    QApplication::processEvents();
    ViewWarnings warnings;
    const auto key = [&](QWidget* target, int code, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
        UI::Test::Pump();
    };
    for (int round = 0; round < 3; ++round) {
        WatchRow empty;
        w.grid.Rows().AddScriptRow(empty, true, true);
        UI::Test::Pump();
        ASSERT_NE(w.grid.KeyEditor(), nullptr);
        // Typed and committed, stepped on with Tab, then left with Esc.
        key(w.grid.KeyEditor(), Qt::Key_N, QStringLiteral("N"));
        key(w.grid.KeyEditor(), Qt::Key_Return);
        if (w.grid.KeyEditor() != nullptr)
            key(w.grid.KeyEditor(), Qt::Key_Tab);
        if (w.grid.KeyEditor() != nullptr)
            key(w.grid.KeyEditor(), Qt::Key_Escape);
    }
    EXPECT_TRUE(warnings.Lines().empty()) << warnings.Lines().front();
}

TEST(WatchFrozenColumns, AFrozenKeyCellsEditorIsNotHiddenByTheFrozenColumns)
{
    Host h;
    Testing::WatchGridWindow<> w(h);
    w.grid.show();
    WatchRow row = h.Row("NSEFO", "35001");
    w.grid.Rows().AddScriptRow(row, false, false);
    QApplication::processEvents();
    ASSERT_TRUE(w.grid.IsColumnLocked(WatchCol::Exchange));
    QTableView* overlay = w.grid.GetLockedView();
    ASSERT_TRUE(overlay->isVisible());
    w.grid.horizontalScrollBar()->setValue(w.grid.horizontalScrollBar()->maximum());
    // A new row opens its exchange cell: the editor shows where the cell is, nothing over it.
    WatchRow empty;
    w.grid.Rows().AddScriptRow(empty, true, true);
    UI::Test::Pump();
    ASSERT_NE(w.grid.KeyEditor(), nullptr);
    EXPECT_EQ(w.grid.GetCurSelColumn(), WatchCol::Exchange);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(w.grid.horizontalScrollBar()->value(), 0);
    const QRect editor(w.grid.KeyEditor()->mapTo(&w.grid, QPoint(0, 0)), w.grid.KeyEditor()->size());
    EXPECT_EQ(w.grid.childAt(editor.center()), w.grid.KeyEditor()) << "the editor is the widget seen there";
    // Closed, the frozen columns are back over the rows.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.grid.KeyEditor(), &escape);
    UI::Test::Pump();
    EXPECT_EQ(w.grid.KeyEditor(), nullptr);
    EXPECT_TRUE(overlay->isVisible());
}

}  // namespace
}  // namespace VRK::Quotix
