// Record-file write throughput (appended and slotted) and the sequenced stores' apply and
// reload rates, each of those two printed beside its aim ("aim_per_s", "aim_ms").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/record_file.h"
#include "base/symbol_info_store.h"
#include "base/tag_value.h"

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

// 100,000 server records applied to a fresh symbol-information store.
void BM_SequencedStoreApply(benchmark::State& state)
{
    // The records as they arrive: back to back in one receive buffer.
    std::vector<std::uint8_t> wire;
    wire.reserve(kStoreRecords * 426);
    CTagValueMessage message;
    for (int n = 1; n <= kStoreRecords; ++n) {
        BuildSlotRecord(message, n);
        wire.insert(wire.end(), message.GetData(), message.GetData() + message.GetSize());
    }
    const std::size_t size = message.GetSize();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = BenchFolder("apply");
        auto store = std::make_unique<VRK::KORV::CVRKSymbol>();
        store->SetRootFolder(folder);
        store->OpenFile("NSECM", 0);
        state.ResumeTiming();
        for (std::size_t at = 0; at < wire.size(); at += size) {
            VRK::Base::CTagValueReader reader(wire.data() + at, size);
            reader.Frame();
            int status = 0;
            benchmark::DoNotOptimize(store->ApplyRecord(reader, status));
        }
        state.PauseTiming();
        store.reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStoreRecords);
    state.counters["aim_per_s"] = 1'000'000;
}
BENCHMARK(BM_SequencedStoreApply)->Unit(benchmark::kMillisecond);

// Reload of a store file of 100,000 records.
void BM_SequencedStoreReload(benchmark::State& state)
{
    const std::string folder = BenchFolder("reload");
    constexpr std::int64_t kStamp = 1'900'000'000;
    {
        VRK::KORV::CVRKSymbol store;
        store.SetRootFolder(folder);
        store.OpenFile("NSECM", kStamp);
        CTagValueMessage message;
        for (int n = 1; n <= kStoreRecords; ++n) {
            BuildSlotRecord(message, n);
            store.WriteRecordAtNoFlush(message, n);
        }
        store.Flush();
    }
    for (auto _ : state) {
        auto store = std::make_unique<VRK::KORV::CVRKSymbol>();
        store->SetRootFolder(folder);
        store->OpenFile("NSECM", kStamp);
        state.PauseTiming();
        if (store->RecordCount() != static_cast<std::size_t>(kStoreRecords))
            state.SkipWithError("reload lost records");
        // Freeing the store is no part of a reload.
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStoreRecords);
    state.counters["aim_ms"] = 80;
    fs::remove_all(folder);
}
BENCHMARK(BM_SequencedStoreReload)->Unit(benchmark::kMillisecond);

}  // namespace
