#include <benchmark/benchmark.h>

#include "base/version.h"

// Keeps the benchmark program linkable before the first real benchmark lands.
static void BM_VersionText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VRK::Base::VersionText());
}
BENCHMARK(BM_VersionText);
