#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/log/vrk_log.h"

namespace {

// One running logger for the whole program, as in the terminal: its writer drains while
// the benchmark threads append. At exit the writer stops and its folder goes.
class BenchLogHolder {
public:
    BenchLogHolder()
        : m_folder(std::filesystem::temp_directory_path() / ("korvu_log_bench_" + std::to_string(::getpid()))),
          m_log(std::make_unique<VRK::Util::CVRKLog>())
    {
        m_log->SetConsoleEcho(false);
        m_log->SetSizeLimit(0);  // one file, however long the run
        m_log->Initialize("KORVU", m_folder.string());
    }
    ~BenchLogHolder()
    {
        VRK::Util::CVRKLog::SetProcessLog(nullptr);
        m_log.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    VRK::Util::CVRKLog& Log() { return *m_log; }

private:
    std::filesystem::path m_folder;
    std::unique_ptr<VRK::Util::CVRKLog> m_log;
};

VRK::Util::CVRKLog& BenchLog()
{
    static BenchLogHolder holder;
    return holder.Log();
}

// Entries the logger had lost when the current repetition started.
std::atomic<std::uint64_t> g_lostAtStart{0};

// Each repetition starts with the writer caught up, so one repetition's backlog does not
// fill the next one's queue.
void CatchUp(const benchmark::State&)
{
    BenchLog().Flush(std::chrono::milliseconds(60000));
    g_lostAtStart = BenchLog().LostEntries();
}

// After every thread has appended: waits for the writer to take all of it, then reports
// what this repetition appended, what reached the file and what the logger dropped.
void ReportKeptAndLost(benchmark::State& state)
{
    if (state.thread_index() != 0)
        return;
    if (!BenchLog().Flush(std::chrono::milliseconds(60000)))
        state.SkipWithError("the log writer did not catch up within a minute");
    const auto appended = static_cast<std::uint64_t>(state.iterations()) * static_cast<std::uint64_t>(state.threads());
    const std::uint64_t lost = BenchLog().LostEntries() - g_lostAtStart;
    state.counters["appended"] = static_cast<double>(appended);
    state.counters["kept"] = static_cast<double>(appended - std::min(appended, lost));
    state.counters["lost"] = static_cast<double>(lost);
}

// Entries of a typical notice line (about 60 bytes) from 1 to 4 threads.
void BM_TextLogEntries(benchmark::State& state)
{
    VRK::Util::CVRKLog& log = BenchLog();
    const std::string text = "VRK::Net::CVRKClientImpl::ReceiveLoop\t545\tReceive pending: 7";
    for (auto _ : state)
        log.WriteEntry(0, false, text.data(), text.size());
    state.SetItemsProcessed(state.iterations());
    ReportKeptAndLost(state);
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
    ReportKeptAndLost(state);
}
BENCHMARK(BM_TextLogPrint)->Setup(CatchUp)->Threads(4)->UseRealTime();

}  // namespace
