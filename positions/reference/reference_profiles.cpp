/*
 * Loads the three reference profiles from one root folder and gives lookups that take plain C
 * strings.
 */
#include "positions/reference/reference_profiles.h"

namespace VRK::KORV {

void ReferenceProfiles::OpenProfileStores()
{
    // The result is not looked at, so a file that does not open leaves the others to load.
    InterestRateStore.Load(kInterestRateStoreName, RootFolder);
    DTEStore.Load(kDTEStoreName, RootFolder);
    CurrencyStore.Load(RootFolder);
}

double LookupExchangeInterestRate(const InterestRateTable& table, const char* exchange, const char* securityType,
                                  double defaultRate)
{
    // Tested before the call because building a std::string from a null pointer is undefined.
    if (exchange == nullptr || securityType == nullptr)
        return defaultRate;
    return table.GetExchangeInterestRate(exchange, securityType, defaultRate);
}

bool LookupDTEEntry(const DTETable& table, const char* segment, DTEEntry* entry)
{
    if (segment == nullptr || entry == nullptr)
        return false;
    return table.Find(segment, *entry);
}

}  // namespace VRK::KORV
