// The quote refresh over the fake host, a plain grid model and a recording view: what one
// quote writes into a row (value units, change colours, the day's high and low with their
// highlights, close 0, the interval average, options in and out of the money, the IV
// columns on the underlying of each mode, the mid price of an untraded option, the MCX lot,
// a spot of 0, a price that is not a number, the underlying's price pattern, the
// open-interest change), the fan-in of a script's rows and
// its spreadsheet copy, rows out of view, each 32020 paired with a subscription, the net
// quantity in its modes, the blink and the timed highlights under an injected clock, and a
// script not yet traded, which shows no change.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "fake_host.h"
#include "quotix/grid/excel_link.h"
#include "quotix/grid/instrument_naming.h"
#include "quotix/grid/option_pricer.h"
#include "quotix/grid/watch_grid_functions.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/grid/watch_grid_rows.h"
#include "quotix/grid/watch_row_tables.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/grid/grid_model.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;
using UI::CVRKPGridRow;

// 21 Dec 2025, 11:00 IST: before the fake's December expiry, before the day's cut-off.
constexpr std::int64_t kNow = 1'766'295'000;

void WatchRecordCallback(const KorvuBroadCastRecord*) {}

struct RowView : IWatchGridView {
    CVRKPGridRow* CurrentRow() const override { return nullptr; }
    bool IsSortedOrGrouped() const override { return false; }
    void ShowRefusal(const std::u16string&) override {}
    void SelectCell(CVRKPGridRow*, int, bool) override {}
    void BeginKeyEdit(CVRKPGridRow*, int) override {}
    void RedrawRow(CVRKPGridRow*) override {}
    void AdjustLayout() override {}
    std::u16string GridWatchName() const override { return {}; }
};

struct QuoteView : IQuoteRowView {
    explicit QuoteView(UI::CVRKPGridModel& model) : model(model) {}
    bool IsRowInView(const CVRKPGridRow* row) const override { return hidden.count(row) == 0; }
    void RowChanged(CVRKPGridRow* row) override { ++changes[row]; }
    void RowsInDisplayOrder(std::vector<CVRKPGridRow*>& rows) const override
    {
        for (int r = 0; r < model.rowCount(); ++r)
            rows.push_back(model.GetRow(r));
    }
    QIcon Image(int) const override { return {}; }
    void AdjustLayout() override {}
    bool AskYesNo(const std::u16string&, const std::u16string&) override { return answer; }

    UI::CVRKPGridModel& model;
    std::set<const CVRKPGridRow*> hidden;
    std::map<const CVRKPGridRow*, int> changes;
    bool answer = true;
};

// The rows and their refresh over the shared host, hub and options, without a grid window.
struct Grid : Testing::WatchGridHost {
    WatchSettings settings;
    GreeksFormats formats = MakeGreeksFormats(settings);
    OptionPricer pricer;
    UI::CVRKPGridModel model;
    RowView rowView;
    QuoteView view{model};
    bool excelOn = false;
    std::map<const CVRKPGridRow*, std::int64_t> highlights, blinks;
    std::vector<std::string> logged;
    std::unique_ptr<CInstrumentNaming> naming;
    std::unique_ptr<CWatchGridRows> rows;
    std::unique_ptr<CWatchQuoteRefresh> refresh;

    explicit Grid(bool subscribe = true)
    {
        now = kNow;
        for (int c = 0; c < kWatchColumnCount; ++c)
            model.InsertColumn(c, QString::number(c), -1);
        naming = std::make_unique<CInstrumentNaming>(table, options, subscribe ? &WatchRecordCallback : nullptr);
        rows = std::make_unique<CWatchGridRows>(model, rowView, table, &hub, naming.get(), options,
                                                [this] { return now; });
        QuoteRefreshServices services;
        services.Host = &table;
        services.Hub = &hub;
        services.Naming = naming.get();
        services.Pricer = &pricer;
        services.Options = &options;
        services.Settings = &settings;
        services.Formats = &formats;
        services.Clock = [this] { return now; };
        services.OnWatchRecord = subscribe ? &WatchRecordCallback : nullptr;
        services.HighlightRows = &highlights;
        services.BlinkRows = &blinks;
        services.ExcelOn = &excelOn;
        services.Log = [this](const std::string& text) { logged.push_back(text); };
        refresh = std::make_unique<CWatchQuoteRefresh>(*rows, view, services);
        rows->SetWatchCallback(services.OnWatchRecord);
        rows->SetQuotes(refresh.get());
    }
    MasterRecord* Edit(const char* id)
    {
        for (auto& m : host.Masters)
            if (std::strcmp(m.SecurityID, id) == 0)
                return &m;
        return nullptr;
    }
    // Adds the contract's row; the stored row.
    WatchRow& Add(const char* exchange, const char* id)
    {
        WatchRow row;
        const MasterRecord* master = host.FindById(exchange, id);
        row.Key = ScriptKey(exchange, id);
        row.SetMaster(master);
        rows->AddScriptRow(row, false, false);
        return rows->Tables().RowTable().rbegin()->second;
    }
    CVRKPGridRow* GridRowOf(const WatchRow& row) { return static_cast<CVRKPGridRow*>(row.GridRow); }
    QString Cell(const WatchRow& row, int column) { return GridRowOf(row)->GetItem(column)->Text(); }
    QColor Back(const WatchRow& row, int column) { return GridRowOf(row)->GetItem(column)->backColor; }
    static BroadCastRecord Quote(const WatchRow& row)
    {
        BroadCastRecord record = row.LastRecord;
        record.SetKey(row.Key);
        return record;
    }
    void Underlying(WatchRow& row, double last, double buy = 0, double sell = 0, double close = 0)
    {
        const MasterRecord* index = host.FindById("NSECM", "26000");
        row.UnderlyingMaster = index;
        BroadCastRecord watch;
        watch.SetKey(ScriptKey("NSECM", "26000"));
        watch.SetLastPrice(last);
        watch.SetBestBuyPrice(buy);
        watch.SetBestSellPrice(sell);
        watch.SetClose(close);
        host.WatchCache["NSECM|26000"] = watch;
    }
    int Subscriptions() const
    {
        int count = 0;
        for (const auto& [key, references] : host.WatchSubscriptions)
            count += references;
        return count;
    }
};

TEST(WatchQuoteRefresh, TradedValueShowsInItsUnitAndTheRecordKeepsLakhs)
{
    struct Case {
        double lakhs;
        const char* shown;
    };
    const Case cases[] = {{0.005, "500.00"}, {0.5, "50.00 K"}, {12.34, "12.34 L"}, {250, "2.50 Cr"}};
    for (const Case& c : cases) {
        Grid g;
        WatchRow& row = g.Add("NSEFO", "35001");
        BroadCastRecord quote = Grid::Quote(row);
        quote.SetTradedValueLakhs(c.lakhs);
        g.refresh->OnBroadCast(quote);
        EXPECT_EQ(g.Cell(row, WatchCol::Value), c.shown) << c.lakhs;
        EXPECT_EQ(row.LastRecord.TradedValueLakhs(), c.lakhs);
    }
}

TEST(WatchQuoteRefresh, ChangeColoursCloseAndTheDaysHighAndLow)
{
    Grid g;
    g.settings.HighLowTimer = 20;
    WatchRow& row = g.Add("NSEFO", "35001");
    const QColor rise = ColorFromRef(g.settings.BuyColor), fall = ColorFromRef(g.settings.SellColor);

    // The first high and low of the day (previous 0) start no highlight; the close is 0.
    BroadCastRecord quote = Grid::Quote(row);
    quote.SetBestBuyPrice(100);
    quote.SetLastPrice(101);
    quote.SetHigh(102);
    quote.SetLow(99);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(row, WatchCol::BuyPrice), "100.00");
    EXPECT_EQ(g.Back(row, WatchCol::BuyPrice), rise);
    EXPECT_TRUE(g.highlights.empty());
    EXPECT_EQ(g.Cell(row, WatchCol::Percentage), "");  // a close of 0 computes no percentage
    EXPECT_EQ(g.Cell(row, WatchCol::Difference), "101.00");
    EXPECT_EQ(g.view.changes[g.GridRowOf(row)], 1);  // one repaint per refresh

    // A fall colours the bid down; a later new high highlights the whole row until now + 20 s.
    quote.SetBestBuyPrice(99.5);
    quote.SetClose(100);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Back(row, WatchCol::BuyPrice), fall);
    quote.SetHigh(103);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Back(row, WatchCol::BuyPrice), ColorFromRef(g.settings.HighColor));
    ASSERT_EQ(g.highlights.count(g.GridRowOf(row)), 1u);
    EXPECT_EQ(g.highlights[g.GridRowOf(row)], kNow + 20);
    EXPECT_EQ(g.Back(row, WatchCol::Symbol), ColorFromRef(g.settings.HighColor));
    EXPECT_EQ(g.Cell(row, WatchCol::Percentage), "1.00");
    EXPECT_EQ(g.Cell(row, WatchCol::Close), "100.00");

    // With the timer at -1 a new low starts nothing; with 0 it holds without an end.
    g.highlights.clear();
    g.settings.HighLowTimer = -1;
    quote.SetLow(98);
    g.refresh->OnBroadCast(quote);
    EXPECT_TRUE(g.highlights.empty());
    g.settings.HighLowTimer = 0;
    quote.SetLow(97);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.highlights[g.GridRowOf(row)], 0);
    EXPECT_EQ(g.Back(row, WatchCol::LTP), ColorFromRef(g.settings.LowColor));
}

TEST(WatchQuoteRefresh, TimesAndTheDaysReferenceAfterTheCutOff)
{
    Grid g;
    WatchRow& row = g.Add("NSEFO", "35001");
    BroadCastRecord quote = Grid::Quote(row);
    quote.SetRecordTime(static_cast<std::uint32_t>(kNow + 5));  // 11:00:05
    quote.SetLastTradeTime(static_cast<std::uint32_t>(kNow - 3661));  // 09:58:59
    quote.SetVolume(10);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(row, WatchCol::UpdateTime), "11:00:05");
    EXPECT_EQ(g.Cell(row, WatchCol::TradedTime), "09:58:59");
    EXPECT_EQ(row.ReferenceRecord.RecordTime(), 0u);  // before 15:00 nothing is taken

    // From 15:00 the hub's stored record becomes the reference; without one, the record
    // before this one.
    quote.SetRecordTime(static_cast<std::uint32_t>(kNow + 4 * 3600));
    quote.SetVolume(20);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(row, WatchCol::UpdateTime), "15:00:00");
    EXPECT_EQ(row.ReferenceRecord.RecordTime(), kNow + 5);
    EXPECT_EQ(row.ReferenceRecord.Volume(), 10u);
    // The next day's quote formats by its own midnight.
    quote.SetRecordTime(static_cast<std::uint32_t>(kNow + kSecondsPerDay - 7200));
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(row, WatchCol::UpdateTime), "09:00:00");
}

TEST(WatchQuoteRefresh, IntervalAverageFromTheReferenceRecord)
{
    Grid g;
    WatchRow& row = g.Add("NSEFO", "35001");
    row.ReferenceRecord.SetRecordTime(static_cast<std::uint32_t>(kNow - 60));
    row.ReferenceRecord.SetVolume(100);
    row.ReferenceRecord.SetAveragePrice(10);
    BroadCastRecord quote = Grid::Quote(row);
    quote.SetRecordTime(static_cast<std::uint32_t>(kNow));
    quote.SetVolume(300);
    quote.SetAveragePrice(12);
    g.refresh->OnBroadCast(quote);
    EXPECT_DOUBLE_EQ(row.IntervalAvgPrice, 13.0);  // (3600 - 1000) / 200
    EXPECT_EQ(g.Cell(row, WatchCol::vWAP), "13.00");
    // No traded interval: the cell keeps its value.
    quote.SetVolume(100);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(row, WatchCol::vWAP), "13.00");
}

TEST(WatchQuoteRefresh, OptionsInAndOutOfTheMoney)
{
    Grid g;
    g.options.SetIvSetting("Spot");
    WatchRow& call = g.Add("NSEFO", "40001");  // 25900 CE
    WatchRow& put = g.Add("NSEFO", "40004");   // 25900 PE
    for (WatchRow* row : {&call, &put}) {
        row->Pricing.Strike = 100;
        row->Pricing.Rate = 0.07;
        row->Pricing.TimeYears = 30.0 / 365;
        g.Underlying(*row, 90, 89.5, 90.5, 88);
    }
    BroadCastRecord quote = Grid::Quote(call);
    quote.SetLastPrice(1.2);
    quote.SetBestBuyPrice(1.1);
    quote.SetBestSellPrice(1.3);
    quote.SetClose(1.5);
    g.refresh->OnBroadCast(quote);
    quote = Grid::Quote(put);
    quote.SetLastPrice(11.0);
    quote.SetBestBuyPrice(10.8);
    quote.SetBestSellPrice(11.2);
    quote.SetClose(12);
    g.refresh->OnBroadCast(quote);

    EXPECT_EQ(g.Cell(put, WatchCol::InTheMoney), "10.00");
    EXPECT_EQ(g.Back(put, WatchCol::InTheMoney), ColorFromRef(g.settings.BuyColor));
    EXPECT_EQ(g.Cell(call, WatchCol::InTheMoney), "-10.00");
    EXPECT_EQ(g.Back(call, WatchCol::InTheMoney), ColorFromRef(g.settings.SellColor));

    // Spot mode prices on the index with no yield; the put keeps full precision.
    OptionInputs inputs = put.Pricing;
    EXPECT_EQ(inputs.Yield, 0.0);
    inputs.Spot = 90;
    inputs.MarketPrice = 11.0;
    const auto iv = g.pricer.PutImpliedVolatility(inputs);
    ASSERT_TRUE(iv);
    EXPECT_EQ(put.ImpliedVolatility, *iv);
    EXPECT_EQ(g.Cell(put, WatchCol::Iv).toStdString(), QString::number(*iv, 'f', 2).toStdString());
    EXPECT_FALSE(g.Cell(put, WatchCol::Delta).isEmpty());
    EXPECT_FALSE(g.Cell(put, WatchCol::BuyIv).isEmpty());
    EXPECT_FALSE(g.Cell(put, WatchCol::CloseIV).isEmpty());
    EXPECT_EQ(g.Cell(put, WatchCol::ULSyntheticPrice), "90.00");

    // Future mode prices on the forward: the yield is the rate.
    g.options.SetIvSetting("Future");
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(put.Pricing.Yield, put.Pricing.Rate);

    // The first refresh of a new local date works the time to expiry out again.
    g.now = kNow + kSecondsPerDay;
    g.refresh->OnBroadCast(quote);
    const MasterRecord& master = *put.Master;
    EXPECT_DOUBLE_EQ(put.Pricing.TimeYears,
                     DaysToYears(ComputeDaysToExpiry(master.ExpiryTime, g.options.IncludeExpiryDay, 0, g.now)));
}

// One day's market over the fake's December NIFTY contracts, quoted in the host's cache:
// last, best buy, best sell and close.
struct MarketQuote {
    const char* exchange;
    const char* id;
    double last, buy, sell, close;
};

void PutInWatchCache(FakeHost& host, const MarketQuote& q)
{
    BroadCastRecord watch;
    watch.SetKey(ScriptKey(q.exchange, q.id));
    watch.SetLastPrice(q.last);
    watch.SetBestBuyPrice(q.buy);
    watch.SetBestSellPrice(q.sell);
    watch.SetClose(q.close);
    host.WatchCache[std::string(q.exchange) + "|" + q.id] = watch;
}

void QuoteOption(Grid& g, WatchRow& row, const MarketQuote& q)
{
    BroadCastRecord quote = Grid::Quote(row);
    quote.SetLastPrice(q.last);
    quote.SetBestBuyPrice(q.buy);
    quote.SetBestSellPrice(q.sell);
    quote.SetClose(q.close);
    g.refresh->OnBroadCast(quote);
}

// Bisection ends within 5 / 2^17 of the root; the volatilities are in per cent.
constexpr double kIvTolerance = 0.005;

// Every IV column of a row prices on the underlying of the row's mode, as its live IV does:
// the synthetic future of the at-the-money legs (its last, buy, sell or close price) or the
// future with Black-76, the index with Black-Scholes and no yield. The expected values come
// from quotix/tests/iv_reference.py, an own pricer over these quotes (the normal
// distribution from erfc, the volatility solved to 1e-13).
TEST(WatchQuoteRefresh, IvColumnsPriceOnTheUnderlyingOfTheRowsMode)
{
    const MarketQuote index{"NSECM", "26000", 26010.00, 0, 0, 25980.00};  // an index has no book
    const MarketQuote future{"NSEFO", "35001", 26158.50, 26157.00, 26160.00, 26131.20};
    // The synthetic's legs: the first strike not below the index, 26100.
    const MarketQuote legCall{"NSEFO", "40003", 440.60, 439.00, 442.20, 439.65};
    const MarketQuote legPut{"NSEFO", "40006", 392.70, 391.10, 394.30, 421.80};
    const MarketQuote call{"NSEFO", "40002", 499.60, 498.00, 501.20, 497.40};  // 26000 CE
    const MarketQuote put{"NSEFO", "40005", 355.10, 353.50, 356.70, 382.95};   // 26000 PE
    struct Case {
        const char* mode;
        const char* option;
        double iv, buyIv, sellIv, closeIv;
    };
    const Case cases[] = {
        {"Synthetic", "CE", 14.2283, 14.1123, 14.3441, 14.7228},
        {"Synthetic", "PE", 14.3246, 14.2224, 14.4267, 14.8188},
        {"Future", "CE", 14.0304, 13.9469, 14.1138, 14.4751},
        {"Future", "PE", 14.4768, 14.4002, 14.5534, 15.0187},
        {"Spot", "CE", 14.0000, 13.9454, 14.0546, 14.4994},
        {"Spot", "PE", 14.5000, 14.4454, 14.5545, 14.9992},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.option);
        Grid g;
        g.options.SetIvSetting(c.mode);
        const MarketQuote& option = std::string(c.option) == "CE" ? call : put;
        WatchRow& row = g.Add("NSEFO", option.id);
        row.Pricing.Rate = 0.07;
        row.Pricing.TimeYears = 30.0 / 365;
        // The underlying the mode resolves to: the future in Future mode, else the index.
        row.UnderlyingMaster = std::string(c.mode) == "Future" ? g.host.FindById("NSEFO", "35001")
                                                               : g.host.FindById("NSECM", "26000");
        for (const MarketQuote& q : {index, future, legCall, legPut})
            PutInWatchCache(g.host, q);
        QuoteOption(g, row, option);

        EXPECT_EQ(row.Pricing.Yield, std::string(c.mode) == "Spot" ? 0.0 : 0.07);
        EXPECT_NEAR(row.ImpliedVolatility, c.iv, kIvTolerance);
        EXPECT_NEAR(row.BuyIv, c.buyIv, kIvTolerance);
        EXPECT_NEAR(row.SellIv, c.sellIv, kIvTolerance);
        EXPECT_NEAR(row.CloseIv, c.closeIv, kIvTolerance);
        for (int column : {WatchCol::BuyIv, WatchCol::SellIv, WatchCol::CloseIV})
            EXPECT_FALSE(g.Cell(row, column).isEmpty()) << column;
    }
}

// The demo prices its 28JAN2027 24000 call and put at 15 % on the same forward. On 17 Dec
// 2026 their closes are 592.80 and 397.30 (Black-76 on 24000 carried at 7 % from the start
// of the day to the expiry's close, rounded to the tick); with 42 whole days left, the
// synthetic close forward K* + (Cc - Pc) e^(rT) gives both a CloseIV of 15.1125
// (quotix/tests/iv_reference.py). On the index close they came out 18.40 and 12.33.
TEST(WatchQuoteRefresh, TheDemosCallAndPutOfOneStrikeShowOneCloseVolatility)
{
    constexpr std::int64_t kJan28 = 1'801'130'400;  // 28 Jan 2027, 15:30 IST
    Grid g;
    g.host.Masters.push_back(FakeHost::MakeContract("NSEFO", "50001", "OPTIDX", "NIFTY", "28JAN2027", kJan28, "CE",
                                                    24000));
    g.host.Masters.push_back(FakeHost::MakeContract("NSEFO", "50002", "OPTIDX", "NIFTY", "28JAN2027", kJan28, "PE",
                                                    24000));
    g.options.SetIvSetting("Synthetic");
    const MarketQuote callQuote{"NSEFO", "50001", 590.00, 589.00, 591.00, 592.80};
    const MarketQuote putQuote{"NSEFO", "50002", 401.00, 400.00, 402.00, 397.30};
    PutInWatchCache(g.host, {"NSECM", "26000", 23990.00, 0, 0, 24000.00});
    PutInWatchCache(g.host, callQuote);
    PutInWatchCache(g.host, putQuote);
    for (const MarketQuote* q : {&callQuote, &putQuote}) {
        WatchRow& row = g.Add("NSEFO", q->id);
        row.Pricing.Rate = 0.07;
        row.Pricing.TimeYears = 42.0 / 365;
        row.UnderlyingMaster = g.host.FindById("NSECM", "26000");
        QuoteOption(g, row, *q);
        EXPECT_NEAR(row.CloseIv, 15.1125, kIvTolerance) << q->id;
        EXPECT_EQ(g.Cell(row, WatchCol::CloseIV), "15.11") << q->id;
    }
}

TEST(WatchQuoteRefresh, FutureSpreadsAndYields)
{
    Grid g;
    g.options.Spread = true;
    WatchRow& near = g.Add("NSEFO", "35001");
    WatchRow& far = g.Add("NSEFO", "35002");
    // Only the second listed expiry has a near leg; the first gets none and an empty F2F YLD.
    EXPECT_EQ(near.SpreadLegMaster, nullptr);
    ASSERT_EQ(far.SpreadLegMaster, near.Master);
    EXPECT_EQ(far.DaysBetweenExpiries, static_cast<double>((far.Master->ExpiryTime - near.Master->ExpiryTime) /
                                                           kSecondsPerDay));
    EXPECT_EQ(far.DaysToNearExpiry, static_cast<double>((far.Master->ExpiryTime - kNow) / kSecondsPerDay));

    BroadCastRecord leg;
    leg.SetKey(near.Key);
    leg.SetLastPrice(100);
    g.host.WatchCache["NSEFO|35001"] = leg;
    BroadCastRecord quote = Grid::Quote(far);
    quote.SetLastPrice(110);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(far, WatchCol::F2FSpread), "10.00");
    char yield[32];
    std::snprintf(yield, sizeof yield, "%.2f", 10.0 / 100.0 / far.DaysBetweenExpiries * 365.0 * 100.0);
    EXPECT_EQ(g.Cell(far, WatchCol::F2FYLD).toStdString(), yield);
    EXPECT_EQ(g.Back(far, WatchCol::F2FSpread), ColorFromRef(g.settings.BuyColor));
    // A near leg without a price freezes the far cells.
    g.host.WatchCache.erase("NSEFO|35001");
    quote.SetLastPrice(105);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(far, WatchCol::F2FSpread), "10.00");

    // A spread contract links its two legs by its id; without a '|' it gets no links.
    g.host.Masters.push_back(FakeHost::MakeContract("NSEFO", "35001|35002", "SPREAD", "NIFTY", "", 0, "", 0));
    g.host.Masters.push_back(FakeHost::MakeContract("NSEFO", "35003", "SPREAD", "NIFTY", "", 0, "", 0));
    WatchRow& pair = g.Add("NSEFO", "35001|35002");
    WatchRow& single = g.Add("NSEFO", "35003");
    EXPECT_EQ(pair.SpreadLegMaster, g.host.FindById("NSEFO", "35001"));
    EXPECT_EQ(pair.DaysBetweenExpiries, far.DaysBetweenExpiries);
    EXPECT_EQ(single.SpreadLegMaster, nullptr);
}

TEST(WatchQuoteRefresh, OptionInputsTheirBlanksAndTheirLots)
{
    struct Case {
        const char* name;
        bool zeroLtp;
        double last, spot;
        const char* exchange;
        double expectedMarket;
        bool ivShown;
    };
    const Case cases[] = {
        {"mid price with Zero LTP", true, 0, 26000, "NSEFO", 300, true},
        {"no mid without it", false, 0, 26000, "NSEFO", 0, false},
        {"spot 0", false, 300, 0, "NSEFO", 300, false},
        {"MCX lot size", false, 300, 26000, "MCX", 300, true},
    };
    for (const Case& c : cases) {
        Grid g;
        g.options.SetIvSetting("Spot");
        g.options.ZeroLtp = c.zeroLtp;
        MasterRecord* master = g.Edit("40002");  // 26000 CE
        std::strcpy(master->Exchange, c.exchange);
        master->Multiplier = 10;
        master->QtyMultiplier = 100;
        WatchRow& row = g.Add(c.exchange, "40002");
        row.Pricing.Rate = 0.07;
        row.Pricing.TimeYears = 30.0 / 365;
        g.Underlying(row, c.spot);
        BroadCastRecord quote = Grid::Quote(row);
        quote.SetLastPrice(c.last);
        quote.SetBestBuyPrice(295);
        quote.SetBestSellPrice(305);
        g.refresh->OnBroadCast(quote);
        EXPECT_EQ(row.Pricing.MarketPrice, c.expectedMarket) << c.name;
        EXPECT_EQ(!g.Cell(row, WatchCol::Iv).isEmpty(), c.ivShown) << c.name;
        // The side volatilities need the underlying, not a trade of the option: the index
        // gives its value on either side.
        EXPECT_EQ(!g.Cell(row, WatchCol::BuyIv).isEmpty(), c.spot != 0) << c.name;
        if (!c.ivShown) {
            EXPECT_EQ(g.Cell(row, WatchCol::Delta), "") << c.name;
            continue;
        }
        const double lot = std::string(c.exchange) == "MCX" ? 10 : 100;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.0lf", row.Delta * lot);
        EXPECT_EQ(g.Cell(row, WatchCol::DeltaLot).toStdString(), expected) << c.name;
        // Gamma per lot is a fraction: its default decimals show it rather than 0.
        std::snprintf(expected, sizeof expected, "%.4lf", row.Gamma * lot);
        EXPECT_EQ(g.Cell(row, WatchCol::GammaLot).toStdString(), expected) << c.name;
        EXPECT_GT(g.Cell(row, WatchCol::GammaLot).toDouble(), 0) << c.name;
    }
}

TEST(WatchQuoteRefresh, BadPricesAndPatternsAndOpenInterest)
{
    Grid g;
    g.Edit("35001")->PrevOpenInterest = 1000;
    std::strcpy(g.Edit("40002")->StrikePattern, "%.4lf");
    std::strcpy(g.Edit("40003")->StrikePattern, "%s%n");
    WatchRow& future = g.Add("NSEFO", "35001");
    WatchRow& option = g.Add("NSEFO", "40002");
    WatchRow& hostile = g.Add("NSEFO", "40003");
    WatchRow& cash = g.Add("NSECM", "2885");  // no previous open interest
    g.options.SetIvSetting("Spot");
    g.Underlying(option, 26012.5);
    g.Underlying(hostile, 26012.5);

    BroadCastRecord quote = Grid::Quote(future);
    quote.SetOpenInterest(1100);
    quote.SetLastPrice(101);
    quote.SetClose(100);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(future, WatchCol::ChangeInOI), "10.00");
    EXPECT_EQ(g.Cell(future, WatchCol::Percentage), "1.00");
    quote = Grid::Quote(cash);
    quote.SetOpenInterest(500);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(cash, WatchCol::ChangeInOI), "");

    g.refresh->OnBroadCast(Grid::Quote(option));
    g.refresh->OnBroadCast(Grid::Quote(hostile));
    EXPECT_EQ(g.Cell(option, WatchCol::ULSyntheticPrice), "26012.5000");
    EXPECT_EQ(g.Cell(hostile, WatchCol::ULSyntheticPrice), "26012.50");

    // A last price that is not a number: the cell keeps 101, what derives from it blanks,
    // one log line for the script however often it comes.
    quote = Grid::Quote(future);
    quote.SetLastPrice(std::nan(""));
    quote.SetHigh(std::numeric_limits<double>::infinity());
    g.refresh->OnBroadCast(quote);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(future, WatchCol::LTP), "101.00");
    EXPECT_EQ(g.Cell(future, WatchCol::Percentage), "");
    EXPECT_EQ(g.Cell(future, WatchCol::Difference), "");
    EXPECT_TRUE(std::isfinite(future.LastRecord.High()));
    EXPECT_EQ(g.logged.size(), 1u);
    // The next good quote shows them again.
    quote.SetLastPrice(102);
    quote.SetHigh(103);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(future, WatchCol::Percentage), "2.00");
    EXPECT_EQ(g.Cell(future, WatchCol::Difference), "2.00");
}

TEST(WatchQuoteRefresh, FanInVisitsTheScriptsLiveRowsInOrder)
{
    Grid g;
    g.excelOn = true;
    WatchRow& first = g.Add("NSEFO", "35001");
    WatchRow& other = g.Add("NSEFO", "35002");
    WatchRow& second = g.Add("NSEFO", "35001");
    WatchRow& deleted = g.Add("NSEFO", "35001");
    first.OrderQty = 0;
    g.GridRowOf(second)->GetItem(WatchCol::OrderQty)->SetNumber(75, 0);
    g.refresh->ReleaseRow(deleted);

    BroadCastRecord quote = Grid::Quote(first);
    quote.SetLastPrice(123);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(first, WatchCol::LTP), "123.00");
    EXPECT_EQ(g.Cell(second, WatchCol::LTP), "123.00");
    EXPECT_EQ(g.Cell(other, WatchCol::LTP), "0.00");
    EXPECT_EQ(g.Cell(deleted, WatchCol::LTP), "0.00");  // an expired row gets nothing
    ASSERT_EQ(g.refresh->Excel()->Pending.size(), 1u);
    EXPECT_EQ(g.refresh->Excel()->Pending.begin()->second.OrderQty, 75);  // the second row's values

    // A snapshot goes into the reference records only.
    BroadCastRecord snapshot = quote;
    snapshot.SetRecordTime(77);
    snapshot.SetLastPrice(1);
    g.refresh->StoreRecordInRows(snapshot);
    EXPECT_EQ(first.ReferenceRecord.RecordTime(), 77u);
    EXPECT_EQ(second.ReferenceRecord.RecordTime(), 77u);
    EXPECT_EQ(deleted.ReferenceRecord.RecordTime(), 0u);
    EXPECT_EQ(g.Cell(first, WatchCol::LTP), "123.00");

    // A key no row holds changes nothing.
    BroadCastRecord stranger;
    stranger.SetKey(ScriptKey("NSECM", "99999"));
    const auto before = g.view.changes;
    g.refresh->OnBroadCast(stranger);
    EXPECT_EQ(g.view.changes, before);
}

TEST(WatchQuoteRefresh, RowsOutOfViewKeepOnlyTheirLatestQuote)
{
    Grid g;
    g.settings.HighLowTimer = 20;
    WatchRow& row = g.Add("NSEFO", "35001");
    BroadCastRecord quote = Grid::Quote(row);
    quote.SetHigh(100);
    g.refresh->OnBroadCast(quote);
    g.view.hidden.insert(g.GridRowOf(row));
    for (double high : {101.0, 102.0, 103.0}) {
        quote.SetHigh(high);
        quote.SetLastPrice(high);
        g.refresh->OnBroadCast(quote);
    }
    EXPECT_EQ(g.Cell(row, WatchCol::LTP), "0.00");
    EXPECT_EQ(g.refresh->DeferredCount(), 1u);
    g.refresh->OnPosSizeChanged();  // still out of view: it waits
    EXPECT_EQ(g.refresh->DeferredCount(), 1u);
    g.view.hidden.clear();
    g.refresh->OnPosSizeChanged();
    EXPECT_EQ(g.Cell(row, WatchCol::LTP), "103.00");
    EXPECT_TRUE(g.highlights.empty());  // the replay starts no highlight
    EXPECT_EQ(g.refresh->DeferredCount(), 0u);

    // A deleted row's waiting quote goes with it.
    g.view.hidden.insert(g.GridRowOf(row));
    g.refresh->OnBroadCast(quote);
    g.refresh->ReleaseRow(row);
    EXPECT_EQ(g.refresh->DeferredCount(), 0u);
}

TEST(WatchQuoteRefresh, EveryReleasePairsWithASubscription)
{
    Grid g;
    g.options.Spread = true;
    WatchRow& a = g.Add("NSEFO", "35001");
    g.Add("NSEFO", "35001");
    WatchRow& far = g.Add("NSEFO", "35002");  // the second expiry: its near leg and cash subscribe too
    g.Add("NSECM", "2885");
    EXPECT_GE(g.Subscriptions(), 4);
    const int before = g.Subscriptions();

    // Delete: the row's own subscription goes, and only that one (the far row's near leg
    // and the second row of the script keep theirs).
    g.refresh->ReleaseRow(a);
    EXPECT_EQ(g.Subscriptions(), before - 1);
    EXPECT_EQ(g.host.WatchSubscriptions.count({"NSEFO|35001", reinterpret_cast<const void*>(&WatchRecordCallback)}),
              1u);
    // Clear: everything else, once each; a second clear sends nothing.
    g.refresh->ReleaseSubscriptions();
    EXPECT_EQ(g.Subscriptions(), 0);
    const std::size_t releases = g.host.Releases.size();
    g.refresh->ReleaseSubscriptions();
    EXPECT_EQ(g.host.Releases.size(), releases);
    EXPECT_TRUE(g.refresh->Subscriptions().empty());
    EXPECT_NE(far.SpreadLegMaster, nullptr);

    // A row subscribed again keeps one reference; a row whose script changes gives the old
    // one back.
    Grid r;
    WatchRow& again = r.Add("NSEFO", "35001");
    r.rows->SubscribeScript(again, false);
    r.rows->SubscribeScript(again, false);
    EXPECT_EQ(r.Subscriptions(), 1);
    again.SetMaster(r.host.FindById("NSECM", "2885"));
    r.rows->SubscribeScript(again, false);
    EXPECT_EQ(r.host.WatchSubscriptions.size(), 1u);
    EXPECT_EQ(r.host.WatchSubscriptions.begin()->first.first, "NSECM|2885");

    // Close without a clear: the refresh going releases what it still holds.
    Grid h;
    h.Add("NSEFO", "35001");
    h.Add("NSECM", "2885");
    EXPECT_EQ(h.Subscriptions(), 2);
    h.refresh.reset();
    EXPECT_EQ(h.Subscriptions(), 0);
    EXPECT_EQ(h.host.Releases.front(), "1|NSECM|2885");
}

TEST(WatchQuoteRefresh, NetQuantityInItsModes)
{
    struct Case {
        bool qtyMode;
        double lot;
        std::int32_t quantity;
        const char* shown;
    };
    const Case cases[] = {
        {true, 50, -150, "-150"}, {false, 50, -150, "-3"}, {false, 50, 70, "1.40"}, {false, 0.5, 70, "70"}};
    for (const Case& c : cases) {
        Grid g;
        g.Edit("35002")->QtyMultiplier = c.lot;
        g.rows->SetQtyMode(c.qtyMode);
        WatchRow& one = g.Add("NSEFO", "35002");
        WatchRow& two = g.Add("NSEFO", "35002");
        g.refresh->SetNetQty(ScriptKey("NSEFO", "35002"), c.quantity);
        EXPECT_EQ(g.Cell(one, WatchCol::NetQty), c.shown) << c.lot << " " << c.quantity;
        EXPECT_EQ(g.Cell(two, WatchCol::NetQty), c.shown);
        EXPECT_EQ(two.NetQty, c.quantity);
    }
    // An unknown contract changes nothing.
    Grid g;
    WatchRow& row = g.Add("NSEFO", "35002");
    g.refresh->SetNetQty(ScriptKey("NSEFO", "77777"), 10);
    EXPECT_EQ(g.Cell(row, WatchCol::NetQty), "");
}

TEST(WatchQuoteRefresh, BlinkAndTimedHighlightsUnderTheClock)
{
    Grid g;
    WatchRow& row = g.Add("NSEFO", "35002");
    CVRKPGridRow* gridRow = g.GridRowOf(row);
    const QColor text = ColorFromRef(g.settings.TextColor), back = ColorFromRef(g.settings.BackColor);
    const auto inverted = [&] {
        const auto* item = gridRow->GetItem(WatchCol::NetQty);
        return item->textColor == back && item->backColor == text;
    };
    const auto normal = [&] {
        const auto* item = gridRow->GetItem(WatchCol::NetQty);
        return item->textColor == text && item->backColor == back;
    };
    // The trade and the tick in one timer call: normal, then inverted for a second, then normal.
    g.refresh->HighlightScript(row.Key);
    EXPECT_TRUE(inverted());
    g.refresh->UpdateHighlights();
    EXPECT_TRUE(normal());
    g.refresh->UpdateHighlights();
    EXPECT_TRUE(inverted());
    // A second trade starts the count again.
    g.refresh->HighlightScript(row.Key);
    EXPECT_EQ(g.blinks[gridRow], 0);
    for (bool expectNormal : {true, false, true}) {
        g.refresh->UpdateHighlights();
        EXPECT_EQ(normal(), expectNormal);
    }
    EXPECT_TRUE(g.blinks.empty());

    // A timed highlight ends at the first tick after its end; one without an end waits
    // for the click.
    g.highlights[gridRow] = kNow + 20;
    g.refresh->SetRowBackground(gridRow, g.settings.HighColor);
    g.now = kNow + 20;
    g.refresh->UpdateHighlights();
    EXPECT_EQ(g.highlights.size(), 1u);
    g.now = kNow + 21;
    g.refresh->UpdateHighlights();
    EXPECT_TRUE(g.highlights.empty());
    EXPECT_EQ(gridRow->GetItem(WatchCol::Symbol)->backColor, back);
    g.highlights[gridRow] = 0;
    g.now = kNow + 100000;
    g.refresh->UpdateHighlights();
    EXPECT_EQ(g.highlights.size(), 1u);
    g.refresh->ClearRowHighlight(gridRow);
    EXPECT_TRUE(g.highlights.empty());
}

TEST(WatchQuoteRefresh, ResetBroadCastAskesAndKeepsCloseAndAverage)
{
    for (bool yes : {false, true}) {
        Grid g;
        g.view.answer = yes;
        WatchRow& row = g.Add("NSEFO", "35001");
        BroadCastRecord quote = Grid::Quote(row);
        quote.SetLastPrice(101);
        quote.SetClose(100);
        g.refresh->OnBroadCast(quote);
        row.IntervalAvgPrice = 55;
        g.GridRowOf(row)->GetItem(WatchCol::vWAP)->SetNumber(55);
        g.refresh->OnResetBroadCast();
        EXPECT_EQ(g.Cell(row, WatchCol::LTP), yes ? "0.00" : "101.00");
        EXPECT_EQ(g.Cell(row, WatchCol::Close), "100.00");
        EXPECT_EQ(g.Cell(row, WatchCol::vWAP), "55.00");
    }
}

// A lot Greek, an in-the-money amount or a change that rounds to zero shows no sign.
TEST(WatchQuoteRefresh, ValuesThatRoundToZeroShowNoSign)
{
    struct Case {
        const char* format;
        double value;
        const char* shown;
    };
    const Case cases[] = {
        {"%.0lf", -0.3, "0"},        {"%.2lf", -0.004, "0.00"}, {"%.4lf", -0.00001, "0.0000"},
        {"", -0.001, "0.00"},        {"%.2lf", -0.0, "0.00"},   {"%.0lf", -0.6, "-1"},
        {"%.2lf", -0.006, "-0.01"},  {"%.2lf", 1.5, "1.50"},    {"%.0lf", -2, "-2"},
    };
    for (const Case& c : cases) {
        char text[32];
        FormatCellValue(text, sizeof text, c.format, c.value);
        EXPECT_STREQ(text, c.shown) << c.format << " " << c.value;
    }

    // The change against the close: a last a hair below it.
    Grid g;
    WatchRow& row = g.Add("NSEFO", "35001");
    BroadCastRecord quote = Grid::Quote(row);
    quote.SetClose(100000);
    quote.SetLastPrice(99999.999);
    g.refresh->OnBroadCast(quote);
    EXPECT_EQ(g.Cell(row, WatchCol::Percentage), "0.00");
}

// A script without a trade today (last price 0) shows no change against its close: not the
// fall of 100 % the arithmetic gives. Each step is one quote (or the reset) on the same row.
TEST(WatchQuoteRefresh, NoTradeShowsNoChange)
{
    struct Step {
        double close;
        double last;
        bool reset;
        const char* percentage;
        const char* difference;
    };
    const Step steps[] = {
        {100, 0, false, "", ""},            // quoted, not yet traded
        {100, 101, false, "1.00", "1.00"},  // the first trade
        {100, 0, false, "", ""},            // a last price of 0 again
        {100, 101, false, "1.00", "1.00"},  // the same change as before is written again
        {0, 0, false, "", ""},              // neither close nor trade
        {100, 101, false, "1.00", "1.00"},
        {100, 101, true, "", ""},           // the reset clears the last price
        {100, 101, false, "1.00", "1.00"},
    };
    Grid g;
    g.settings.EnableColorSymbol = true;
    WatchRow& row = g.Add("NSEFO", "35001");
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        if (step.reset) {
            g.refresh->OnResetBroadCast();
        } else {
            BroadCastRecord quote = Grid::Quote(row);
            quote.SetClose(step.close);
            quote.SetLastPrice(step.last);
            g.refresh->OnBroadCast(quote);
        }
        EXPECT_EQ(g.Cell(row, WatchCol::Percentage), step.percentage) << "step " << i;
        EXPECT_EQ(g.Cell(row, WatchCol::Difference), step.difference) << "step " << i;
        if (*step.percentage == '\0') {
            EXPECT_FALSE(g.Back(row, WatchCol::Percentage).isValid()) << "step " << i;
            EXPECT_FALSE(g.Back(row, WatchCol::Difference).isValid()) << "step " << i;
            EXPECT_FALSE(g.Back(row, WatchCol::Symbol).isValid()) << "step " << i;
            EXPECT_EQ(row.PercentChange, 0) << "step " << i;
            EXPECT_EQ(row.Difference, 0) << "step " << i;
        } else {
            EXPECT_EQ(g.Back(row, WatchCol::Percentage), ColorFromRef(g.settings.BuyColor)) << "step " << i;
        }
    }

    // A row made over a snapshot without a trade starts with no change either.
    BroadCastRecord snapshot;
    snapshot.SetKey(ScriptKey("NSEFO", "35002"));
    snapshot.SetClose(250);
    g.host.WatchCache["NSEFO|35002"] = snapshot;
    WatchRow& untraded = g.Add("NSEFO", "35002");
    EXPECT_EQ(g.Cell(untraded, WatchCol::Percentage), "");
    EXPECT_EQ(g.Cell(untraded, WatchCol::Difference), "");
    snapshot.SetLastPrice(245);
    g.refresh->OnBroadCast(snapshot);
    EXPECT_EQ(g.Cell(untraded, WatchCol::Percentage), "-2.00");
    EXPECT_EQ(g.Cell(untraded, WatchCol::Difference), "-5.00");
}

}  // namespace
}  // namespace VRK::Quotix
