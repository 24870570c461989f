// The format-set grid and the two import dialogs offscreen: Enter and Esc editing through the
// grid's delegate, a sample file read twice, refused saves, and a set made with Set and Save,
// chosen, then imported into a store; an import on its own worker leaves the dialog live. With KORVU_SCREENSHOT_DIR set, the dialogs
// are also grabbed as PNG files for a look.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/time_util.h"
#include "platform/message_target.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/format_set_dialogs.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/local_trade_import_job.h"
#include "trades/tests/import_host_fake.h"
#include "trades/tests/key_typing.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

using Testing::Key;
using Testing::ManualTradeFolder;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A target that hands each of an import's messages over at once: the import runs to its end
// inside Import.
class CAtOnceTarget final : public VRK::Platform::IMessageTarget {
public:
    CLocalTradeImport* Import = nullptr;
    bool PostMessage(std::uint32_t message, VRK::Platform::WPARAM wParam, VRK::Platform::LPARAM lParam) override
    {
        Import->OnTargetMessage(message, wParam, lParam);
        return true;
    }
    VRK::Platform::LRESULT SendMessage(std::uint32_t message, VRK::Platform::WPARAM wParam,
                                       VRK::Platform::LPARAM lParam) override
    {
        return Import->OnTargetMessage(message, wParam, lParam);
    }
};

class FormatSetDialogs : public ::testing::Test, public IManualTradeImportHost {
protected:
    FormatSetDialogs()
    {
        setFolder = folder.Path + "/CSV/ManualTradeFormateSet";
        clients.SetFolder(setFolder);
        std::filesystem::create_directories(setFolder);
        clients.LoadOrSaveManualClientIds(true);
        clients.Add("C1");
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        EXPECT_TRUE(store.Load("ManualTrade"));
        importServices.Box = &box;
        importServices.Store = &store;
        importServices.Engine = &engine;
        importServices.ClientIds = &clients;
        importServices.LoginId = "DEALER1";
        importServices.NowNs = [] { return VRK::Util::MakeUtcTime(2026, 3, 7, 12, 0, 0) * 1'000'000'000; };

        services.Box = &box;
        services.FormatSetFolder = setFolder;
        services.Host = this;
        services.NowSeconds = [] { return std::int64_t{1'772'870'400}; };
    }

    // ---- the program's side
    std::vector<std::string> FormatSetNames() override
    {
        std::vector<std::string> names = ListFormatSets(setFolder);
        names.insert(names.end(), added.begin(), added.end());
        return names;
    }
    void AddFormatSetName(const std::string& name) override { added.push_back(name); }
    bool ReadLogWrite() override { return logWrite; }
    void WriteLogWrite(bool on) override { logWrite = on; }
    // The program's import, on its own worker unless a test holds it to this thread.
    std::unique_ptr<CLocalTradeImport> StartImport(TradeImportSettings& s, const std::string& path,
                                                   ILocalTradeImportView& view) override
    {
        LocalTradeImportServices local = importServices;
        relay.Next = &view;
        local.View = &relay;
        std::unique_ptr<CLocalTradeImport> import;
        if (onThisThread) {
            import = std::make_unique<CLocalTradeImport>(&atOnce, [](std::function<void()> work) { work(); });
            atOnce.Import = import.get();
        } else {
            import = std::make_unique<CLocalTradeImport>();
        }
        if (!import->Start(s, path, std::move(local)))
            import.reset();
        return import;
    }
    void Popup(const std::string& text) override { popups.push_back(text); }

    FormatSetDialogContext Context(const std::string& name)
    {
        FormatSetDialogContext context;
        context.SetName = name;
        context.SetPath = setFolder + "/" + name + ".CSV";
        context.RowNames = FormatSetRowNames(false);
        context.Box = &box;
        context.Host = this;
        return context;
    }

    std::string WriteFile(const std::string& name, const std::string& text)
    {
        const std::string path = folder.Path + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The program's one application: a second one of the fixture's own would leave none behind it.
    QApplication& app = VRK::UI::Test::App();
    ManualTradeFolder folder;
    std::string setFolder;
    CManualClientIds clients;
    std::atomic<bool> localTrade{true};
    Testing::CRecordingEngine engine;
    CManualTradeProfile store{&engine, Testing::FixedNowNs};
    CAtOnceTarget atOnce;
    bool onThisThread = true;
    VRK::UI::CScriptedMessageBox box;
    LocalTradeImportServices importServices;
    ManualTradeImportServices services;
    TradeImportSettings settings;
    std::vector<std::string> added, popups;
    Testing::CRecordingImportView relay;  // the button's texts, on their way to the rules
    bool logWrite = false;
};

TEST_F(FormatSetDialogs, EnterOpensACellsEditorAndEndsItEscKeepsTheValue)
{
    FormatSetRules rules(settings, Context("Edit"));
    CDlgFormatSet dialog(rules);
    dialog.show();
    CFormatSetGrid& grid = dialog.Grid();
    ASSERT_EQ(grid.GetRowCount(), kFormatSetRowCount);
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);

    // A text cell: Enter opens it with its text selected; Enter ends it and moves down.
    grid.SetCellText(kFieldClientID, kFormatSetColumnCustom, "client");
    grid.setCurrentIndex(grid.model()->index(kFieldClientID, kFormatSetColumnCustom));
    Key(&grid, Qt::Key_Return);
    auto* line = qobject_cast<QLineEdit*>(grid.Delegate().OpenEditor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->selectedText(), "client");
    line->setText("Client Code");
    Key(line, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(grid.CellText(kFieldClientID, kFormatSetColumnCustom), "Client Code");
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_EQ(grid.currentIndex().row(), kFieldSide);

    // Esc: the value the edit began with.
    Key(&grid, Qt::Key_Return);
    line = qobject_cast<QLineEdit*>(grid.Delegate().OpenEditor());
    ASSERT_NE(line, nullptr);
    line->setText("typed");
    Key(line, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(grid.CellText(kFieldSide, kFormatSetColumnCustom), "");
    EXPECT_FALSE(grid.IsEditing());

    // A list cell: Enter opens its list with the text selected; Enter takes the entry and stays.
    grid.SetCellText(kFieldExpiryDate, kFormatSetColumnFormat, "ddMMMyyyy");
    grid.setCurrentIndex(grid.model()->index(kFieldExpiryDate, kFormatSetColumnFormat));
    Key(&grid, Qt::Key_Return);
    auto* combo = qobject_cast<QComboBox*>(grid.Delegate().OpenEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 15);
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_EQ(combo->lineEdit()->selectedText(), "ddMMMyyyy");
    combo->hidePopup();
    combo->setCurrentIndex(3);
    Key(combo->lineEdit(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(grid.CellText(kFieldExpiryDate, kFormatSetColumnFormat), "dd-MMM-yyyy");
    EXPECT_EQ(grid.currentIndex().row(), kFieldExpiryDate);
    EXPECT_FALSE(grid.IsEditing());
}

TEST_F(FormatSetDialogs, ASampleFileReadTwiceOffersEachNameOnce)
{
    const std::string sample = WriteFile("sample.csv", "Side,Exchange,Client Code,exchange\r\nBuy,NSECM,C1,x\r\n");
    FormatSetRules rules(settings, Context("Sample"));
    CDlgFormatSet dialog(rules);
    CFormatSetGrid& grid = dialog.Grid();

    // Without a header row nothing is read and the box is emptied.
    dialog.SampleFile().setText(QString::fromStdString(sample));
    dialog.OnSampleFileChange();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "You have uncheck Header Row Available");
    EXPECT_TRUE(dialog.SampleFile().text().isEmpty());
    EXPECT_TRUE(grid.Choices(0, kFormatSetColumnCustom).isEmpty());

    dialog.HeaderRow().setChecked(true);
    dialog.OnHeaderRow();
    EXPECT_TRUE(settings.Header);
    for (int i = 0; i < 2; ++i) {
        dialog.SampleFile().setText(QString::fromStdString(sample));
        dialog.OnSampleFileChange();
    }
    EXPECT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(popups, std::vector<std::string>(2, "Sample File Imported Successfully"));
    EXPECT_EQ(settings.SampleFilePath, sample);
    EXPECT_EQ(grid.CellText(kFieldSide, kFormatSetColumnCustom), "Side");
    EXPECT_EQ(grid.CellText(kFieldExchange, kFormatSetColumnCustom), "Exchange");
    const VRK::UI::CVRKPGridItem* matched = grid.GetRow(kFieldExchange)->GetItem(kFormatSetColumnCustom);
    EXPECT_EQ(matched->backColor, CFormatSetGrid::kMatchedColor);
    EXPECT_EQ(grid.Choices(kFieldClientID, kFormatSetColumnCustom),
              (QStringList{"Side", "Exchange", "Client Code", "exchange"}));
    EXPECT_EQ(grid.GetRow(kFieldClientID)->GetItem(kFormatSetColumnCustom)->backColor, CFormatSetGrid::kListedColor);
    EXPECT_TRUE(grid.Choices(kFieldSide, kFormatSetColumnCustom).isEmpty());

    // A file that does not open changes nothing; an empty one offers nothing and says nothing.
    dialog.SampleFile().setText(QString::fromStdString(folder.Path + "/none.csv"));
    dialog.OnSampleFileChange();
    EXPECT_EQ(box.Shown().back().text, "File Not Found");
    EXPECT_EQ(grid.CellText(kFieldSide, kFormatSetColumnCustom), "Side");
    dialog.SampleFile().setText(QString::fromStdString(WriteFile("empty.csv", "")));
    dialog.OnSampleFileChange();
    EXPECT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(popups.size(), 2u);
}

TEST_F(FormatSetDialogs, ARefusedSaveKeepsTheDialogOpenAndTheFileAsItWas)
{
    const std::string before = "Header=true,FileNameFormat=,FilePath=,AutoImport=false\r\nClientID,client,,\r\n";
    WriteFile("CSV/ManualTradeFormateSet/Kept.CSV", before);
    FormatSetRules rules(settings, Context("Kept"));
    CDlgFormatSet dialog(rules);
    bool closed = false;
    QObject::connect(&dialog, &QDialog::finished, [&closed] { closed = true; });
    EXPECT_TRUE(dialog.HeaderRow().isChecked());
    EXPECT_EQ(dialog.Grid().CellText(kFieldClientID, kFormatSetColumnCustom), "client");
    dialog.Grid().SetCellText(kFieldSymbol, kFormatSetColumnDefault, "NIFTY,50");
    dialog.OnSave();
    EXPECT_FALSE(closed);
    EXPECT_EQ(box.Shown().back().text, kFormatSetValueRefusal);
    EXPECT_EQ(dialog.Grid().currentIndex().row(), kFieldSymbol);
    EXPECT_EQ(dialog.Grid().currentIndex().column(), kFormatSetColumnDefault);
    EXPECT_EQ(ReadText(setFolder + "/Kept.CSV"), before);
    EXPECT_TRUE(added.empty());

    // A folder that cannot be written: a plain file stands where it should be.
    WriteFile("blocked", "x");
    FormatSetDialogContext blocked = Context("Kept");
    blocked.SetPath = folder.Path + "/blocked/Kept.CSV";
    FormatSetRules blockedRules(settings, blocked);
    CDlgFormatSet unwritable(blockedRules);
    QObject::connect(&unwritable, &QDialog::finished, [&closed] { closed = true; });
    unwritable.OnSave();
    EXPECT_FALSE(closed);
    EXPECT_EQ(box.Shown().back().caption, "Format Set");
    EXPECT_EQ(box.Shown().back().text.rfind("Format set could not be saved.\n", 0), 0u);
    EXPECT_EQ(ReadText(setFolder + "/Kept.CSV"), before);
    EXPECT_TRUE(added.empty());

    // Set refuses a name that is not a plain file name before anything is opened.
    ManualTradeImportRules importRules(settings, services);
    DlgImportManualTrade importDialog(importRules);
    bool opened = false;
    importDialog.SetFormatSetRunner([&](FormatSetRules&, QWidget*) { opened = true; });
    importDialog.FormatBox().setEditText("../x");
    importDialog.OnSetFormat();
    EXPECT_FALSE(opened);
    EXPECT_EQ(box.Shown().back().text, "Please select or fill Formate name.");
    EXPECT_EQ(box.Shown().back().caption, "ManualTradeFormate");
    importDialog.CsvFile().clear();
    importDialog.OnImport();
    EXPECT_EQ(box.Shown().back().text, "Please Select File");
    EXPECT_EQ(box.Shown().back().caption, "ManualTradeImport");
}

// A save killed mid-way left its temporary file beside the set: the next save of the set
// clears it and leaves every other file alone.
TEST_F(FormatSetDialogs, TheNextSaveClearsWhatAKilledSaveLeft)
{
    WriteFile("CSV/ManualTradeFormateSet/Kept.CSV.tmpA1b2C3", "half a set");
    WriteFile("CSV/ManualTradeFormateSet/Other.CSV.tmpD4e5F6", "another set's save");
    WriteFile("CSV/ManualTradeFormateSet/Kept.CSV.tmp-note", "no save's");
    FormatSetRules rules(settings, Context("Kept"));
    const std::vector<FormatSetCells> cells(FormatSetRowNames(false).size());
    EXPECT_TRUE(rules.Save(true, false, cells).Saved);
    namespace fs = std::filesystem;
    EXPECT_FALSE(fs::exists(setFolder + "/Kept.CSV.tmpA1b2C3"));
    EXPECT_TRUE(fs::exists(setFolder + "/Other.CSV.tmpD4e5F6"));
    EXPECT_TRUE(fs::exists(setFolder + "/Kept.CSV.tmp-note"));
    EXPECT_TRUE(fs::exists(setFolder + "/Kept.CSV"));
}

TEST_F(FormatSetDialogs, SetSaveChooseAndImport)
{
    {
        ManualTradeImportRules rules(settings, services);
        DlgImportManualTrade dialog(rules);
        EXPECT_EQ(dialog.FormatBox().count(), 0);
        dialog.FormatBox().setEditText("Mine");
        dialog.OnFormatKillFocus();
        dialog.LogWrite().setChecked(true);
        dialog.OnLogWrite();
        EXPECT_TRUE(logWrite);
        dialog.SetFormatSetRunner([&](FormatSetRules& formatRules, QWidget* owner) {
            CDlgFormatSet formatSet(formatRules, owner);
            CFormatSetGrid& grid = formatSet.Grid();
            EXPECT_FALSE(formatSet.HeaderRow().isChecked());  // a new set
            const std::pair<int, const char*> columns[] = {
                {kFieldClientID, "ClientID"}, {kFieldSide, "Side"},     {kFieldQuantity, "Qty"},
                {kFieldPrice, "Price"},       {kFieldSymbol, "Symbol"}, {kFieldExpiryDate, "Expiry"},
                {kFieldExchangeTradeTime, "Time"}};
            for (const auto& [row, column] : columns)
                grid.SetCellText(row, kFormatSetColumnCustom, column);
            grid.SetCellText(kFieldExchangeTradeTime, kFormatSetColumnFormat, "yyyyMMdd-HH:mm:ss");
            grid.SetCellText(kFieldExchange, kFormatSetColumnDefault, "nsecm");
            grid.SetCellText(kFieldSecurityType, kFormatSetColumnDefault, "EQ");
            grid.SetCellText(kFieldReferenceText, kFormatSetColumnDefault, "*FromSet");
            formatSet.HeaderRow().setChecked(true);
            formatSet.OnHeaderRow();
            formatSet.OnSave();
            EXPECT_EQ(formatSet.result(), QDialog::Rejected);
        });
        dialog.OnSetFormat();
    }
    EXPECT_EQ(added, std::vector<std::string>{"Mine"});
    EXPECT_NE(ReadText(setFolder + "/Mine.CSV").find("\r\nReferenceText,,,*FromSet\r\n"), std::string::npos);

    // Opened again: the set is preselected and chosen; Import reads the file through it.
    settings.Mapping.clear();
    const std::string trades = WriteFile("trades.csv", "ClientID,Side,Qty,Price,Symbol,Expiry,Time\n"
                                                       "C1,Buy,5,101.5,RELIANCE,,20260307-09:15:00\n"
                                                       "C1,Sell,2,102,RELIANCE,,20260307-09:20:00\n");
    ManualTradeImportRules rules(settings, services);
    DlgImportManualTrade dialog(rules);
    ASSERT_EQ(dialog.FormatBox().count(), 1);  // listed from the folder and from the save, once
    EXPECT_EQ(dialog.FormatBox().currentText(), "Mine");
    EXPECT_TRUE(dialog.LogWrite().isChecked());
    EXPECT_EQ(settings.Mapping.size(), 7u);
    EXPECT_TRUE(settings.Header);
    dialog.CsvFile().setText(QString::fromStdString(trades));
    dialog.OnImport();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(settings.Mapping.empty());
    EXPECT_TRUE(settings.LogWrite);
    EXPECT_EQ(relay.ButtonTexts, (std::vector<std::string>{"Cancel", "Import"}));
    EXPECT_EQ(dialog.ImportButton().text(), "Import");
    ASSERT_EQ(engine.Fed.size(), 2u);
    EXPECT_EQ(engine.Fed[0].View, 3);
    EXPECT_EQ(engine.Fed[1].View, 3);
    EXPECT_STREQ(engine.Fed[0].Trade.Exchange, "NSECM");
    EXPECT_STREQ(engine.Fed[0].Trade.ReferenceText, "FromSet");
    EXPECT_EQ(VRK::Testing::ByValue(engine.Fed[1].Trade.Quantity), 2);
    EXPECT_EQ(engine.Fed[1].Trade.Side, 2);
}

// The file's columns by name, as a chosen set leaves them, and a file of `count` trades of
// the known client.
std::string MapAndWriteTrades(TradeImportSettings& settings, const std::string& folder, int count)
{
    settings.Header = true;
    const std::pair<int, const char*> columns[] = {
        {kFieldClientID, "ClientID"}, {kFieldSide, "Side"},     {kFieldQuantity, "Qty"},       {kFieldPrice, "Price"},
        {kFieldExchange, "Exchange"}, {kFieldSymbol, "Symbol"}, {kFieldSecurityType, "Type"}, {kFieldExpiryDate, "Expiry"}};
    for (const auto& [row, column] : columns)
        settings.Mapping[row] = {column, "", ""};
    settings.Mapping[kFieldExchangeTradeTime] = {"Time", "yyyyMMdd-HH:mm:ss", ""};
    for (TradeRecord* t : {&settings.Values.Default, &settings.Values.Fixed})
        t->KORVTradeID = t->KORVOrderID = t->OrderID = -1;
    std::string text = "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\n";
    for (int i = 0; i < count; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "20260307-%02d:%02d:%02d", 9 + i / 3600, i / 60 % 60, i % 60);
        text += "C1,Buy," + std::to_string(1 + i) + ",101.5,NSECM,RELIANCE,EQ,," + time + "\n";
    }
    const std::string path = folder + "/many.csv";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Runs this thread's events until the import has ended; false at a safety limit never
// reached when it works.
bool RunEventsUntilTheImportEnds(const ManualTradeImportRules& rules)
{
    QElapsedTimer waited;
    waited.start();
    while (rules.Importing()) {
        if (waited.elapsed() > 30'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
    return true;
}

// The import on its own worker, as the program runs it: Import returns with the dialog live
// and its button turned to Cancel; the trades arrive while this thread runs its events, and
// the dialog closes at the end.
TEST_F(FormatSetDialogs, AnImportOnItsWorkerLeavesTheDialogLiveAndClosesItAtTheEnd)
{
    onThisThread = false;
    ManualTradeImportRules rules(settings, services);
    DlgImportManualTrade dialog(rules);
    dialog.CsvFile().setText(QString::fromStdString(MapAndWriteTrades(settings, folder.Path, 30)));
    dialog.show();
    dialog.OnImport();
    EXPECT_EQ(dialog.ImportButton().text(), "Cancel");
    EXPECT_TRUE(dialog.ImportButton().isEnabled());
    EXPECT_FALSE(dialog.CsvFile().isEnabled());
    EXPECT_TRUE(dialog.Progress().isVisibleTo(&dialog));
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    ASSERT_TRUE(RunEventsUntilTheImportEnds(rules));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(store.TradeCount(), 30u);
    EXPECT_EQ(dialog.ImportButton().text(), "Import");
    EXPECT_FALSE(dialog.Progress().isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.CsvFile().isEnabled());
}

// Esc while an import runs is its Cancel: the dialog stays until the worker has stopped and
// closes then, and the user is told that nothing was kept. (The file's new client holds the
// worker at its question until this thread runs its events, so the Esc comes first.)
TEST_F(FormatSetDialogs, EscWhileAnImportRunsCancelsItAndClosesAtItsEnd)
{
    onThisThread = false;
    ManualTradeImportRules rules(settings, services);
    DlgImportManualTrade dialog(rules);
    const std::string path = MapAndWriteTrades(settings, folder.Path, 40);
    std::ofstream(path, std::ios::binary | std::ios::app) << "C9,Sell,1,101.5,NSECM,RELIANCE,EQ,,20260307-12:00:00\n";
    box.Script(VRK::UI::IDYES);
    dialog.CsvFile().setText(QString::fromStdString(path));
    dialog.show();
    dialog.OnImport();
    ASSERT_TRUE(rules.Importing());
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible()) << "open until the worker has stopped";
    EXPECT_FALSE(dialog.ImportButton().isEnabled());

    ASSERT_TRUE(RunEventsUntilTheImportEnds(rules));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_FALSE(box.Shown().empty());
    const std::string report = box.Shown().back().text;
    EXPECT_NE(report.find("cancel"), std::string::npos) << report;
    EXPECT_EQ(store.TradeCount(), 0u);
    EXPECT_FALSE(settings.Mapping.empty()) << "a cancelled import keeps its set for the next try";
}

// An import that goes while its worker waits on a question answers the question itself (0)
// and joins the worker: nothing of the file is stored and nothing more is called.
TEST_F(FormatSetDialogs, AnImportThatGoesReleasesItsWaitingWorker)
{
    const std::string path = MapAndWriteTrades(settings, folder.Path, 3);
    std::ofstream(path, std::ios::binary | std::ios::app) << "C1,B,1,101.5,NSECM,RELIANCE,EQ,,20260307-12:00:00\n";
    box.Script(VRK::UI::IDYES);
    Testing::CRecordingImportView ends;
    {
        CLocalTradeImport import;
        LocalTradeImportServices local = importServices;
        local.View = &ends;
        ASSERT_TRUE(import.Start(settings, path, std::move(local)));
        // No event of this thread is handled: the question is never shown.
    }
    EXPECT_TRUE(box.Shown().empty());
    EXPECT_EQ(ends.Ends, 0);
    EXPECT_EQ(store.TradeCount(), 0u);
    EXPECT_EQ(settings.ImportCounter, 0);
}

// Not a check: pictures of both dialogs with a sample file read, for a person to look at.
TEST_F(FormatSetDialogs, Screenshots)
{
    const char* out = std::getenv("KORVU_SCREENSHOT_DIR");
    if (out == nullptr)
        GTEST_SKIP() << "KORVU_SCREENSHOT_DIR is not set";
    WriteFile("CSV/ManualTradeFormateSet/Broker.CSV",
              "Header=true,FileNameFormat=Trades_{ddmmyyyy}.csv,FilePath=/data/in/Trades.csv,AutoImport=true\r\n"
              "ClientID,client code,,\r\nExchange,,,*NSECM\r\nExpiry Date,expiry,dd-MMM-yyyy,\r\n");
    settings.LastFormatSetName = "bro";
    ManualTradeImportRules rules(settings, services);
    DlgImportManualTrade dialog(rules);
    dialog.show();
    QApplication::processEvents();
    dialog.grab().save(QString::fromLatin1(out) + "/manual_trade_import.png");

    FormatSetRules formatRules(settings, Context("Broker"));
    CDlgFormatSet formatSet(formatRules);
    formatSet.HeaderRow().setChecked(true);
    formatSet.SampleFile().setText(
        QString::fromStdString(WriteFile("sample.csv", "Side,Exchange,Client Code,Qty,Price,Symbol\r\n")));
    formatSet.OnSampleFileChange();
    formatSet.show();
    formatSet.Grid().setCurrentIndex(formatSet.Grid().model()->index(kFieldClientID, kFormatSetColumnCustom));
    Key(&formatSet.Grid(), Qt::Key_Return);
    QApplication::processEvents();
    formatSet.grab().save(QString::fromLatin1(out) + "/format_set.png");

    // An import under way: the button turned to Cancel, the progress line counting trades.
    onThisThread = false;
    TradeImportSettings running;
    ManualTradeImportRules runningRules(running, services);
    DlgImportManualTrade importing(runningRules);
    importing.CsvFile().setText(QString::fromStdString(MapAndWriteTrades(running, folder.Path, 20'000)));
    importing.show();
    importing.OnImport();
    while (runningRules.Importing() && !importing.ProgressText().text().startsWith(QStringLiteral("Imported")))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    importing.grab().save(QString::fromLatin1(out) + "/manual_trade_import_running.png");
    EXPECT_TRUE(RunEventsUntilTheImportEnds(runningRules));
}

}  // namespace
}  // namespace VRK::KORV
