// A whole log-in against the loopback access and broadcast servers: connect, the download
// sequence with 100,000 security-master contracts on one segment, until the main frame is
// told that the log-in is complete; cold and warm, each printed beside its aims ("aim_ms",
// "aim_cpu_ms"); and the resident memory over eight log-ins and log-outs.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/memory_release.h"
#include "base/session_codes/window_messages.h"
#include "base/wire/rc4_key.h"
#include "bench/fresh_process.h"
#include "net/access/login_reply.h"
#include "net/access/server_table.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "tools/login_session.h"

extern char** environ;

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

// The servers' process writes its access address here, one line, once it serves.
constexpr int kServerAddressFd = 98;

// The servers in a process of their own: this program started again for the job
// "login_servers", so that the process a log-in is measured in holds the client alone, as
// the program's does. The job serves until the pipe on its standard input closes, which the
// end of this object (or of the process that made it) does.
class ServerProcess {
public:
    ServerProcess()
    {
        int address[2];
        int input[2];
        if (::pipe2(address, O_CLOEXEC) != 0)
            return;
        if (::pipe2(input, O_CLOEXEC) != 0) {
            ::close(address[0]);
            ::close(address[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, address[1], kServerAddressFd);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char exe[4096] = {};
        const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string words[] = {exe, "--fresh-process-job", "login_servers"};
        char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
        const int spawned = length > 0 ? ::posix_spawn(&m_child, exe, &actions, nullptr, argv, environ) : ENOENT;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(address[1]);
        if (spawned != 0) {
            m_child = 0;
            ::close(input[1]);
            ::close(address[0]);
            return;
        }
        m_input = input[1];
        char buffer[256];
        std::string text;
        for (;;) {
            const ssize_t n = ::read(address[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.find('\n') != std::string::npos)
                break;
        }
        ::close(address[0]);
        m_accessAddress = text.substr(0, text.find('\n'));
    }
    ~ServerProcess()
    {
        if (m_input >= 0)
            ::close(m_input);
        if (m_child > 0) {
            int status = 0;
            while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Empty when the servers did not start.
    const std::string& AccessAddress() const { return m_accessAddress; }

private:
    pid_t m_child = 0;
    int m_input = -1;
    std::string m_accessAddress;
};

// The servers' process: serves until its standard input closes.
const VRK::Bench::FreshProcessJobRegistration g_serversJob("login_servers", [](const std::vector<std::string>&) {
    VRK::Bench::JobResult result;
    LoopbackServers servers;
    const std::string line = servers.access->Address() + "\n";
    if (::write(kServerAddressFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        result.Error = "could not tell the servers' address";
    ::close(kServerAddressFd);
    char byte;
    while (result.Error.empty()) {
        const ssize_t n = ::read(0, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    result.Runs.push_back({});
    return result;
});

// One log-in into a fresh home and world, timed from the connect until the main frame is told
// the log-in is complete; then the log-out: the session, the broadcast client and the world
// go, and the home with them. An empty text when the log-in completed with every contract.
// The home of every log-in of the process, emptied after each: the environment keeps every
// value it was ever given, so a new path a log-in would show as the client's own growth.
const fs::path& LoginHome()
{
    static const fs::path home = [] {
        char pattern[] = "/tmp/korvu_login_bench_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return made != nullptr ? fs::path(made) / "home" : fs::path();
    }();
    return home;
}

std::string LogInAndOut(const std::string& accessAddress, VRK::Bench::RunSample& sample)
{
    const fs::path& root = LoginHome();
    if (root.empty() || !fs::create_directory(root))
        return "no home for the log-in";
    ::setenv("KORVU_HOME", root.c_str(), 1);
    std::ofstream(root / "config.ini") << "[COMMON]\n";
    auto world = std::make_unique<VRK::Testing::LoginWorld>(root.string());
    world->login.SetLoginId(VRK::Loopback::LoginMarketOptions{}.LoginId);
    world->login.SetPassword("bench");
    world->login.SetHostAddress(accessAddress);
    auto session = std::make_unique<VRK::Testing::CLoginSession>(*world);

    const double wall = VRK::Bench::WallSeconds();
    const double cpu = VRK::Bench::ProcessCpuTime();
    session->Client().Connect(&world->frame, accessAddress);
    // Woken by the message itself: a poll would add its interval to the figure and its
    // wake-ups to the process's CPU time.
    const bool done = world->frame.WaitForCount(WM_LOGIN_COMPLETED, 1, std::chrono::seconds(120)) &&
                      world->frame.Count(WM_LOGIN_COMPLETED) == 1;
    sample = {VRK::Bench::WallSeconds() - wall, VRK::Bench::ProcessCpuTime() - cpu};

    const auto* master = world->stores.Masters.Find("NSECM");
    const bool complete = done && master != nullptr && master->RecordCount() == static_cast<std::size_t>(kContracts);
    session.reset();
    world->net.Broadcast().Stop();
    world.reset();
    // As the program's log-out does once its session has stopped.
    VRK::Base::ReturnFreeMemoryToSystem();
    ::unsetenv("KORVU_HOME");
    fs::remove_all(root);
    return complete ? std::string() : "log-in did not complete with every contract";
}

// In a fresh process: `runs` log-ins and log-outs (arguments: runs, the access server's
// address), each timed, with the resident memory and the heap in use after each log-out as
// figures "rss_mb_<n>", "heap_mb_<n>". The servers run in a process of their own.
const VRK::Bench::FreshProcessJobRegistration g_loginJob("login", [](const std::vector<std::string>& args) {
    VRK::Bench::JobResult result;
    VRK::Base::InstallKeys("", "");
    // The text log as the program runs it, its writer taking the entries to a file: left
    // unstarted, its buffer would keep every entry of every log-in, which the program's never
    // does. Under the program's own name: the archiver reads a log's date after the first
    // '_', and would take a name such as "login_bench_..." for an old day's log and zip the
    // live one away while the log-in runs.
    char pattern[] = "/tmp/korvu_login_bench_log_XXXXXX";
    const fs::path logRoot = ::mkdtemp(pattern);
    VRK::Util::CVRKLog::Instance().Initialize("KORVU", logRoot.string());
    // And the binary log, which takes every message the access server sends but the full
    // download's records, the master's updates among them.
    static VRK::Util::CVRKLogBin binaryLog;
    if (binaryLog.Open(logRoot.string(), "KORVU", u"KORVU", VRK::Util::CVRKLog::kBinaryLogExtension))
        VRK::Util::CVRKLogBin::SetProcessLogBin(&binaryLog);
    const int runs = std::stoi(args.at(0));
    const std::string& accessAddress = args.at(1);
    // The job's own records made up front, so what the heap gains between log-ins is the client's.
    result.Runs.reserve(static_cast<std::size_t>(runs));
    for (int run = 1; run <= runs; ++run) {
        result.Figures["rss_mb_" + std::to_string(run)] = 0;
        result.Figures["heap_mb_" + std::to_string(run)] = 0;
    }
    for (int run = 1; run <= runs && result.Error.empty(); ++run) {
        VRK::Bench::RunSample sample;
        result.Error = LogInAndOut(accessAddress, sample);
        result.Runs.push_back(sample);
        result.Figures["rss_mb_" + std::to_string(run)] = VRK::Bench::ResidentMegabytes();
        // The heap's bytes in use: what resident memory would come back to.
        const struct mallinfo2 heap = ::mallinfo2();
        result.Figures["heap_mb_" + std::to_string(run)] = static_cast<double>(heap.uordblks + heap.hblkhd) / (1 << 20);
    }
    // After the timing, so that it takes nothing from the log-ins.
    result.Figures["fresh_mb_per_s"] = VRK::Bench::FreshMemoryRate(false);
    result.Figures["fresh_huge_mb_per_s"] = VRK::Bench::FreshMemoryRate(true);
    // The log's file goes with its folder; its writer may still hold it, unlinked.
    std::error_code ignored;
    fs::remove_all(logRoot, ignored);
    if (!LoginHome().empty())
        fs::remove_all(LoginHome().parent_path(), ignored);
    return result;
});

// The log-in job in a fresh client process: runs log-ins against the servers at the address.
VRK::Bench::JobResult LogInsAt(const std::string& accessAddress, int runs)
{
    return VRK::Bench::RunInFreshProcess("login", {std::to_string(runs), accessAddress});
}

// The log-in job against servers of their own process; an error when they did not start.
VRK::Bench::JobResult RunLogins(int runs)
{
    ServerProcess servers;
    if (servers.AccessAddress().empty()) {
        VRK::Bench::JobResult failed;
        failed.Error = "the loopback servers did not start";
        return failed;
    }
    return LogInsAt(servers.AccessAddress(), runs);
}

double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 != 0)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

// A whole log-in, each in a fresh client process: cold, the process's first log-in (what a
// user meets after starting the program); warm, the mean of the 3 log-ins after the first.
// The servers serve the whole run from one process of their own, as a broker's serve every
// user's log-in: their start and their own first log-in come before the timing, being the
// servers' cold start and not the client's. Host noise comes as single slow log-ins, so the
// median of the iterations stands beside their mean (the time), and the host's rate for fresh
// memory (FreshMemoryRate, taken after each log-in) beside both. process_cpu_ms counts every
// thread of the client's process.
void BM_LoginWith100kMasterContracts(benchmark::State& state, int warmRuns)
{
    ServerProcess servers;
    if (servers.AccessAddress().empty()) {
        state.SkipWithError("the loopback servers did not start");
        return;
    }
    if (const auto first = LogInsAt(servers.AccessAddress(), 1); !first.Error.empty()) {
        state.SkipWithError(first.Error.c_str());
        return;
    }
    double cpu = 0;
    std::vector<double> walls;
    std::vector<double> fresh;
    std::vector<double> freshHuge;
    for (auto _ : state) {
        auto result = LogInsAt(servers.AccessAddress(), 1 + warmRuns);
        if (!result.Error.empty()) {
            state.SkipWithError(result.Error.c_str());
            return;
        }
        const VRK::Bench::RunSample sample = VRK::Bench::MeanOfRuns(result, warmRuns == 0 ? 0 : 1);
        state.SetIterationTime(sample.WallSeconds);
        cpu += sample.CpuSeconds;
        walls.push_back(sample.WallSeconds);
        fresh.push_back(result.Figures["fresh_mb_per_s"]);
        freshHuge.push_back(result.Figures["fresh_huge_mb_per_s"]);
    }
    state.counters["median_ms"] = 1000 * MedianOf(walls);
    state.counters["host_fresh_mb_per_s"] = MedianOf(fresh);
    state.counters["host_fresh_huge_mb_per_s"] = MedianOf(freshHuge);
    state.counters["process_cpu_ms"] = 1000 * cpu / static_cast<double>(state.iterations());
    state.counters["aim_ms"] = 100;
    state.counters["aim_cpu_ms"] = 160;
    state.counters["load1"] = VRK::Bench::LoadAverage();
    state.SetLabel(warmRuns == 0 ? "cold: a fresh process's first log-in; aim under aim_ms and aim_cpu_ms"
                                 : "warm: log-ins after a process's first; aim under aim_ms and aim_cpu_ms");
}
BENCHMARK_CAPTURE(BM_LoginWith100kMasterContracts, cold, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);
BENCHMARK_CAPTURE(BM_LoginWith100kMasterContracts, warm, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The client's memory over 16 log-ins and log-outs in one fresh process (the servers in one
// of their own): the resident memory after the first, second and last log-out, and what
// each log-in after the second left behind, resident and in the heap. Aim: nothing.
constexpr int kMemoryLogIns = 16;
void BM_LoginMemoryOverLogIns(benchmark::State& state)
{
    VRK::Bench::JobResult last;
    for (auto _ : state) {
        const auto result = RunLogins(kMemoryLogIns);
        if (!result.Error.empty()) {
            state.SkipWithError(result.Error.c_str());
            return;
        }
        state.SetIterationTime(VRK::Bench::MeanOfRuns(result, 0).WallSeconds);
        last = result;
    }
    auto figure = [&](const char* name, int run) { return last.Figures[name + std::to_string(run)]; };
    state.counters["rss_after_1st_logout_mb"] = figure("rss_mb_", 1);
    state.counters["rss_after_2nd_logout_mb"] = figure("rss_mb_", 2);
    state.counters["rss_after_last_logout_mb"] = figure("rss_mb_", kMemoryLogIns);
    state.counters["heap_in_use_after_2nd_mb"] = figure("heap_mb_", 2);
    state.counters["heap_in_use_after_last_mb"] = figure("heap_mb_", kMemoryLogIns);
    // The least-squares slope over the log-outs from the 2nd: a page more or less resident
    // at one log-out then moves it far less than a difference of the two ends would.
    auto slopeKb = [&](const char* name) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const int n = kMemoryLogIns - 1;
        for (int run = 2; run <= kMemoryLogIns; ++run) {
            const double y = figure(name, run) * 1024;
            sx += run;
            sy += y;
            sxx += run * run;
            sxy += run * y;
        }
        return (n * sxy - sx * sy) / (n * sxx - sx * sx);
    };
    state.counters["rss_growth_per_login_kb"] = slopeKb("rss_mb_");
    state.counters["heap_growth_per_login_kb"] = slopeKb("heap_mb_");
    state.counters["aim_growth_per_login_kb"] = 0;
    state.counters["load1"] = VRK::Bench::LoadAverage();
    state.SetLabel("the client alone; aim: no growth per log-in after the 2nd (rss and heap, KB)");
}
BENCHMARK(BM_LoginMemoryOverLogIns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
