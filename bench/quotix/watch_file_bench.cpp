// A 1,000-row watch file read and written on one core, as the UI thread waits for both
// when a watch opens and when it is saved (aims: under 10 ms each). Reading frames the
// records, reads the rows and looks each contract up in the fake host's master; writing
// builds and appends every record of a save, the disk sync apart.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/wire/tag_value.h"
#include "fake_host.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_file_records.h"
#include "quotix/shell/watch_profile.h"
#include "ui/host_api_table.h"

namespace {

namespace fs = std::filesystem;
using namespace VRK::Quotix;

constexpr int kRows = 1000;
constexpr int kColumns = 64;

struct World {
    World()
    {
        host.Masters.clear();
        for (int i = 0; i < kRows; ++i)
            host.Masters.push_back(Testing::FakeHost::MakeContract("NSEFO", std::to_string(100000 + i).c_str(),
                                                                   "OPTIDX", "NIFTY", "25DEC2026", 1'766'655'000,
                                                                   i % 2 == 0 ? "CE" : "PE", 20000 + 50 * (i / 2)));
        table.Bind(host.Resolver());
        folder = fs::temp_directory_path() / ("quotix_watch_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder / "backup");
        hub.SetBackupPurgePending(false);
        for (const auto& record : host.Masters) {
            WatchRow row;
            row.SetMaster(&record);
            row.Key = row.MasterKey;
            row.OrderQty = 75;
            row.Remark = "remark";
            rows.push_back(std::move(row));
        }
    }
    ~World() { fs::remove_all(folder); }

    std::unique_ptr<CWatchProfile> Profile()
    {
        auto profile = std::make_unique<CWatchProfile>(hub, [this] { return host.Now; });
        profile->SetBackupFolder((folder / "backup").string());
        return profile;
    }
    // Every record of a save, up to the flush.
    void WriteRecords(CWatchProfile& profile, VRK::Base::CTagValueMessage& message)
    {
        message.ResetBody();
        BuildSettingsRecord(message, WatchSettings());
        profile.WriteRecord(message);
        for (const WatchRow& row : rows)
            profile.WriteRow(message, row, kCodeWatchRow);
        for (int c = 0; c < kColumns; ++c) {
            message.ResetBody();
            ColumnLayout layout;
            layout.Key = "col" + std::to_string(c);
            layout.Header = layout.Key;
            layout.Width = 80;
            BuildColumnRecord(message, layout);
            profile.WriteRecord(message);
        }
        profile.Flush();
    }

    Testing::FakeHost host;
    VRK::UI::CHostApiTable table;
    CWatchDataHub hub{table};
    fs::path folder;
    std::vector<WatchRow> rows;
};

void BM_WatchFileRead1000Rows(benchmark::State& state)
{
    World world;
    {
        auto profile = world.Profile();
        profile->Open("Bench", world.folder.string(), true);
        VRK::Base::CTagValueMessage message;
        profile->Backup();
        world.WriteRecords(*profile, message);
        profile->ReOpen();
    }
    for (auto _ : state) {
        auto profile = world.Profile();
        if (!profile->Open("Bench", world.folder.string(), false) || profile->RowList.size() != kRows) {
            state.SkipWithError("the watch did not read back");
            break;
        }
    }
}
BENCHMARK(BM_WatchFileRead1000Rows)->Unit(benchmark::kMillisecond);

void BM_WatchFileWrite1000Rows(benchmark::State& state)
{
    World world;
    auto profile = world.Profile();
    profile->Open("Bench", world.folder.string(), true);
    VRK::Base::CTagValueMessage message;
    for (auto _ : state) {
        profile->Backup();
        world.WriteRecords(*profile, message);
        state.PauseTiming();
        profile->AbandonSave();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WatchFileWrite1000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
