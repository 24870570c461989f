// The CSV watch import offscreen: 5,000 lines whose keys are looked up in a 100,000-contract
// master (an ordered index, as the host keeps its master), every row added to a live watch
// grid and subscribed. The figure is the wall time of one import on the UI thread (aim:
// under 500 ms).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/shell/watch_grid_import.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_import.h"
#include "ui/host_api_table.h"

namespace {

using namespace VRK::Quotix;

void BM_WatchImport5000Lines(benchmark::State& state)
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

    std::map<ScriptKey, MasterRecord, ScriptKeyOrder> master;
    for (int i = 0; i < 100'000; ++i) {
        MasterRecord record = host.Masters[static_cast<std::size_t>(i) % host.Masters.size()];
        const std::string id = std::to_string(100'000 + i);
        std::memset(record.SecurityID, 0, sizeof record.SecurityID);
        std::memcpy(record.SecurityID, id.data(), id.size());
        master.emplace(ScriptKey(record.Exchange, record.SecurityID), record);
    }
    std::string csv = "Name,Exchange,Kind,Lot,SecurityId\n";
    for (int i = 0; i < 5'000; ++i) {
        const MasterRecord& record = host.Masters[static_cast<std::size_t>(i * 19) % host.Masters.size()];
        csv += std::string("X,") + record.Exchange + ",FUT,1," + std::to_string(100'000 + i * 19) + "\n";
    }
    // The ordered master as the host answers from it; the log goes nowhere.
    struct OrderedMaster final : IWatchImportHost {
        explicit OrderedMaster(const std::map<ScriptKey, MasterRecord, ScriptKeyOrder>& index) : records(index) {}
        const MasterRecord* FindContract(const ScriptKey& key) override
        {
            const auto it = records.find(key);
            return it == records.end() ? nullptr : &it->second;
        }
        void Log(const std::string&) override {}
        const std::map<ScriptKey, MasterRecord, ScriptKeyOrder>& records;
    } lookup(master);

    double totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<CWatchGrid>(services, nullptr);
        grid->OnCreate();
        grid->resize(1200, 800);
        grid->show();
        CWatchGridImportTarget target(*grid);
        CWatchImport import(lookup);
        std::u16string message;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        import.ImportText(csv, {2, 5}, &target, message);
        QApplication::processEvents();
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const bool complete = grid->GetRowCount() == 5'000;
        grid.reset();
        if (!complete) {
            state.SkipWithError("rows missing");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["import_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["aim_ms"] = 500;
}
BENCHMARK(BM_WatchImport5000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
