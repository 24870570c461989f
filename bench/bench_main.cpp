// The benchmarks' program: Google Benchmark's own main, except when started to run one job
// in a fresh process for a cold figure (bench/fresh_process.h).
#include <benchmark/benchmark.h>

#include "base/memory_release.h"
#include "bench/fresh_process.h"

int main(int argc, char** argv)
{
    // The heap as the program sets it up.
    VRK::Base::KeepHeapInOneArena();
    if (const int status = VRK::Bench::RunJobIfAsked(argc, argv); status >= 0)
        return status;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("load_average_at_start", std::to_string(VRK::Bench::LoadAverage()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
