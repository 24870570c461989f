#pragma once
// The wake-ups of every thread of another process, read from /proc: a thread's voluntary
// context switches, one each time it goes back to sleep after a wake-up. Taken before and
// after a stretch of rest, they give each thread's wake-ups a second by its name, and the
// process's sum: a worker's timed wait or the X event thread wakes the machine as much as
// the main thread does.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace VRK::Bench::Idle {

struct ThreadSample {
    std::string name;
    long switches = 0;
};

// The threads of the process by id; empty when the process is gone.
inline std::map<long, ThreadSample> SampleThreads(pid_t pid)
{
    std::map<long, ThreadSample> threads;
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return threads;
    for (const auto& task : tasks) {
        FILE* file = std::fopen((task.path() / "status").c_str(), "r");
        if (file == nullptr)
            continue;  // the thread ended meanwhile
        ThreadSample sample;
        char line[256];
        char name[64] = {};
        bool counted = false;
        while (!counted && std::fgets(line, sizeof line, file) != nullptr) {
            if (std::sscanf(line, "Name: %63[^\n]", name) == 1)
                sample.name = name;
            counted = std::sscanf(line, "voluntary_ctxt_switches: %ld", &sample.switches) == 1;
        }
        std::fclose(file);
        const long id = std::strtol(task.path().filename().c_str(), nullptr, 10);
        // The main thread apart from the workers that kept the program's name.
        if (id == pid)
            sample.name += " (main)";
        if (counted)
            threads[id] = sample;
    }
    return threads;
}

// Wake-ups a second over the stretch, summed over the threads of one name (a thread pool's
// threads share theirs); a thread born in the stretch counts from nothing, one that ended in
// it is not seen (its wake-ups left with it).
struct WakeFigures {
    std::map<std::string, double> byName;
    std::map<std::string, int> threads;  // how many threads bore the name at the end
    double total = -1;
};

inline WakeFigures WakesPerSecond(const std::map<long, ThreadSample>& before, const std::map<long, ThreadSample>& after,
                                  double seconds)
{
    WakeFigures figures;
    if (after.empty() || seconds <= 0)
        return figures;
    figures.total = 0;
    for (const auto& [id, now] : after) {
        const auto then = before.find(id);
        const long woke = now.switches - (then != before.end() ? then->second.switches : 0);
        const double rate = static_cast<double>(woke > 0 ? woke : 0) / seconds;
        figures.byName[now.name] += rate;
        ++figures.threads[now.name];
        figures.total += rate;
    }
    return figures;
}

// Adds the figures to the benchmark's counters: "wakes_per_s" the sum, "wakes_<thread name>"
// each name's share, "threads" how many there were. A name's spaces become '_' so the
// counters stay one word each. The table goes to stderr too, one thread name a line with how
// many threads bore it.
inline void ReportWakes(benchmark::State& state, const char* title, const std::map<std::string, double>& byName,
                        const std::map<std::string, int>& counts, double total, double aim)
{
    int threads = 0;
    for (const auto& [name, count] : counts)
        threads += count;
    state.counters["wakes_per_s"] = total;
    state.counters["aim_per_s"] = aim;
    state.counters["threads"] = threads;
    std::fprintf(stderr, "%s: %.2f wake-ups a second (aim %.0f) over %d threads\n", title, total, aim, threads);
    for (const auto& [name, rate] : byName) {
        std::string key = "wakes_" + name;
        for (char& c : key)
            if (c == ' ')
                c = '_';
        state.counters[key] = rate;
        const auto count = counts.find(name);
        std::fprintf(stderr, "  %-24s x%-3d %8.2f /s\n", name.c_str(), count != counts.end() ? count->second : 0, rate);
    }
}

inline double LoadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace VRK::Bench::Idle
