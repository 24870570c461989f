#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "base/master/master_record.h"
#include "platform/tests/temp_folder.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "positions/tests/manual_trade_operations_fake.h"
#include "trades/manual_trade_grid.h"
#include "trades/tests/trade_book_fakes.h"
#include "trades/trade_book_export.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

using namespace Testing;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The data folder: the environment's, or the one beside this file (the compiler names
// this file relative to the build folder, above the working one).
std::string DataPath(const std::string& name)
{
    const char* data = std::getenv("KORVU_TEST_DATA");
    if (data != nullptr && std::filesystem::exists(std::string(data) + "/" + name))
        return std::string(data) + "/" + name;
    for (std::filesystem::path up = "."; up.string().size() <= 12; up /= "..") {
        const std::filesystem::path candidate = up / std::filesystem::path(__FILE__).parent_path() / "data" / name;
        if (std::filesystem::exists(candidate))
            return candidate.string();
    }
    return std::string(data != nullptr ? data : ".") + "/" + name;
}

// The book over a recording store, listing the given trades, with a scripted box.
class TradeBookCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        ::setenv("KORVU_HOME", home.Path().c_str(), 1);
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override
    {
        grid.reset();
        ::unsetenv("KORVU_HOME");
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    void MakeGrid(const std::vector<TradeRecord>& trades)
    {
        ManualTradeGridServices s;
        s.frame = &frame;
        s.commands = &commands;
        s.deleteDialog = &dialog;
        s.prompts = &prompts;
        s.messageBox = &box;
        s.trades = &store;
        // 14 Dec 2026 12:00 UTC (named apart from the other helpers' fixed clocks).
        s.nowNs = [] { return VRK::Util::MakeUtcTime(2026, 12, 14, 12, 0, 0) * 1'000'000'000; };
        grid = std::make_unique<CManualTradeGrid>(std::move(s));
        grid->resize(900, 300);
        grid->OnCreate();
        grid->ListTrades(trades, "DEMO");
        grid->EndChanges();
    }
    static std::string Id(const TradeRecord& t) { return std::string(FieldText(t.ExchangeTradeID, sizeof t.ExchangeTradeID)); }
    std::vector<std::string> Saved() const
    {
        std::vector<std::string> ids;
        for (const ManualTradeCall& call : store.Calls())
            if (call.Operation == "SaveTrade") {
                EXPECT_EQ(call.Trade.Deleted, 1);
                EXPECT_EQ(call.Trade.Field5029, 1);
                EXPECT_TRUE(call.Flag);  // the plug-ins are told
                ids.push_back(Id(call.Trade));
            }
        return ids;
    }
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < grid->RowCount(); ++i)
            ids.push_back(Id(TradeOfRow(grid->RowAt(i))));
        return ids;
    }
    void SelectRow(std::size_t row, int column = kTbSymbol)
    {
        grid->SelectCell(row, column);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(grid.get(), &press);
    }

    VRK::Test::CTempFolder home;
    CRecordingManualTradeOperations store;
    VRK::UI::CScriptedMessageBox box;
    std::unique_ptr<CManualTradeGrid> grid;
    void SetCarryForward(bool on) { dialog.mode.CarryForward = on; }
    std::vector<std::string> ViewRemoved() const
    {
        std::vector<std::string> ids;
        for (const TradeRecord& t : dialog.removed)
            ids.push_back(Id(t));
        return ids;
    }
    CFakeTradeBookFrame frame;
    CFakeTradeBookCommands commands;
    CFakeDeleteDialogSide dialog;
    CFakeTradeBookPrompts prompts;
};

// Three trades: a contract linked to the master (a symbol with trailing blanks), one whose
// texts need quoting, one that the filter hides.
std::vector<TradeRecord> ExportTrades(MasterRecord& master)
{
    SetFieldText(master.Exchange, "NSEFO");
    SetFieldText(master.SecurityID, "35001");
    SetFieldText(master.SecurityType, "OPTIDX");
    SetFieldText(master.Symbol, "NIFTY   ");
    SetFieldText(master.ExpiryDate, "31DEC2026");
    SetFieldText(master.OptionType, "CE");
    SetFieldText(master.StrikeText, "17500");
    master.StrikePrice = 17500.5;
    master.Multiplier = 50;
    TradeRecord linked = MakeTrade("T1", 1, 150, 101.25);
    linked.Master = &master;
    linked.KORVTradeID = 7;
    linked.OrderTime = 1'765'000'000;  // seconds: local time
    linked.ExchangeOrderTime = 1'765'000'100'000'000'000;
    linked.ProductType = 3;
    Put(linked.StrategyName, "S1");
    TradeRecord quoted = MakeTrade("T2", 2, 10, 2.5);
    Put(quoted.ClientID, "A,B");
    Put(quoted.ReferenceText, "say \"hi\", ok");
    Put(quoted.StrategyName, "two\nlines");
    TradeRecord hidden = MakeTrade("T3", 1, 5, 99);
    Put(hidden.Symbol, "INFY");
    return {linked, quoted, hidden};
}

// The golden file's text; KORVU_WRITE_GOLDEN=1 writes the actual text over it first.
std::string Golden(const std::string& name, const std::string& actual)
{
    if (std::getenv("KORVU_WRITE_GOLDEN") != nullptr)
        std::ofstream(DataPath(name), std::ios::binary) << actual;
    return ReadFile(DataPath(name));
}

std::string ZoneSuffix()
{
    const char* tz = std::getenv("TZ");
    return tz != nullptr && std::string(tz) == "EST5" ? "_EST" : "_IST";
}

TEST_F(TradeBookCommandsTest, ExportTimesAllAndVisibleColumnsMatchTheGoldenFiles)
{
    MasterRecord master{};
    MakeGrid(ExportTrades(master));
    grid->OnShowFilter();
    grid->SetFilterText(kTbSymbol, QStringLiteral("nif or rel"));
    VRK::UI::Test::Pump();
    ASSERT_FALSE(grid->IsRowVisible(2));

    VRK::Test::CTempFolder out;
    prompts.exportPath = out.Path() + "/all.csv";
    grid->OnExportAllColumns();
    EXPECT_EQ(prompts.proposedName, "LocalTradeBook_20261214.CSV");
    const std::string all = ReadFile(prompts.exportPath);
    EXPECT_EQ(all, Golden("trade_book_all" + ZoneSuffix() + ".csv", all));

    grid->SetColumnVisible(kTbExchange, false);
    grid->SetColumnVisible(kTbStrategyName, true);
    grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(kTbStrategyName), 0);
    prompts.exportPath = out.Path() + "/visible.csv";
    grid->OnExportVisibleColumns();
    const std::string visible = ReadFile(prompts.exportPath);
    EXPECT_EQ(visible, Golden("trade_book_visible.csv", visible));

    ASSERT_EQ(box.Shown().size(), 2U);
    EXPECT_EQ(box.Shown()[0].caption, "LocoalTradeBook");
    EXPECT_EQ(box.Shown()[1].caption, "LocalTradeBook");
    EXPECT_EQ(box.Shown()[1].text, "LocalTradeBook CSV Successfully exported..!!");
}

TEST_F(TradeBookCommandsTest, AnExportThatCannotBeWrittenSaysWhyAndLeavesTheOldFileWhole)
{
    MasterRecord master{};
    MakeGrid(ExportTrades(master));
    VRK::Test::CTempFolder out;
    const std::string old = "the earlier export\n";
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // the path to export to
        std::function<void()> undo;
    };
    const std::string folder = out.Path() + "/locked";
    std::filesystem::create_directory(folder);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const Case cases[] = {
        {"folder gone", [&] { return out.Path() + "/gone/book.csv"; }, [] {}},
        {"disk full",
         [&] {
             std::ofstream(out.Path() + "/full.csv") << old;
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved;
             small.rlim_cur = 64;
             ::setrlimit(RLIMIT_FSIZE, &small);
             return out.Path() + "/full.csv";
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &saved); }},
        {"read-only folder",
         [&] {
             std::ofstream(folder + "/book.csv") << old;
             std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
             return folder + "/book.csv";
         },
         [&] { std::filesystem::permissions(folder, std::filesystem::perms::owner_all); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "read-only folder" && ::geteuid() == 0)
            continue;  // permissions do not hold for root; the full disk stands for it
        prompts.exportPath = c.prepare();
        const std::size_t before = box.Shown().size();
        grid->OnExportAllColumns();
        c.undo();
        ASSERT_EQ(box.Shown().size(), before + 1);
        const std::string& text = box.Shown().back().text;
        EXPECT_EQ(text.rfind("LocalTradeBook CSV could not be written.\n" + prompts.exportPath + ": ", 0), 0U) << text;
        EXPECT_GT(text.size(), ("LocalTradeBook CSV could not be written.\n" + prompts.exportPath + ": ").size());
        if (std::filesystem::exists(prompts.exportPath)) {
            EXPECT_EQ(ReadFile(prompts.exportPath), old);
        }
    }
    // Nothing is left beside the files: the temporary file goes with the failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.Path()), {}), 2);
}

TEST_F(TradeBookCommandsTest, AnEmptyBookOpensNoSaveDialog)
{
    MakeGrid({});
    prompts.exportPath = "/nonexistent/never.csv";
    grid->OnExportAllColumns();
    EXPECT_TRUE(prompts.proposedName.empty());
    EXPECT_TRUE(box.Shown().empty());
}

std::vector<TradeRecord> DayTrades()
{
    const std::int64_t day = VRK::Util::MakeUtcTime(2026, 12, 10, 0, 0, 0);
    auto at = [](const char* id, std::int64_t seconds, bool nanos) {
        TradeRecord t = MakeTrade(id, 1, 10);
        t.ExchangeTradeTime = nanos ? seconds * 1'000'000'000 : seconds;
        return t;
    };
    std::vector<TradeRecord> trades = {
        at("before", day - 1, true),   // the evening before
        at("first", day, false),       // the day's first second, in seconds
        at("last", day + 86'399, true),
        at("next", day + 86'400, true),  // the next day's first second
        at("hidden", day + 3600, true),
    };
    Put(trades[4].Symbol, "INFY");
    return trades;
}

TEST_F(TradeBookCommandsTest, DeletingADayTakesItsVisibleTradesFromTheStoreAndTheBook)
{
    MakeGrid(DayTrades());
    grid->OnShowFilter();
    grid->SetFilterText(kTbSymbol, QStringLiteral("rel"));
    VRK::UI::Test::Pump();

    box.Script(VRK::UI::IDNO);
    EXPECT_EQ(grid->DeleteAllInRange("20261210", "20261210"), 0);
    EXPECT_TRUE(Saved().empty());

    box.Script(VRK::UI::IDYES);
    EXPECT_EQ(grid->DeleteAllInRange("20261210", "20261210"), 2);
    EXPECT_EQ(Saved(), (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(ViewRemoved(), (std::vector<std::string>{"first", "last"}));
    EXPECT_TRUE(grid->TradesChanged);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"before", "next", "hidden"}));
    EXPECT_EQ(box.Shown()[1].caption, "Vitrual Trade");
    EXPECT_EQ(box.Shown()[1].text, "Are you sure want to delete all record ?");

    // A day that does not read deletes nothing (it would have stood for 1970).
    box.Script(VRK::UI::IDYES);
    EXPECT_EQ(grid->DeleteAllInRange("", "20261211"), 0);
    EXPECT_EQ(Saved().size(), 2U);
}

TEST_F(TradeBookCommandsTest, TheDeleteKeyDeletesTheSelectedRowsOutsideCarryForwardOnly)
{
    MakeGrid(DayTrades());
    grid->show();
    SelectRow(1);
    SetCarryForward(true);
    Key(Qt::Key_Delete);
    EXPECT_TRUE(box.Shown().empty());
    EXPECT_TRUE(Saved().empty());

    SetCarryForward(false);
    box.Script(VRK::UI::IDNO);
    Key(Qt::Key_Delete);
    EXPECT_TRUE(Saved().empty());
    EXPECT_EQ(grid->CurrentRowIndex(), 1);  // the cell is selected again

    // Two cells of row 1 and one of row 3: two trades.
    grid->selectionModel()->select(grid->GetSortProxy()->index(3, kTbSide), QItemSelectionModel::Select);
    box.Script(VRK::UI::IDYES);
    Key(Qt::Key_Delete);
    EXPECT_EQ(box.Shown().back().caption, "Local Trade");
    EXPECT_EQ(box.Shown().back().text, "Are you sure want to delete Trade?");
    EXPECT_EQ(Saved(), (std::vector<std::string>{"first", "next"}));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"before", "last", "hidden"}));
    EXPECT_EQ(grid->CurrentRowIndex(), 1);
}

TEST_F(TradeBookCommandsTest, RowsMoveOnScreenOnlyAndNeverWhileSorted)
{
    MakeGrid(DayTrades());
    grid->show();
    SelectRow(0);
    Key(Qt::Key_Up, Qt::ControlModifier);  // the first row stays first
    EXPECT_EQ(Listed().front(), "before");
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"first", "before", "last", "next", "hidden"}));
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_TRUE(store.Calls().empty());

    grid->SetSortColumn(kTbExchangeTradeID, true, false);
    Key(Qt::Key_Up, Qt::ControlModifier);
    Key(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(box.Shown().size(), 2U);
    EXPECT_EQ(box.Shown()[0].caption, "Quotix");
    EXPECT_EQ(box.Shown()[0].text, "Please Remove Sorting Mode");
    EXPECT_EQ(box.Shown()[1].text, " Please Remove Sorting Mode ");
}

TEST_F(TradeBookCommandsTest, TheContextMenuHoldsEveryCommandInItsState)
{
    MakeGrid(DayTrades());
    auto collect = [](QMenu& menu) {
        std::vector<std::string> items;
        std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* m, const std::string& prefix) {
            for (QAction* action : m->actions()) {
                if (action->isSeparator()) {
                    items.push_back(prefix + "-");
                } else if (action->menu() != nullptr) {
                    items.push_back(prefix + action->text().toStdString() + ">");
                    walk(action->menu(), prefix + "  ");
                } else {
                    items.push_back(prefix + action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
                }
            }
        };
        walk(&menu, "");
        return items;
    };
    QMenu without;
    grid->FillContextMenu(&without);
    const std::vector<std::string> items = collect(without);
    const std::vector<std::string> expected = {
        "Delete", "-", "Column Header>", "  Field Choose", "  Show All", "  Remove All", "  -", "  Remove Sort",
        "  Size To Fit", "  Size To All", "  Size To Header", "  Save Column Profile", "  Reset", "Import CSV",
        "Export CSV>", "  All Columns", "  Visible Columns", "  Manual Export (off)", "NetPostion Import", "-",
        "Strategy Name Conversion (off)", "-", "&Copy (off)", "Copy as &HTML (off)", "Select A&ll\tCtrl+A", "-",
        "Show Filter", "Reset Filter", "Reset SecurityID"};
    EXPECT_EQ(items, expected);

    SelectRow(2);
    QMenu with;
    grid->FillContextMenu(&with);
    const std::vector<std::string> selected = collect(with);
    EXPECT_EQ(selected[20], "Strategy Name Conversion");
    EXPECT_EQ(selected[22], "&Copy");
}

TEST_F(TradeBookCommandsTest, ImportCsvReachesTheImportHookWithTheBook)
{
    MakeGrid(DayTrades());
    CFakeTradeBookCommands reached;
    ManualTradeGridServices s;
    s.commands = &reached;
    CManualTradeGrid book(std::move(s));
    book.OnCreate();
    QMenu menu;
    book.FillContextMenu(&menu);
    for (QAction* action : menu.actions())
        if (action->data().toInt() == ID_TRADEBOOK_IMPORT_CSV)
            action->trigger();
    EXPECT_EQ(reached.imported, &book);
}

TEST_F(TradeBookCommandsTest, ResetSecurityIdAsksTheMasterForEachSelectedRow)
{
    std::vector<TradeRecord> trades = DayTrades();
    std::vector<std::string> asked;
    CFakeTradeBookCommands answers;
    answers.master = [&asked](MasterRequest& request, MasterTextList*) {
        EXPECT_EQ(request.Kind, kMasterStrikeSecurityID);
        asked.push_back(request.S[kReqSegment] + "|" + request.S[kReqType] + "|" + request.S[kReqSymbol]);
        request.S[kReqSecurityID] = asked.size() == 1 ? "9999" : "";
        return std::optional<int>(0);
    };
    ManualTradeGridServices s;
    s.commands = &answers;
    grid = std::make_unique<CManualTradeGrid>(std::move(s));
    grid->OnCreate();
    grid->ListTrades(trades, "DEMO");
    grid->EndChanges();
    grid->SelectCell(1, kTbSide);
    grid->selectionModel()->select(grid->GetSortProxy()->index(3, kTbSide), QItemSelectionModel::Select);
    EXPECT_EQ(grid->OnResetSecurityId(), 2);
    EXPECT_EQ(asked, (std::vector<std::string>{"NSECM|EQ|RELIANCE", "NSECM|EQ|RELIANCE"}));
    EXPECT_EQ(grid->CellText(1, kTbSecurityID), "9999");
    EXPECT_EQ(grid->CellText(3, kTbSecurityID), "2885");  // no answer: kept
    EXPECT_EQ(grid->RowAt(1).Text(kRtSecurityID), "2885");  // the trade is not touched
}

// External trades (every cell but the ids may be edited) of two contracts.
std::vector<TradeRecord> ExternalTrades()
{
    std::vector<TradeRecord> trades;
    for (const char* id : {"E1", "E2", "E3"}) {
        TradeRecord t = MakeTrade(id, 1, 10, 100);
        t.Feature = 14;
        t.SettelmentRate = 100;
        t.BhavCopy = 100;
        Put(t.Exchange, "NSEFO");
        Put(t.SecurityType, "OPTIDX");
        Put(t.Symbol, "");
        trades.push_back(t);
    }
    Put(trades[2].SecurityID, "777");
    return trades;
}

TEST_F(TradeBookCommandsTest, ACarryForwardRowEditsTheSymbolWithItsListOpen)
{
    commands.master = [](MasterRequest& request, MasterTextList* list) -> std::optional<int> {
        if (request.Kind == kMasterListSymbols && list != nullptr && request.S[kReqSegment] == "NSEFO") {
            for (const char* name : {"NIFTY", "NIFTYNXT50", "BANKNIFTY"})
                if (std::string(name).find(request.S[kReqFilter]) != std::string::npos)
                    list->push_back(name);
            return 0;
        }
        return 1;
    };
    SetCarryForward(true);
    MakeGrid(ExternalTrades());
    grid->resize(1000, 220);
    grid->show();
    for (const int column : {kTbSecurityType, kTbClientID})
        grid->SetColumnVisible(column, true);
    ASSERT_TRUE(grid->OpenEditor(0, kTbSymbol, true));
    auto* editor = qobject_cast<QLineEdit*>(grid->OpenEditorWidget());
    ASSERT_NE(editor, nullptr);
    for (const char c : std::string("nif")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(editor, &press);
    }
    EXPECT_EQ(editor->text(), QStringLiteral("NIF"));  // upper case in the contract's columns
    VRK::UI::Test::Pump();
    QAbstractItemView* popup = editor->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->model()->rowCount(), 3);  // the typed text reached the master upper-cased
    if (const char* shots = std::getenv("KORVU_SCREENSHOTS")) {
        QPixmap shot = grid->grab();
        QPainter painter(&shot);
        const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - grid->mapToGlobal(QPoint(0, 0));
        painter.drawPixmap(at, popup->grab());
        painter.end();
        shot.save(QString::fromLatin1(shots) + "/trade_book_edit_symbol.png");
    }
    EXPECT_EQ(grid->SavedValue(), "");

    // Taking a name from the list ends the edit with it; the commit follows once posted. The
    // master knows no contract of it, so the editor opens on the cell again, list dropped.
    emit editor->completer()->activated(QStringLiteral("NIFTY"));
    VRK::UI::Test::Pump();
    EXPECT_EQ(grid->CellText(0, kTbSymbol), "NIFTY");
    auto* again = qobject_cast<QLineEdit*>(grid->OpenEditorWidget());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, editor);
    EXPECT_EQ(again->text(), QStringLiteral("NIFTY"));
    EXPECT_EQ(grid->currentIndex().column(), kTbSymbol);
    EXPECT_FALSE(grid->KeepSavedValue);     // the begin-edit cleared it ...
    EXPECT_EQ(grid->SavedValue(), "");      // ... and kept the value the edit began with
}

TEST_F(TradeBookCommandsTest, ARateAcceptedReprisesTheContractInRedAndARefusedOneRestoresOneCell)
{
    SetCarryForward(true);
    MakeGrid(ExternalTrades());
    grid->SetColumnVisible(kTbTradeRate, true);
    grid->OnBeginEdit(0, kTbTradeRate);
    EXPECT_EQ(grid->SavedValue(), "100.000000");
    box.Script(VRK::UI::IDYES);
    grid->CommitEdit(0, kTbTradeRate, "105.5");
    EXPECT_EQ(grid->CellText(0, kTbTradeRate), "105.500000");
    EXPECT_EQ(grid->CellText(1, kTbTradeRate), "105.500000");
    EXPECT_EQ(grid->CellText(2, kTbTradeRate), "100.000000");  // another contract
    VRK::UI::CVRKPGridItem item;
    grid->OnGetVirtualItem(1, kTbTradeRate, item);
    EXPECT_EQ(item.textColor, QColor(255, 0, 37));
    EXPECT_EQ(dialog.unsavedEdits, 1);

    grid->OnBeginEdit(1, kTbTradeRate);
    box.Script(VRK::UI::IDNO);
    grid->CommitEdit(1, kTbTradeRate, "99");
    EXPECT_EQ(grid->CellText(1, kTbTradeRate), "105.500000");  // the accepted price comes back
    EXPECT_EQ(grid->CellText(0, kTbTradeRate), "105.500000");
    EXPECT_EQ(dialog.unsavedEdits, 1);
    EXPECT_EQ(box.Shown().back().caption, "Update");
    EXPECT_TRUE(store.Calls().empty());  // nothing reaches the store from an edit
}

// A contract chosen by its security id gives the row its price format; the other rows keep
// six decimals, and a format that is not a plain fixed-point one is not taken.
TEST_F(TradeBookCommandsTest, AChosenContractsPriceFormatReachesTheRowsNumbers)
{
    MasterRecord contract{};
    SetFieldText(contract.Exchange, "NSEFO");
    SetFieldText(contract.SecurityID, "35001");
    SetFieldText(contract.SecurityType, "OPTIDX");
    SetFieldText(contract.Symbol, "NIFTY");
    SetFieldText(contract.StrikePattern, "%.2lf");
    commands.master = [&contract](MasterRequest& request, MasterTextList*) -> std::optional<int> {
        if (request.Kind != kMasterFindSecurity || request.S[kReqSecurityID] != "35001")
            return 1;
        request.Result = &contract;
        return 0;
    };
    SetCarryForward(true);
    MakeGrid(ExternalTrades());
    grid->OnBeginEdit(0, kTbSecurityID);
    grid->CommitEdit(0, kTbSecurityID, "35001");
    for (const int column : {kTbPrice, kTbBhavCopy, kTbTradeRate})
        EXPECT_EQ(grid->CellText(0, column), "100.00") << column;
    EXPECT_EQ(grid->CellText(1, kTbPrice), "100.000000");
    // A re-priced rate shows in the format of each row it reaches.
    grid->OnBeginEdit(1, kTbTradeRate);
    box.Script(VRK::UI::IDYES);
    grid->CommitEdit(1, kTbTradeRate, "105.5");
    EXPECT_EQ(grid->CellText(1, kTbTradeRate), "105.500000");
    EXPECT_EQ(grid->CellText(0, kTbTradeRate), "105.50");

    SetFieldText(contract.StrikePattern, "%s%n");
    grid->OnBeginEdit(1, kTbSecurityID);
    grid->CommitEdit(1, kTbSecurityID, "35001");
    EXPECT_EQ(grid->CellText(1, kTbPrice), "105.500000");
    EXPECT_EQ(grid->CellText(0, kTbBhavCopy), "100.00");
}

TEST_F(TradeBookCommandsTest, EscapeRestoresTheSavedValueOutsideCarryForwardOnly)
{
    MakeGrid(ExternalTrades());
    grid->OnBeginEdit(0, kTbClientID);
    EXPECT_EQ(grid->SavedValue(), "C1");
    SetTradeBookCellText(grid->MutableRow(0), kTbClientID, "TYPED");
    SetCarryForward(true);
    grid->OnEditCancelled(0, kTbClientID);
    EXPECT_EQ(grid->CellText(0, kTbClientID), "TYPED");
    SetCarryForward(false);
    grid->OnEditCancelled(0, kTbClientID);
    EXPECT_EQ(grid->CellText(0, kTbClientID), "C1");
    // A kept saved value survives the next begin: the value the first edit began with.
    grid->KeepSavedValue = true;
    grid->OnBeginEdit(0, kTbExchange);
    EXPECT_EQ(grid->SavedValue(), "C1");
    EXPECT_FALSE(grid->KeepSavedValue);
}

}  // namespace
}  // namespace VRK::KORV
