// The watch grid offscreen: 1,000 rows with all 64 columns shown, every cell written ten
// times a second through the cell calls and one RowChanged per row, then the event loop
// runs as between two ticks (changed rows checked, the grid repainted). The process CPU
// time per tick times ten is the share of one core (aim: at most 5 %).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <time.h>

#include <cstdlib>
#include <memory>

#include "bench/bench_support.h"
#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/shell/watch_data_hub.h"
#include "ui/host_api_table.h"

namespace {

using namespace VRK::Quotix;

void BM_WatchGridTick1000x64(benchmark::State& state)
{
    VRK::Bench::OffscreenApp();
    Testing::FakeHost host;
    VRK::UI::CHostApiTable table;
    table.Bind(host.Resolver());
    CWatchDataHub hub(table);
    GlobalWatchOptions options;
    WatchGridServices services;
    services.Host = &table;
    services.Hub = &hub;
    services.Options = &options;
    services.Clock = [] { return std::int64_t{1'766'300'000}; };
    CWatchGrid grid(services, nullptr);
    grid.OnCreate();
    for (int column = 0; column < kWatchColumnCount; ++column)
        grid.SetColumnVisible(column, true);
    for (int r = 0; r < 1000; ++r) {
        WatchRow row;
        row.SetMaster(&host.Masters[static_cast<std::size_t>(r) % host.Masters.size()]);
        row.Key = row.MasterKey;
        grid.Rows().AddScriptRow(row, false, false);
    }
    grid.resize(1400, 900);
    grid.show();
    QApplication::processEvents();

    double tick = 0;
    const double cpuBefore = VRK::Bench::ProcessCpuSeconds();
    for (auto _ : state) {
        tick += 1;
        for (int r = 0; r < grid.GetRowCount(); ++r) {
            VRK::UI::CVRKPGridRow* row = grid.GetRow(r);
            for (int c = 0; c < kWatchColumnCount; ++c)
                row->GetItem(c)->SetNumber(static_cast<double>((r * 31 + c * 17) % 997) / 3.0 + tick);
            grid.RowChanged(row);
        }
        QApplication::processEvents();
    }
    const double cpuPerTick = (VRK::Bench::ProcessCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["core_pct"] = cpuPerTick * 10 * 100;
    state.counters["aim_pct"] = 5;
}
BENCHMARK(BM_WatchGridTick1000x64)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
