// One line of a trade file into a trade: which value wins, what refuses a line and why, and
// the two imports' differences; the format-set values and the day's file name.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "base/tests/packed_value.h"
#include "base/time_util.h"
#include "positions/manual_trades/format_set.h"
#include "positions/manual_trades/import_line.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "manual_trade_test_support.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using Testing::Put;

constexpr std::int64_t kNs = 1'000'000'000;

std::string T(const char* field, std::size_t n) { return std::string(FieldText(field, n)); }
#define TEXT(f) T(f, sizeof f)

// Columns of the sample line: client, side, quantity, price, exchange, symbol, trade time,
// product, expiry, security type, order time, multiplier, feature.
ImportColumns SampleColumns()
{
    ImportColumns c;
    const int fields[] = {kFieldClientID,    kFieldSide,         kFieldQuantity,    kFieldPrice,    kFieldExchange,
                          kFieldSymbol,      kFieldExchangeTradeTime, kFieldProductType, kFieldExpiryDate,
                          kFieldSecurityType, kFieldOrderTime,   kFieldMultiplier,  kFieldFeature};
    for (int i = 0; i < static_cast<int>(std::size(fields)); ++i)
        c.Column[static_cast<std::size_t>(fields[i])] = i;
    c.TimeFormat = {"yyyyMMdd-HH:mm:ss", "yyyyMMdd-HH:mm:ss", "yyyyMMdd-HH:mm:ss"};
    return c;
}

std::vector<std::string> SampleLine()
{
    return {"C1", "Buy", "10", "101.5", "NSEFO", "NIFTY", "20260307-09:15:00", "INTRADAY", "27-Jun-2024", "FUTIDX",
            "", "", "External"};
}

struct LineSetup {
    ImportColumns Columns = SampleColumns();
    ImportValues Values;
    ImportFlavor Flavor = ImportFlavor::LocalTrade;
    IKnownClients* Known = nullptr;  // none: every client is known
    IImportMaster* Master = nullptr;

    LineSetup()
    {
        Values.ExpiryFormat = "dd-MMM-yyyy";
        for (TradeRecord* t : {&Values.Default, &Values.Fixed})
            t->KORVTradeID = t->KORVOrderID = t->OrderID = -1;
    }
    ImportLineResult Build(const std::vector<std::string>& fields) const
    {
        ImportLineContext c;
        c.Flavor = Flavor;
        c.Columns = &Columns;
        c.Values = &Values;
        c.NowNs = VRK::Util::MakeUtcTime(2026, 3, 8, 12, 0, 0) * kNs;
        c.Master = Master;
        c.Clients = Known;
        c.LoginId = "DEALER1";
        return BuildImportLine(fields, c);
    }
};

struct FieldCase {
    const char* Name;
    std::size_t Column;
    const char* Text;
    const char* Refusal;  // null: taken
    std::function<void(const TradeRecord&)> Check;
};

TEST(ImportLine, EachFieldIsReadOrRefusedWithItsReason)
{
    const FieldCase cases[] = {
        {"side Buy", 1, "Buy", nullptr, [](const TradeRecord& t) { EXPECT_EQ(t.Side, 1); }},
        {"side 1", 1, "1", nullptr, [](const TradeRecord& t) { EXPECT_EQ(t.Side, 1); }},
        {"side 2", 1, "2", nullptr, [](const TradeRecord& t) { EXPECT_EQ(t.Side, 2); }},
        {"side Sell", 1, "Sell", nullptr, [](const TradeRecord& t) { EXPECT_EQ(t.Side, 2); }},
        {"side B", 1, "B", "Side \"B\" is not Buy, Sell, 1 or 2", nullptr},
        {"side buy", 1, "buy", "Side \"buy\" is not Buy, Sell, 1 or 2", nullptr},
        {"side 3", 1, "3", "Side \"3\" is not Buy, Sell, 1 or 2", nullptr},
        {"quantity 0", 2, "0", "Quantity is 0", nullptr},
        {"quantity word", 2, "ten", "Quantity \"ten\" is not a whole number", nullptr},
        {"quantity half", 2, "2.5", "Quantity \"2.5\" is not a whole number", nullptr},
        {"quantity 12.0", 2, "12.0", nullptr, [](const TradeRecord& t) { EXPECT_EQ(ByValue(t.Quantity), 12); }},
        {"product INTRADAY", 7, "INTRADAY", nullptr, [](const TradeRecord& t) { EXPECT_EQ(ByValue(t.ProductType), 3); }},
        {"product intraday", 7, "intraday", nullptr, [](const TradeRecord& t) { EXPECT_EQ(ByValue(t.ProductType), 2); }},
        {"product empty", 7, "", nullptr, [](const TradeRecord& t) { EXPECT_EQ(ByValue(t.ProductType), 2); }},
        {"expiry in format", 8, "27-Jun-2024", nullptr,
         [](const TradeRecord& t) { EXPECT_EQ(TEXT(t.ExpiryDate), "27JUN2024"); }},
        {"expiry not in format", 8, "2024-06-27", "Expiry \"2024-06-27\" is not in the format \"dd-MMM-yyyy\"", nullptr},
        {"expiry no day", 8, "31-Feb-2024", "Expiry \"31-Feb-2024\" is not in the format \"dd-MMM-yyyy\"", nullptr},
        {"expiry too short to be a date", 8, "Jun", nullptr,
         [](const TradeRecord& t) { EXPECT_EQ(TEXT(t.ExpiryDate), "JUN"); }},
        {"trade time not in format", 6, "2026-03-07", "ExchangeTradeTime \"2026-03-07\" is not in the format \"yyyyMMdd-HH:mm:ss\"",
         nullptr},
        {"no trade time", 6, "", "ExchangeTradeTime is missing", nullptr},
        {"trade time past what nanoseconds hold", 6, "40520614-09:15:00",
         "ExchangeTradeTime \"40520614-09:15:00\" is not in the format \"yyyyMMdd-HH:mm:ss\"", nullptr},
        {"trade time in 2262", 6, "22620101-09:15:00", nullptr,
         [](const TradeRecord& t) {
             const std::int64_t time = t.ExchangeTradeTime;
             EXPECT_GT(time, 0);
         }},
        {"multiplier 0", 11, "0", nullptr, [](const TradeRecord& t) { EXPECT_EQ(ByValue(t.Multiplier), 1.0); }},
        {"multiplier 25", 11, "25", nullptr, [](const TradeRecord& t) { EXPECT_EQ(ByValue(t.Multiplier), 25.0); }},
        {"feature Local", 12, "Local", nullptr, [](const TradeRecord& t) { EXPECT_EQ(ByValue(t.Feature), 15); }},
        {"feature unknown", 12, "internal", nullptr, [](const TradeRecord& t) { EXPECT_EQ(ByValue(t.Feature), 0); }},
    };
    LineSetup setup;
    setup.Values.Default.ProductType = 3;  // a mapped product column decides even when empty
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> fields = SampleLine();
        fields[c.Column] = c.Text;
        const ImportLineResult r = setup.Build(fields);
        if (c.Refusal) {
            EXPECT_EQ(r.Result, ImportLineResult::Kind::Refused);
            EXPECT_EQ(r.Reason, c.Refusal);
        } else {
            ASSERT_EQ(r.Result, ImportLineResult::Kind::Trade) << r.Reason;
            c.Check(r.Trade);
        }
    }
}

// Quantity, price and the trade's value against what the record and a position hold, in
// both imports.
TEST(ImportLine, TradesPastWhatTheRecordAndThePositionHoldAreRefused)
{
    struct Case {
        const char* Name;
        const char* Quantity;
        const char* Price;
        const char* Multiplier;
        const char* Refusal;  // null: taken with the quantity and price below
        std::int32_t TakenQuantity;
        double TakenPrice;
    };
    const Case cases[] = {
        {"quantity 0", "0", "12.5", "", "Quantity is 0", 0, 0},
        {"quantity -0", "-0", "12.5", "", "Quantity is 0", 0, 0},
        {"quantity -1", "-1", "12.5", "", "Quantity \"-1\" is negative", 0, 0},
        {"buy -500 at -12.50", "-500", "-12.50", "", "Quantity \"-500\" is negative", 0, 0},
        {"quantity the record's largest", "2147483647", "0.5", "", nullptr, 2147483647, 0.5},
        {"quantity one past the record", "2147483648", "0.5", "",
         "Quantity \"2147483648\" is more than 2147483647, the largest a trade holds", 0, 0},
        {"quantity far past the record", "1e30", "0.5", "",
         "Quantity \"1e30\" is more than 2147483647, the largest a trade holds", 0, 0},
        {"negative price", "500", "-12.50", "", "Price \"-12.50\" is negative", 0, 0},
        {"price 0", "5", "0", "", nullptr, 5, 0},
        {"price with thousands separators", "2147483647", "99,999,999,999.99", "",
         "Price \"99,999,999,999.99\" is not a number", 0, 0},
        {"price with a word after it", "5", "101.5 INR", "", "Price \"101.5 INR\" is not a number", 0, 0},
        {"price not finite", "5", "inf", "", "Price \"inf\" is not a number", 0, 0},
        {"quantity x price past a position's amounts", "2147483647", "99999999999.99", "",
         "Quantity 2147483647 x Price 99999999999.99 x Multiplier 1 is worth more than 900719925474, the largest "
         "trade value",
         0, 0},
        {"value at the largest a position holds", "1", "900719925474", "", nullptr, 1, 900719925474.0},
        {"value one past it", "1", "900719925475", "",
         "Quantity 1 x Price 900719925475 x Multiplier 1 is worth more than 900719925474, the largest trade value", 0,
         0},
        {"the multiplier counts", "2000000000", "400", "25",
         "Quantity 2000000000 x Price 400 x Multiplier 25 is worth more than 900719925474, the largest trade value", 0,
         0},
        {"the same trade without it", "2000000000", "400", "", nullptr, 2000000000, 400},
    };
    for (const ImportFlavor flavor : {ImportFlavor::LocalTrade, ImportFlavor::AutoImport}) {
        LineSetup setup;
        setup.Flavor = flavor;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (flavor == ImportFlavor::LocalTrade ? " (trade book)" : " (auto import)"));
            std::vector<std::string> fields = SampleLine();
            fields[2] = c.Quantity;
            fields[3] = c.Price;
            fields[11] = c.Multiplier;
            const ImportLineResult r = setup.Build(fields);
            if (c.Refusal) {
                EXPECT_EQ(r.Result, ImportLineResult::Kind::Refused);
                EXPECT_EQ(r.Reason, c.Refusal);
            } else {
                ASSERT_EQ(r.Result, ImportLineResult::Kind::Trade) << r.Reason;
                EXPECT_EQ(ByValue(r.Trade.Quantity), c.TakenQuantity);
                EXPECT_EQ(ByValue(r.Trade.Price), c.TakenPrice);
            }
        }
    }
}

TEST(ImportLine, FixedAndFallbackValuesMeetTheSameLimits)
{
    LineSetup setup;
    setup.Values.Fixed.Quantity = -5;
    EXPECT_EQ(setup.Build(SampleLine()).Reason, "Quantity -5 is negative");
    setup.Values.Fixed.Quantity = 0;
    setup.Values.Fixed.Price = -1;
    EXPECT_EQ(setup.Build(SampleLine()).Reason, "Price -1 is negative");
    setup.Values.Fixed.Price = 0;
    setup.Values.Default.Price = -2.5;
    std::vector<std::string> fields = SampleLine();
    fields[3] = "";  // no price in the file: the fallback's
    EXPECT_EQ(setup.Build(fields).Reason, "Price -2.5 is negative");
    // A fixed multiplier of -1 is taken as written; the value is measured by its size.
    setup.Values.Default.Price = 0;
    setup.Values.Fixed.Multiplier = -1;
    fields = SampleLine();
    fields[2] = "2147483647";
    fields[3] = "500";
    EXPECT_EQ(setup.Build(fields).Reason,
              "Quantity 2147483647 x Price 500 x Multiplier -1 is worth more than 900719925474, the largest trade value");
}

TEST(ImportLine, ALineTooShortForItsQuantityOrSideIsRefused)
{
    LineSetup setup;
    EXPECT_EQ(setup.Build({"C1", "Buy"}).Reason, "the line has 2 fields, too few for the Quantity column (column 3)");
    setup.Values.Fixed.Quantity = 5;
    setup.Values.Default.ExchangeTradeTime = VRK::Util::MakeUtcTime(2026, 3, 7, 9, 0, 0) * kNs;
    EXPECT_EQ(setup.Build({"C1"}).Reason, "the line has 1 fields, too few for the Side column (column 2)");
    setup.Values.Fixed.Side = 2;
    const ImportLineResult r = setup.Build({"C1"});
    ASSERT_EQ(r.Result, ImportLineResult::Kind::Trade) << r.Reason;
    EXPECT_EQ(ByValue(r.Trade.Quantity), 5);
    EXPECT_EQ(r.Trade.Side, 2);
}

TEST(ImportLine, FixedValuesWinOverTheFileAndTheFileOverFallbacks)
{
    LineSetup setup;
    Put(setup.Values.Fixed.Exchange, "BSEFO");
    Put(setup.Values.Default.Symbol, "BANKNIFTY");
    Put(setup.Values.Default.StrategyName, "S1");
    setup.Values.Fixed.Multiplier = -1;
    std::vector<std::string> fields = SampleLine();
    fields[5] = "";  // no symbol in the file
    const ImportLineResult r = setup.Build(fields);
    ASSERT_EQ(r.Result, ImportLineResult::Kind::Trade) << r.Reason;
    EXPECT_EQ(TEXT(r.Trade.Exchange), "BSEFO");
    EXPECT_EQ(TEXT(r.Trade.Symbol), "BANKNIFTY");
    EXPECT_EQ(TEXT(r.Trade.StrategyName), "S1");
    EXPECT_EQ(ByValue(r.Trade.Multiplier), -1.0);  // a fixed multiplier is taken as written
    EXPECT_EQ(ByValue(r.Trade.Quantity), 10);
    EXPECT_DOUBLE_EQ(ByValue(r.Trade.Price), 101.5);
    EXPECT_EQ(r.Trade.Field5029, 1);
    // Nothing in the file, no fallback: the trade book's login and the default client.
    EXPECT_EQ(TEXT(r.Trade.UserID), "DEALER1");
    EXPECT_EQ(ByValue(r.Trade.OrderID), -1);  // numbered at delivery, not here
}

TEST(ImportLine, AnUnknownClientHoldsTheLineBackOnlyInTheTradeBooksImport)
{
    CManualClientIds known;
    known.Add("C1");
    LineSetup setup;
    setup.Known = &known;
    std::vector<std::string> fields = SampleLine();
    fields[0] = " C9 ";
    ImportLineResult r = setup.Build(fields);
    EXPECT_EQ(r.Result, ImportLineResult::Kind::HeldBack);
    EXPECT_EQ(r.ClientId, "C9");
    EXPECT_EQ(TEXT(r.Trade.ExpiryDate), "27JUN2024");  // completed like any other trade
    EXPECT_EQ(TEXT(r.Trade.ManagerID), "");           // the client's own ids come at delivery
    setup.Flavor = ImportFlavor::AutoImport;
    r = setup.Build(fields);
    ASSERT_EQ(r.Result, ImportLineResult::Kind::Trade);
    EXPECT_EQ(TEXT(r.Trade.ManagerID), "C9");
    EXPECT_EQ(TEXT(r.Trade.UserID), "C9");
    EXPECT_TRUE(known.Contains("C9"));  // the auto import's client joins the known ones
}

TEST(ImportLine, TheMasterGivesTheContractAndAnExpiredOneIsMarked)
{
    MasterRecord contract{};
    std::strcpy(contract.SecurityID, "35001");
    std::strcpy(contract.OptionType, "XX");
    contract.Multiplier = 50;
    contract.PriceDecimals = 2;
    // The master answers one contract and records how it was asked.
    struct OneContractMaster final : IImportMaster {
        const MasterRecord* Known = nullptr;
        std::string Asked;
        std::string SecurityIdOf(std::string_view exchange, std::string_view type, std::string_view symbol,
                                 std::string_view expiry, std::string_view option, std::string_view strike) override
        {
            Asked = std::string(exchange) + "|" + std::string(type) + "|" + std::string(symbol) + "|" +
                    std::string(expiry) + "|" + std::string(option) + "|" + std::string(strike);
            return "35001";
        }
        const MasterRecord* Contract(std::string_view, std::string_view id) override
        {
            return id == "35001" ? Known : nullptr;
        }
    } master;
    master.Known = &contract;
    const std::string& asked = master.Asked;
    LineSetup setup;
    setup.Master = &master;
    std::vector<std::string> fields = SampleLine();
    const ImportLineResult r = setup.Build(fields);
    ASSERT_EQ(r.Result, ImportLineResult::Kind::Trade);
    EXPECT_EQ(asked, "NSEFO|FUTIDX|NIFTY|27JUN2024||");  // a future asks without option and strike
    EXPECT_EQ(TEXT(r.Trade.SecurityID), "35001");
    EXPECT_EQ(ByValue(r.Trade.Multiplier), 50.0);
    EXPECT_EQ(ByValue(r.Trade.Master), &contract);
}

TEST(ImportText, UnreadableBytesAreLatin1AndNumbersAreStrict)
{
    bool latin1 = false;
    EXPECT_EQ(ImportLineText("Caf\xC3\xA9", &latin1), "Caf\xC3\xA9");
    EXPECT_FALSE(latin1);
    EXPECT_EQ(ImportLineText("Caf\xE9", &latin1), "Caf\xC3\xA9");
    EXPECT_TRUE(latin1);
    EXPECT_EQ(StrictInteger(" 42 "), 42);
    EXPECT_EQ(StrictInteger("-7"), -7);
    EXPECT_FALSE(StrictInteger("42abc"));
    EXPECT_FALSE(StrictInteger(""));
    EXPECT_EQ(StrictDecimal("466.25"), 466.25);
    EXPECT_FALSE(StrictDecimal("1,000"));
    const auto lines = SplitImportLines("a\r\nb\n\nc");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "c");
}

// ---- format sets

TEST(FormatSet, ExpandFileNameFormatOnSeventhMarch)
{
    const std::int64_t day = VRK::Util::MakeLocalTime(2026, 3, 7, 12, 0, 0);
    const std::pair<const char*, const char*> cases[] = {
        {"ddmmyyyy", "07032026"},       {"dd-mmm-yyyy", "07-MAR-2026"},       {"ddmmmyy", "07MAR26"},
        {"dd_dd", "07_dd"},             {"DDMMYYYY", "07032026"},             {"", ""},
        {"yyyymmdd_trades", "20260307_trades"}, {"Trades", "Trades"},         {"dd-mm-yy", "07-03-26"},
    };
    for (const auto& [pattern, expanded] : cases)
        EXPECT_EQ(ExpandFileNameFormat(day, pattern), expanded) << pattern;
}

TEST(FormatSet, TheDaysFileLiesBesideFilePathOrTheSetIsSkipped)
{
    const std::int64_t day = VRK::Util::MakeLocalTime(2026, 3, 7, 12, 0, 0);
    struct Case {
        const char* Format;
        const char* Path;
        std::optional<std::string> Expected;
    } cases[] = {
        {"Trade_{yyyymmdd}.csv", "/drop/Trade_20260101.csv", "/drop/Trade_20260307.csv"},
        {"Trade.csv", "/drop/Trade_20260101.csv", "/drop/Trade_20260101.csv"},
        {"Trade_{}.csv", "/drop/Trade_20260101.csv", "/drop/Trade_20260101.csv"},
        {"{yyyy}/../../etc/passwd", "/drop/x.csv", std::nullopt},
        {"{dd}\\x.csv", "/drop/x.csv", std::nullopt},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        FormatSetSettings settings;
        settings.FileNameFormat = c.Format;
        settings.FilePath = c.Path;
        std::string error;
        EXPECT_EQ(TradeFilePathOf(settings, day, &error), c.Expected) << c.Format;
    }
}

TEST(FormatSet, TheSettingsLineAndTheDefaultValues)
{
    const FormatSet set = ParseFormatSet(
        "Header=TRUE,FileNameFormat=Trade_{yyyymmdd}.csv ,FilePath= /drop/a.csv,AutoImport=true\r\n"
        "Server,,,\r\n\r\nUserID,,,\r\nKORVTradeID,,,\r\nKORVOrderID,,,\r\nOrderID,,,\r\nExchangeOrderID,,,\r\n"
        "ExchangeTradeID,,,\r\nOrderTime,,,20260105-09:15:00\r\nExchangeOrderTime,,,\r\n"
        "ExchangeTradeTime,,,*20260105-09:15:00\r\nExchange,,,nsefo\r\nSecurityType,,,\r\nSymbol,,,\r\n"
        "Expiry Date,expiry,dd-MMM-yyyy,\r\nOptionType,,,\r\nStrikePrice,,,\r\nClientID,,,\r\nSide,side,,*Sell\r\n");
    EXPECT_TRUE(set.Settings.Header);
    EXPECT_EQ(set.Settings.FileNameFormat, "Trade_{yyyymmdd}.csv");
    EXPECT_EQ(set.Settings.FilePath, "/drop/a.csv");
    EXPECT_TRUE(set.Settings.AutoImport);
    ASSERT_EQ(set.Rows.size(), 18u);  // the blank line does not shift the rows
    const ImportValues v = BuildImportValues(set);
    EXPECT_EQ(ByValue(v.Default.OrderTime), VRK::Util::MakeLocalTime(2026, 1, 5, 9, 15, 0) * kNs);
    EXPECT_EQ(ByValue(v.Fixed.ExchangeTradeTime), VRK::Util::MakeUtcTime(2026, 1, 5, 9, 15, 0) * kNs);
    EXPECT_EQ(TEXT(v.Default.Exchange), "NSEFO");
    EXPECT_EQ(v.Fixed.Side, 2);
    EXPECT_EQ(v.ExpiryFormat, "dd-MMM-yyyy");

    ImportValues more;
    ApplyImportValue(kFieldSide, "Sell", more);  // a fallback side: the file or a fixed value decides
    ApplyImportValue(kFieldFeature, "*internal", more);
    ApplyImportValue(kFieldFeature, "Local", more);
    ApplyImportValue(kFieldProductType, "*INTRADAY", more);
    EXPECT_EQ(more.Default.Side, 2);
    EXPECT_EQ(more.Fixed.Side, 0);
    EXPECT_TRUE(more.FixedInternal);
    EXPECT_EQ(ByValue(more.Default.Feature), 14);
    EXPECT_EQ(ByValue(more.Default.ProductType), 3);
}

// ---- the one time convention (run in three zones)

TEST(ImportTimes, OrderTimeIsAMomentAndExchangeTimesAreWallClock)
{
    LineSetup setup;
    std::vector<std::string> fields = SampleLine();
    fields[10] = "20260307-09:00:00";  // order time, before the trade
    ImportLineResult r = setup.Build(fields);
    ASSERT_EQ(r.Result, ImportLineResult::Kind::Trade) << r.Reason;
    EXPECT_EQ(ByValue(r.Trade.ExchangeTradeTime), VRK::Util::MakeUtcTime(2026, 3, 7, 9, 15, 0) * kNs);
    EXPECT_EQ(ByValue(r.Trade.OrderTime), VRK::Util::MakeLocalTime(2026, 3, 7, 9, 0, 0) * kNs);

    // An order time after its trade is lowered to the trade's moment.
    fields[10] = "20260307-10:00:00";
    r = setup.Build(fields);
    EXPECT_EQ(ByValue(r.Trade.OrderTime), VRK::Util::MakeLocalTime(2026, 3, 7, 9, 15, 0) * kNs);

    // No order times: the order time is the current moment, the exchange's the current
    // wall-clock time, each then no later than the trade.
    fields[10] = "";
    fields[6] = "20260309-09:15:00";
    r = setup.Build(fields);
    const std::int64_t now = VRK::Util::MakeUtcTime(2026, 3, 8, 12, 0, 0);
    EXPECT_EQ(ByValue(r.Trade.OrderTime), now * kNs);
    EXPECT_EQ(ByValue(r.Trade.ExchangeOrderTime), MomentToWallClock(now) * kNs);
}

TEST(ImportTimes, ExpiryAndFileNamesKeepTheirDayInEveryZone)
{
    LineSetup setup;
    const std::pair<const char*, const char*> expiries[] = {{"27-Jun-2024", "27JUN2024"}, {"01-Jan-2026", "01JAN2026"}};
    for (const auto& [text, expected] : expiries) {
        std::vector<std::string> fields = SampleLine();
        fields[8] = text;
        EXPECT_EQ(TEXT(setup.Build(fields).Trade.ExpiryDate), expected);
    }
    EXPECT_EQ(ExpandFileNameFormat(VRK::Util::MakeLocalTime(2026, 3, 7, 0, 0, 1), "yyyymmdd"), "20260307");
    EXPECT_EQ(ExpandFileNameFormat(VRK::Util::MakeLocalTime(2026, 3, 7, 23, 59, 59), "yyyymmdd"), "20260307");
    EXPECT_EQ(WallClockToMoment(MomentToWallClock(1'772'870'400)), 1'772'870'400);
}

}  // namespace
}  // namespace VRK::KORV
