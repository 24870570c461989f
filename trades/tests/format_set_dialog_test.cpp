// The format-set grid and the two import dialogs offscreen: Enter and Esc editing through the
// grid's delegate, a sample file read twice, refused saves, and a set made with Set and Save,
// chosen, then imported into a recording frame. With KORVU_SCREENSHOT_DIR set, the dialogs
// are also grabbed as PNG files for a look.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/time_util.h"
#include "net/session/window_messages.h"
#include "platform/message_target.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/format_set_dialogs.h"
#include "trades/local_trade_import.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

using Testing::ManualTradeFolder;

void Key(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecordingFrame final : public VRK::Platform::IMessageTarget {
public:
    bool PostMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override { return false; }
    VRK::Platform::LRESULT SendMessage(std::uint32_t message, VRK::Platform::WPARAM kind,
                                       VRK::Platform::LPARAM record) override
    {
        EXPECT_EQ(message, VRK::Net::WM_MANUAL_TRADE_CHANGE);
        Kinds.push_back(static_cast<int>(kind));
        Trades.push_back(*reinterpret_cast<const TradeRecord*>(record));
        return 0;  // new
    }
    std::vector<int> Kinds;
    std::vector<TradeRecord> Trades;
};

class FormatSetDialogs : public ::testing::Test {
protected:
    FormatSetDialogs()
    {
        setFolder = folder.Path + "/CSV/ManualTradeFormateSet";
        clients.SetFolder(setFolder);
        std::filesystem::create_directories(setFolder);
        clients.LoadOrSaveManualClientIds(true);
        clients.Add("C1");
        importServices.Box = &box;
        importServices.Frame = &frame;
        importServices.ClientIds = &clients;
        importServices.LoginId = "DEALER1";
        importServices.NowNs = [] { return VRK::Util::MakeUtcTime(2026, 3, 7, 12, 0, 0) * 1'000'000'000; };

        services.Box = &box;
        services.FormatSetFolder = setFolder;
        services.FormatSetNames = [this] {
            std::vector<std::string> names = ListFormatSets(setFolder);
            names.insert(names.end(), added.begin(), added.end());
            return names;
        };
        services.AddFormatSetName = [this](const std::string& name) { added.push_back(name); };
        services.ReadLogWrite = [this] { return logWrite; };
        services.WriteLogWrite = [this](bool on) { logWrite = on; };
        services.NowSeconds = [] { return std::int64_t{1'772'870'400}; };
        services.Import = [this](TradeImportSettings& s, const std::string& path, const ButtonTextFn& text) {
            LocalTradeImportServices local = importServices;
            local.ButtonText = [this, text](const std::string& t) {
                buttonTexts.push_back(t);
                text(t);
            };
            return ImportLocalTrades(s, path, local);
        };
        services.Popup = [this](const std::string& text) { popups.push_back(text); };
    }

    FormatSetDialogContext Context(const std::string& name)
    {
        FormatSetDialogContext context;
        context.SetName = name;
        context.SetPath = setFolder + "/" + name + ".CSV";
        context.RowNames = FormatSetRowNames(false);
        context.Box = &box;
        context.AddFormatSetName = services.AddFormatSetName;
        context.Popup = services.Popup;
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
    RecordingFrame frame;
    VRK::UI::CScriptedMessageBox box;
    LocalTradeImportServices importServices;
    ManualTradeImportServices services;
    TradeImportSettings settings;
    std::vector<std::string> added, popups, buttonTexts;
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
    EXPECT_EQ(buttonTexts, (std::vector<std::string>{"Wait...", "Import"}));
    EXPECT_EQ(dialog.ImportButton().text(), "Import");
    ASSERT_EQ(frame.Trades.size(), 2u);
    EXPECT_EQ(frame.Kinds, (std::vector<int>{3, 3}));
    EXPECT_STREQ(frame.Trades[0].Exchange, "NSECM");
    EXPECT_STREQ(frame.Trades[0].ReferenceText, "FromSet");
    EXPECT_EQ(VRK::Testing::ByValue(frame.Trades[1].Quantity), 2);
    EXPECT_EQ(frame.Trades[1].Side, 2);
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
}

}  // namespace
}  // namespace VRK::KORV
