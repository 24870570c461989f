/*
 * Puts the demo's rate into a home's interest-rate store, loading the stored table first and
 * writing records only when that table has no rows for the demo segment.
 */
#include "tools/demo_rates/demo_rates.h"

#include "positions/reference/interest_rate_profile.h"
#include "tools/demo_market.h"

namespace VRK::Loopback {

DemoRatesResult GiveDemoInterestRates(const std::string& homeFolder)
{
    using namespace VRK::KORV;
    InterestRateTable table;
    CInterestRateProfile store(table);
    if (homeFolder.empty() || !store.Load(kInterestRateStoreName, homeFolder))
        return DemoRatesResult::Failed;
    bool found = false;
    table.Rows(kDemoDerivativeSegment, &found);
    if (found)
        return DemoRatesResult::Kept;
    // The derivative types of the demo's segment, in the rows the dialog would show.
    InterestRateMap rates;
    // The increment comes before the use, so rows count from 1 in list order: FUTIDX 1, FUTSTK 2,
    // OPTIDX 3.
    std::int32_t row = 0;
    for (const char* type : {"FUTIDX", "FUTSTK", "OPTIDX"}) {
        InterestRateEntry entry;
        entry.Rate = kDemoInterestRate;
        entry.RowNumber = ++row;
        rates[kDemoDerivativeSegment][type] = entry;
    }
    return EncodeInterestRates(store, rates) ? DemoRatesResult::Written : DemoRatesResult::Failed;
}

}  // namespace VRK::Loopback
