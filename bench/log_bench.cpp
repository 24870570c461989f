#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/vrk_log.h"

namespace {

// One running logger for the whole program, as in the terminal: its writer drains while
// the benchmark threads append.
VRK::Util::CVRKLog& BenchLog()
{
    static VRK::Util::CVRKLog* log = [] {
        const auto base = std::filesystem::temp_directory_path() / ("korvu_log_bench_" + std::to_string(::getpid()));
        auto* made = new VRK::Util::CVRKLog();
        made->SetConsoleEcho(false);
        made->SetSizeLimit(0);  // one file, however long the run
        made->Initialize("KORVU", base.string());
        return made;
    }();
    return *log;
}

// Each case starts with the writer caught up, so one case's backlog does not fill the
// next one's queue.
void CatchUp(const benchmark::State&)
{
    BenchLog().Flush(std::chrono::milliseconds(60000));
}

// Entries of a typical notice line (about 60 bytes) from 1 to 4 threads.
void BM_TextLogEntries(benchmark::State& state)
{
    VRK::Util::CVRKLog& log = BenchLog();
    const std::string text = "VRK::Net::CVRKClientImpl::ReceiveLoop\t545\tReceive pending: 7";
    for (auto _ : state)
        log.WriteEntry(0, false, text.data(), text.size());
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        state.counters["lost"] = static_cast<double>(log.LostEntries());
}
BENCHMARK(BM_TextLogEntries)->Setup(CatchUp)->Threads(1)->Threads(4)->UseRealTime();

// A formatted notice through the process entry point (the '#' engine, then the entry).
void BM_TextLogPrint(benchmark::State& state)
{
    VRK::Util::CVRKLog::SetProcessLog(&BenchLog());
    int n = 0;
    for (auto _ : state)
        VRK::Util::CVRKLog::Print("Master #C loaded #i records in #d ms", 0, "NSE_FO", ++n, 12.5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextLogPrint)->Setup(CatchUp)->Threads(4)->UseRealTime();

}  // namespace
