// The program's start-up as a user meets it, under the X server of $DISPLAY (an Xvfb): from
// the launch to the first window that maps, with a fresh $KORVU_HOME (a first start, which
// writes its settings files) and with the same home again (a second start). Windows that map
// and unmap before it (a flash) are counted. Aims: a first start under 500 ms, a second under
// 250 ms, no flash. Then the program at rest, each thread's wake-ups a second by the thread's
// name and their sum (timers and workers with nothing to do stay asleep): at its first window
// before any log-in (aim: 2 a second), and logged in to the loopback servers, the main window
// shown and nothing quoting (aim: 5 a second). Skipped without a display or the program.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/startup/thread_wakes.h"
#include "tests/kept_password_home.h"
#include "tests/program_process.h"

#ifndef KORVU_PROGRAM_PATH
#define KORVU_PROGRAM_PATH ""
#endif
#ifndef KORVU_ACCESS_SERVER_PATH
#define KORVU_ACCESS_SERVER_PATH ""
#endif
#ifndef KORVU_BROADCAST_SERVER_PATH
#define KORVU_BROADCAST_SERVER_PATH ""
#endif

namespace {

using Clock = std::chrono::steady_clock;
using VRK::Bench::Idle::WakeFigures;
namespace fs = std::filesystem;

struct StartFigures {
    double toFirstWindowMs = -1;
    int flashes = 0;   // windows that mapped and unmapped before the first that stayed
    WakeFigures idle;  // at rest after the window (and the log-in, when one was asked)
};

// What a start waits for after its first window, and how long its rest is measured.
struct RestPlan {
    double seconds = 0;        // 0: no rest measured
    double settleSeconds = 2;  // the start's own timers and writes settle first
    // A log-in handed to the program on descriptor 3 ("/CredentialFD=3") as
    // "id\0password\0"; empty: none.
    std::string credentials;
    // Besides the window, what the rest waits for, asked every 100 ms within readyBound;
    // unset: the window alone.
    std::function<bool()> ready;
    std::chrono::seconds readyBound{90};
};

std::string Program()
{
    const char* path = std::getenv("KORVU_PROGRAM");
    return path != nullptr && *path != '\0' ? path : KORVU_PROGRAM_PATH;
}

// Runs the program with the home until a window has been mapped for 300 ms (or 10 s pass),
// measures its rest when the plan asks, then ends it with SIGTERM (it saves and leaves) and
// waits for it.
StartFigures StartOnce(Display* display, const std::string& home, const RestPlan& plan = {})
{
    StartFigures figures;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    int credentials[2] = {-1, -1};
    if (!plan.credentials.empty() && ::pipe(credentials) != 0)
        return figures;
    const Clock::time_point launched = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("KORVU_HOME", home.c_str(), 1);
        ::setenv("TZ", "Asia/Kolkata", 1);
        const std::string program = Program();
        if (plan.credentials.empty()) {
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        } else {
            ::dup2(credentials[0], 3);
            ::close(credentials[1]);
            ::execl(program.c_str(), program.c_str(), "/CredentialFD=3", static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    if (!plan.credentials.empty()) {
        ::close(credentials[0]);
        if (child > 0 && ::write(credentials[1], plan.credentials.data(), plan.credentials.size()) < 0)
            std::perror("the log-in to the program");
        ::close(credentials[1]);
    }
    Window mapped = 0;
    Clock::time_point mappedAt{};
    double mappedMs = -1;
    const Clock::time_point give_up = launched + std::chrono::seconds(10);
    while (Clock::now() < give_up) {
        if (mapped != 0 && Clock::now() - mappedAt > std::chrono::milliseconds(300)) {
            figures.toFirstWindowMs = mappedMs;
            break;
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect && mapped == 0) {
                mapped = event.xmap.window;
                mappedAt = Clock::now();
                mappedMs = std::chrono::duration<double, std::milli>(mappedAt - launched).count();
            } else if (event.type == UnmapNotify && event.xunmap.event == root && event.xunmap.window == mapped) {
                ++figures.flashes;
                mapped = 0;
            }
        }
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        ::poll(&wait, 1, 10);
    }
    bool ready = figures.toFirstWindowMs >= 0;
    if (ready && plan.ready) {
        const Clock::time_point bound = Clock::now() + plan.readyBound;
        while (!(ready = plan.ready()) && Clock::now() < bound)
            ::usleep(100'000);
    }
    if (plan.seconds > 0 && ready) {
        ::usleep(static_cast<useconds_t>(plan.settleSeconds * 1e6));
        const auto before = VRK::Bench::Idle::SampleThreads(child);
        const Clock::time_point from = Clock::now();
        ::usleep(static_cast<useconds_t>(plan.seconds * 1e6));
        const auto after = VRK::Bench::Idle::SampleThreads(child);
        figures.idle = VRK::Bench::Idle::WakesPerSecond(before, after,
                                                        std::chrono::duration<double>(Clock::now() - from).count());
    }
    ::kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        ::usleep(10'000);
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    XSelectInput(display, root, NoEventMask);
    return figures;
}

std::string FreshHome()
{
    char pattern[] = "/tmp/korvu_start_XXXXXX";
    return ::mkdtemp(pattern) != nullptr ? pattern : "";
}

// The display, or null with the benchmark skipped.
Display* OpenDisplay(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || Program().empty() || ::access(Program().c_str(), X_OK) != 0) {
        state.SkipWithError("needs $DISPLAY (an Xvfb) and the program ($KORVU_PROGRAM)");
        if (display != nullptr)
            XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

void RunStarts(benchmark::State& state, bool second, double aimMs)
{
    Display* display = OpenDisplay(state);
    if (display == nullptr)
        return;
    int flashes = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string home = FreshHome();
        if (second)
            StartOnce(display, home);  // the first start writes the settings
        state.ResumeTiming();
        const StartFigures figures = StartOnce(display, home);
        state.SetIterationTime(figures.toFirstWindowMs / 1000.0);
        total += figures.toFirstWindowMs;
        flashes += figures.flashes;
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(home, ignored);
        state.ResumeTiming();
    }
    XCloseDisplay(display);
    state.counters["first_window_ms"] = total / static_cast<double>(state.iterations());
    state.counters["aim_ms"] = aimMs;
    state.counters["flashes"] = flashes;
}

// The rest's figures averaged over the runs, each thread name's and the sum, beside the aim
// and the machine's load.
void ReportRest(benchmark::State& state, const char* title, const std::vector<WakeFigures>& runs, double aim)
{
    std::map<std::string, double> byName;
    double total = 0;
    for (const WakeFigures& run : runs) {
        if (run.total < 0) {
            state.SkipWithError("the program never came to rest (no window, or no log-in)");
            return;
        }
        for (const auto& [name, rate] : run.byName)
            byName[name] += rate / static_cast<double>(runs.size());
        total += run.total / static_cast<double>(runs.size());
    }
    VRK::Bench::Idle::ReportWakes(state, title, byName, runs.back().threads, total, aim);
    state.counters["load1"] = VRK::Bench::Idle::LoadAverage();
}

void BM_StartUpFreshHome(benchmark::State& state) { RunStarts(state, false, 500); }

// A started program at rest at its first window, before any log-in.
void BM_IdleWakeUps(benchmark::State& state)
{
    Display* display = OpenDisplay(state);
    if (display == nullptr)
        return;
    std::vector<WakeFigures> runs;
    for (auto _ : state) {
        const std::string home = FreshHome();
        RestPlan plan;
        plan.seconds = 10;
        runs.push_back(StartOnce(display, home, plan).idle);
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    XCloseDisplay(display);
    ReportRest(state, "at rest before the log-in", runs, 2);
}

void BM_StartUpSecondStart(benchmark::State& state) { RunStarts(state, true, 250); }

// The program logged in to the loopback servers (each a program of its own, as the demo runs
// them), its main window shown, with nothing quoting: no watch in the fresh home, and a
// broadcast server that sends no quote. The servers' own heart-beats still come, at their
// protocol's interval.
void BM_IdleWakeUpsLoggedIn(benchmark::State& state)
{
    if (::access(KORVU_ACCESS_SERVER_PATH, X_OK) != 0 || ::access(KORVU_BROADCAST_SERVER_PATH, X_OK) != 0) {
        state.SkipWithError("needs the loopback servers' programs");
        return;
    }
    Display* display = OpenDisplay(state);
    if (display == nullptr)
        return;
    std::vector<WakeFigures> runs;
    for (auto _ : state) {
        const fs::path home = FreshHome();
        pid_t broadcastPid = 0;
        pid_t accessPid = 0;
        // No UDP port, no --tcp, no --demo: the server answers the session and quotes nothing.
        const std::string broadcastAddress = VRK::Testing::StartLoopbackServer(
            KORVU_BROADCAST_SERVER_PATH, {"--port", "0", "--seconds", "3600"}, home / "broadcast.out",
            "broadcast server on ", broadcastPid);
        const std::string accessAddress =
            broadcastAddress.empty()
                ? std::string()
                : VRK::Testing::StartLoopbackServer(
                      KORVU_ACCESS_SERVER_PATH, {"--port", "0", "--scenario", "login", "--broadcast", broadcastAddress},
                      home / "access.out", "access server on ", accessPid);
        if (!accessAddress.empty()) {
            // The terms taken, the circular seen and the password kept (so the log-in handed
            // over is submitted with its password): the log-in goes unasked.
            VRK::Testing::WriteKeptPasswordSettings(home);
            std::ofstream(home / "config.ini") << "[COMMON]\nBroadcastIP=\nHostAddress=DEMO*|" << accessAddress << "\n";
            RestPlan plan;
            plan.seconds = 10;
            plan.settleSeconds = 5;  // the windows the log-in opened are laid out and drawn
            plan.credentials = std::string("TRADER1") + '\0' + "demo" + '\0';
            plan.ready = [&home] { return VRK::Testing::TextLogOf(home).find("Log In Completed") != std::string::npos; };
            runs.push_back(StartOnce(display, home.string(), plan).idle);
        } else {
            runs.emplace_back();
        }
        for (pid_t pid : {accessPid, broadcastPid})
            if (pid != 0)
                VRK::Testing::EndProgram(pid);
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    XCloseDisplay(display);
    ReportRest(state, "at rest logged in, nothing quoting", runs, 5);
}

BENCHMARK(BM_StartUpFreshHome)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_StartUpSecondStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_IdleWakeUps)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdleWakeUpsLoggedIn)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
