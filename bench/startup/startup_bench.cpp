// The program's start-up as a user meets it, under the X server of $DISPLAY (an Xvfb): from
// the launch to the first window that maps, with a fresh $KORVU_HOME (a first start, which
// writes its settings files) and with the same home again (a second start). Windows that map
// and unmap before it (a flash) are counted. Aims: a first start under 500 ms, a second under
// 250 ms, no flash. Then, at rest at that window, the wake-ups a second of every thread of the
// process (timers and workers with nothing to do stay asleep). Skipped without a display or the program.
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
#include <string>

#ifndef KORVU_PROGRAM_PATH
#define KORVU_PROGRAM_PATH ""
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct StartFigures {
    double toFirstWindowMs = -1;
    int flashes = 0;         // windows that mapped and unmapped before the first that stayed
    double idleWakes = -1;   // the process's wake-ups a second, all threads, idle after the window
};

// A thread's voluntary context switches: one each time it sleeps after a wake-up.
long ThreadSwitches(const std::filesystem::path& status)
{
    FILE* file = std::fopen(status.c_str(), "r");
    if (file == nullptr)
        return 0;  // the thread ended meanwhile
    char line[256];
    long value = 0;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &value) == 1)
            break;
    std::fclose(file);
    return value;
}

// The process's voluntary context switches, summed over its threads: a worker's timed wait
// or the X event thread wakes the machine as much as the main thread does.
long VoluntarySwitches(pid_t pid)
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return -1;
    long total = 0;
    for (const auto& task : tasks)
        total += ThreadSwitches(task.path() / "status");
    return total;
}

std::string Program()
{
    const char* path = std::getenv("KORVU_PROGRAM");
    return path != nullptr && *path != '\0' ? path : KORVU_PROGRAM_PATH;
}

// Runs the program with the home until a window has been mapped for 300 ms (or 10 s pass),
// then ends it with SIGTERM (it saves and leaves) and waits for it.
StartFigures StartOnce(Display* display, const std::string& home, double idleSeconds = 0)
{
    StartFigures figures;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    const Clock::time_point launched = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("KORVU_HOME", home.c_str(), 1);
        ::setenv("TZ", "Asia/Kolkata", 1);
        const std::string program = Program();
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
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
    if (idleSeconds > 0 && figures.toFirstWindowMs >= 0) {
        ::usleep(2'000'000);  // start-up's own timers and writes settle
        const long before = VoluntarySwitches(child);
        ::usleep(static_cast<useconds_t>(idleSeconds * 1e6));
        const long after = VoluntarySwitches(child);
        if (before >= 0 && after >= before)
            figures.idleWakes = static_cast<double>(after - before) / idleSeconds;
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

void RunStarts(benchmark::State& state, bool second, double aimMs)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || Program().empty() || ::access(Program().c_str(), X_OK) != 0) {
        state.SkipWithError("needs $DISPLAY (an Xvfb) and the program ($KORVU_PROGRAM)");
        if (display != nullptr)
            XCloseDisplay(display);
        return;
    }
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
        std::filesystem::remove_all(home, ignored);
        state.ResumeTiming();
    }
    XCloseDisplay(display);
    state.counters["first_window_ms"] = total / static_cast<double>(state.iterations());
    state.counters["aim_ms"] = aimMs;
    state.counters["flashes"] = flashes;
}

void BM_StartUpFreshHome(benchmark::State& state) { RunStarts(state, false, 500); }

// A started program at rest at its first window: wake-ups a second, all threads together.
void BM_IdleWakeUps(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || Program().empty() || ::access(Program().c_str(), X_OK) != 0) {
        state.SkipWithError("needs $DISPLAY (an Xvfb) and the program ($KORVU_PROGRAM)");
        if (display != nullptr)
            XCloseDisplay(display);
        return;
    }
    double wakes = 0;
    for (auto _ : state) {
        const std::string home = FreshHome();
        const StartFigures figures = StartOnce(display, home, 10);
        wakes += figures.idleWakes;
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    XCloseDisplay(display);
    state.counters["wakes_per_s"] = wakes / static_cast<double>(state.iterations());
    state.counters["aim_per_s"] = 2;
}
void BM_StartUpSecondStart(benchmark::State& state) { RunStarts(state, true, 250); }

BENCHMARK(BM_StartUpFreshHome)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_StartUpSecondStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_IdleWakeUps)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
