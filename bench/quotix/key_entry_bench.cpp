// Type-to-find on a watch of 1,000 rows: a letter typed on the grid moves the selection to
// the next row whose symbol begins with the typed text (a miss walks every row). The aim
// is each key under 1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

#include "bench/bench_support.h"
#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_key_controller.h"
#include "quotix/shell/watch_data_hub.h"
#include "ui/host_api_table.h"

namespace {

using namespace VRK::Quotix;

void BM_TypeToFind1000Rows(benchmark::State& state)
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
    for (int r = 0; r < 1000; ++r) {
        WatchRow row;
        row.SetMaster(&host.Masters[static_cast<std::size_t>(r) % host.Masters.size()]);
        row.Key = row.MasterKey;
        grid.Rows().AddScriptRow(row, false, false);
    }
    grid.SetCurSel(grid.GetRow(0)->GetId(), WatchCol::Symbol);
    // "N" lands on a NIFTY row; "Q" is in no symbol and walks all of them.
    const char16_t key = state.range(0) == 0 ? u'N' : u'Q';
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.KeyEntry()->FindSymbolByTyping(key));
    state.counters["aim_ms"] = 1;
}
BENCHMARK(BM_TypeToFind1000Rows)->Arg(0)->Arg(1)->ArgName("miss")->Unit(benchmark::kMillisecond);

}  // namespace
