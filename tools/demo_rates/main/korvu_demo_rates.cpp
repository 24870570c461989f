// Gives a demo home's derivative segment the demo market's interest rate:
//   korvu_demo_rates HOME
// scripts/start runs it on the home of a demo before the terminal starts. A home whose
// store holds rates of the segment keeps them.
#include <cstdio>

#include "tools/demo_market.h"
#include "tools/demo_rates/demo_rates.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
        return 2;
    }
    using VRK::Loopback::DemoRatesResult;
    switch (VRK::Loopback::GiveDemoInterestRates(argv[1])) {
    case DemoRatesResult::Written:
        std::printf("interest rate of %s: %.2f %%\n", VRK::Loopback::kDemoDerivativeSegment,
                    VRK::Loopback::kDemoInterestRate);
        return 0;
    case DemoRatesResult::Kept:
        std::printf("interest rates of %s kept as saved\n", VRK::Loopback::kDemoDerivativeSegment);
        return 0;
    case DemoRatesResult::Failed: break;
    }
    std::fprintf(stderr, "the interest-rate store under %s could not be written\n", argv[1]);
    return 1;
}
