// The option pricer on one core: one implied volatility (aim: under 1 us), and a chain of
// 2,000 options each with its implied volatility and four Greeks (aim: under 2 ms), as a
// watch's row refresh computes them.
#include <benchmark/benchmark.h>

#include <vector>

#include "quotix/grid/option_pricer.h"

namespace {

using VRK::Quotix::OptionInputs;
using VRK::Quotix::OptionPricer;

OptionInputs AtTheMoney()
{
    OptionInputs in;
    in.Spot = 26000;
    in.Strike = 26000;
    in.TimeYears = 30.0 / 365;
    in.Rate = 0.1;
    in.Yield = 0.1;
    in.MarketPrice = 470;
    return in;
}

void BM_OptionImpliedVolatility(benchmark::State& state)
{
    const OptionPricer pricer;
    OptionInputs in = AtTheMoney();
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        benchmark::DoNotOptimize(pricer.CallImpliedVolatility(in));
    }
}
BENCHMARK(BM_OptionImpliedVolatility);

void BM_OptionChain2000(benchmark::State& state)
{
    const OptionPricer pricer;
    std::vector<OptionInputs> chain;
    for (int i = 0; i < 1000; ++i) {
        OptionInputs in = AtTheMoney();
        in.Strike = 21000 + 10.0 * i;  // deep in to deep out of the money
        in.Volatility = 0.14;
        in.MarketPrice = *pricer.CallPrice(in);
        chain.push_back(in);
        in.MarketPrice = *pricer.PutPrice(in);
        chain.push_back(in);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            OptionInputs in = chain[i];
            const bool call = i % 2 == 0;
            const auto iv = call ? pricer.CallImpliedVolatility(in) : pricer.PutImpliedVolatility(in);
            in.Volatility = iv ? *iv / 100 : 0;
            benchmark::DoNotOptimize(pricer.AllGreeks(in, call));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(chain.size()));
}
BENCHMARK(BM_OptionChain2000)->Unit(benchmark::kMicrosecond);

}  // namespace
