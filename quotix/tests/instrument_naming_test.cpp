// Instrument naming over the fake host's master, grown by the contracts each case needs:
// underlyings by mode, the index and segment tables, the foreign segments without a spot,
// future mode's month and year, strikes above a price, and the synthetic future's legs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fake_host.h"
#include "quotix/grid/instrument_naming.h"
#include "quotix/model/market_records.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;

constexpr std::int64_t kDec = 1'766'655'000;  // 25 Dec 2026, 15:30 IST
constexpr std::int64_t kDec30 = kDec + 5 * 86'400;
constexpr std::int64_t kJan = 1'769'680'200;  // 29 Jan 2027
constexpr std::int64_t kFeb = kJan + 28 * 86'400;

void OnWatch(const KorvuBroadCastRecord*) {}

class NamingTest : public ::testing::Test {
protected:
    NamingTest()
    {
        auto add = [&](const char* exchange, const char* id, const char* type, const char* symbol, const char* expiry,
                       std::int64_t time, const char* option, double strike) {
            host.Masters.push_back(FakeHost::MakeContract(exchange, id, type, symbol, expiry, time, option, strike));
        };
        add("NSECM", "26100", "INDEX", "NIFTY 50", "EQ", 0, "", 0);
        add("NSECM", "26009", "INDEX", "NIFTY BANK", "EQ", 0, "", 0);
        add("NSECM", "26037", "INDEX", "NIFTY FIN SERVICE", "", 0, "", 0);
        add("NSECM", "26074", "INDEX", "NIFTY MID SELECT", "", 0, "", 0);
        add("NSEFO", "45001", "OPTIDX", "BANKNIFTY", "25DEC2026", kDec, "CE", 52000);
        add("NSEFO", "45002", "OPTIDX", "BANKNIFTY", "25DEC2026", kDec, "PE", 52000);
        add("NSEFO", "45003", "OPTIDX", "BANKNIFTY", "25DEC2026", kDec, "CE", 52100);
        add("NSEFO", "45004", "OPTIDX", "BANKNIFTY", "25DEC2026", kDec, "PE", 52100);
        add("NSEFO", "35101", "FUTIDX", "FINNIFTY", "25DEC2026", kDec, "XX", 0);
        add("NSEFO", "35102", "FUTIDX", "MIDCPNIFTY", "25DEC2026", kDec, "XX", 0);
        add("NSEFO", "35201", "FUTSTK", "INFY", "28JAN2027", kJan, "XX", 0);
        add("NSEFO", "35202", "FUTSTK", "INFY", "25FEB2027", kFeb, "XX", 0);
        add("NSEFO", "46001", "OPTSTK", "INFY", "30DEC2026", kDec30, "CE", 1600);
        add("NSEFO", "47001", "OPTSTK", "TATA", "25DEC2026", kDec, "CE", 1100);
        add("NSEFO", "47002", "OPTSTK", "TATA", "25DEC2026", kDec, "CE", 1200);
        add("NSEFO", "47003", "OPTSTK", "TATA", "25DEC2026", kDec, "CE", 1300);
        add("BSEFO", "50001", "OPTIDX", "SENSEX50", "25DEC2026", kDec, "CE", 30000);
        add("BSEFO", "50002", "OPTSTK", "RELIANCE", "25DEC2026", kDec, "CE", 1300);
        add("BSECM", "1", "INDEX", "SNSX50", "A", 0, "", 0);
        add("BSECM", "500325", "EQUITY", "RELIANCE", "A", 0, "", 0);
        add("BSEINX", "9001", "OPTIDX", "SENSEX50", "25DEC2026", kDec, "CE", 1100);
        add("BSEINX", "9002", "OPTIDX", "SENSEX50", "25DEC2026", kDec, "CE", 1200);
        add("BSEINX", "9003", "OPTIDX", "SENSEX50", "25DEC2026", kDec, "CE", 1300);
        add("NSECD", "70001", "OPTCUR", "USDINR", "26DEC2026", kDec, "CE", 84);
        add("MCX", "80001", "OPTFUT", "GOLD", "24DEC2026", kDec, "CE", 70000);
        table.Bind(host.Resolver());
    }

    const MasterRecord* Find(const char* exchange, const char* id) const
    {
        for (const auto& record : host.Masters)
            if (std::strcmp(record.Exchange, exchange) == 0 && std::strcmp(record.SecurityID, id) == 0)
                return &record;
        return nullptr;
    }
    static std::string IdOf(const MasterRecord* record) { return record != nullptr ? record->SecurityID : "(none)"; }

    void Quote(const char* exchange, const char* id, double lastPrice)
    {
        BroadCastRecord record;
        record.SetKey(ScriptKey(exchange, id));
        record.SetLastPrice(lastPrice);
        host.PutQuote(record);
    }

    FakeHost host;
    UI::CHostApiTable table;
    GlobalWatchOptions options;
    CInstrumentNaming naming{table, options, &OnWatch};
};

TEST_F(NamingTest, SpotUnderlyingsThroughTheSegmentAndIndexTables)
{
    options.SetIvSetting("Index/Equity");
    struct Row {
        const char* exchange;
        const char* id;
        const char* expected;  // security id of the spot, or "(none)"
    };
    const Row rows[] = {
        {"NSEFO", "45001", "26009"},                                 // BANKNIFTY -> NSECM index "NIFTY BANK", series EQ
        {"NSEFO", "40001", "26100"},                                 // NIFTY -> "NIFTY 50"
        {"BSEFO", "50001", "1"},                                     // SENSEX50 -> BSECM index "SNSX50", series A
        {"BSEFO", "50002", "500325"},                                // OPTSTK on BSEFO -> BSECM equity, series A
        {"NSECD", "70001", "(none)"},                                // no spot without the underlying master
        {"MCX", "80001", "(none)"},   {"NSEFO", "35001", "(none)"},  // not an option
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(IdOf(naming.ResolveUnderlying(Find(row.exchange, row.id))), row.expected);
    }
    EXPECT_EQ(naming.ResolveUnderlying(nullptr), nullptr);
}

TEST_F(NamingTest, CashOfIndexAndStockFutures)
{
    EXPECT_EQ(IdOf(naming.FindCashUnderlying(Find("NSEFO", "35101"))), "26037");  // FINNIFTY -> NIFTY FIN SERVICE
    EXPECT_EQ(IdOf(naming.FindCashUnderlying(Find("NSEFO", "35102"))), "26074");  // MIDCPNIFTY -> NIFTY MID SELECT
    EXPECT_EQ(IdOf(naming.FindCashUnderlying(Find("NSEFO", "35001"))), "26100");  // NIFTY -> NIFTY 50
    // A stock future without a cash contract of its symbol has none, not the host's
    // default equity.
    EXPECT_EQ(naming.FindCashUnderlying(Find("NSEFO", "35201")), nullptr);
    EXPECT_EQ(naming.FindCashUnderlying(Find("NSEFO", "40001")), nullptr);  // an option
    EXPECT_EQ(naming.FindCashUnderlying(Find("NSECD", "70001")), nullptr);
    EXPECT_EQ(Naming::IndexNameOf("SENSEX"), "SENSEX");
    EXPECT_EQ(Naming::IndexNameOf("RELIANCE"), "RELIANCE");
}

TEST_F(NamingTest, TheUnderlyingMasterDecidesAndAnEmptyGroupGivesNone)
{
    VRK::KORV::UnderlyingRecord record{};
    auto fill = [](VRK::KORV::UnderlyingKey& leg, const char* exchange, const char* type, const char* symbol,
                   const char* series) {
        std::strcpy(leg.exchange, exchange);
        std::strcpy(leg.instrumentType, type);
        std::strcpy(leg.symbol, symbol);
        std::strcpy(leg.series, series);
    };
    fill(record.legs[0], "NSEFO", "FUTIDX", "NIFTY", "29JAN2027");  // future mode
    fill(record.legs[2], "NSECM", "INDEX", "NIFTY 50", "EQ");       // spot mode
    host.Underlyings["NSEFO|OPTIDX|NIFTY|25DEC2026"] = record;
    const MasterRecord* option = Find("NSEFO", "40001");

    options.SetIvSetting("Future");
    EXPECT_EQ(IdOf(naming.ResolveUnderlying(option)), "35002");
    options.SetIvSetting("Index/Equity");
    EXPECT_EQ(IdOf(naming.ResolveUnderlying(option)), "26100");
    // Synthetic mode's group is empty: none, though the fallback would find "NIFTY 50".
    options.SetIvSetting("Synthetic");
    EXPECT_EQ(naming.ResolveUnderlying(option), nullptr);
    EXPECT_EQ(IdOf(naming.FindSpotUnderlying(option)), "26100");
}

TEST_F(NamingTest, FutureModeTakesTheSameMonthElseTheNextByYearAndMonth)
{
    options.SetIvSetting("Future");
    // December option, December future.
    EXPECT_EQ(IdOf(naming.ResolveUnderlying(Find("NSEFO", "40001"))), "35001");
    // A December option of a symbol whose futures start in January: the January future
    // (a month-only comparison would find none, January being below December).
    EXPECT_EQ(IdOf(naming.ResolveUnderlying(Find("NSEFO", "46001"))), "35201");
}

TEST_F(NamingTest, UnderlyingsAreSubscribedOncePerGrid)
{
    options.SetIvSetting("Future");
    naming.ResolveUnderlying(Find("NSEFO", "40001"));
    naming.ResolveUnderlying(Find("NSEFO", "40002"));
    EXPECT_EQ(host.WatchSubscriptions.size(), 1u);
    EXPECT_EQ((host.WatchSubscriptions[{"NSEFO|35001", reinterpret_cast<const void*>(&OnWatch)}]), 1);
    EXPECT_EQ(naming.Subscriptions().size(), 1u);
}

TEST_F(NamingTest, NextStrikeAbove)
{
    // SENSEX 50 on its index segment: 1234 is rounded to 1200, which qualifies.
    EXPECT_EQ(naming.NextStrikeAbove(Find("BSEINX", "9001"), 1234), 1200);
    EXPECT_EQ(naming.NextStrikeAbove(Find("NSEFO", "47001"), 1234), 1300);
    EXPECT_EQ(naming.NextStrikeAbove(Find("NSEFO", "47001"), 1300), 0);
    EXPECT_EQ(naming.NextStrikeAbove(nullptr, 1234), 0);
}

TEST_F(NamingTest, OptionsAtStrikesAndTheirOpposites)
{
    const MasterRecord* call = Find("NSEFO", "40002");  // CE 26000
    EXPECT_EQ(IdOf(naming.FindOptionAtStrike(call, 26100)), "40003");
    EXPECT_EQ(IdOf(naming.FindOppositeOption(call, 26000)), "40005");
    EXPECT_EQ(IdOf(naming.FindIndexRecord(Find("NSECM", "2885"))), "(none)");  // no index "RELIANCE"
    EXPECT_EQ(IdOf(naming.FindIndexRecord(Find("NSECM", "26000"))), "26000");
    EXPECT_EQ(IdOf(naming.FindContractBySeries(Find("NSECM", "2885"), "EQUITY", "EQ")), "2885");
    EXPECT_EQ(IdOf(naming.FindFutureOfExpiry(Find("NSEFO", "35002"), "25DEC2026")), "35001");
    EXPECT_EQ(naming.FindFutureOfExpiry(Find("NSEFO", "35002"), "30MAR2027"), nullptr);
}

TEST_F(NamingTest, SyntheticPriceByParityAndNoSymbolBorrowsAnothersLegs)
{
    Quote("NSEFO", "40002", 105);  // NIFTY CE 26000
    Quote("NSEFO", "40005", 95);   // NIFTY PE 26000
    Quote("NSEFO", "45003", 200);  // BANKNIFTY CE 52100
    Quote("NSEFO", "45004", 150);  // BANKNIFTY PE 52100
    const MasterRecord* nifty = Find("NSEFO", "40001");
    const MasterRecord* bank = Find("NSEFO", "45001");

    EXPECT_FALSE(naming.ComputeSyntheticPrice(nifty, 25950, false, 0.1, 0.25));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_NEAR(*naming.ComputeSyntheticPrice(nifty, 25950, true, 0.0, 0.0), 26010, 1e-9);
        EXPECT_NEAR(*naming.ComputeSyntheticPrice(bank, 52050, true, 0.0, 0.0), 52150, 1e-9);
    }
    EXPECT_NEAR(*naming.ComputeSyntheticPrice(nifty, 25950, true, 0.1, 0.25), 26000 + 10 * std::exp(0.025), 1e-9);
    EXPECT_STREQ(naming.LegsOf(nifty)->Call->SecurityID, "40002");
    EXPECT_STREQ(naming.LegsOf(nifty)->Put->SecurityID, "40005");
    EXPECT_STREQ(naming.LegsOf(bank)->Call->SecurityID, "45003");
    EXPECT_EQ(naming.LegsOf(bank)->Strike, 52100);

    // No strike at or above the price: none, and nothing priced.
    EXPECT_FALSE(naming.FindSyntheticStrike(nifty, 30000));
    EXPECT_FALSE(naming.ComputeSyntheticPrice(nifty, 30000, true, 0.0, 0.0));
    // A leg without a price anywhere is subscribed once and leaves the price blank.
    EXPECT_FALSE(naming.ComputeSyntheticPrice(nifty, 26050, true, 0.0, 0.0));
    EXPECT_EQ(naming.Subscriptions().count(ScriptKey("NSEFO", "40003")), 1u);
}

}  // namespace
}  // namespace VRK::Quotix
