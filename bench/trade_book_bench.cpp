// The trade book on the offscreen platform with 100,000 trades: the first listing, sorting by
// one and by three columns, a filter change, and 10,000 changes from another thread applied
// as one batch. Each figure is printed beside its aim ("aim_ms").
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "trades/manual_trade_bar.h"
#include "trades/trade_book_bridge.h"
#include "trades/tests/trade_book_fakes.h"

namespace {

using VRK::KORV::CManualTradeBar;
using VRK::KORV::CManualTradeGrid;
using VRK::KORV::CTradeBookBridge;
using VRK::KORV::TradeRecord;

constexpr int kTrades = 100'000;

std::vector<TradeRecord> Trades()
{
    std::vector<TradeRecord> trades(kTrades, VRK::KORV::MakeEmptyTrade());
    char text[64];
    for (int i = 0; i < kTrades; ++i) {
        TradeRecord& t = trades[static_cast<std::size_t>(i)];
        VRK::Bench::PutText(t.Exchange, i % 3 == 0 ? "NSEFO" : "NSECM");
        std::snprintf(text, sizeof text, "%d", 1000 + i % 500);
        VRK::Bench::PutText(t.SecurityID, text);
        std::snprintf(text, sizeof text, "SYM%d", (i * 7919) % 500);
        VRK::Bench::PutText(t.Symbol, text);
        std::snprintf(text, sizeof text, "C%d", i % 40);
        VRK::Bench::PutText(t.ClientID, text);
        std::snprintf(text, sizeof text, "T%d", i);
        VRK::Bench::PutText(t.ExchangeTradeID, text);
        VRK::Bench::PutText(t.ExchangeOrderID, text);
        t.ExchangeTradeTime = 1'765'000'000'000'000'000 + static_cast<std::int64_t>(i) * 1'000'000'000;
        t.KORVTradeID = i;
        t.Side = static_cast<std::uint8_t>(1 + i % 2);
        t.Quantity = 1 + (i * 31) % 997;
        t.Price = 100 + (i % 1000) / 4.0;
        t.Feature = 15;
    }
    return trades;
}

// The listed trades as the store the bridge lists from.
class CVectorTradeBookStore final : public VRK::KORV::ITradeBookStore {
public:
    CVectorTradeBookStore(const std::vector<TradeRecord>& trades, bool loaded) : m_trades(trades), m_loaded(loaded) {}
    void ForEachLiveTrade(const std::function<void(const TradeRecord&)>& each) override
    {
        for (const TradeRecord& t : m_trades)
            each(t);
    }
    std::size_t TradeCount() override { return m_trades.size(); }
    bool Loaded() override { return m_loaded; }

private:
    const std::vector<TradeRecord>& m_trades;
    bool m_loaded;
};

struct Book {
    std::vector<TradeRecord> trades = Trades();
    CVectorTradeBookStore store;
    VRK::KORV::Testing::CFakeTradeBookSession session;
    VRK::KORV::Testing::CFakeTradeBookFrame frame;
    std::unique_ptr<CTradeBookBridge> bridge;
    std::unique_ptr<CManualTradeBar> bar;

    explicit Book(bool listed) : store(trades, listed)
    {
        VRK::Bench::OffscreenApp();
        CTradeBookBridge::Services services;
        services.store = &store;
        services.session = &session;
        bridge = std::make_unique<CTradeBookBridge>(std::move(services));
        VRK::KORV::ManualTradeGridServices grid;
        grid.frame = &frame;
        bar = std::make_unique<CManualTradeBar>(bridge->GridServices(std::move(grid)));
        bar->resize(1400, 900);
        bar->show();
        bridge->AttachBarGrid(bar->GetGrid());
        QApplication::processEvents();
    }
    CManualTradeGrid& Grid() { return *bar->GetGrid(); }
};

void BM_TradeBookFirstListing100k(benchmark::State& state)
{
    Book book(false);
    for (auto _ : state) {
        book.bridge->ListStore();
        book.Grid().viewport()->repaint();
    }
    state.counters["aim_ms"] = 1000;
}
BENCHMARK(BM_TradeBookFirstListing100k)->Unit(benchmark::kMillisecond);

void BM_TradeBookSort100k(benchmark::State& state)
{
    Book book(true);
    const int keys = static_cast<int>(state.range(0));
    const int columns[] = {VRK::KORV::kTbSymbol, VRK::KORV::kTbPrice, VRK::KORV::kTbClientID};
    bool ascending = true;
    for (auto _ : state) {
        ascending = !ascending;
        state.PauseTiming();
        for (int k = 0; k + 1 < keys; ++k)
            book.Grid().SetSortColumn(columns[k], ascending, k > 0);
        state.ResumeTiming();
        book.Grid().SetSortColumn(columns[keys - 1], ascending, keys > 1);
        book.Grid().viewport()->repaint();
    }
    state.counters["aim_ms"] = keys == 1 ? 150 : 250;
}
BENCHMARK(BM_TradeBookSort100k)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_TradeBookFilterChange100k(benchmark::State& state)
{
    Book book(true);
    book.Grid().OnShowFilter();
    int step = 0;
    const QString texts[] = {QStringLiteral("sym1"), QStringLiteral("sym12 or sym3"), QString()};
    for (auto _ : state) {
        book.Grid().SetFilterText(VRK::KORV::kTbSymbol, texts[step++ % 3]);
        book.Grid().viewport()->repaint();
    }
    state.counters["aim_ms"] = 100;
}
BENCHMARK(BM_TradeBookFilterChange100k)->Unit(benchmark::kMillisecond);

// 10,000 listed trades changed on another thread; the timed part is the UI thread's one batch.
void BM_TradeBookChangesFromAnotherThread10k(benchmark::State& state)
{
    Book book(true);
    book.Grid().SetSortColumn(VRK::KORV::kTbSymbol, true, false);
    std::int32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        std::vector<TradeRecord> changed(book.trades.begin(), book.trades.begin() + 10'000);
        for (TradeRecord& t : changed)
            t.Quantity += round;
        std::thread worker([&] { book.bridge->OnTradesChanged(std::move(changed)); });
        worker.join();
        state.ResumeTiming();
        book.bridge->ApplyQueued();
        book.Grid().viewport()->repaint();
    }
    state.counters["aim_ms"] = 100;
}
BENCHMARK(BM_TradeBookChangesFromAnotherThread10k)->Unit(benchmark::kMillisecond);

}  // namespace
