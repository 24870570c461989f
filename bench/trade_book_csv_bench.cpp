// The trade book's CSV export of 100,000 rows and the deletion of a day's 10,000 visible
// rows into a store in a temporary folder. Each figure is printed beside its aim ("aim_ms").
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "base/time_util.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/manual_trade_grid.h"
#include "trades/tests/trade_book_fakes.h"
#include "ui/message_box.h"

namespace {

using VRK::KORV::CManualTradeGrid;
using VRK::KORV::CManualTradeProfile;
using VRK::KORV::TradeRecord;

std::vector<TradeRecord> CsvTrades(int count, std::int64_t day)
{
    std::vector<TradeRecord> trades(static_cast<std::size_t>(count), VRK::KORV::MakeEmptyTrade());
    char text[64];
    for (int i = 0; i < count; ++i) {
        TradeRecord& t = trades[static_cast<std::size_t>(i)];
        VRK::Bench::PutText(t.UserID, "U1");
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
        VRK::Bench::PutText(t.ReferenceText, i % 10 == 0 ? "note, with a comma" : "note");
        t.ExchangeTradeTime = (day + i % 80'000) * 1'000'000'000;
        t.OrderTime = day + i % 80'000;
        t.KORVTradeID = i;
        t.Side = static_cast<std::uint8_t>(1 + i % 2);
        t.Quantity = 1 + (i * 31) % 997;
        t.Price = 100 + (i % 1000) / 4.0;
        t.Feature = 15;
    }
    return trades;
}

std::unique_ptr<CManualTradeGrid> CsvGrid(VRK::KORV::ManualTradeGridServices services,
                                          const std::vector<TradeRecord>& trades)
{
    VRK::Bench::OffscreenApp();
    static VRK::KORV::Testing::CFakeTradeBookFrame frame;  // quantity mode
    services.frame = &frame;
    auto grid = std::make_unique<CManualTradeGrid>(std::move(services));
    grid->resize(1400, 900);
    grid->OnCreate();
    grid->ListTrades(trades, "DEMO");
    grid->EndChanges();
    return grid;
}

void BM_TradeBookCsvExport100k(benchmark::State& state)
{
    const std::vector<TradeRecord> trades = CsvTrades(100'000, VRK::Util::MakeUtcTime(2026, 12, 10, 0, 0, 0));
    std::unique_ptr<CManualTradeGrid> grid = CsvGrid({}, trades);
    const std::string path = (std::filesystem::temp_directory_path() / "korvu_bench_trade_book.csv").string();
    for (auto _ : state) {
        std::string error;
        if (!grid->WriteCsv(true, path, error))
            state.SkipWithError(error.c_str());
    }
    state.counters["rows"] = 100'000;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["aim_ms"] = 1000;
    std::filesystem::remove(path);
}
BENCHMARK(BM_TradeBookCsvExport100k)->Unit(benchmark::kMillisecond);

void BM_TradeBookCsvDeleteDay10k(benchmark::State& state)
{
    const std::int64_t day = VRK::Util::MakeUtcTime(2026, 12, 10, 0, 0, 0);
    const std::vector<TradeRecord> trades = CsvTrades(10'000, day);
    for (auto _ : state) {
        state.PauseTiming();
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("korvu_bench_delete_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::atomic<bool> localTrade{true};
        auto store = std::make_unique<CManualTradeProfile>();
        store->SetRootFolder(folder.string());
        store->SetLocalTradeSwitch({&localTrade, nullptr});
        store->Load("ManualTrade");
        for (TradeRecord t : trades)
            store->SaveTrade(t, false);
        VRK::UI::CScriptedMessageBox box;
        box.Script(VRK::UI::IDYES);
        VRK::KORV::ManualTradeGridServices services;
        services.messageBox = &box;
        services.trades = store.get();
        std::unique_ptr<CManualTradeGrid> grid = CsvGrid(std::move(services), trades);
        state.ResumeTiming();
        const int deleted = grid->DeleteAllInRange("20261210", "20261210");
        state.PauseTiming();
        if (deleted != 10'000)
            state.SkipWithError("not every trade of the day was deleted");
        grid.reset();
        store.reset();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["rows"] = 10'000;
    state.counters["aim_ms"] = 2000;
}
BENCHMARK(BM_TradeBookCsvDeleteDay10k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
