// Pasting 1,000 script records into a watch offscreen over the fake host: the records
// read, each row resolved, inserted and subscribed, its first fill, and the selection at
// the end, all on the calling (UI) thread. Aim: under 200 ms a paste.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <cstdlib>
#include <cstring>

#include "base/wire/tag_value.h"
#include "bench/bench_support.h"
#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_clipboard.h"
#include "quotix/shell/watch_data_hub.h"
#include "ui/grid/grid_rules.h"
#include "ui/host_api_table.h"

namespace {

using namespace VRK::Quotix;

void BM_WatchPaste1000(benchmark::State& state)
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

    // 1,000 records of the fake master's contracts, as a copy puts them on the clipboard.
    QByteArray clip;
    for (int r = 0; r < 1000; ++r) {
        WatchRow row;
        row.SetMaster(&host.Masters[static_cast<std::size_t>(r) % host.Masters.size()]);
        row.Key = row.MasterKey;
        VRK::Base::CTagValueMessage message(VRK::Base::kTagValueModePlain);
        BuildClipboardRecord(message, row, {}, {});
        message.Finish();
        clip.append(reinterpret_cast<const char*>(message.GetData()), static_cast<qsizetype>(message.GetSize()));
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(VRK::UI::kKorvClipboardMime), clip);
    QGuiApplication::clipboard()->setMimeData(data);

    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<CWatchGrid>(services, nullptr);
        grid->OnCreate();
        grid->resize(1400, 900);
        state.ResumeTiming();
        grid->PasteFromClipboard();
        benchmark::DoNotOptimize(grid->GetRowCount());
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WatchPaste1000)->Unit(benchmark::kMillisecond);

}  // namespace
