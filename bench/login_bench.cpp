// A whole log-in against the loopback access and broadcast servers: connect, the download
// sequence with 100,000 security-master contracts on one segment, until the main frame is
// told that the log-in is complete; cold and warm, each printed beside its aims ("aim_ms",
// "aim_cpu_ms"); and the resident memory over eight log-ins and log-outs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <filesystem>
#include <fstream>

#include "base/app_globals.h"
#include "base/memory_release.h"
#include "base/wire/rc4_key.h"
#include "bench/fresh_process.h"
#include "net/access/server_table.h"
#include "net/login/login_reply.h"
#include "net/session/window_messages.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "tools/login_session.h"

namespace {

// The loopback access server greets first in plain TCP, so the session stays plain.
inline VRK::Loopback::AccessServerOptions SpeakingFirst()
{
    VRK::Loopback::AccessServerOptions options;
    options.speakFirst = true;
    return options;
}

using namespace VRK::Net;
namespace fs = std::filesystem;

constexpr int kContracts = 100'000;

// The loopback access and broadcast servers of a process, started once.
class LoopbackServers {
public:
    LoopbackServers()
    {
        VRK::Base::InstallKeys("", "");
        options.Segments = {{"NSECM", kContracts}};
        options.MasterBatch = 10'000;
        broadcast.Start(0);
        options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
        access = std::make_unique<VRK::Loopback::CAccessServer>(
            std::make_shared<VRK::Loopback::CLoginScenario>(options), SpeakingFirst());
        access->Start(0);
    }
    ~LoopbackServers()
    {
        access->Stop();
        broadcast.Stop();
    }

    VRK::Loopback::LoginMarketOptions options;
    VRK::Loopback::CBroadcastServer broadcast;
    std::unique_ptr<VRK::Loopback::CAccessServer> access;
};

// One log-in into a fresh home and world, timed from the connect until the main frame is told
// the log-in is complete; then the log-out: the session, the broadcast client and the world
// go, and the home with them. An empty text when the log-in completed with every contract.
std::string LogInAndOut(LoopbackServers& servers, VRK::Bench::RunSample& sample)
{
    char pattern[] = "/tmp/korvu_login_bench_XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    ::setenv("KORVU_HOME", root.c_str(), 1);
    std::ofstream(root / "config.ini") << "[COMMON]\n";
    auto world = std::make_unique<VRK::Testing::LoginWorld>(root.string());
    world->login.SetLoginId(servers.options.LoginId);
    world->login.SetPassword("bench");
    world->login.SetHostAddress(servers.access->Address());
    auto session = std::make_unique<VRK::Testing::CLoginSession>(*world);

    const double wall = VRK::Bench::WallSeconds();
    const double cpu = VRK::Bench::ProcessCpuTime();
    session->Client().Connect(&world->frame, servers.access->Address());
    // Woken by the message itself: a poll would add its interval to the figure and its
    // wake-ups to the process's CPU time.
    const bool done = world->frame.WaitForCount(WM_LOGIN_COMPLETED, 1, std::chrono::seconds(120)) &&
                      world->frame.Count(WM_LOGIN_COMPLETED) == 1;
    sample = {VRK::Bench::WallSeconds() - wall, VRK::Bench::ProcessCpuTime() - cpu};

    const auto* master = world->stores.Masters.Find("NSECM");
    const bool complete = done && master != nullptr && master->RecordCount() == static_cast<std::size_t>(kContracts);
    session.reset();
    world->net.Broadcast.Stop();
    world.reset();
    // As the program's log-out does once its session has stopped.
    VRK::Base::ReturnFreeMemoryToSystem();
    ::unsetenv("KORVU_HOME");
    fs::remove_all(root);
    return complete ? std::string() : "log-in did not complete with every contract";
}

// In a fresh process: `runs` log-ins and log-outs (argument: runs), each timed, with the
// resident memory and the heap in use after each log-out as figures "rss_mb_<n>", "heap_mb_<n>".
const VRK::Bench::FreshProcessJobRegistration g_loginJob("login", [](const std::vector<std::string>& args) {
    VRK::Bench::JobResult result;
    LoopbackServers servers;
    const int runs = std::stoi(args.at(0));
    for (int run = 1; run <= runs && result.Error.empty(); ++run) {
        VRK::Bench::RunSample sample;
        result.Error = LogInAndOut(servers, sample);
        result.Runs.push_back(sample);
        result.Figures["rss_mb_" + std::to_string(run)] = VRK::Bench::ResidentMegabytes();
        // The heap's bytes in use: what resident memory would come back to.
        const struct mallinfo2 heap = ::mallinfo2();
        result.Figures["heap_mb_" + std::to_string(run)] = static_cast<double>(heap.uordblks + heap.hblkhd) / (1 << 20);
    }
    return result;
});

// A whole log-in, each in a fresh process: cold, the process's first log-in (what a user
// meets after starting the program); warm, the mean of the 3 log-ins after the first.
// process_cpu_ms counts every thread of the process, the loopback servers' too.
void BM_LoginWith100kMasterContracts(benchmark::State& state, int warmRuns)
{
    double cpu = 0;
    for (auto _ : state) {
        const auto result = VRK::Bench::RunInFreshProcess("login", {std::to_string(1 + warmRuns)});
        if (!result.Error.empty()) {
            state.SkipWithError(result.Error.c_str());
            return;
        }
        const VRK::Bench::RunSample sample = VRK::Bench::MeanOfRuns(result, warmRuns == 0 ? 0 : 1);
        state.SetIterationTime(sample.WallSeconds);
        cpu += sample.CpuSeconds;
    }
    state.counters["process_cpu_ms"] = 1000 * cpu / static_cast<double>(state.iterations());
    state.counters["aim_ms"] = 250;
    state.counters["aim_cpu_ms"] = 400;
    state.counters["load1"] = VRK::Bench::LoadAverage();
    state.SetLabel(warmRuns == 0 ? "cold: a fresh process's first log-in; aim under aim_ms and aim_cpu_ms"
                                 : "warm: log-ins after a process's first; aim under aim_ms and aim_cpu_ms");
}
BENCHMARK_CAPTURE(BM_LoginWith100kMasterContracts, cold, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LoginWith100kMasterContracts, warm, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Memory that comes back: 8 log-ins and log-outs in one fresh process, the resident memory
// after the first log-out and after the eighth.
void BM_LoginMemoryOver8LogIns(benchmark::State& state)
{
    double first = 0, eighth = 0;
    VRK::Bench::JobResult last;
    for (auto _ : state) {
        const auto result = VRK::Bench::RunInFreshProcess("login", {"8"});
        if (!result.Error.empty()) {
            state.SkipWithError(result.Error.c_str());
            return;
        }
        state.SetIterationTime(VRK::Bench::MeanOfRuns(result, 0).WallSeconds);
        first = result.Figures.at("rss_mb_1");
        last = result;
        eighth = result.Figures.at("rss_mb_8");
    }
    state.counters["heap_in_use_after_8th_mb"] = last.Figures["heap_mb_8"];
    state.counters["rss_after_1st_logout_mb"] = first;
    state.counters["rss_after_8th_logout_mb"] = eighth;
    state.counters["growth_pct"] = first > 0 ? 100 * (eighth - first) / first : 0;
    state.counters["aim_growth_pct"] = 10;
    state.counters["load1"] = VRK::Bench::LoadAverage();
    state.SetLabel("aim: resident memory after the 8th log-out within aim_growth_pct of after the 1st");
}
BENCHMARK(BM_LoginMemoryOver8LogIns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
