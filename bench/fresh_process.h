#pragma once
// Cold figures: what a fresh process meets on its first run (fresh memory to fault in, empty
// caches, threads to start), measured apart from warm ones (the later runs in the same
// process), since a mean over both describes neither.
//
// A job is a named piece of work that this same program runs when re-executed with
// "--fresh-process-job <name> <arguments...>". The job times its own runs and hands back one
// sample per run; the benchmark that asked for it reads them and takes the first as the cold
// figure and the rest as warm ones. The child inherits the parent's CPU pinning (taskset).

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace VRK::Bench {

// One timed run inside a job's process.
struct RunSample {
    double WallSeconds = 0;
    double CpuSeconds = 0;  // every thread of the process
};

// What a job hands back: its runs in order, and any further figures by name.
struct JobResult {
    std::vector<RunSample> Runs;
    std::map<std::string, double> Figures;
    std::string Error;  // non-empty: the job failed
};

using FreshProcessJob = std::function<JobResult(const std::vector<std::string>& arguments)>;

// Registers a job under its name (at static initialisation).
struct FreshProcessJobRegistration {
    FreshProcessJobRegistration(const char* name, FreshProcessJob job);
};

// Runs the job in a fresh process of this program with the arguments and the extra
// environment entries ("NAME=value"), and returns what it handed back.
JobResult RunInFreshProcess(const std::string& job, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment = {});

// When this process was started to run a job: runs it, hands the result to the parent and
// returns the exit status; otherwise -1.
int RunJobIfAsked(int argc, char** argv);

// The machine's one-minute load average, which every figure here is printed beside: the
// machine is shared, and a figure taken at load 6 is not one taken at load 1.
double LoadAverage();

// The process's wall clock and CPU time, every thread together.
double WallSeconds();
double ProcessCpuTime();

// Resident memory of the process in MB.
double ResidentMegabytes();

// How fast the system hands this process fresh memory now, in MB a second: the first touch
// of 32 MB never touched before, in small pages or in huge ones. A guest whose host takes
// freed memory back gets fresh pages at a tenth of its usual rate in some hours, and a cold
// log-in touches hundreds of megabytes of them: the rate stands beside its figures.
double FreshMemoryRate(bool hugePages);

// Mean of the runs [first, end) of the result.
RunSample MeanOfRuns(const JobResult& result, std::size_t first);

}  // namespace VRK::Bench
