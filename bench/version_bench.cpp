#include <benchmark/benchmark.h>

#include "base/version.h"

// The version text the program gives the application object at start-up.
static void BM_VersionText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VRK::Base::VersionText());
}
BENCHMARK(BM_VersionText);
