// Live quotes into watch grids offscreen, from the manager's fan-out to painted cells: 1,000
// rows (800 contracts, 200 of them in a second row, 200 options priced on an index), each
// row's script quoted ten times a second, so one drain period of 100 ms carries 1,000
// records; then the event loop runs as between two drains (changed rows checked, the grid
// repainted). Unsorted, sorted by the last price, and the same load over four watches of
// 250 rows. Reports the process CPU share of one core (aim: under 10 %), the cost per
// record and the worst drain.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/shell/watch_data_hub.h"
#include "ui/host_api_table.h"

namespace {

using namespace VRK::Quotix;

constexpr std::int64_t kNow = 1'766'300'000;
constexpr int kRows = 1000;
constexpr int kContracts = 800;
constexpr int kOptions = 200;

void WatchRecordCallback(const KorvuBroadCastRecord*) {}

struct Market {
    Market()
    {
        VRK::Bench::OffscreenApp();
        constexpr std::int64_t kDec = 1'766'655'000;
        for (int i = 0; i < kContracts - kOptions; ++i) {
            const std::string id = std::to_string(100000 + i);
            host.Masters.push_back(Testing::FakeHost::MakeContract("NSECM", id.c_str(), "EQUITY",
                                                                   ("SYM" + std::to_string(i)).c_str(), "EQ", 0, "", 0));
        }
        for (int i = 0; i < kOptions; ++i) {
            const std::string id = std::to_string(500000 + i);
            const double strike = 24000 + 50 * (i / 2);
            host.Masters.push_back(Testing::FakeHost::MakeContract("NSEFO", id.c_str(), "OPTIDX", "NIFTY",
                                                                   "25DEC2026", kDec, i % 2 == 0 ? "CE" : "PE",
                                                                   strike));
        }
        table.Bind(host.Resolver());
        options.SetIvSetting("Spot");
        BroadCastRecord index;
        index.SetKey(ScriptKey("NSECM", "26000"));
        index.SetLastPrice(26012.35);
        index.SetBestBuyPrice(26011.9);
        index.SetBestSellPrice(26012.8);
        index.SetClose(25950.1);
        host.WatchCache["NSECM|26000"] = index;
    }
    WatchGridServices Services()
    {
        WatchGridServices services;
        services.Host = &table;
        services.Hub = &hub;
        services.Options = &options;
        services.Clock = [] { return kNow; };
        services.OnWatchRecord = &WatchRecordCallback;
        return services;
    }
    // The contract of row r: the first 800 rows each their own, then 200 seconds.
    const VRK::KORV::MasterRecord& ContractOf(int r)
    {
        const std::size_t base = host.Masters.size() - kContracts;
        return host.Masters[base + static_cast<std::size_t>(r < kContracts ? r : (r - kContracts) * 4)];
    }
    Testing::FakeHost host;
    VRK::UI::CHostApiTable table;
    CWatchDataHub hub{table};
    GlobalWatchOptions options;
};

void RunDrains(benchmark::State& state, int watches, bool sorted)
{
    Market market;
    std::vector<std::unique_ptr<CWatchGrid>> grids;
    std::vector<CWatchGrid*> open;
    const int rowsPerWatch = kRows / watches;
    std::vector<std::vector<BroadCastRecord>> records(static_cast<std::size_t>(watches));
    const VRK::KORV::MasterRecord* index = market.host.FindById("NSECM", "26000");
    for (int w = 0; w < watches; ++w) {
        auto grid = std::make_unique<CWatchGrid>(market.Services(), nullptr);
        grid->OnCreate();
        for (int r = w * rowsPerWatch; r < (w + 1) * rowsPerWatch; ++r) {
            const VRK::KORV::MasterRecord& master = market.ContractOf(r);
            WatchRow row;
            row.SetMaster(&master);
            row.Key = row.MasterKey;
            grid->Rows().AddScriptRow(row, false, false);
            WatchRow& stored = grid->Rows().Tables().RowTable().rbegin()->second;
            stored.UnderlyingMaster = index;
            stored.Pricing.Rate = 0.07;
            stored.Pricing.TimeYears = 4.0 / 365;
            BroadCastRecord record;
            record.SetKey(stored.Key);
            const bool option = master.StrikePrice > 0;
            const double price = option ? 50.0 + r % 400 : 100.0 + r;
            record.SetLastPrice(price);
            record.SetBestBuyPrice(price - 0.05);
            record.SetBestSellPrice(price + 0.05);
            record.SetClose(price * 0.99);
            record.SetHigh(price * 1.02);
            record.SetLow(price * 0.97);
            record.SetVolume(1000);
            records[static_cast<std::size_t>(w)].push_back(record);
        }
        grid->resize(1400, 900 / watches + 100);
        if (sorted)
            grid->SetSortColumn(WatchCol::LTP, false, false);
        grid->show();
        open.push_back(grid.get());
        grids.push_back(std::move(grid));
    }
    QApplication::processEvents();

    std::uint32_t tick = 0;
    double worstDrainMs = 0;
    std::uint64_t delivered = 0;
    const double cpuBefore = VRK::Bench::ProcessCpuSeconds();
    for (auto _ : state) {
        ++tick;
        const auto start = std::chrono::steady_clock::now();
        // One drain period: every row's script quoted once, prices walking up and down.
        for (auto& watchRecords : records) {
            for (BroadCastRecord& record : watchRecords) {
                const double step = (tick % 7 < 4 ? 0.05 : -0.05);
                record.SetLastPrice(record.LastPrice() + step);
                record.SetBestBuyPrice(record.BestBuyPrice() + step);
                record.SetBestSellPrice(record.BestSellPrice() + step);
                record.SetLastQty(25 + tick % 50);
                record.SetVolume(record.Volume() + 25);
                record.SetRecordTime(static_cast<std::uint32_t>(kNow) + tick / 10);
                // Each open grid's refresh, as the manager's broadcast hook hands the record on.
                for (CWatchGrid* grid : open)
                    grid->QuoteRefresh()->OnBroadCast(record);
                ++delivered;
            }
        }
        QApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worstDrainMs = std::max(worstDrainMs, ms);
    }
    const double cpu = VRK::Bench::ProcessCpuSeconds() - cpuBefore;
    const double cpuPerDrain = cpu / static_cast<double>(state.iterations());
    state.counters["core_pct"] = cpuPerDrain * 10 * 100;
    state.counters["aim_pct"] = 10;
    state.counters["us_per_record"] = cpu * 1e6 / static_cast<double>(std::max<std::uint64_t>(delivered, 1));
    state.counters["worst_drain_ms"] = worstDrainMs;
}

void BM_QuoteRefresh1000Rows(benchmark::State& state) { RunDrains(state, 1, false); }
void BM_QuoteRefresh1000RowsSortedByLtp(benchmark::State& state) { RunDrains(state, 1, true); }
void BM_QuoteRefreshFourWatchesOf250(benchmark::State& state) { RunDrains(state, 4, false); }

BENCHMARK(BM_QuoteRefresh1000Rows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_QuoteRefresh1000RowsSortedByLtp)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_QuoteRefreshFourWatchesOf250)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
