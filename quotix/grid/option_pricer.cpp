/*
 * Prices a European call or put by the Black-Scholes formula with a continuous yield, derives its
 * Greeks and finds the volatility that matches a market price. The prices and the volatility
 * search work on Prepared, which holds what does not depend on volatility; the Greeks work on the
 * values from TermsOf. Inputs are checked before any arithmetic, and a failed check or a
 * non-finite result comes back as none. Volatility goes in as a fraction (0.2) but
 * ImpliedVolatility returns a percentage (20). Nothing is kept between calls.
 */
#include "quotix/grid/option_pricer.h"

#include <algorithm>
#include <cmath>

namespace VRK::Quotix {

namespace {

// 1 / sqrt(2 pi).
constexpr double kInverseRootTwoPi = 0.3989422804014327;

// NaN and both infinities fail here as well as zero and negatives, so later divisions and
// logarithms get a usable operand.
bool Positive(double value) { return std::isfinite(value) && value > 0; }

// The inputs every price and Greek needs: spot, strike and time above 0, rate and yield
// finite.
bool Priceable(const OptionInputs& in)
{
    return Positive(in.Spot) && Positive(in.Strike) && Positive(in.TimeYears) && std::isfinite(in.Rate) &&
           std::isfinite(in.Yield);
}

// What the price at any volatility shares, worked out once for the bisection.
struct Prepared {
    explicit Prepared(const OptionInputs& in)
        : LogMoneyness(std::log(in.Spot / in.Strike)),
          Drift((in.Rate - in.Yield) * in.TimeYears),
          Years(in.TimeYears),
          RootYears(std::sqrt(in.TimeYears)),
          Spot(std::exp(-in.Yield * in.TimeYears) * in.Spot),
          Strike(std::exp(-in.Rate * in.TimeYears) * in.Strike)
    {}
    // Spot and Strike are already discounted, by the yield and the rate; LogMoneyness comes from
    // the undiscounted pair because Drift carries the discounting there. Discounting in both
    // places would count it twice.
    double LogMoneyness, Drift, Years, RootYears, Spot, Strike;
};

// The price of one side at volatility sigma > 0, on inputs already checked.
double PriceAt(const Prepared& p, double sigma, bool call)
{
    const double spread = sigma * p.RootYears;
    // With spot and strike 100, rate 0.05, yield 0, sigma 0.2 and one year, d1 is (0 + 0.05 +
    // 0.02) / 0.2 = 0.35 and d2 is 0.15.
    const double d1 = (p.LogMoneyness + p.Drift + 0.5 * sigma * sigma * p.Years) / spread;
    const double d2 = d1 - spread;
    if (call)
        return p.Spot * OptionPricer::NormalCdf(d1) - p.Strike * OptionPricer::NormalCdf(d2);
    return p.Strike * OptionPricer::NormalCdf(-d2) - p.Spot * OptionPricer::NormalCdf(-d1);
}

double PriceAt(const OptionInputs& in, double sigma, bool call) { return PriceAt(Prepared(in), sigma, call); }

// The price as the volatility goes to 0: the discounted forward's intrinsic value.
double PriceAtZero(const Prepared& p, bool call)
{
    // Spot 105, strike 100, rate 0.05, no yield and one year give a call about 105 - 95.12 = 9.88,
    // not the undiscounted 5.
    return call ? std::max(p.Spot - p.Strike, 0.0) : std::max(p.Strike - p.Spot, 0.0);
}

std::optional<double> Finite(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

// d1, d2, the discount factors and the density at the inputs' volatility; none for
// inputs without meaning.
std::optional<OptionPricer::Terms> OptionPricer::TermsOf(const OptionInputs& in)
{
    if (!Priceable(in) || !Positive(in.Volatility))
        return std::nullopt;
    Terms t;
    t.rootT = std::sqrt(in.TimeYears);
    t.d1 = (std::log(in.Spot / in.Strike) + (in.Rate - in.Yield + 0.5 * in.Volatility * in.Volatility) * in.TimeYears) /
           (in.Volatility * t.rootT);
    t.d2 = t.d1 - in.Volatility * t.rootT;
    t.spotFactor = std::exp(-in.Yield * in.TimeYears);
    t.strikeFactor = std::exp(-in.Rate * in.TimeYears);
    t.density = OptionPricer::Density(t.d1);
    // Finite inputs can still overflow: a strongly negative rate makes the exponential infinite,
    // and an extreme spot to strike ratio makes the logarithm infinite.
    if (!std::isfinite(t.d1) || !std::isfinite(t.spotFactor) || !std::isfinite(t.strikeFactor))
        return std::nullopt;
    return t;
}

double OptionPricer::NormalCdf(double x)
{
    const double k = 1.0 / (1.0 + 0.2316419 * std::fabs(x));
    const double density = std::exp(-x * x / 2.0) * kInverseRootTwoPi;
    // A polynomial approximation for the upper tail, fitted for x at or above 0; at x = 0, k is 1
    // and the result is about 0.5. Negative x uses the symmetry N(x) = 1 - N(-x), which is why k
    // takes the absolute value.
    const double n =
        1.0 -
        density * k * (0.31938153 + k * (-0.356563782 + k * (1.781477937 + k * (-1.821255978 + k * 1.330274429))));
    return x >= 0 ? n : 1.0 - n;
}

double OptionPricer::Density(double x) { return std::exp(-0.5 * x * x) * kInverseRootTwoPi; }

std::optional<double> OptionPricer::CallPrice(const OptionInputs& in) const
{
    if (!Priceable(in) || !Positive(in.Volatility))
        return std::nullopt;
    return Finite(PriceAt(in, in.Volatility, true));
}

std::optional<double> OptionPricer::PutPrice(const OptionInputs& in) const
{
    if (!Priceable(in) || !Positive(in.Volatility))
        return std::nullopt;
    return Finite(PriceAt(in, in.Volatility, false));
}

std::optional<double> OptionPricer::ImpliedVolatility(const OptionInputs& in, bool call) const
{
    if (!Priceable(in) || !Positive(in.MarketPrice))
        return std::nullopt;
    // A price below the intrinsic value or above the price at the highest volatility has
    // no volatility in the interval; the bisection would only pin it to an end.
    const Prepared prepared(in);
    const double lowest = PriceAtZero(prepared, call);
    const double highest = PriceAt(prepared, kHighestVolatility, call);
    // The finite checks are needed because comparisons with NaN are false and would let a NaN
    // bound through.
    if (!std::isfinite(lowest) || !std::isfinite(highest) || in.MarketPrice < lowest || in.MarketPrice > highest)
        return std::nullopt;
    double low = kLowestVolatility;
    double high = kHighestVolatility;
    // Price rises with volatility, so a model price above the market moves the upper end down.
    // Each pass halves the interval; the loop ends only through the tolerance, which must stay
    // above the spacing of doubles in this range.
    for (;;) {
        const double mid = (low + high) / 2.0;
        if (high - low <= kVolatilityTolerance)
            return mid * 100.0;
        if (PriceAt(prepared, mid, call) > in.MarketPrice)
            high = mid;
        else
            low = mid;
    }
}

std::optional<double> OptionPricer::CallDelta(const OptionInputs& in) const
{
    const auto t = TermsOf(in);
    if (!t)
        return std::nullopt;
    return Finite(t->spotFactor * NormalCdf(t->d1));
}

std::optional<double> OptionPricer::PutDelta(const OptionInputs& in) const
{
    const auto t = TermsOf(in);
    if (!t)
        return std::nullopt;
    // Lies between minus the yield discount factor and 0, and equals the call delta less that
    // factor.
    return Finite(t->spotFactor * (NormalCdf(t->d1) - 1.0));
}

std::optional<double> OptionPricer::Gamma(const OptionInputs& in) const
{
    const auto t = TermsOf(in);
    if (!t)
        return std::nullopt;
    // Calls and puts share one gamma, and likewise one vega, so neither method takes a side.
    return Finite(t->spotFactor * t->density / (in.Spot * in.Volatility * t->rootT));
}

std::optional<double> OptionPricer::Vega(const OptionInputs& in) const
{
    const auto t = TermsOf(in);
    if (!t)
        return std::nullopt;
    // The 0.01 scales vega to one percentage point of volatility: 40 per unit becomes 0.4.
    return Finite(0.01 * in.Spot * t->spotFactor * t->rootT * t->density);
}

std::optional<OptionPricer::Greeks> OptionPricer::AllGreeks(const OptionInputs& in, bool call) const
{
    const auto t = TermsOf(in);
    if (!t)
        return std::nullopt;
    Greeks greeks;
    // These formulas repeat those of the single-Greek methods and must change together with them;
    // TermsOf runs once for all four.
    greeks.Delta = t->spotFactor * (NormalCdf(t->d1) - (call ? 0.0 : 1.0));
    greeks.Gamma = t->spotFactor * t->density / (in.Spot * in.Volatility * t->rootT);
    greeks.Vega = 0.01 * in.Spot * t->spotFactor * t->rootT * t->density;
    const auto theta = ThetaOf(in, *t, call);
    // All or nothing: a negative market price fails theta and so loses the whole set, though
    // CallDelta or Gamma alone would still answer.
    if (!theta || !std::isfinite(greeks.Delta) || !std::isfinite(greeks.Gamma) || !std::isfinite(greeks.Vega))
        return std::nullopt;
    greeks.Theta = *theta;
    return greeks;
}

std::optional<double> OptionPricer::Theta(const OptionInputs& in, bool call) const
{
    const auto t = TermsOf(in);
    if (!t)
        return std::nullopt;
    return ThetaOf(in, *t, call);
}

std::optional<double> OptionPricer::ThetaOf(const OptionInputs& in, const Terms& terms, bool call)
{
    if (!std::isfinite(in.MarketPrice) || in.MarketPrice < 0)
        return std::nullopt;
    const double spot = in.Spot * terms.spotFactor;
    const double strike = in.Strike * terms.strikeFactor;
    const double decay = -(spot * terms.density * in.Volatility) / (2.0 * terms.rootT);
    const double perYear =
        call ? decay - in.Rate * strike * NormalCdf(terms.d2) + in.Yield * spot * NormalCdf(terms.d1)
             : decay + in.Rate * strike * NormalCdf(-terms.d2) - in.Yield * spot * NormalCdf(-terms.d1);
    // Spread over calendar days: -7.3 a year becomes -0.02 a day.
    const double perDay = perYear / 365.0;
    // Theta never takes away more than the option is worth.
    return Finite(perDay < -in.MarketPrice ? -in.MarketPrice : perDay);
}

}  // namespace VRK::Quotix
