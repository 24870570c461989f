// The workspace's watches coming back at log-in over the fake host, offscreen: ten saved
// watches of 100 rows each restored from their profile sections (the bars made, their files
// read) and then filled into their grids, as the plug-in does between the host's load of the
// plug-ins and the end of the log-in. All of it runs on the UI thread; the time given is the
// wall time of that stretch, with the thread's CPU time beside it (aim: under 300 ms).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QMainWindow>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/wire/tag_value.h"
#include "bench/bench_support.h"
#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/shell/watch_grid_hooks.h"
#include "quotix/shell/host_registry.h"
#include "quotix/shell/plugin_load.h"
#include "quotix/shell/watch_bar.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_file_records.h"
#include "quotix/shell/watch_manager.h"
#include "quotix/shell/watch_profile.h"
#include "ui/host_api_table.h"

namespace {

namespace fs = std::filesystem;
using namespace VRK::Quotix;

constexpr int kWatches = 10;
constexpr int kRowsPerWatch = 100;
constexpr const char* kProfileKey = "PLUGINDLLS\\Quotix\\Profile\\";

double ThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Ten watch files on disk and their sections in the host's settings, as a workspace save
// leaves them.
struct SavedWorkspace {
    SavedWorkspace()
    {
        host.Masters.clear();
        for (int i = 0; i < kWatches * kRowsPerWatch; ++i)
            host.Masters.push_back(Testing::FakeHost::MakeContract("NSEFO", std::to_string(100000 + i).c_str(),
                                                                   "OPTIDX", "NIFTY", "25DEC2026", 1'766'655'000,
                                                                   i % 2 == 0 ? "CE" : "PE", 20000 + 50 * (i / 2)));
        BindHost(table, host.Resolver());
        InstallHostRegistry(table);
        // The plug-ins load before the workspace layout does.
        host.LayoutAnswer = KORVU_LAYOUT_NOT_LOADED;
        folder = fs::temp_directory_path() / ("quotix_restore_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder / "backup");
        hub.SetBackupPurgePending(false);
        for (int w = 0; w < kWatches; ++w) {
            const std::string name = "Watch " + std::to_string(w + 1);
            names.push_back(name);
            if (!WriteWatch(name, w)) {
                error = "the watch file of " + name + " could not be written";
                return;
            }
            CHostRegistry registry(table, false, false);
            if (!registry.CreateKey(kProfileKey + name)) {
                error = "no profile section for " + name;
                return;
            }
            registry.Write("WatchName", std::string_view(name));
            registry.Write("WatchFilePath", std::string_view(folder.string()));
        }
    }
    ~SavedWorkspace()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    bool WriteWatch(const std::string& name, int index)
    {
        CWatchProfile profile(hub, [this] { return host.Now; });
        profile.SetBackupFolder((folder / "backup").string());
        if (!profile.Open(name, folder.string(), true) || !profile.Backup())
            return false;
        VRK::Base::CTagValueMessage message(VRK::Base::kTagValueModePlain);
        if (!BuildSettingsRecord(message, WatchSettings{}) || !profile.WriteRecord(message))
            return false;
        for (int r = 0; r < kRowsPerWatch; ++r) {
            WatchRow row;
            row.SetMaster(&host.Masters[static_cast<std::size_t>(index * kRowsPerWatch + r)]);
            row.Key = row.MasterKey;
            row.OrderQty = 75;
            row.Remark = "remark";
            message.ResetBody();
            if (!profile.WriteRow(message, row, kCodeWatchRow))
                return false;
        }
        return profile.ReOpen();
    }

    struct ApplicationFirst {
        ApplicationFirst() { VRK::Bench::OffscreenApp(); }
    } applicationFirst;
    Testing::FakeHost host;
    VRK::UI::CHostApiTable table;
    CWatchDataHub hub{table};
    QMainWindow window;
    // The bars go into the workspace's main window, as the program's go into the host's.
    struct WorkspaceWindows final : CApplicationWatchWindows {
        explicit WorkspaceWindows(QMainWindow& main) : window(main) {}
        QWidget* MainWindow() override { return &window; }
        QMainWindow& window;
    } windows{window};
    fs::path folder;
    std::vector<std::string> names;
    std::string error;
};

void BM_RestoreTenWatchesOf100Rows(benchmark::State& state)
{
    SavedWorkspace workspace;
    if (!workspace.error.empty()) {
        state.SkipWithError(workspace.error.c_str());
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        WatchManagerServices services;
        services.Host = &workspace.table;
        services.Hub = &workspace.hub;
        services.Windows = &workspace.windows;
        auto manager = std::make_unique<CWatchManager>(std::move(services));
        manager->SetGridWiring(MakeWatchGridWiring(workspace.hub, [&manager] { return manager.get(); }));

        const double cpuBefore = ThreadCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        // 30026: every profile sub-section; 30025: the restored grids filled from their files.
        for (const std::string& name : workspace.names)
            manager->RestoreWatches(kProfileKey + name + "\\");
        manager->CheckRollOvers();
        QApplication::processEvents();
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
        cpu += ThreadCpuSeconds() - cpuBefore;
        state.SetIterationTime(wall.count());

        bool whole = manager->WatchesById().size() == static_cast<std::size_t>(kWatches);
        for (CWatchGrid* grid : manager->Grids())
            whole = whole && grid->GetRowCount() == kRowsPerWatch;
        manager.reset();
        QApplication::processEvents();
        if (!whole) {
            state.SkipWithError("the watches did not all come back whole");
            break;
        }
    }
    state.counters["ui_cpu_ms"] =
        benchmark::Counter(cpu * 1000.0 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}
BENCHMARK(BM_RestoreTenWatchesOf100Rows)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
