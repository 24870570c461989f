#pragma once
// European option prices, implied volatility and Greeks under Black-Scholes-Merton with a
// continuous yield q: Black-Scholes without dividend at q = 0, Black-76 on a forward at
// q = r. Every result that has no meaning for its inputs (a price, time or strike not
// above 0, a market price no volatility in [0, 5] reaches, anything not finite) is
// "none": no NaN or infinity ever leaves the pricer.

#include "quotix/grid/grid_floor.h"

#include <optional>

#include "quotix/model/option_inputs.h"

namespace VRK::Quotix {

// Pure functions of their arguments: no state, no allocation. Thread: any.
class OptionPricer {
public:
    static constexpr double kPi = 3.141592653589793;
    // The search interval of the implied volatility and its end width.
    static constexpr double kLowestVolatility = 0.0;
    static constexpr double kHighestVolatility = 5.0;
    static constexpr double kVolatilityTolerance = 1e-4;

    // Implied volatility in per cent from S, K, T, r, q and P (the volatility is not read).
    std::optional<double> CallImpliedVolatility(const OptionInputs& in) const { return ImpliedVolatility(in, true); }
    std::optional<double> PutImpliedVolatility(const OptionInputs& in) const { return ImpliedVolatility(in, false); }

    // Greeks at the inputs' volatility. Delta and gamma per unit of spot, vega per
    // percentage point of volatility, theta per calendar day and never below -P.
    std::optional<double> CallDelta(const OptionInputs& in) const;
    std::optional<double> PutDelta(const OptionInputs& in) const;
    std::optional<double> Gamma(const OptionInputs& in) const;
    std::optional<double> Vega(const OptionInputs& in) const;
    std::optional<double> CallTheta(const OptionInputs& in) const { return Theta(in, true); }
    std::optional<double> PutTheta(const OptionInputs& in) const { return Theta(in, false); }

    // The four Greeks of one option at once, as the row refresh shows them; none when any
    // of them is none.
    struct Greeks {
        double Delta = 0, Gamma = 0, Vega = 0, Theta = 0;
    };
    std::optional<Greeks> AllGreeks(const OptionInputs& in, bool call) const;

    // Prices at the inputs' volatility.
    std::optional<double> CallPrice(const OptionInputs& in) const;
    std::optional<double> PutPrice(const OptionInputs& in) const;

    // The standard normal distribution by Abramowitz and Stegun 26.2.17 (error below
    // 7.5e-8). Finite or infinite x gives a value in [0, 1]; NaN gives NaN.
    static double NormalCdf(double x);
    // The standard normal density.
    static double Density(double x);

private:
    // d1, d2, the discount factors and the density at d1, for inputs with meaning.
    struct Terms {
        double d1 = 0, d2 = 0, rootT = 0, spotFactor = 0, strikeFactor = 0, density = 0;
    };
    static std::optional<Terms> TermsOf(const OptionInputs& in);
    static std::optional<double> ThetaOf(const OptionInputs& in, const Terms& terms, bool call);
    std::optional<double> ImpliedVolatility(const OptionInputs& in, bool call) const;
    std::optional<double> Theta(const OptionInputs& in, bool call) const;
};

}  // namespace VRK::Quotix
