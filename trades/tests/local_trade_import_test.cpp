// The trade book's import over real files and a real store in a temp folder: refused lines
// named with their numbers, nothing stored until the user agrees, new clients only on Yes,
// ids numbered at delivery, every trade on disk once the import says it is done; the
// splitter and the refusals of a file's first lines.

#include <gtest/gtest.h>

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

// A store that cannot write (its file is not open) takes the first batch into memory only:
// the import stops there and says how far it got; nothing calls it a success.
TEST_F(LocalImport, AStoreThatCannotWriteStopsTheImportAtItsFirstBatch)
{
    std::atomic<bool> off{false};
    CManualTradeProfile unwritable(nullptr, FixedNowNs);
    unwritable.SetRootFolder(folder.Path + "/elsewhere");
    unwritable.SetLocalTradeSwitch({&off, {}, {}, {}});
    unwritable.Load("ManualTrade");
    services.Store = &unwritable;
    services.BatchTrades = 2;
    EXPECT_FALSE(ImportLocalTrades(settings, Write(Trades(5)), services));
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "Imported 0 of 5 trades; the trade file could not be written, so the import stopped.");
    EXPECT_EQ(unwritable.TradeCount(), 2u);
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
    ASSERT_EQ(engine.Fed.size(), 3u);
    EXPECT_EQ(engine.Fed[0].View, 3);
    EXPECT_EQ(engine.Fed[1].View, 1);
    EXPECT_EQ(engine.Fed[2].View, 3);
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
         "Import", "Please set proper sample file format."},
        {"client column not in the header",
         [](TradeImportSettings& s) { s.Mapping[kFieldClientID].Column = "Account"; },
         "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,Buy,1,1,NSECM,X,EQ,,20260307-09:15:00\n",
         "LocalTrade Import ", "ClientID not found , Please Select Proper File"},
        {"time without format", [](TradeImportSettings& s) { s.Mapping[kFieldExchangeTradeTime].DateFormat.clear(); },
         "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,Buy,1,1,NSECM,X,EQ,,20260307-09:15:00\n", "Import",
         "Please set proper ExchangeTradeTimeformat in format section as time format."},
        {"first time not in format", nullptr,
         "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,Buy,1,1,NSECM,X,EQ,,07-03-2026\n", "Import",
         "ExchangeTradeTime and given format does not match ,Please set proper format."},
        {"no side", nullptr, "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,,1,1,NSECM,X,EQ,,20260307-09:15:00\n",
         "Import", "Script side not found ,Please Select side in format."},
        {"no symbol anywhere", [](TradeImportSettings& s) { s.Mapping.erase(kFieldSymbol); },
         "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\nC1,Buy,1,1,NSECM,X,EQ,,20260307-09:15:00\n", "Import",
         "Symbol  not found , Please set proper new sample file format or import proper file."},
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
