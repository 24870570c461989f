// A whole log-in against the loopback access and broadcast servers: connect, the download
// sequence with 100,000 security-master contracts on one segment, until the main frame is
// told that the log-in is complete. The figure is printed beside its aim ("aim_ms").

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/app_globals.h"
#include "base/rc4_key.h"
#include "net/login_reply.h"
#include "net/server_table.h"
#include "net/window_messages.h"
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

// CPU seconds of every thread of the process (client and loopback servers alike): the
// benchmark's own CPU column counts only the thread that waits.
double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_LoginWith100kMasterContracts(benchmark::State& state)
{
    VRK::Base::InstallKeys("", "");
    VRK::Loopback::LoginMarketOptions options;
    options.Segments = {{"NSECM", 100'000}};
    options.MasterBatch = static_cast<int>(state.range(0));
    VRK::Loopback::CBroadcastServer broadcast;
    broadcast.Start(0);
    options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
    auto scenario = std::make_shared<VRK::Loopback::CLoginScenario>(options);
    VRK::Loopback::CAccessServer access(scenario, SpeakingFirst());
    access.Start(0);

    double cpuSeconds = 0;
    int completed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        char pattern[] = "/tmp/korvu_login_bench_XXXXXX";
        const fs::path root = ::mkdtemp(pattern);
        ::setenv("KORVU_HOME", root.c_str(), 1);
        std::ofstream(root / "config.ini") << "[COMMON]\n";
        auto world = std::make_unique<VRK::Testing::LoginWorld>(root.string());
        world->login.SetLoginId(options.LoginId);
        world->login.SetPassword("bench");
        world->login.SetHostAddress(access.Address());
        auto session = std::make_unique<VRK::Testing::CLoginSession>(*world);
        state.ResumeTiming();

        const double cpuAtStart = ProcessCpuSeconds();
        session->Client().Connect(&world->frame, access.Address());
        const bool done = VRK::Testing::WaitUntil([&] { return world->frame.Count(WM_LOGIN_COMPLETED) == 1; },
                                                  std::chrono::seconds(120));

        state.PauseTiming();
        cpuSeconds += ProcessCpuSeconds() - cpuAtStart;
        const auto* master = world->stores.Masters.Find("NSECM");
        const bool complete = done && master != nullptr && master->RecordCount() == 100'000;
        session.reset();
        world->net.Broadcast.Stop();
        world.reset();
        ::unsetenv("KORVU_HOME");
        fs::remove_all(root);
        if (!complete) {
            // The timer stays paused: a failed run reports its error and times nothing.
            state.SkipWithError("log-in did not complete with every contract");
            break;
        }
        ++completed;
        state.ResumeTiming();
    }
    access.Stop();
    broadcast.Stop();
    state.counters["aim_ms"] = 500;
    if (completed > 0)
        state.counters["process_cpu_ms"] = benchmark::Counter(1000 * cpuSeconds / completed);
}
BENCHMARK(BM_LoginWith100kMasterContracts)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
