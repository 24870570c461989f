// Record-file write throughput (appended and slotted) and the sequenced stores' apply and
// reload rates, cold and warm, each printed beside its aim ("aim_per_s", "aim_ms").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/records/record_file.h"
#include "base/records/symbol_info_store.h"
#include "base/wire/tag_value.h"
#include "bench/fresh_process.h"

namespace {

namespace fs = std::filesystem;
using VRK::Base::CTagValueMessage;
using VRK::Base::CVRKFileImpl;

std::string BenchFolder(const char* name)
{
    const fs::path dir = fs::temp_directory_path() / ("korvu_bench_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// A 426-byte record with texts at full width, like the stores' slots.
void BuildSlotRecord(CTagValueMessage& message, std::int32_t number)
{
    VRK::KORV::SymbolInfoRecord record{};
    record.recordNumber = number;
    record.sequence = number;
    std::strcpy(record.exchange, "NSECM");
    std::strcpy(record.indexName, "NIFTY 50");
    std::snprintf(record.symbol, sizeof record.symbol, "SYM%d", number);
    std::strcpy(record.series, "EQ");
    static VRK::KORV::CVRKSymbolInfo encoder;
    message.ResetBody();
    encoder.EncodeRecord(message, &record, true);
}

void BM_RecordFileAppend(benchmark::State& state)
{
    const std::string folder = BenchFolder("append");
    CVRKFileImpl file;
    file.SetFileName(folder, "Append", false);
    file.Open(true);
    CTagValueMessage message;
    BuildSlotRecord(message, 1);
    const bool flushEach = state.range(0) != 0;
    for (auto _ : state) {
        if (flushEach)
            file.AppendRecord(message);
        else
            file.AppendRecordNoFlush(message);
    }
    file.Flush();
    state.SetBytesProcessed(state.iterations() * message.GetSize());
    state.SetItemsProcessed(state.iterations());
    file.Close();
    fs::remove_all(folder);
}
BENCHMARK(BM_RecordFileAppend)->Arg(0)->Arg(1)->ArgName("flush_each");

void BM_RecordFileSlotted(benchmark::State& state)
{
    const std::string folder = BenchFolder("slotted");
    CVRKFileImpl file;
    file.SetFileName(folder, "Slots", false);
    file.Open(true);
    CTagValueMessage message;
    BuildSlotRecord(message, 1);
    const bool flushEach = state.range(0) != 0;
    std::int32_t index = 1;
    for (auto _ : state) {
        if (flushEach)
            file.WriteRecordAt(message, index);
        else
            file.WriteRecordAtNoFlush(message, index);
        index = index % 100'000 + 1;
    }
    file.Flush();
    state.SetBytesProcessed(state.iterations() * message.GetSize());
    state.SetItemsProcessed(state.iterations());
    file.Close();
    fs::remove_all(folder);
}
BENCHMARK(BM_RecordFileSlotted)->Arg(0)->Arg(1)->ArgName("flush_each");

constexpr int kStoreRecords = 100'000;
constexpr std::int64_t kReloadStamp = 1'900'000'000;

// The records as they arrive: back to back in one receive buffer.
std::vector<std::uint8_t> StoreWire(std::size_t& size)
{
    std::vector<std::uint8_t> wire;
    wire.reserve(kStoreRecords * 426);
    CTagValueMessage message;
    for (int n = 1; n <= kStoreRecords; ++n) {
        BuildSlotRecord(message, n);
        wire.insert(wire.end(), message.GetData(), message.GetData() + message.GetSize());
    }
    size = message.GetSize();
    return wire;
}

// In a fresh process: `runs` applies of 100,000 server records, each to a fresh
// symbol-information store in a new folder under the given one (arguments: folder, runs).
const VRK::Bench::FreshProcessJobRegistration g_applyJob("store-apply", [](const std::vector<std::string>& args) {
    VRK::Bench::JobResult result;
    std::size_t size = 0;
    const std::vector<std::uint8_t> wire = StoreWire(size);
    const int runs = std::stoi(args.at(1));
    for (int run = 0; run < runs; ++run) {
        const std::string folder = args.at(0) + "/" + std::to_string(run);
        fs::create_directories(folder);
        auto store = std::make_unique<VRK::KORV::CVRKSymbol>();
        store->SetRootFolder(folder);
        store->OpenFile("NSECM", 0);
        const double wall = VRK::Bench::WallSeconds();
        const double cpu = VRK::Bench::ProcessCpuTime();
        for (std::size_t at = 0; at < wire.size(); at += size) {
            VRK::Base::CTagValueReader reader(wire.data() + at, size);
            reader.Frame();
            int status = 0;
            benchmark::DoNotOptimize(store->ApplyRecord(reader, status));
        }
        result.Runs.push_back({VRK::Bench::WallSeconds() - wall, VRK::Bench::ProcessCpuTime() - cpu});
        if (store->RecordCount() != static_cast<std::size_t>(kStoreRecords))
            result.Error = "the apply lost records";
        store.reset();
        fs::remove_all(folder);
    }
    return result;
});

// In a fresh process: `runs` reloads of the store file of 100,000 records in the folder
// (arguments: folder, runs); freeing a store is no part of a reload.
const VRK::Bench::FreshProcessJobRegistration g_reloadJob("store-reload", [](const std::vector<std::string>& args) {
    VRK::Bench::JobResult result;
    const int runs = std::stoi(args.at(1));
    for (int run = 0; run < runs; ++run) {
        const double wall = VRK::Bench::WallSeconds();
        const double cpu = VRK::Bench::ProcessCpuTime();
        auto store = std::make_unique<VRK::KORV::CVRKSymbol>();
        store->SetRootFolder(args.at(0));
        store->OpenFile("NSECM", kReloadStamp);
        result.Runs.push_back({VRK::Bench::WallSeconds() - wall, VRK::Bench::ProcessCpuTime() - cpu});
        if (store->RecordCount() != static_cast<std::size_t>(kStoreRecords))
            result.Error = "the reload lost records";
    }
    return result;
});

// Runs the job in a fresh process per iteration: cold (warmRuns 0), each process's first run;
// warm, the mean of the warmRuns after it. Sets the iteration times and the process CPU.
void RunColdOrWarm(benchmark::State& state, const std::string& job, const std::string& folder, int warmRuns)
{
    double cpu = 0;
    for (auto _ : state) {
        const auto result = VRK::Bench::RunInFreshProcess(job, {folder, std::to_string(1 + warmRuns)});
        if (!result.Error.empty()) {
            state.SkipWithError(result.Error.c_str());
            return;
        }
        const VRK::Bench::RunSample sample = VRK::Bench::MeanOfRuns(result, warmRuns == 0 ? 0 : 1);
        state.SetIterationTime(sample.WallSeconds);
        cpu += sample.CpuSeconds;
    }
    state.SetItemsProcessed(state.iterations() * kStoreRecords);
    state.counters["process_cpu_ms"] = 1000 * cpu / static_cast<double>(state.iterations());
    state.counters["load1"] = VRK::Bench::LoadAverage();
}

// 100,000 server records applied to a fresh symbol-information store: cold, a fresh
// process's first apply; warm, the mean of the 5 after it.
void BM_SequencedStoreApply(benchmark::State& state, int warmRuns)
{
    const std::string folder = BenchFolder("apply");
    RunColdOrWarm(state, "store-apply", folder, warmRuns);
    fs::remove_all(folder);
    state.counters["aim_per_s"] = 1'000'000;
    state.SetLabel(warmRuns == 0 ? "cold: a fresh process's first apply; aim items_per_second over aim_per_s"
                                 : "warm: applies after a process's first; aim items_per_second over aim_per_s");
}
BENCHMARK_CAPTURE(BM_SequencedStoreApply, cold, 0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_SequencedStoreApply, warm, 5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

// Reload of a store file of 100,000 records: cold, a fresh process's first reload; warm,
// the mean of the 5 after it.
void BM_SequencedStoreReload(benchmark::State& state, int warmRuns)
{
    const std::string folder = BenchFolder("reload");
    {
        VRK::KORV::CVRKSymbol store;
        store.SetRootFolder(folder);
        store.OpenFile("NSECM", kReloadStamp);
        CTagValueMessage message;
        for (int n = 1; n <= kStoreRecords; ++n) {
            BuildSlotRecord(message, n);
            store.WriteRecordAtNoFlush(message, n);
        }
        store.Flush();
    }
    RunColdOrWarm(state, "store-reload", folder, warmRuns);
    fs::remove_all(folder);
    state.counters["aim_ms"] = 80;
    state.SetLabel(warmRuns == 0 ? "cold: a fresh process's first reload; aim under aim_ms"
                                 : "warm: reloads after a process's first; aim under aim_ms");
}
BENCHMARK_CAPTURE(BM_SequencedStoreReload, cold, 0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_SequencedStoreReload, warm, 5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

}  // namespace
