// The option pricer against values worked out apart from it: prices by the closed form
// with an exact normal distribution (std::erfc), Greeks by central differences of that
// price, parity, and implied volatilities by repricing; plus the bounds where it answers
// "none".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quotix/grid/option_pricer.h"

namespace VRK::Quotix {
namespace {

double ExactCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The closed form with the exact distribution.
double Reference(double S, double K, double T, double r, double q, double sigma, bool call)
{
    const double d1 = (std::log(S / K) + (r - q + 0.5 * sigma * sigma) * T) / (sigma * std::sqrt(T));
    const double d2 = d1 - sigma * std::sqrt(T);
    if (call)
        return S * std::exp(-q * T) * ExactCdf(d1) - K * std::exp(-r * T) * ExactCdf(d2);
    return K * std::exp(-r * T) * ExactCdf(-d2) - S * std::exp(-q * T) * ExactCdf(-d1);
}

OptionInputs Inputs(double S, double K, double T, double r, double q, double sigma, double P = 0)
{
    OptionInputs in;
    in.Spot = S;
    in.Strike = K;
    in.TimeYears = T;
    in.Rate = r;
    in.Yield = q;
    in.Volatility = sigma;
    in.MarketPrice = P;
    return in;
}

struct Case {
    double K, T, r, q, sigma;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (double K : {80.0, 100.0, 120.0})              // in, at and out of the money (call side)
        for (double T : {1.0 / 365, 30.0 / 365, 1.0})  // a day to a year
            for (double r : {0.0, 0.1})
                for (bool carry : {false, true})  // q 0 and q = r
                    for (double sigma : {0.15, 0.4})
                        if (!(carry && r == 0.0))
                            cases.push_back({K, T, r, carry ? r : 0.0, sigma});
    return cases;
}

constexpr double S = 100.0;

TEST(OptionPricerTest, PricesGreeksParityAndImpliedVolatilityOverTheCaseTable)
{
    const OptionPricer pricer;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(::testing::Message()
                     << "K=" << c.K << " T=" << c.T << " r=" << c.r << " q=" << c.q << " sigma=" << c.sigma);
        const double spotPart = S * std::exp(-c.q * c.T);
        const double strikePart = c.K * std::exp(-c.r * c.T);
        // The polynomial's error (7.5e-8) carried through both terms of the price.
        const double priceTolerance = 7.5e-8 * (spotPart + strikePart) + 1e-12;
        const OptionInputs in = Inputs(S, c.K, c.T, c.r, c.q, c.sigma);
        for (bool call : {true, false}) {
            SCOPED_TRACE(call ? "call" : "put");
            const double expected = Reference(S, c.K, c.T, c.r, c.q, c.sigma, call);
            const auto price = call ? pricer.CallPrice(in) : pricer.PutPrice(in);
            ASSERT_TRUE(price);
            EXPECT_NEAR(*price, expected, priceTolerance);

            // Greeks by central differences of the exact price.
            auto at = [&](double s, double t, double sigma) { return Reference(s, c.K, t, c.r, c.q, sigma, call); };
            const double hS = 1e-4 * S;
            const double delta = (at(S + hS, c.T, c.sigma) - at(S - hS, c.T, c.sigma)) / (2 * hS);
            const double gamma =
                (at(S + hS, c.T, c.sigma) - 2 * at(S, c.T, c.sigma) + at(S - hS, c.T, c.sigma)) / (hS * hS);
            const double hSigma = 1e-5;
            const double vega = 0.01 * (at(S, c.T, c.sigma + hSigma) - at(S, c.T, c.sigma - hSigma)) / (2 * hSigma);
            const double hT = 1e-4 * c.T;
            const double theta = -(at(S, c.T + hT, c.sigma) - at(S, c.T - hT, c.sigma)) / (2 * hT) / 365.0;

            const auto gotDelta = call ? pricer.CallDelta(in) : pricer.PutDelta(in);
            ASSERT_TRUE(gotDelta && pricer.Gamma(in) && pricer.Vega(in));
            EXPECT_NEAR(*gotDelta, delta, 1e-6);
            EXPECT_NEAR(*pricer.Gamma(in), gamma, 1e-5 * std::max(1.0, std::fabs(gamma)));
            EXPECT_NEAR(*pricer.Vega(in), vega, 1e-7);

            // Theta at the market price of the option; never below -P.
            OptionInputs priced = in;
            priced.MarketPrice = expected;
            const auto gotTheta = call ? pricer.CallTheta(priced) : pricer.PutTheta(priced);
            ASSERT_TRUE(gotTheta);
            EXPECT_NEAR(*gotTheta, std::max(theta, -expected), 1e-6 * std::max(1.0, std::fabs(theta)));

            // The four at once are the four one by one.
            const auto all = pricer.AllGreeks(priced, call);
            ASSERT_TRUE(all);
            EXPECT_EQ(all->Delta, *gotDelta);
            EXPECT_EQ(all->Gamma, *pricer.Gamma(in));
            EXPECT_EQ(all->Vega, *pricer.Vega(in));
            EXPECT_EQ(all->Theta, *gotTheta);

            // The implied volatility reprices the market price: it lies in the bisection's
            // last interval (5 / 65536 wide) around the volatility found.
            if (expected > priceTolerance) {
                const auto iv = call ? pricer.CallImpliedVolatility(priced) : pricer.PutImpliedVolatility(priced);
                ASSERT_TRUE(iv);
                const double half = 2.5 / 65536;
                const double low = at(S, c.T, std::max(*iv / 100 - half, 1e-9));
                const double high = at(S, c.T, *iv / 100 + half);
                EXPECT_LE(low, expected + priceTolerance);
                EXPECT_GE(high, expected - priceTolerance);
            }
        }
        // Parity: call - put = S e^(-qT) - K e^(-rT).
        EXPECT_NEAR(*pricer.CallPrice(in) - *pricer.PutPrice(in), spotPart - strikePart, 2 * priceTolerance);
    }
}

TEST(OptionPricerTest, ReferenceRow)
{
    const OptionPricer pricer;
    // Black-Scholes without dividend, by the polynomial; the exact values are 5.295369 and 2.826360.
    const OptionInputs bs = Inputs(100, 100, 0.25, 0.1, 0.0, 0.2);
    EXPECT_NEAR(*pricer.CallPrice(bs), 5.295364, 1e-6);
    EXPECT_NEAR(*pricer.PutPrice(bs), 2.826355, 1e-6);
    EXPECT_NEAR(Reference(100, 100, 0.25, 0.1, 0.0, 0.2, true), 5.295369, 1e-6);
    OptionInputs market = bs;
    market.MarketPrice = 5.2954;
    EXPECT_NEAR(*pricer.CallImpliedVolatility(market), 20.00, 0.005);

    // Black-76 on a forward of 100: call and put are equal.
    const OptionInputs b76 = Inputs(100, 100, 0.25, 0.1, 0.1, 0.2);
    EXPECT_NEAR(Reference(100, 100, 0.25, 0.1, 0.1, 0.2, true), 3.889303, 1e-6);
    EXPECT_NEAR(*pricer.CallPrice(b76), 3.889303, 7.5e-8 * 2 * 100 * std::exp(-0.025));
    EXPECT_NEAR(*pricer.PutPrice(b76), 3.889303, 7.5e-8 * 2 * 100 * std::exp(-0.025));
    EXPECT_NEAR(*pricer.CallPrice(b76), 3.889316, 1e-6);
}

TEST(OptionPricerTest, NoneWhereThereIsNoAnswer)
{
    const OptionPricer pricer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const OptionInputs good = Inputs(100, 100, 0.25, 0.1, 0.0, 0.2, 5.0);
    ASSERT_TRUE(pricer.CallImpliedVolatility(good));

    struct Bad {
        const char* name;
        OptionInputs in;
    };
    auto with = [&](auto change) {
        OptionInputs in = good;
        change(in);
        return in;
    };
    const Bad bad[] = {
        {"spot 0", with([](OptionInputs& in) { in.Spot = 0; })},
        {"spot negative", with([](OptionInputs& in) { in.Spot = -1; })},
        {"spot NaN", with([&](OptionInputs& in) { in.Spot = nan; })},
        {"spot infinite", with([&](OptionInputs& in) { in.Spot = inf; })},
        {"strike 0", with([](OptionInputs& in) { in.Strike = 0; })},
        {"time 0 (expired)", with([](OptionInputs& in) { in.TimeYears = 0; })},
        {"time NaN", with([&](OptionInputs& in) { in.TimeYears = nan; })},
        {"rate NaN", with([&](OptionInputs& in) { in.Rate = nan; })},
        {"yield infinite", with([&](OptionInputs& in) { in.Yield = inf; })},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(pricer.CallImpliedVolatility(b.in));
        EXPECT_FALSE(pricer.PutImpliedVolatility(b.in));
        EXPECT_FALSE(pricer.CallPrice(b.in));
        EXPECT_FALSE(pricer.CallDelta(b.in));
        EXPECT_FALSE(pricer.PutDelta(b.in));
        EXPECT_FALSE(pricer.Gamma(b.in));
        EXPECT_FALSE(pricer.Vega(b.in));
        EXPECT_FALSE(pricer.CallTheta(b.in));
        EXPECT_FALSE(pricer.PutTheta(b.in));
        EXPECT_FALSE(pricer.AllGreeks(b.in, true));
    }
    // Market prices no volatility in [0, 5] reaches: 0, below the intrinsic value, above
    // the price at volatility 5, not a number.
    for (double P : {0.0, -1.0, 2.0, 99.0, nan, inf}) {
        SCOPED_TRACE(P);
        OptionInputs in = good;
        in.MarketPrice = P;
        in.Strike = 95;  // in the money: intrinsic about 7.35
        EXPECT_FALSE(pricer.CallImpliedVolatility(in));
    }
    // Greeks need a volatility above 0.
    EXPECT_FALSE(pricer.Gamma(with([](OptionInputs& in) { in.Volatility = 0; })));
    EXPECT_FALSE(pricer.CallTheta(with([&](OptionInputs& in) { in.MarketPrice = nan; })));
}

TEST(OptionPricerTest, ThetaIsFlooredAtMinusTheMarketPrice)
{
    const OptionPricer pricer;
    OptionInputs in = Inputs(100, 100, 1.0 / 365, 0.1, 0.0, 0.5, 0.0);
    const auto theta = pricer.CallTheta(in);
    ASSERT_TRUE(theta);
    EXPECT_EQ(*theta, 0.0);
    EXPECT_TRUE(std::signbit(*theta));  // minus zero, as the column prints it
    in.MarketPrice = 0.01;
    EXPECT_DOUBLE_EQ(*pricer.PutTheta(in), -0.01);
}

TEST(OptionPricerTest, NormalCdfAtZeroAndItsSymmetry)
{
    EXPECT_NEAR(OptionPricer::NormalCdf(0.0), 0.5, 1e-7);
    for (double x : {0.1, 0.5, 1.0, 1.96, 3.0, 6.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(OptionPricer::NormalCdf(-x) + OptionPricer::NormalCdf(x), 1.0, 1e-15);
        EXPECT_NEAR(OptionPricer::NormalCdf(x), ExactCdf(x), 7.5e-8);
    }
    EXPECT_EQ(OptionPricer::NormalCdf(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(OptionPricer::NormalCdf(-std::numeric_limits<double>::infinity()), 0.0);
}

}  // namespace
}  // namespace VRK::Quotix
