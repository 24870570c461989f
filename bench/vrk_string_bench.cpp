#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/number_util.h"
#include "base/vrk_string.h"

namespace {

// A typical log line: texts, integers of several widths and a price.
void BM_FormatLogLine(benchmark::State& state)
{
    VRK::Base::CVRKString text;
    std::int32_t sequence = 0;
    for (auto _ : state) {
        text.Format("Order #C #i qty #I price #d side #c seq #L", "NSE_FO:NIFTY26MARFUT", 123456, 75u, 22450.35, 'B',
                    static_cast<std::uint64_t>(++sequence));
        benchmark::DoNotOptimize(text.GetString());
    }
}
BENCHMARK(BM_FormatLogLine);

void BM_AppendDouble(benchmark::State& state)
{
    VRK::Base::CVRKString text;
    double value = 1.0;
    for (auto _ : state) {
        text.Free();
        text.AppendDouble(value += 0.37, 2);
        benchmark::DoNotOptimize(text.GetString());
    }
}
BENCHMARK(BM_AppendDouble);

void BM_UInt64ToText(benchmark::State& state)
{
    char out[24];
    std::uint64_t value = 1234567890123ull;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VRK::Util::UInt64ToText(out, sizeof out, value++));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UInt64ToText);

}  // namespace
