// The format-set file as the grid writes and loads it and as the import dialog chooses it:
// golden files, what saving leaves in the trade book's settings, refused saves that change no
// file, and the choice's settings line, expected file and field lines by position.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/tests/packed_value.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/format_set_file.h"
#include "trades/format_set_rules.h"
#include "trades/tests/import_host_fake.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

using Testing::ManualTradeFolder;

constexpr std::int64_t kMarch7At0800Utc = 1'772'870'400;  // 2026-03-07, 13:30 in Kolkata

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FieldLines(const std::vector<std::string>& names, const std::map<int, std::string>& lines = {})
{
    std::string text;
    for (std::size_t row = 0; row < names.size(); ++row) {
        const auto line = lines.find(static_cast<int>(row));
        text += (line != lines.end() ? line->second : names[row] + ",,,") + "\r\n";
    }
    return text;
}

class FormatSetSave : public ::testing::Test {
protected:
    FormatSetSave()
    {
        std::filesystem::create_directories(folder.Path + "/sets");
        context.SetName = "Mine";
        context.SetPath = folder.Path + "/sets/Mine.CSV";
        context.RowNames = names;
        context.Box = &box;
        context.Host = &host;
    }
    FormatSetRules Rules() { return FormatSetRules(settings, context); }

    ManualTradeFolder folder;
    const std::vector<std::string> names = FormatSetRowNames(false);
    std::vector<FormatSetCells> cells = std::vector<FormatSetCells>(kFormatSetRowCount);
    TradeImportSettings settings;
    FormatSetDialogContext context;
    VRK::UI::CScriptedMessageBox box;
    Testing::CImportDialogHostFake host;
    std::vector<std::string>& added = host.Added;
};

TEST(FormatSetRows, AreTheTradeBooksColumnsWithLotsWhenItCountsLots)
{
    const std::vector<std::string> quantity = FormatSetRowNames(false);
    const std::vector<std::string> lots = FormatSetRowNames(true);
    ASSERT_EQ(quantity.size(), 38u);
    EXPECT_EQ(quantity[0], "Server");
    EXPECT_EQ(quantity[13], "Expiry Date");
    EXPECT_EQ(quantity[18], "Quantity");
    EXPECT_EQ(quantity[22], "PendingQuantity");
    EXPECT_EQ(quantity[37], "TradeRate");
    EXPECT_EQ(lots[18], "Lot");
    EXPECT_EQ(lots[22], "PendingLot");
}

TEST_F(FormatSetSave, AnUntouchedSetIsTheSettingsLineAndEveryRowWithThreeCommas)
{
    ASSERT_TRUE(Rules().Save(false, false, cells).Saved);
    EXPECT_EQ(ReadText(context.SetPath),
              "Header=false,FileNameFormat=,FilePath=,AutoImport=false\r\n" + FieldLines(names));
    EXPECT_EQ(added, std::vector<std::string>{"Mine"});
    EXPECT_TRUE(settings.Mapping.empty());
    EXPECT_TRUE(box.Shown().empty());
}

TEST_F(FormatSetSave, ColumnsAreLowerCasedAndTrimmedAndDefaultsKeepTheirStar)
{
    context.FileNameFormat = "Trades_{ddmmyyyy}.csv";
    context.CsvFile = "/data/in/Trades.csv";
    cells[kFieldClientID] = {"Client Code ", "", ""};
    cells[kFieldExchange] = {"", " ", " *NSEFO "};
    cells[kFieldExpiryDate] = {"Expiry", "dd-MMM-yyyy", ""};
    cells[kFieldStrategyName] = {" Strategy", "", ""};
    cells[kFieldServer] = {"", "", "*SRV"};
    ASSERT_TRUE(Rules().Save(true, true, cells).Saved);
    EXPECT_EQ(ReadText(context.SetPath),
              "Header=true,FileNameFormat=Trades_{ddmmyyyy}.csv,FilePath=/data/in/Trades.csv,AutoImport=true\r\n" +
                  FieldLines(names, {{kFieldServer, "Server,,,*SRV"},
                                     {kFieldExchange, "Exchange,,,*NSEFO"},
                                     {kFieldExpiryDate, "Expiry Date,expiry,dd-MMM-yyyy,"},
                                     {kFieldClientID, "ClientID,client code,,"},
                                     {kFieldStrategyName, "StrategyName,strategy,,"}}));
    ASSERT_EQ(settings.Mapping.size(), 3u);
    EXPECT_EQ(settings.Mapping[kFieldClientID].Column, "client code");
    EXPECT_EQ(settings.Mapping[kFieldExpiryDate].DateFormat, "dd-MMM-yyyy");
    EXPECT_EQ(settings.Values.ExpiryFormat, "dd-MMM-yyyy");
    EXPECT_EQ(settings.StrategyNameColumn, "strategy");
    EXPECT_EQ(settings.DefaultServer, "*SRV");
    EXPECT_TRUE(settings.Header);
    EXPECT_TRUE(settings.AutoImport);
}

TEST_F(FormatSetSave, DefaultValuesFillTheDefaultAndFixedTradesRowByRow)
{
    struct Case {
        const char* name;
        int row;
        const char* text;
        std::function<void(const TradeImportSettings&)> check;
    };
    const std::vector<Case> cases = {
        {"a fixed exchange leaves the default's", kFieldExchange, "*NSEFO",
         [](const TradeImportSettings& s) {
             EXPECT_STREQ(s.Values.Fixed.Exchange, "NSEFO");
             EXPECT_STREQ(s.Values.Default.Exchange, "BSECM");
         }},
        {"a fallback exchange is upper-cased and empties the fixed one", kFieldExchange, "nsefo",
         [](const TradeImportSettings& s) {
             EXPECT_STREQ(s.Values.Default.Exchange, "NSEFO");
             EXPECT_STREQ(s.Values.Fixed.Exchange, "");
         }},
        {"product 3", kFieldProductType, "3", [](const TradeImportSettings& s) { EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.ProductType), 3); }},
        {"product intraday", kFieldProductType, "intraday",
         [](const TradeImportSettings& s) { EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.ProductType), 3); }},
        {"product CARRY", kFieldProductType, "CARRY",
         [](const TradeImportSettings& s) { EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.ProductType), 2); }},
        {"a starred product is a fallback text that names none", kFieldProductType, "*INTRADAY",
         [](const TradeImportSettings& s) {
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.ProductType), 2);
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Fixed.ProductType), 0);
         }},
        {"an empty id is absent in the default and the fixed id stays", kFieldKORVTradeID, "",
         [](const TradeImportSettings& s) {
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.KORVTradeID), -1);
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Fixed.KORVTradeID), 77);
         }},
        {"an empty order id", kFieldKORVOrderID, "", [](const TradeImportSettings& s) { EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.KORVOrderID), -1); }},
        {"an empty exchange order id row", kFieldOrderID, "", [](const TradeImportSettings& s) { EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.OrderID), -1); }},
        {"a fallback id leaves the fixed id", kFieldOrderID, "12",
         [](const TradeImportSettings& s) {
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.OrderID), 12);
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Fixed.OrderID), 77);
         }},
        {"an empty side is 0", kFieldSide, "", [](const TradeImportSettings& s) { EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.Side), 0); }},
        {"Sell is side 2, fixed", kFieldSide, "*Sell",
         [](const TradeImportSettings& s) {
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Fixed.Side), 2);
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.Side), 1);
         }},
        {"a fixed reference text", kFieldReferenceText, "*FromSet",
         [](const TradeImportSettings& s) { EXPECT_STREQ(s.Values.Fixed.ReferenceText, "FromSet"); }},
        {"the symbol is cut to its field", kFieldSymbol, "abcdefghijklmnopqrstuvwxyz0123456789",
         [](const TradeImportSettings& s) { EXPECT_STREQ(s.Values.Default.Symbol, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TradeImportSettings s;
        std::strcpy(s.Values.Default.Exchange, "BSECM");
        std::strcpy(s.Values.Fixed.Exchange, "MCX");
        s.Values.Fixed.KORVTradeID = s.Values.Fixed.OrderID = 77;
        s.Values.Default.Side = 1;
        s.Values.Fixed.ProductType = 0;
        ApplyFormatSetDefault(c.row, c.text, s);
        c.check(s);
    }
}

TEST_F(FormatSetSave, ARefusedSaveChangesNoFile)
{
    ASSERT_TRUE(Rules().Save(false, false, cells).Saved);
    const std::string before = ReadText(context.SetPath);
    settings.Mapping[1] = {"kept", "", ""};

    cells[kFieldClientID] = {"client", "", ""};
    cells[kFieldSymbol] = {"", "", "NIFTY,50"};
    FormatSetRules::SaveResult refused = Rules().Save(true, false, cells);
    EXPECT_FALSE(refused.Saved);
    EXPECT_EQ(refused.Row, kFieldSymbol);
    EXPECT_EQ(refused.Column, 3);
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, kFormatSetValueRefusal);
    EXPECT_EQ(box.Shown()[0].caption, "Format Set");

    cells[kFieldSymbol] = {"sym\nbol", "", ""};
    EXPECT_EQ(Rules().Save(true, false, cells).Column, 1);
    cells[kFieldSymbol] = {};
    context.CsvFile = "/data/a,b.csv";
    EXPECT_EQ(Rules().Save(true, false, cells).Box, 2);
    context.CsvFile.clear();

    context.SetName = "../x";
    context.SetPath = folder.Path + "/sets/../x.CSV";
    EXPECT_FALSE(Rules().Save(true, false, cells).Saved);
    EXPECT_EQ(box.Shown().back().text, "Please select or fill Formate name.");
    EXPECT_FALSE(std::filesystem::exists(folder.Path + "/x.CSV"));

    // A folder that cannot be written: a plain file stands where the folder should be.
    std::ofstream(folder.Path + "/blocked") << "x";
    context.SetName = "Mine";
    context.SetPath = folder.Path + "/blocked/Mine.CSV";
    EXPECT_FALSE(Rules().Save(true, false, cells).Saved);
    EXPECT_EQ(box.Shown().back().text.rfind("Format set could not be saved.\n", 0), 0u) << box.Shown().back().text;

    EXPECT_EQ(ReadText(folder.Path + "/sets/Mine.CSV"), before);
    EXPECT_EQ(settings.Mapping.size(), 1u);  // the settings as they were
    EXPECT_EQ(added.size(), 1u);
}

TEST(FormatSetLoad, TheSettingsLineGivesTheBoxesByTheirKeys)
{
    struct Case {
        const char* line;
        std::optional<bool> header, autoImport;
    };
    const Case cases[] = {
        {"HEADER=TRUE,FileNameFormat=,FilePath=,AutoImport=TRUE", true, true},
        {"Header=yes,FileNameFormat=,FilePath=,AutoImport=1", false, false},
        {"Header= true ,FileNameFormat=,FilePath=,AutoImport= true", true, true},
        {"Header=true,FileNameFormat=,FilePath=C:\\in\\a,b.csv,AutoImport=true", true, std::nullopt},  // shifted
        {"Header=true", true, std::nullopt},
        {"Server,,,", std::nullopt, std::nullopt},  // a reset file's first line
    };
    const std::vector<std::string> names = FormatSetRowNames(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const LoadedFormatSet loaded = LoadFormatSetText(std::string(c.line) + "\r\n", names);
        EXPECT_EQ(loaded.Header, c.header);
        EXPECT_EQ(loaded.AutoImport, c.autoImport);
    }
}

TEST(FormatSetLoad, FieldLinesLoadByTheirExactName)
{
    const std::vector<std::string> names = FormatSetRowNames(false);
    const LoadedFormatSet loaded = LoadFormatSetText("Header=true,FileNameFormat=,FilePath=,AutoImport=false\r\n"
                                                     "Side,side,,\r\n"
                                                     "\r\n"
                                                     "clientid,client,,\r\n"
                                                     "Exchange,exch\r\n"
                                                     "Symbol, sym ,fmt,*NIFTY,extra\r\n"
                                                     "\xE9toile,x,,\r\n",
                                                     names);
    ASSERT_EQ(loaded.Rows.size(), 3u);
    EXPECT_EQ(loaded.Rows.at(kFieldSide), (FormatSetCells{"side", "", ""}));
    EXPECT_EQ(loaded.Rows.at(kFieldExchange), (FormatSetCells{"exch", "", ""}));
    EXPECT_EQ(loaded.Rows.at(kFieldSymbol), (FormatSetCells{" sym ", "fmt", "*NIFTY"}));
    EXPECT_EQ(loaded.Rows.count(kFieldClientID), 0u);  // names compare exactly
}

TEST(FormatSetLoad, AResetFileHasNoSettingsLineAndItsServerLineIsNotApplied)
{
    const std::vector<std::string> names = FormatSetRowNames(false);
    const std::string reset = ResetFormatSetText(names);
    EXPECT_EQ(reset, FieldLines(names));
    const LoadedFormatSet loaded = LoadFormatSetText(reset, names);
    EXPECT_FALSE(loaded.Header);
    EXPECT_FALSE(loaded.AutoImport);
    EXPECT_EQ(loaded.Rows.size(), 37u);
    EXPECT_EQ(loaded.Rows.count(kFieldServer), 0u);
}

struct ChooseCase {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> fileNameFormatBox, csvFileBox;
    std::string lastImportFile;
    std::function<void(const TradeImportSettings&)> check = [](const TradeImportSettings&) {};
};

TEST(ChooseFormatSet, FillsTheBoxesTheExpectedFileAndTheSettingsByPosition)
{
    const std::string fields = "Server,,,\r\nUserID,user,,\r\n";
    const std::vector<ChooseCase> cases = {
        {"a braced pattern fills the box and the last file",
         "Header=true,FileNameFormat=Trades_{ddmmyyyy}.csv,FilePath=/data/in/old.csv,AutoImport=true\r\n" + fields,
         "Trades_{ddmmyyyy}.csv", "/data/in/Trades_07032026.csv", "/data/in/Trades_07032026.csv",
         [](const TradeImportSettings& s) {
             EXPECT_TRUE(s.Header);
             EXPECT_TRUE(s.AutoImport);
         }},
        {"no braces: the box shows the file path, the last file stays",
         "Header=true,FileNameFormat=Trades.csv,FilePath=/data/in/old.csv,AutoImport=false\r\n", "Trades.csv",
         "/data/in/old.csv", "previous"},
        {"empty braces", "Header=true,FileNameFormat=Trades{}.csv,FilePath=/d/old.csv,AutoImport=false\r\n",
         "Trades{}.csv", "/d/old.csv", "previous"},
        {"a path without a format is the last file", "Header=false,FileNameFormat=,FilePath=/d/x.csv,AutoImport=false\r\n",
         "", "/d/x.csv", "/d/x.csv"},
        {"neither", "Header=false,FileNameFormat=,FilePath=,AutoImport=false\r\n", "", "", ""},
        {"a name that would leave the folder is not taken",
         "Header=true,FileNameFormat=../{ddmmyyyy}.csv,FilePath=/d/x.csv,AutoImport=false\r\n", "../{ddmmyyyy}.csv",
         "/d/x.csv", "previous"},
        {"a short settings line empties both boxes", "Header=true\r\n", "", "", "",
         [](const TradeImportSettings& s) { EXPECT_TRUE(s.Header); }},
        {"items without their keys", "Header=true,Name=x,Path=y,AutoImport=true\r\n", std::nullopt, "", ""},
        {"an empty file", "", "", "", ""},
        {"a file that does not open changes no box", std::nullopt, std::nullopt, std::nullopt, "previous",
         [](const TradeImportSettings& s) {
             EXPECT_TRUE(s.Mapping.empty());
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.KORVTradeID), -1);
             EXPECT_EQ(VRK::Testing::ByValue(s.Values.Fixed.OrderID), -1);
             EXPECT_TRUE(s.DefaultServer.empty());
         }},
    };
    for (const ChooseCase& c : cases) {
        SCOPED_TRACE(c.name);
        TradeImportSettings s;
        s.LastImportFile = "previous";
        s.Mapping[30] = {"old", "", ""};
        s.DefaultServer = "old";
        const FormatSetChoice choice = ChooseFormatSetText(c.file, kMarch7At0800Utc, s);
        EXPECT_EQ(choice.Opened, c.file.has_value());
        EXPECT_EQ(choice.FileNameFormatBox, c.fileNameFormatBox);
        EXPECT_EQ(choice.CsvFileBox, c.csvFileBox);
        EXPECT_EQ(s.LastImportFile, c.lastImportFile);
        EXPECT_EQ(s.Mapping.count(30), 0u);
        c.check(s);
    }
}

TEST(ChooseFormatSet, FieldLinesAreTakenByPositionBlankLinesTakingNone)
{
    TradeImportSettings s;
    std::string file = "Header=false,FileNameFormat=,FilePath=,AutoImport=false\r\n"
                       "ClientID, Client ,,\r\n"  // row 0, whatever it is named
                       "\r\n"
                       "Server,srv,,*S1\r\n"  // row 1
                       "x,,,7\r\n"            // row 2: a default without a column, no header
                       "x\r\n";              // row 3
    for (int row = 4; row < kFormatSetRowCount; ++row)
        file += "r,,,\r\n";
    ChooseFormatSetText(file, kMarch7At0800Utc, s);
    ASSERT_EQ(s.Mapping.size(), 3u);
    EXPECT_EQ(s.Mapping[0].Column, "Client");
    EXPECT_EQ(s.Mapping[1].Column, "srv");
    EXPECT_EQ(s.Mapping[2].Default, "7");
    EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.KORVTradeID), 7);
    EXPECT_STREQ(s.Values.Fixed.UserID, "S1");
    EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.KORVOrderID), -1);
    EXPECT_TRUE(s.DefaultServer.empty());

    // With a header row the default still reaches the trades, without a mapping entry.
    file.replace(0, std::strlen("Header=false"), "Header=true");
    ChooseFormatSetText(file, kMarch7At0800Utc, s);
    EXPECT_EQ(s.Mapping.count(2), 0u);
    EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.KORVTradeID), 7);
}

TEST(ChooseFormatSet, RowsThirteenAndThirtyThreeAndATruncatedFile)
{
    const std::vector<std::string> names = FormatSetRowNames(false);
    std::string file = "Header=true,FileNameFormat=,FilePath=,AutoImport=false\r\n";
    for (int row = 0; row < kFormatSetRowCount; ++row)
        file += names[static_cast<std::size_t>(row)] +
                (row == kFieldExpiryDate      ? ",expiry,dd-MMM-yyyy,"
                 : row == kFieldStrategyName  ? ",strategy,,"
                 : row == kFieldServer        ? ",,,NSE1"
                 : row == kFieldPluginID      ? ",,,P1"
                                              : ",,,") +
                "\r\n";
    TradeImportSettings s;
    ChooseFormatSetText(file, kMarch7At0800Utc, s);
    EXPECT_EQ(s.Values.ExpiryFormat, "dd-MMM-yyyy");
    EXPECT_EQ(s.StrategyNameColumn, "strategy");
    EXPECT_EQ(s.DefaultServer, "NSE1");
    EXPECT_STREQ(s.Values.Default.PluginID, "P1");
    EXPECT_STREQ(s.Values.Default.StrategyName, "");

    std::string truncated = "Header=true,FileNameFormat=,FilePath=,AutoImport=false\r\n";
    for (int row = 0; row < 5; ++row)
        truncated += names[static_cast<std::size_t>(row)] + ",c" + std::to_string(row) + ",,\r\n";
    ChooseFormatSetText(truncated.substr(0, truncated.size() - 3), kMarch7At0800Utc, s);
    ASSERT_EQ(s.Mapping.size(), 5u);
    EXPECT_EQ(s.Mapping.rbegin()->first, 4);
    EXPECT_TRUE(s.Values.ExpiryFormat.empty());
    EXPECT_TRUE(s.StrategyNameColumn.empty());
    EXPECT_EQ(VRK::Testing::ByValue(s.Values.Default.OrderID), -1);
}

TEST(SampleFile, HeaderNamesMatchRowsExactlyAndTheRestAreOffered)
{
    const std::vector<std::string> names = FormatSetRowNames(false);
    const std::vector<std::string> header = SampleFileHeader("\xEF\xBB\xBFSide,\"Client, Code\",side,Exchange\r\n1,2,3,4\r\n");
    EXPECT_EQ(header, (std::vector<std::string>{"Side", "Client, Code", "side", "Exchange"}));
    const SampleFileMatch match = MatchSampleHeader(header, names);
    EXPECT_EQ(match.Matched, (std::map<int, std::string>{{kFieldSide, "Side"}, {kFieldExchange, "Exchange"}}));
    EXPECT_EQ(match.Names, header);
    EXPECT_TRUE(SampleFileHeader("").empty());
    EXPECT_TRUE(SampleFileHeader("\r\nSide\r\n").empty());
}

}  // namespace
}  // namespace VRK::KORV
