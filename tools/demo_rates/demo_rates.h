#pragma once
// The demo home's interest rates. The demo market carries its futures and prices its
// options at one rate (tools/demo_market.h); its derivative segment gets that rate for each
// of its derivative types in the home's interest-rate store, as a user would save them in
// the "InterestRate" dialog, so the watch prices on it and the dialog lists it. A segment
// that has rates of the user's own keeps them.

#include <string>

namespace VRK::Loopback {

inline constexpr const char* kDemoDerivativeSegment = "NSEFO";

enum class DemoRatesResult {
    Written,  // the segment's rates were appended to the store
    Kept,     // the store holds rates of the segment already: nothing was written
    Failed,   // the store could not be opened or a record not written
};

// Thread: the caller's. Opens "<home>/Data/Profile/InterestRate/InterestRate.qrf" (made when
// missing), reads it and appends the demo's rates when it holds none of the segment.
DemoRatesResult GiveDemoInterestRates(const std::string& homeFolder);

}  // namespace VRK::Loopback
