// The watch grid widget offscreen over the fake host: made with its 64 columns and one
// window registration, the inserts and the sorted grid's refusal through the real message
// box road, default column widths that fit their widest values and headers, an empty row
// opened for typing, a highlighted cell that keeps its background
// when selected, frozen columns, and a test host (a main window with a dock) of twenty
// rows that is captured when WATCH_GRID_SHOT names a file.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDockWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPixmap>
#include <QStyle>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>

#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/shell/host_registry.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_profile.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/grid/field_choose.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/host_api_table.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;
using UI::CVRKPGridRow;

constexpr std::int64_t kNow = 1'766'300'000;  // 21 Dec 2025, before the fake's December expiry

using Host = Testing::WatchGridHost;

struct Watch : Testing::WatchGridWindow<> {
    using WatchGridWindow::WatchGridWindow;
    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (int r = 0; r < grid.GetRowCount(); ++r)
            ids.push_back(grid.GetRow(r)->GetItem(WatchCol::SecurityID)->Text().toStdString());
        return ids;
    }
};

TEST(WatchGridWidget, IsMadeWithItsColumnsAndRegistersOnce)
{
    Host h;
    h.host.OrderLotQty = u"Lot";
    h.host.DefaultWatchShown = false;
    Watch w(h);
    EXPECT_EQ(w.grid.GetColumnCount(), 64);
    EXPECT_EQ(w.grid.GetColumnName(WatchCol::NetQty), u"NetLot");
    EXPECT_FALSE(w.grid.IsColumnVisible(WatchCol::StrikePrice));
    EXPECT_TRUE(w.grid.IsColumnLocked(WatchCol::Separator));
    EXPECT_EQ(std::count(h.host.PluginMessages.begin(), h.host.PluginMessages.end(), kCodeRegisterWindow), 1);
    ASSERT_EQ(h.host.WindowCallbacks.size(), 1u);
    EXPECT_EQ(h.host.Resolve(h.host.WindowCallbacks.begin()->first), static_cast<const void*>(&w.grid));
    EXPECT_EQ(h.host.Resolve(h.host.WindowCallbacks.begin()->second), reinterpret_cast<const void*>(h.onPluginMessage));
    EXPECT_EQ(w.grid.Images().size(), 3u);
}

// The field chooser's title names the grid it arranges.
TEST(WatchGridWidget, TheFieldChooserNamesTheWatch)
{
    Host h;
    Watch w(h);
    UI::CFieldChoose chooser(w.grid);
    EXPECT_EQ(chooser.windowTitle().toStdString(), "Watch - FieldChoose");
}

// A plug-in's grid: its column profile is the plug-in's and never writes a profile file.
TEST(WatchGridWidget, ItsColumnProfileIsThePlugInsOwn)
{
    Host h;
    Watch w(h);
    EXPECT_EQ(w.grid.Profile().Store().GetOwner(), UI::StoreOwner::Plugin);
}

TEST(WatchGridWidget, InsertsLandAroundTheCurrentRowAndASortedGridRefuses)
{
    Host h;
    Watch w(h);
    for (const char* id : {"35001", "35002", "40001"}) {
        WatchRow row = h.Row("NSEFO", id);
        w.grid.Rows().AddScriptRow(row, false, false);
    }
    w.grid.SetCurSel(w.grid.GetRow(1)->GetId(), 0);
    WatchRow after = h.Row("NSEFO", "40002");
    w.grid.Rows().InsertScriptRowAfter(after, true, false);
    w.grid.SetCurSel(w.grid.GetRow(1)->GetId(), 0);
    WatchRow before = h.Row("NSEFO", "40003");
    w.grid.Rows().InsertScriptRowBefore(before, false, true, false);
    EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "40003", "35002", "40002", "40001"}));
    EXPECT_EQ(w.grid.GetCurSel(), w.grid.GetRow(1));
    w.grid.SetCurSel(w.grid.GetRow(2)->GetId(), 0);
    w.grid.Rows().InsertBlankRow();
    EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "40003", "", "35002", "40002", "40001"}));

    w.grid.SetSortColumn(WatchCol::Symbol, true, false);
    w.grid.Rows().InsertBlankRow();
    WatchRow refused = h.Row("NSEFO", "40004");
    w.grid.Rows().InsertScriptRowBefore(refused, true, true, false);
    EXPECT_EQ(w.grid.GetRowCount(), 6);
    ASSERT_EQ(h.box.Shown().size(), 2u);
    EXPECT_EQ(h.box.Shown()[0].caption, "Quotix");
    EXPECT_EQ(h.box.Shown()[0].text, " Please Remove Sorting Mode ");
}

TEST(WatchGridWidget, EmptyRowIsSelectedOnItsFirstCellWithItsEditorOpen)
{
    Host h;
    Watch w(h);
    w.grid.show();
    WatchRow resolved = h.Row("NSEFO", "35001");
    w.grid.Rows().AddScriptRow(resolved, false, false);
    WatchRow empty;
    w.grid.Rows().AddScriptRow(empty, true, true);
    // The exchange list opens at once with key entry's suggestions: the host's two exchanges.
    ASSERT_NE(w.grid.KeyEditor(), nullptr);
    QCompleter* completer = w.grid.KeyEditor()->GetCompleter();
    ASSERT_NE(completer, nullptr);
    ASSERT_EQ(completer->model()->rowCount(), 2);
    EXPECT_EQ(completer->model()->index(0, 0).data().toString(), "NSECM");
    EXPECT_EQ(completer->model()->index(1, 0).data().toString(), "NSEFO");
    EXPECT_TRUE(completer->popup()->isVisible());
    ASSERT_EQ(w.grid.GetRowCount(), 2);
    EXPECT_EQ(w.grid.GetCurSel(), w.grid.GetRow(1));
    EXPECT_EQ(w.grid.GetCurSelColumn(), WatchCol::Exchange);
    ASSERT_NE(w.grid.KeyEditor(), nullptr);
    EXPECT_TRUE(w.grid.IsEditing());
    // Only the key cell opened; the next edit of a hidden key column shows it for the edit.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.grid.KeyEditor(), &escape);
    QKeyEvent escapeUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w.grid, &escapeUp);
    EXPECT_EQ(w.grid.KeyEditor(), nullptr);
    EXPECT_FALSE(w.grid.IsColumnVisible(WatchCol::SecurityType));
    w.grid.BeginKeyEdit(w.grid.GetRow(1), WatchCol::SecurityType);
    EXPECT_EQ(w.grid.ShownForEditColumn(), WatchCol::SecurityType);
    EXPECT_TRUE(w.grid.IsColumnVisible(WatchCol::SecurityType));
    ASSERT_NE(w.grid.KeyEditor(), nullptr);
    QKeyEvent type(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, "f");
    QApplication::sendEvent(w.grid.KeyEditor(), &type);
    EXPECT_EQ(w.grid.KeyEditor()->text(), "F");
    // Columns that are not key cells never open.
    QApplication::sendEvent(w.grid.KeyEditor(), &escape);
    QApplication::sendEvent(&w.grid, &escapeUp);
    EXPECT_FALSE(w.grid.IsColumnVisible(WatchCol::SecurityType));
    w.grid.BeginKeyEdit(w.grid.GetRow(1), WatchCol::OrderQty);
    EXPECT_EQ(w.grid.KeyEditor(), nullptr);
    // A resolved future's option cell is read-only.
    w.grid.SetCurSel(w.grid.GetRow(0)->GetId(), 0);
    w.grid.BeginKeyEdit(w.grid.GetRow(0), WatchCol::Option);
    EXPECT_EQ(w.grid.KeyEditor(), nullptr);
}

QColor PixelAt(QWidget& view, const QPoint& point)
{
    const QImage image = view.grab().toImage();
    return image.pixelColor(point);
}

TEST(WatchGridWidget, HighlightedCellKeepsItsBackgroundWhenSelected)
{
    Host h;
    Watch w(h);
    w.grid.resize(1600, 300);
    w.grid.show();
    WatchRow row = h.Row("NSEFO", "35001");
    w.grid.Rows().AddScriptRow(row, false, false);
    CVRKPGridRow* gridRow = w.grid.GetRow(0);
    const QColor highlight(135, 206, 250);
    gridRow->GetItem(WatchCol::LTP)->backColor = highlight;
    gridRow->GetItem(WatchCol::Percentage)->backColor = highlight;  // not a cell of its own background
    w.grid.RowChanged(gridRow);
    w.grid.SetCurSel(gridRow->GetId(), 0);
    QApplication::processEvents();
    const QColor selection(64, 112, 112);
    auto cellPoint = [&](int column) {
        const QModelIndex index = w.grid.GetSortProxy()->mapFromSource(w.grid.GetGridModel()->index(0, column));
        const QRect rect = w.grid.visualRect(index);
        return QPoint(rect.left() + 2, rect.top() + 2);
    };
    EXPECT_EQ(PixelAt(*w.grid.viewport(), cellPoint(WatchCol::LTP)), highlight);
    EXPECT_EQ(PixelAt(*w.grid.viewport(), cellPoint(WatchCol::Percentage)), selection);
    EXPECT_EQ(PixelAt(*w.grid.viewport(), cellPoint(WatchCol::BuyPrice)), selection);
    // Not selected, the highlight shows as well.
    w.grid.SetCurSel(-1);
    QApplication::processEvents();
    EXPECT_EQ(PixelAt(*w.grid.viewport(), cellPoint(WatchCol::Percentage)), highlight);
}

// The widest values the columns' formats give: prices to six whole digits, changes signed,
// the Greeks at their formats' decimals, names not measured.
TEST(WatchGridWidget, WidestCellTextsFollowTheFormats)
{
    GreeksFormats formats = MakeGreeksFormats(WatchSettings());
    struct Case {
        int column;
        const char16_t* widest;
    };
    const Case cases[] = {
        {WatchCol::LTP, u"999999.99"},        {WatchCol::Percentage, u"-9999.99"},
        {WatchCol::Difference, u"-99999.99"}, {WatchCol::TradeVolume, u"9999999999"},
        {WatchCol::NetQty, u"-99999999"},     {WatchCol::Delta, u"-9.99"},
        {WatchCol::Gamma, u"9.9999"},         {WatchCol::GammaLot, u"99999.9999"},
        {WatchCol::ThetaLot, u"-9999999"},    {WatchCol::Value, u"99999.99 Cr"},
        {WatchCol::TradedTime, u"23:59:59"},  {WatchCol::ScriptName, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WidestCellText(c.column, formats), c.widest) << c.column;
    formats[1] = "%.4lf";  // Delta at four decimals
    formats[8] = "%.0lf";  // GammaLot at none
    EXPECT_EQ(WidestCellText(WatchCol::Delta, formats), u"-9.9999");
    EXPECT_EQ(WidestCellText(WatchCol::GammaLot, formats), u"99999");
}

// A new watch's columns are wide enough at the grid's font for the widest value of their
// format and for their header: no "10.0..." in Percentage, no clipped header.
TEST(WatchGridWidget, DefaultWidthsFitTheWidestValueAndTheHeader)
{
    Host h;
    Watch w(h);
    const QFontMetricsF cells(w.grid.font());
    const QHeaderView& header = *w.grid.horizontalHeader();
    const QFontMetricsF headers(header.font());
    const int textMargin = w.grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &w.grid) + 1;
    const int headerMargin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    const GreeksFormats formats = MakeGreeksFormats(w.grid.Settings());
    for (int column = 0; column < kWatchColumnCount; ++column) {
        const bool shown = w.grid.IsColumnVisible(column);
        w.grid.SetColumnVisible(column, true);
        const int width = w.grid.GetColumnWidth(column);
        w.grid.SetColumnVisible(column, shown);
        const QString widest = QString::fromStdU16String(WidestCellText(column, formats));
        const QString title = QString::fromStdU16String(w.grid.GetColumnName(column));
        // The delegate cuts a text wider than the cell less its margins and the grid line;
        // the indicator's image stands before its text.
        const int image = column == WatchCol::Indicator ? w.grid.iconSize().width() + textMargin : 0;
        const double cellNeeds = cells.horizontalAdvance(widest) + 2 * textMargin + 1 + image;
        const double headerNeeds = headers.horizontalAdvance(title) + 2 * headerMargin;
        EXPECT_GE(width, cellNeeds) << title.toStdString() << " " << widest.toStdString();
        EXPECT_GE(width, headerNeeds) << title.toStdString();
        // The table's default width is a floor: a column it already fits keeps it.
        EXPECT_GE(width, WatchColumnDefault(column, WatchColumnMode{}).Width) << title.toStdString();
    }
    // "Percentage" at the grid's own font is far wider than the 40 pixels it had.
    EXPECT_GT(w.grid.GetColumnWidth(WatchCol::Percentage), 40);
}

TEST(WatchGridWidget, FrozenColumnsAreTheLeadingShownOnes)
{
    Host h;
    Watch w(h);
    w.grid.SetFrozenColumns(2);
    EXPECT_TRUE(w.grid.IsColumnLocked(WatchCol::Exchange));
    EXPECT_TRUE(w.grid.IsColumnLocked(WatchCol::Symbol));
    EXPECT_FALSE(w.grid.IsColumnLocked(WatchCol::ExpiryDate));
    w.grid.SetFrozenColumns(0);
    EXPECT_FALSE(w.grid.IsColumnLocked(WatchCol::Exchange));
    EXPECT_TRUE(w.grid.IsColumnLocked(WatchCol::Separator));  // locked by the column table
}

TEST(WatchGridWidget, TestHostOfTwentyRows)
{
    Host h;
    h.host.Masters[2].QtyMultiplier = 50;  // an option with a lot
    QMainWindow window;
    window.resize(1500, 560);
    auto* dock = new QDockWidget("Watch 1", &window);
    auto* grid = new CWatchGrid(h.Services(), nullptr, dock);
    grid->GiveWatchName(u"Watch 1");
    ASSERT_EQ(grid->OnCreate(), 0);
    dock->setWidget(grid);
    window.addDockWidget(Qt::TopDockWidgetArea, dock);
    grid->Settings().CallColor = 0x00C000;
    grid->Settings().PutColor = 0x4080FF;
    grid->ApplyOptionColors();

    int filled = 0;
    for (const auto& master : std::vector<MasterRecord>(h.host.Masters)) {
        WatchRow row = h.Row(master.Exchange, master.SecurityID);
        row.OrderQty = 50;
        grid->Rows().AddScriptRow(row, false, false);
        ++filled;
    }
    WatchRow duplicate = h.Row("NSEFO", "35001");
    grid->Rows().AddScriptRow(duplicate, false, false);
    WatchRow typed;
    typed.Key = ScriptKey("NSEFO", "");
    grid->Rows().AddScriptRow(typed, false, false);
    int next = 42001;
    for (const char* side : {"CE", "PE"})
        for (double strike : {26200.0, 26300.0, 26400.0}) {
            const std::string id = std::to_string(next++);
            h.host.Masters.push_back(FakeHost::MakeContract("NSEFO", id.c_str(), "OPTIDX", "NIFTY", "29JAN2027",
                                                            1'769'680'200, side, strike));
        }
    h.host.Masters.push_back(FakeHost::MakeContract("NSECM", "1594", "EQUITY", "INFY", "EQ", 0, "", 0));
    for (const char* id : {"42001", "42002", "42003", "42004", "42005", "42006"}) {
        WatchRow row = h.Row("NSEFO", id);
        grid->Rows().AddScriptRow(row, false, false);
    }
    WatchRow infy = h.Row("NSECM", "1594");
    grid->Rows().AddScriptRow(infy, false, false);
    // Quotes as a refresh would show them.
    for (int r = 0; r < grid->GetRowCount(); ++r) {
        CVRKPGridRow* row = grid->GetRow(r);
        if (row->GetItem(WatchCol::SecurityID)->Text().isEmpty())
            continue;
        const double price = 100 + 37.5 * r;
        row->GetItem(WatchCol::BuyQty)->SetNumber(75 * (r + 1), 0);
        row->GetItem(WatchCol::BuyPrice)->SetNumber(price - 0.05);
        row->GetItem(WatchCol::SellPrice)->SetNumber(price + 0.05);
        row->GetItem(WatchCol::SellQty)->SetNumber(50 * (r + 2), 0);
        row->GetItem(WatchCol::LTP)->SetNumber(price);
        row->GetItem(WatchCol::LTQty)->SetNumber(25, 0);
        row->GetItem(WatchCol::Percentage)->SetNumber(r % 3 == 0 ? -1.25 : 0.75);
        if (r % 4 == 1)
            row->GetItem(WatchCol::LTP)->backColor = QColor(135, 206, 250);
        if (r % 5 == 2)
            row->GetItem(WatchCol::BuyPrice)->textColor = QColor(0, 0, 255);
        grid->RowChanged(row);
    }
    EXPECT_GE(grid->GetRowCount(), 19);
    window.show();
    QApplication::processEvents();
    grid->OnSizeToAll();
    grid->SetFrozenColumns(2);
    grid->SetCurSel(grid->GetRow(5)->GetId(), 0);
    QApplication::processEvents();
    EXPECT_TRUE(grid->IsColumnLocked(WatchCol::Symbol));
    EXPECT_EQ(filled, 11);

    if (const char* path = std::getenv("WATCH_GRID_SHOT")) {
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(path)));
    }
}

// A watch whose copy-settings command is seen, enabled for every target but the last.
class CopySettingsGrid final : public CWatchGrid {
public:
    using CWatchGrid::CWatchGrid;
    void OnCopySettings(int id) override { ran.push_back(id); }
    bool OnUpdateCopySettings(int id) override { return id != ID_COPY_SETTINGS_LAST; }
    std::vector<int> ran;
};

TEST(WatchGridWidget, CommandsRunTheirHandlersAndTheBasesColumnCommands)
{
    Host h;
    Testing::WatchGridWindow<CopySettingsGrid> w(h);
    EXPECT_TRUE(w.grid.OnWatchCommand(20050));
    EXPECT_TRUE(w.grid.OnUpdateWatchCommand(20050));
    EXPECT_FALSE(w.grid.OnUpdateWatchCommand(20100));
    EXPECT_FALSE(w.grid.OnWatchCommand(20101));                   // not in the table
    EXPECT_FALSE(w.grid.OnWatchCommand(WM_INSERT_SCRIPT_RECORD));  // a message: no command runs
    EXPECT_EQ(w.grid.ran, std::vector<int>{20050});
    w.grid.SetSortColumn(WatchCol::LTP, true, false);
    EXPECT_TRUE(w.grid.OnWatchCommand(UI::ID_GRID_REMOVE_SORT));
    EXPECT_EQ(w.grid.GetColumnState(WatchCol::LTP), 0);
}

// Every command of the watch as it is reached, by name (with the id where it takes one).
class RecordingCommands final : public IWatchGridCommandHandlers {
public:
    void OnInsertScript() override { Ran("InsertScript"); }
    bool OnUpdateInsertScript() override { return Ran("UpdateInsertScript"); }
    void OnInsertScriptAfter() override { Ran("InsertScriptAfter"); }
    bool OnUpdateInsertScriptAfter() override { return Ran("UpdateInsertScriptAfter"); }
    void OnDeleteScript() override { Ran("DeleteScript"); }
    bool OnUpdateDeleteScript() override { return Ran("UpdateDeleteScript"); }
    void OnResetBroadCast() override { Ran("ResetBroadCast"); }
    bool OnUpdateResetBroadCast() override { return Ran("UpdateResetBroadCast"); }
    void OnSecurityIdEditable() override { Ran("SecurityIdEditable"); }
    bool OnUpdateSecurityIdEditable() override { return Ran("UpdateSecurityIdEditable"); }
    void OnExcelOpen() override { Ran("ExcelOpen"); }
    bool OnUpdateExcelOpen() override { return Ran("UpdateExcelOpen"); }
    void OnSaveWatch() override { Ran("SaveWatch"); }
    bool OnUpdateSaveWatch() override { return Ran("UpdateSaveWatch"); }
    void OnSaveAsDefault() override { Ran("SaveAsDefault"); }
    bool OnUpdateSaveAsDefault() override { return Ran("UpdateSaveAsDefault"); }
    void OnProperty() override { Ran("Property"); }
    void OnCommand139() override { Ran("Command139"); }
    bool OnUpdateCommand139() override { return Ran("UpdateCommand139"); }
    void OnCopySettings(int id) override { Ran("CopySettings " + std::to_string(id)); }
    bool OnUpdateCopySettings(int id) override { return Ran("UpdateCopySettings " + std::to_string(id)); }
    void OnShowTitleBar() override { Ran("ShowTitleBar"); }
    bool OnUpdateShowTitleBar() override { return Ran("UpdateShowTitleBar"); }
    void OnVelmoth() override { Ran("Velmoth"); }
    bool OnUpdateVelmoth() override { return Ran("UpdateVelmoth"); }
    void OnImport() override { Ran("Import"); }
    bool OnUpdateImport() override { return Ran("UpdateImport"); }

    // An update answers false, so a command reported enabled was never asked.
    bool Ran(std::string name)
    {
        ran.push_back(std::move(name));
        return false;
    }
    std::vector<std::string> ran;
};

// Each id of the table reaches its own command and its own update, and nothing else; the
// base's column commands and the messages reach none.
TEST(WatchGridWidget, EveryCommandIdReachesItsOwnHandler)
{
    struct Case {
        int id;
        const char* run;
        const char* update;  // null: enabled without asking
    };
    const Case cases[] = {
        {ID_INSERT_SCRIPT, "InsertScript", "UpdateInsertScript"},
        {ID_INSERT_SCRIPT_AFTER, "InsertScriptAfter", "UpdateInsertScriptAfter"},
        {ID_DELETE_SCRIPT, "DeleteScript", "UpdateDeleteScript"},
        {ID_SAVE_WATCH, "SaveWatch", "UpdateSaveWatch"},
        {ID_SAVE_AS_DEFAULT, "SaveAsDefault", "UpdateSaveAsDefault"},
        {ID_PROPERTY, "Property", nullptr},
        {ID_SECURITY_ID_EDITABLE, "SecurityIdEditable", "UpdateSecurityIdEditable"},
        {ID_EXCEL_OPEN, "ExcelOpen", "UpdateExcelOpen"},
        {ID_COMMAND_139, "Command139", "UpdateCommand139"},
        {ID_SHOW_TITLE_BAR, "ShowTitleBar", "UpdateShowTitleBar"},
        {ID_VELMOTH, "Velmoth", "UpdateVelmoth"},
        {ID_COPY_SETTINGS_FIRST, "CopySettings 20000", "UpdateCopySettings 20000"},
        {20042, "CopySettings 20042", "UpdateCopySettings 20042"},
        {ID_COPY_SETTINGS_LAST, "CopySettings 20100", "UpdateCopySettings 20100"},
        {ID_RESET_BROADCAST, "ResetBroadCast", "UpdateResetBroadCast"},
        {ID_IMPORT, "Import", "UpdateImport"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const WatchGridMessage* entry = FindWatchGridMessage(c.id);
        ASSERT_NE(entry, nullptr);
        RecordingCommands commands;
        EXPECT_TRUE(RunWatchGridCommand(commands, *entry, c.id));
        EXPECT_EQ(commands.ran, std::vector<std::string>{c.run});
        commands.ran.clear();
        EXPECT_EQ(UpdateWatchGridCommand(commands, *entry, c.id), c.update == nullptr);
        EXPECT_EQ(commands.ran, c.update != nullptr ? std::vector<std::string>{c.update} : std::vector<std::string>{});
    }

    // The rest of the table runs nothing: the base's column commands, the messages.
    std::size_t commandEntries = 0;
    for (const WatchGridMessage& entry : WatchGridMessageMap()) {
        RecordingCommands commands;
        if (RunWatchGridCommand(commands, entry, entry.FirstId)) {
            ++commandEntries;
            continue;
        }
        EXPECT_TRUE(commands.ran.empty());
        EXPECT_TRUE(UpdateWatchGridCommand(commands, entry, entry.FirstId));
        EXPECT_TRUE(commands.ran.empty());
    }
    EXPECT_EQ(commandEntries, std::size(cases) - 2) << "the copy-settings range is one entry";
}

TEST(WatchGridWidget, WatchNameAndFontRoundTrip)
{
    Host h;
    {
        Watch w(h);
        w.grid.GiveWatchName(u"Banks");
        w.grid.SaveWatchRegistry("PLUGINDLLS\\Quotix\\Profile\\Banks");
        Watch chain(h);
        chain.grid.GiveWatchName(u"DerivativeChain");
        chain.grid.SaveWatchRegistry("PLUGINDLLS\\DerivativeChain\\Profile");
    }
    Watch read(h);
    read.grid.LoadWatchRegistry("PLUGINDLLS\\Quotix\\Profile\\Banks");
    EXPECT_EQ(read.grid.WatchName(), u"Banks");
    read.grid.LoadWatchRegistry("PLUGINDLLS\\Quotix\\Profile\\Missing");
    EXPECT_EQ(read.grid.WatchName(), u"Banks");
    read.grid.LoadWatchRegistry("PLUGINDLLS\\DerivativeChain\\Profile");
    EXPECT_EQ(read.grid.WatchName(), u"Banks");  // never written

    KorvuLogFont font{};
    font.lfHeight = -15;
    font.lfWeight = 700;
    font.lfItalic = 1;
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), font.lfFaceName);
    read.grid.SetGridFont(font);
    const KorvuLogFont back = read.grid.GetGridFont();
    EXPECT_EQ(back.lfHeight, -15);
    EXPECT_EQ(back.lfWeight, 700);
    EXPECT_EQ(back.lfItalic, 1);
    EXPECT_EQ(std::u16string(back.lfFaceName), face);
}

// The bar's side of the grid: a watch profile in a temporary folder.
struct ProfileOwner : IWatchGridOwner {
    ProfileOwner(CWatchDataHub& hub, const std::filesystem::path& folder) : folder(folder)
    {
        std::filesystem::create_directories(folder / "backup");
        hub.SetBackupPurgePending(false);
        Reopen(hub);
    }
    std::string WatchName() const override { return "Layout"; }
    void Reopen(CWatchDataHub& hub)
    {
        profile = std::make_unique<CWatchProfile>(hub, [] { return kNow; });
        profile->SetBackupFolder((folder / "backup").string());
        profile->SetSleeper([](std::chrono::milliseconds) {});
        EXPECT_TRUE(profile->Open("Layout", folder.string(), true));
    }
    CWatchProfile* Profile() override { return profile.get(); }
    std::string WatchFolder() const override { return folder.string(); }
    void ReleaseProfile() override {}
    void SaveWatch() override {}
    bool CanSaveWatch() override { return true; }
    void ImportWatch() override {}
    std::filesystem::path folder;
    std::unique_ptr<CWatchProfile> profile;
};

TEST(WatchGridWidget, ColumnLayoutWaitsForASaveAndComesBackFromTheFile)
{
    Host h;
    const auto folder = std::filesystem::temp_directory_path() / ("quotix_grid_layout_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    ProfileOwner owner(h.hub, folder);
    {
        CWatchGrid grid(h.Services(), &owner);
        ASSERT_EQ(grid.OnCreate(), 0);
        // Unfrozen, any column may go first.
        grid.SetFrozenColumns(0);
        grid.SetColumnWidth(WatchCol::Symbol, 140);
        grid.SetColumnVisible(WatchCol::Remark, true);
        grid.SetColumnWidth(WatchCol::Remark, 123);
        grid.SetColumnVisible(WatchCol::Remark, false);
        grid.SetColumnDisplayPosition(0, WatchCol::LTP);
        // The field chooser's save: memory only, the watch marked changed.
        grid.Rows().MarkSaved();
        grid.OnSaveColumnProfile();
        EXPECT_TRUE(grid.Rows().IsModified());
        EXPECT_EQ(owner.profile->ColumnLayouts.at("colSymbol").Width, 140);
        // The watch's save writes every column record.
        ASSERT_TRUE(owner.profile->Backup());
        grid.OnSaveColumnProfile();
        ASSERT_TRUE(owner.profile->ReOpen());
    }
    owner.Reopen(h.hub);
    EXPECT_EQ(owner.profile->ColumnLayouts.size(), 64u);
    EXPECT_EQ(owner.profile->ColumnLayouts.at("colRemark").Width, 123);
    EXPECT_EQ(owner.profile->ColumnLayouts.at("colRemark").Visible, 0);
    CWatchGrid again(h.Services(), &owner);
    ASSERT_EQ(again.OnCreate(), 0);
    EXPECT_EQ(again.GetColumnWidth(WatchCol::Symbol), 140);
    EXPECT_FALSE(again.IsColumnVisible(WatchCol::Remark));
    EXPECT_EQ(again.GetColumnOrder(WatchCol::LTP), 0);
    EXPECT_EQ(again.GetColumnOrder(WatchCol::Exchange), 1);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace VRK::Quotix
