// Security master: the load of a 200,000-contract file (read, parse on four workers,
// merge, index), cold and warm, beside one worker's; and the common lookups and queries.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "base/master/master_index.h"
#include "base/master/master_query.h"
#include "base/tests/master_fixture.h"
#include "bench/fresh_process.h"

namespace {

using namespace VRK::KORV;
using namespace VRK::KORV::Testing;

constexpr int kContracts = 200'000;
constexpr std::int64_t kStamp = kTestNow - 3600;

// One generated master file for the whole run.
struct MasterFile {
    TempFolder Folder;
    std::vector<MasterRecord> Contracts = GenerateContracts(kContracts);
    MasterFile() { WriteMasterFile(Folder.Path / "NSEFO.qrf", kStamp, Contracts); }
    static MasterFile& Get()
    {
        static MasterFile file;
        return file;
    }
};

std::unique_ptr<CVRKMaster> LoadMaster(MasterAliasMap& aliases, const std::string& folder, bool sequential)
{
    auto master = std::make_unique<CVRKMaster>(aliases);
    master->SetClock([] { return kTestNow; });
    master->SetMasterFolder(folder);
    master->SetSequentialLoad(sequential);
    master->OpenMasterFile("NSEFO", kStamp);
    return master;
}

// In a fresh process: loads the master file in the folder `runs` times with 4 workers or 1
// (arguments: folder, workers, runs), timing each load; freeing a loaded master is no part of
// a load.
const VRK::Bench::FreshProcessJobRegistration g_loadJob("master-load", [](const std::vector<std::string>& args) {
    VRK::Bench::JobResult result;
    const bool sequential = std::stoi(args.at(1)) == 1;
    const int runs = std::stoi(args.at(2));
    MasterAliasMap aliases;
    for (int run = 0; run < runs; ++run) {
        const double wall = VRK::Bench::WallSeconds();
        const double cpu = VRK::Bench::ProcessCpuTime();
        auto master = LoadMaster(aliases, args.at(0), sequential);
        result.Runs.push_back({VRK::Bench::WallSeconds() - wall, VRK::Bench::ProcessCpuTime() - cpu});
        if (master->RecordCount() != static_cast<std::size_t>(kContracts))
            result.Error = "the load lost contracts";
    }
    return result;
});

// One worker is one thread: the load's merge and indexes use parallel sections too, which the
// thread limit keeps to the one thread.
VRK::Bench::JobResult LoadInFreshProcess(int workers, int runs)
{
    std::vector<std::string> environment;
    if (workers == 1)
        environment.push_back("OMP_THREAD_LIMIT=1");
    return VRK::Bench::RunInFreshProcess(
        "master-load", {MasterFile::Get().Folder.Path.string(), std::to_string(workers), std::to_string(runs)},
        environment);
}

// Each iteration starts two fresh processes, one loading with 4 workers and one with 1, in
// turn (which goes first alternates), so both see the same machine. Cold: each
// process's first load, what a log-in meets. Warm: the mean of the 5 loads after a
// process's first. The time is the 4 workers'; one_worker_ms and speedup_4v1 are from the
// same kind of run in the same iterations.
void BM_MasterLoad(benchmark::State& state, int warmRuns)
{
    MasterFile::Get();
    const std::size_t first = warmRuns == 0 ? 0 : 1;
    const int runs = warmRuns == 0 ? 1 : 1 + warmRuns;
    double four = 0, fourCpu = 0, one = 0, oneCpu = 0;
    bool oneFirst = false;
    for (auto _ : state) {
        VRK::Bench::JobResult results[2];
        for (int turn = 0; turn < 2; ++turn) {
            const int workers = (turn == 0) == oneFirst ? 1 : 4;
            results[workers == 1 ? 1 : 0] = LoadInFreshProcess(workers, runs);
        }
        oneFirst = !oneFirst;
        for (const auto& result : results) {
            if (!result.Error.empty()) {
                state.SkipWithError(result.Error.c_str());
                return;
            }
        }
        const VRK::Bench::RunSample sample = VRK::Bench::MeanOfRuns(results[0], first);
        state.SetIterationTime(sample.WallSeconds);
        four += sample.WallSeconds;
        fourCpu += sample.CpuSeconds;
        const VRK::Bench::RunSample oneSample = VRK::Bench::MeanOfRuns(results[1], first);
        one += oneSample.WallSeconds;
        oneCpu += oneSample.CpuSeconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kContracts);
    state.counters["process_cpu_ms"] = 1000 * fourCpu / n;
    state.counters["one_worker_ms"] = 1000 * one / n;
    state.counters["one_worker_cpu_ms"] = 1000 * oneCpu / n;
    state.counters["speedup_4v1"] = four > 0 ? one / four : 0;
    state.counters["aim_ms"] = warmRuns == 0 ? 150 : 100;
    state.counters["aim_speedup"] = 2.5;
    state.counters["load1"] = VRK::Bench::LoadAverage();
    state.SetLabel(warmRuns == 0 ? "cold: a fresh process's first load; aim under aim_ms, speedup_4v1 >= aim_speedup"
                                 : "warm: loads after a process's first; aim under aim_ms, speedup_4v1 >= aim_speedup");
}
BENCHMARK_CAPTURE(BM_MasterLoad, cold, 0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_MasterLoad, warm, 5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

// The loaded master in a store map, as the queries find it.
struct LoadedMaster {
    MasterStoreMap Map;
    CVRKMaster* Master = nullptr;
    LoadedMaster()
    {
        Master = Map.GetOrCreate("NSEFO");
        Master->SetClock([] { return kTestNow; });
        Master->SetMasterFolder(MasterFile::Get().Folder.Path.string());
        Master->OpenMasterFile("NSEFO", kStamp);
    }
    static LoadedMaster& Get()
    {
        static LoadedMaster loaded;
        return loaded;
    }
};

void BM_MasterFindSecurity(benchmark::State& state)
{
    const CVRKMaster& master = *LoadedMaster::Get().Master;
    const auto& contracts = MasterFile::Get().Contracts;
    std::vector<MasterKey> keys;
    for (std::size_t i = 0; i < contracts.size(); i += 97) {
        keys.push_back(MakeMasterKey(contracts[i]));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(master.FindSecurity(keys[i++ % keys.size()]));
    }
}
BENCHMARK(BM_MasterFindSecurity);

void BM_MasterQueryStrikes(benchmark::State& state)
{
    const MasterStoreMap& map = LoadedMaster::Get().Map;
    MasterRequest request;
    request.Kind = kMasterListStrikes;
    request.S = {"NSEFO", "OPTSTK", "SYM10", "EXP1", "CE", ""};
    for (auto _ : state) {
        MasterTextList list;
        HandleMasterRequest(map, request, &list, 1000);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_MasterQueryStrikes);

}  // namespace
