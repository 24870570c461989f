#pragma once
// The inputs of one option's pricing, as a watch row keeps them.

namespace VRK::Quotix {

// Plain data; any thread. Rates and yields are fractions per year, the volatility a
// fraction per year, the time in years.
struct OptionInputs {
    double Spot = 0;
    double Rate = 0;
    double Strike = 0;
    double Volatility = 0;
    double TimeYears = 0;
    double Yield = 0;
    double MarketPrice = 0;
};

}  // namespace VRK::Quotix
