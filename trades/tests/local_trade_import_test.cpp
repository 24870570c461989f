// The trade book's import over real files and a real store in a temp folder: refused lines
// named with their numbers, nothing stored until the user agrees, new clients only on Yes,
// ids numbered at delivery, every trade on disk once the import says it is done; the
// splitter and the refusals of a file's first lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "base/tests/packed_value.h"
#include "trades/local_trade_import_job.h"
#include "trades/tests/local_import_fixture.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;

#define TEXT(f) FieldString(f, sizeof f)

using LocalImport = LocalImportFixture;

TEST_F(LocalImport, RefusedLinesAreNamedAndNoStoresNothing)
{
    std::string text = header + Line("C1", "Buy", "1") + Line("C1", "B", "2") + Line("C1", "Sell", "3") +
                       Line("C1", "Buy", "4") + "\n" + Line("C1", "Buy", "x");
    for (int i = 8; i <= 11; ++i)
        text += Line("C1", "Sell", std::to_string(i).c_str());
    text += Line("C1", "Buy", "12", "2026/03/07 09:15");
    const std::string path = Write(text);
    const std::vector<std::uint8_t> before = StoreBytes();

    box.Script(VRK::UI::IDNO);
    EXPECT_FALSE(ImportLocalTrades(settings, path, services));
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text,
              "Line 3: Side \"B\" is not Buy, Sell, 1 or 2\n"
              "Line 7: Quantity \"x\" is not a whole number\n"
              "Line 12: ExchangeTradeTime \"2026/03/07 09:15\" is not in the format \"yyyyMMdd-HH:mm:ss\"\n\n"
              "Import the other 7 trades?");
    EXPECT_EQ(box.Shown()[0].buttonKind, VRK::UI::MB_KIND_YESNO);
    EXPECT_EQ(box.Shown()[0].extraStyle, VRK::UI::MB_DEFBUTTON2);  // No is the default
    EXPECT_TRUE(engine.Fed.empty());
    EXPECT_EQ(StoreBytes(), before);
    EXPECT_EQ(settings.ImportCounter, 100);

    box.Script(VRK::UI::IDYES);
    EXPECT_TRUE(ImportLocalTrades(settings, path, services));
    EXPECT_EQ(store.TradeCount(), 7u);
    ASSERT_EQ(engine.Fed.size(), 7u);
    for (const FedTrade& fed : engine.Fed)
        EXPECT_EQ(fed.View, 3);
    EXPECT_EQ(positionNotices, 1);
    EXPECT_EQ(popups, std::vector<std::string>{"File Imported Successfully"});
    EXPECT_TRUE(settings.TradesChanged);
}

// What the import calls done is on disk: no save, no close, a restart finds every trade.
TEST_F(LocalImport, EveryTradeIsOnDiskWhenTheImportSaysItIsDone)
{
    services.BatchTrades = 3;
    ASSERT_TRUE(ImportLocalTrades(settings, Write(Trades(7)), services));
    EXPECT_EQ(store.TradeCount(), 7u);
    EXPECT_EQ(TradesOnDisk(), 7u);
}

// A store that cannot write (its file is not open) keeps nothing of the first batch: the
// import stops there and says how far it got; nothing calls it a success.
TEST_F(LocalImport, AStoreThatCannotWriteStopsTheImportAtItsFirstBatch)
{
    std::atomic<bool> off{false};
    CManualTradeProfile unwritable(nullptr, FixedNowNs);
    unwritable.SetRootFolder(folder.Path + "/elsewhere");
    unwritable.SetLocalTradeSwitch({&off, nullptr});
    unwritable.Load("ManualTrade");
    services.Store = &unwritable;
    services.BatchTrades = 2;
    EXPECT_FALSE(ImportLocalTrades(settings, Write(Trades(5)), services));
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "Imported 0 of 5 trades; the trade file could not be written, so the import stopped.");
    EXPECT_EQ(unwritable.TradeCount(), 0u);
    EXPECT_TRUE(engine.Fed.empty());
    EXPECT_TRUE(popups.empty());
}

// A line whose Feature says "internal" is a trade of the day, tracked as the server's are and
// fed to the live view; the others are filed. The positions hear of all three in file order.
TEST_F(LocalImport, AnInternalLineIsTheDaysTradeTheOthersAreFiled)
{
    settings.Mapping[kFieldFeature] = {"Feature", "", ""};
    std::string text = "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time,Feature\n";
    for (const char* feature : {"local", "internal", "local"}) {
        std::string line = Line("C1", "Buy", "1", feature[0] == 'i' ? "20260307-09:16:00" : "20260307-09:15:00");
        line.pop_back();
        text += line + "," + feature + "\n";
    }
    services.BatchTrades = 2;
    ASSERT_TRUE(ImportLocalTrades(settings, Write(text), services));
    // The day view hears of all three (the filed ones are the trader's own) in file order,
    // the local view of the two filed ones.
    ASSERT_EQ(engine.DayFed.size(), 3u);
    ASSERT_EQ(engine.Fed.size(), 2u);
    // Copied out of the packed records: the comparisons take their operands by reference.
    const auto dayTime = [&](std::size_t i) -> std::int64_t { return engine.DayFed[i].Trade.ExchangeTradeTime; };
    const auto fedTime = [&](std::size_t i) -> std::int64_t { return engine.Fed[i].Trade.ExchangeTradeTime; };
    EXPECT_EQ(dayTime(0), fedTime(0));
    EXPECT_NE(dayTime(1), dayTime(0));
    EXPECT_EQ(dayTime(2), fedTime(1));
    EXPECT_EQ(store.TradeCount(), 2u);
    EXPECT_EQ(TradesOnDisk(), 2u);
}

TEST_F(LocalImport, IdsAreNumberedAtDeliveryInTheTradeBooksOrder)
{
    box.Script(VRK::UI::IDYES);
    ASSERT_TRUE(ImportLocalTrades(settings, Write(header + Line("C1", "Buy", "1") + Line("C1", "Sell", "2")), services));
    const std::vector<TradeRecord> fed = Fed();
    ASSERT_EQ(fed.size(), 2u);
    const TradeRecord& first = fed[0];
    EXPECT_EQ(ByValue(first.KORVOrderID), 100);
    EXPECT_EQ(ByValue(first.OrderID), 101);
    EXPECT_EQ(TEXT(first.ExchangeTradeID), "102");
    EXPECT_EQ(TEXT(first.ExchangeOrderID), "103");
    EXPECT_EQ(ByValue(first.Feature), 14);
    EXPECT_EQ(TEXT(first.UserID), "DEALER1");
    EXPECT_EQ(ByValue(fed[1].KORVOrderID), 104);
    EXPECT_EQ(settings.ImportCounter, 108);
    EXPECT_TRUE(box.Shown().empty());
}

TEST_F(LocalImport, NewClientsAreAddedOnlyOnYes)
{
    const std::string path = Write(header + Line("C1", "Buy", "1") + Line("C7", "Sell", "2") + Line("C5", "Buy", "3"));
    const std::string list = folder.Path + "/CSV/ManualTradeFormateSet/ManualClientId.txt";
    box.Script(VRK::UI::IDNO);
    EXPECT_TRUE(ImportLocalTrades(settings, path, services));
    EXPECT_EQ(box.Shown().back().text,
              "ClientID Not Found : C5, C7.\nAre you sure you want to add manual client & import Virtual Trades?");
    EXPECT_EQ(Fed().size(), 1u);
    EXPECT_FALSE(clients.Contains("C7"));
    EXPECT_EQ(std::filesystem::file_size(list), 0u);

    box.Script(VRK::UI::IDYES);
    EXPECT_TRUE(ImportLocalTrades(settings, path, services));
    // C1 again (its ids numbered anew), then C7 and C5 in file order.
    const std::vector<TradeRecord> fed = Fed();
    ASSERT_EQ(fed.size(), 4u);
    EXPECT_EQ(TEXT(fed[2].ClientID), "C7");
    EXPECT_EQ(TEXT(fed[2].ManagerID), "C7");
    EXPECT_EQ(TEXT(fed[2].UserID), "C7");
    EXPECT_EQ(TEXT(fed[3].ClientID), "C5");
    const auto bytes = ReadBytes(list);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "C7\nC5\nC1\n");
}

TEST_F(LocalImport, AFileWhoseClientsAreAllNewShowsNoSuccessNotice)
{
    box.Script(VRK::UI::IDYES);
    EXPECT_TRUE(ImportLocalTrades(settings, Write(header + Line("C8", "Buy", "1")), services));
    EXPECT_EQ(Fed().size(), 1u);
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(positionNotices, 1);
}

TEST_F(LocalImport, TheFileIsRefusedBeforeAnyLineWithItsMessage)
{
    struct Case {
        const char* Name;
        std::function<void(TradeImportSettings&)> Setup;
        std::string File;
        const char* Caption;
        const char* Text;
    } cases[] = {
        {"only a header", nullptr, "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\n", "Import",
         "Please set proper sample file format."},
        {"column 02 without a header line",
         [](TradeImportSettings& s) {
             const int rows[] = {kFieldClientID, kFieldSide,       kFieldQuantity,   kFieldPrice,
                                 kFieldExchange, kFieldSymbol,     kFieldSecurityType, kFieldExpiryDate,
                                 kFieldExchangeTradeTime};
             for (int i = 0; i < 9; ++i)
                 s.Mapping[rows[i]].Column = std::to_string(i);
             s.Mapping[kFieldSide].Column = "01";
         },
         "C1,Buy,1,1,NSECM,X,EQ,,20260307-09:15:00\n",
         "Import",
         "Please set proper sample file format.\nThe file's first line has no ClientID column, so it is not read as "
         "column names, and these columns are not column numbers: Side \"01\"."},
        {"client column not in the header",
         [](TradeImportSettings& s) { s.Mapping[kFieldClientID].Column = "Account"; },
         "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,Buy,1,1,NSECM,X,EQ,,20260307-09:15:00\n",
         "LocalTrade Import ",
         "ClientID not found , Please Select Proper File\nThe file's first line has no column \"Account\", the format "
         "set's column for ClientID."},
        {"time without format", [](TradeImportSettings& s) { s.Mapping[kFieldExchangeTradeTime].DateFormat.clear(); },
         "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,Buy,1,1,NSECM,X,EQ,,20260307-09:15:00\n", "Import",
         "Please set proper ExchangeTradeTimeformat in format section as time format."},
        {"first time not in format", nullptr,
         "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,Buy,1,1,NSECM,X,EQ,,07-03-2026\n", "Import",
         "ExchangeTradeTime and given format does not match ,Please set proper format.\nExchangeTradeTime "
         "\"07-03-2026\" (column 9) is not in the format \"yyyyMMdd-HH:mm:ss\"."},
        {"no side", nullptr, "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,,1,1,NSECM,X,EQ,,20260307-09:15:00\n",
         "Import", "Script side not found ,Please Select side in format.\nSide is empty on line 2, the first line of data."},
        {"no symbol anywhere", [](TradeImportSettings& s) { s.Mapping.erase(kFieldSymbol); },
         "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,Buy,1,1,NSECM,X,EQ,,20260307-09:15:00\n", "Import",
         "Symbol  not found , Please set proper new sample file format or import proper file.\nThe format set gives "
         "Symbol no column."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TradeImportSettings s = settings;
        if (c.Setup)
            c.Setup(s);
        VRK::UI::CScriptedMessageBox refusals;
        LocalTradeImportServices local = services;
        local.Box = &refusals;
        EXPECT_FALSE(ImportLocalTrades(s, Write(c.File), local));
        ASSERT_EQ(refusals.Shown().size(), 1u);
        EXPECT_EQ(refusals.Shown()[0].caption, c.Caption);
        EXPECT_EQ(refusals.Shown()[0].text, c.Text);
    }
    EXPECT_TRUE(engine.Fed.empty());
    VRK::UI::CScriptedMessageBox missing;
    services.Box = &missing;
    EXPECT_FALSE(ImportLocalTrades(settings, folder.Path + "/none.csv", services));
    EXPECT_EQ(missing.Shown().at(0).caption, "VirtualTrade Import ");
    EXPECT_EQ(missing.Shown().at(0).text, "File Not Found");
}

// A file whose columns do not meet the format set (or, without one, the field names) is
// refused naming the column, not with a message about whatever the columns then held.
TEST_F(LocalImport, TheRefusalNamesTheMissingColumn)
{
    const std::string data = "C1,Buy,1,1,NSECM,X,EQ,27JUN2026,20260307-09:15:00\n";
    auto noSet = [](bool header) {
        return [header](TradeImportSettings& s) {
            s.Mapping.clear();
            s.Header = header;
        };
    };
    struct Case {
        const char* Name;
        std::function<void(TradeImportSettings&)> Setup;
        std::string File;
        const char* Caption;
        const char* Text;
    } cases[] = {
        // Once "ExchangeTradeTime ExpiryDate and given format does not match": the renamed
        // title made the header line data, and column names read as column 0.
        {"ClientID renamed, with a set", [](TradeImportSettings& s) { s.Values.ExpiryFormat = "ddMMMyyyy"; },
         "Client,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\n" + data, "LocalTrade Import ",
         "ClientID not found , Please Select Proper File\nThe file's first line has no column \"ClientID\", the "
         "format set's column for ClientID."},
        // Once "Script side not found" alone.
        {"no set and no header row", noSet(false), "Client,Side,Quantity,Price\nC1,Buy,1,1\n", "Import",
         "Script side not found ,Please Select side in format.\nNo format set maps the file's columns and Header Row "
         "Available is off, so no column is known."},
        {"ClientID renamed, no set", noSet(true),
         "Client,Side,Quantity,Price,Exchange,Symbol,SecurityType,Expiry Date,ExchangeTradeTime\n" + data,
         "LocalTrade Import ", "ClientID not found ,Please Select Proper File\nThe file's first line has no column \"clientid\"."},
        {"Side renamed, no set", noSet(true),
         "ClientID,Way,Quantity,Price,Exchange,Symbol,SecurityType,Expiry Date\n" + data, "Import",
         "Script side not found ,Please Select side in format.\nThe file's first line has no column \"side\"."},
        {"the set's quantity column renamed", nullptr, "ClientID,Side,Quantity,Price,Exchange,Symbol,Type,Expiry,Time\n" + data,
         "Import",
         "Script Quantity not found ,Please Select Quantity in format.\nThe file's first line has no column \"Qty\", "
         "the format set's column for Quantity."},
        {"the set's symbol column renamed", nullptr, "ClientID,Side,Qty,Price,Exchange,Name,Type,Expiry,Time\n" + data,
         "Import",
         "Symbol  not found , Please set proper new sample file format or import proper file.\nThe file's first line "
         "has no column \"Symbol\", the format set's column for Symbol."},
        {"a quantity column past the line",
         [](TradeImportSettings& s) {
             s.Header = false;
             const int rows[] = {kFieldClientID, kFieldSide,         kFieldQuantity,   kFieldPrice,
                                 kFieldExchange, kFieldSymbol,       kFieldSecurityType, kFieldExpiryDate,
                                 kFieldExchangeTradeTime};
             for (int i = 0; i < 9; ++i)
                 s.Mapping[rows[i]].Column = std::to_string(rows[i] == kFieldQuantity ? 12 : i);
         },
         data, "Import",
         "Script Quantity not found ,Please Select Quantity in format.\nQuantity is column 13, but line 1 has 9 fields."},
        {"a set of names and a first line without ClientID",
         [](TradeImportSettings& s) {
             s.Mapping = {{kFieldClientID, {"Account", "", ""}}, {kFieldSide, {"Side", "", ""}}};
         },
         "Account,Side\nC1,Buy\n", "Import",
         "Please set proper sample file format.\nThe file's first line has no ClientID column, so it is not read as "
         "column names, and these columns are not column numbers: ClientID \"Account\", Side \"Side\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TradeImportSettings s = settings;
        if (c.Setup)
            c.Setup(s);
        VRK::UI::CScriptedMessageBox refusals;
        LocalTradeImportServices local = services;
        local.Box = &refusals;
        EXPECT_FALSE(ImportLocalTrades(s, Write(c.File), local));
        ASSERT_EQ(refusals.Shown().size(), 1u);
        EXPECT_EQ(refusals.Shown()[0].caption, c.Caption);
        EXPECT_EQ(refusals.Shown()[0].text, c.Text);
    }
    EXPECT_TRUE(engine.Fed.empty());
}

TEST_F(LocalImport, ATimeColumnMissingFromTheHeaderIsNamedWhenNoLineCanBeImported)
{
    EXPECT_FALSE(ImportLocalTrades(
        settings, Write("ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,When\n" + Line("C1", "Buy", "1")), services));
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text,
              "Line 2: ExchangeTradeTime is missing\n\nNo line of the file can be imported.\nThe file's first line has "
              "no column \"Time\", the format set's column for ExchangeTradeTime.");
    EXPECT_TRUE(engine.Fed.empty());
}

// The trades a trader once imported with "File Imported Successfully".
TEST_F(LocalImport, BadTradesAreRefusedLineByLineAndAFileOfThemReportsNoSuccess)
{
    const std::string bad = header + "C1,Buy,-500,-12.50,NSECM,RELIANCE,EQ,,20260307-09:15:00\n" +
                            "C1,Sell,2147483647,\"99,999,999,999.99\",NSECM,RELIANCE,EQ,,20260307-09:15:00\n" +
                            "C1,Sell,2147483647,99999999999.99,NSECM,RELIANCE,EQ,,20260307-09:15:00\n" +
                            "C1,Buy,0,10,NSECM,RELIANCE,EQ,,20260307-09:15:00\n";
    const std::vector<std::uint8_t> before = StoreBytes();
    EXPECT_FALSE(ImportLocalTrades(settings, Write(bad), services));
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text,
              "Line 2: Quantity \"-500\" is negative\n"
              "Line 3: Price \"99,999,999,999.99\" is not a number\n"
              "Line 4: Quantity 2147483647 x Price 99999999999.99 x Multiplier 1 is worth more than 900719925474, the "
              "largest trade value\n"
              "Line 5: Quantity is 0\n\nNo line of the file can be imported.");
    EXPECT_TRUE(engine.Fed.empty());
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(positionNotices, 0);
    EXPECT_EQ(StoreBytes(), before);
    EXPECT_EQ(settings.ImportCounter, 100);

    // Beside a good trade: the bad ones are named and only the good one is stored.
    box.Script(VRK::UI::IDYES);
    EXPECT_TRUE(ImportLocalTrades(settings, Write(bad + Line("C1", "Buy", "2147483647")), services));
    EXPECT_NE(box.Shown().back().text.find("\n\nImport the other 1 trades?"), std::string::npos);
    ASSERT_EQ(Fed().size(), 1u);
    EXPECT_EQ(ByValue(Fed()[0].Quantity), 2147483647);  // the record's largest, at 101.5
    EXPECT_EQ(popups, std::vector<std::string>{"File Imported Successfully"});
}

TEST_F(LocalImport, WithoutAMappingTheHeaderNamesTheFields)
{
    settings.Mapping.clear();
    settings.Values.Fixed.ExchangeTradeTime = VRK::Util::MakeUtcTime(2026, 3, 7, 9, 15, 0) * 1'000'000'000;
    const std::string path = Write("Side,ClientID,Quantity,Price,Exchange,Symbol,SecurityType,Expiry Date\n"
                                   "Sell,C1,3,10,NSECM,RELIANCE,EQ,\n");
    EXPECT_TRUE(ImportLocalTrades(settings, path, services));
    const std::vector<TradeRecord> fed = Fed();
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_EQ(fed[0].Side, 2);
    EXPECT_EQ(ByValue(fed[0].Quantity), 3);
    EXPECT_EQ(TEXT(fed[0].Symbol), "RELIANCE");
    EXPECT_TRUE(box.Shown().empty());
}

// "File Imported Successfully" is said only of trades in the trade file: a copy of the file
// taken right after the import (what a crash then would leave) holds them, before any close
// or save writes anything.
TEST_F(LocalImport, AnImportThatReportsSuccessHasWrittenItsTrades)
{
    box.Script(VRK::UI::IDYES);
    ASSERT_TRUE(
        ImportLocalTrades(settings, Write(header + Line("C1", "Buy", "5") + Line("C1", "Sell", "3")), services));
    ASSERT_EQ(popups, std::vector<std::string>{"File Imported Successfully"});

    ManualTradeFolder copy;
    std::filesystem::create_directories(copy.StoreFolder());
    std::filesystem::copy_file(folder.StoreFile(), copy.StoreFile());
    std::atomic<bool> on{true};
    CManualTradeProfile after{nullptr, FixedNowNs};
    after.SetRootFolder(copy.Path);
    after.SetLocalTradeSwitch({&on, nullptr});
    ASSERT_TRUE(after.Load("ManualTrade"));
    std::vector<std::int32_t> quantities;
    for (const TradeRecord& t : after.CopyLiveTrades())
        quantities.push_back(ByValue(t.Side) == 2 ? -ByValue(t.Quantity) : ByValue(t.Quantity));
    std::sort(quantities.begin(), quantities.end());
    EXPECT_EQ(quantities, (std::vector<std::int32_t>{-3, 5}));
}

// Without the trade file (here "LocalTrade" off) nothing is imported, and the user is told
// so instead of a success.
TEST_F(LocalImport, AnImportTheFileDoesNotTakeIsNotReportedAsImported)
{
    std::atomic<bool> off{false};
    CManualTradeProfile closed{&engine, FixedNowNs};
    closed.SetRootFolder(folder.Path + "/closed");
    closed.SetLocalTradeSwitch({&off, nullptr});
    ASSERT_TRUE(closed.Load("ManualTrade"));
    services.Store = &closed;
    box.Script(VRK::UI::IDYES);

    EXPECT_FALSE(
        ImportLocalTrades(settings, Write(header + Line("C1", "Buy", "5") + Line("C1", "Sell", "3")), services));
    EXPECT_TRUE(popups.empty());
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_NE(box.Shown()[0].text.find("could not be written"), std::string::npos) << box.Shown()[0].text;
    EXPECT_EQ(closed.TradeCount(), 0u);
    EXPECT_TRUE(engine.Fed.empty());
    EXPECT_TRUE(engine.DayFed.empty());
}

TEST(SplitCsvLine, QuotedAndPlainFields)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a,,b,", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"\"x,\"\"y\"\"\",z", {"x,\"y\"", "z"}},
        {"\"word\"", {"word"}},
        {"", {}},
        {"\"open,rest", {"open,rest"}},
        {"\"ab\"cd,e", {"ab\"c", "e"}},
        {"\"ab\"cd", {"ab\"cd"}},
    };
    for (const auto& [line, fields] : cases)
        EXPECT_EQ(SplitCsvLine(line), fields) << line;
}

TEST(RowErrorList, ShowsTwentyAndCountsTheRest)
{
    std::vector<std::string> errors;
    for (int i = 1; i <= 61; ++i)
        errors.push_back("Line " + std::to_string(i) + ": x");
    const std::string text = RowErrorList(errors);
    EXPECT_NE(text.find("Line 20: x\n\u2026 and 41 more"), std::string::npos);
    EXPECT_EQ(text.find("Line 21:"), std::string::npos);
}

}  // namespace
}  // namespace VRK::KORV
