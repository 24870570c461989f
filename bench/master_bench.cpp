// Security master: the load of a 200,000-contract file (read, parse on four workers,
// merge, index) and the common lookups and queries.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "base/master_index.h"
#include "base/master_query.h"
#include "base/tests/master_fixture.h"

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

std::unique_ptr<CVRKMaster> LoadMaster(bool sequential)
{
    auto master = std::make_unique<CVRKMaster>();
    master->SetClock([] { return kTestNow; });
    master->SetMasterFolder(MasterFile::Get().Folder.Path.string());
    master->SetSequentialLoad(sequential);
    master->OpenMasterFile("NSEFO", kStamp);
    return master;
}

// CPU seconds of every thread of the process: on a machine shared with other sessions
// (whose scheduler shares the processor by session), the wall time of the workers' load
// shows the session's share more than the load's parallel work.
double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_MasterLoad(benchmark::State& state)
{
    MasterFile::Get();
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuAtStart = ProcessCpuSeconds();
        auto master = LoadMaster(state.range(0) == 1);
        benchmark::DoNotOptimize(master.get());
        // Freeing a loaded master is no part of a load.
        state.PauseTiming();
        cpuSeconds += ProcessCpuSeconds() - cpuAtStart;
        master.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kContracts);
    state.counters["process_cpu_ms"] = benchmark::Counter(1000 * cpuSeconds / static_cast<double>(state.iterations()));
    if (state.range(0) == 0) {
        state.counters["aim_ms"] = 200;
        state.SetLabel("aim: under aim_ms, and at least 2.5x faster than sequential:1");
    }
}
BENCHMARK(BM_MasterLoad)->Arg(0)->Arg(1)->ArgName("sequential")->Unit(benchmark::kMillisecond)->UseRealTime();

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
