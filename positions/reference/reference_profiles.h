#pragma once
// The three reference profiles of the process with their stores, and the error-report
// profile with its received reports: built once by the composition root, loaded at
// start-up by OpenProfileStores, edited in their dialogs on the UI thread and read by
// plug-in threads through the lookups below.

#include <string>

#include "positions/error_report/error_report_book.h"
#include "positions/error_report/error_report_profile.h"
#include "positions/reference/currency_profile.h"
#include "positions/reference/dte_profile.h"
#include "positions/reference/interest_rate_rules.h"

namespace VRK::KORV {

// Thread: built and loaded on the UI thread; each table locks itself for the plug-in
// threads' lookups.
struct ReferenceProfiles {
    explicit ReferenceProfiles(std::string rootFolder = {})
        : RootFolder(std::move(rootFolder)), ErrorReports(ErrorReportStore, RootFolder)
    {}

    std::string RootFolder;  // where "Data" lies; empty: the application folder

    CurrencyTable Currencies;
    CCurrencyProfile CurrencyStore{Currencies};
    InterestRateTable InterestRates;
    CInterestRateProfile InterestRateStore{InterestRates};
    InterestRateState InterestRateDialog{InterestRates, InterestRateStore};
    DTETable DTE;
    CDTECalculationProfile DTEStore{DTE};
    CErrorReportProfile ErrorReportStore;
    CErrorReportBook ErrorReports;

    // Start-up: interest rates, days to expiry, then currencies.
    void OpenProfileStores();
};

// GetExchangeInterestRate's lookup: the pair's rate, or the caller's default unchanged.
double LookupExchangeInterestRate(const InterestRateTable& table, const char* exchange, const char* securityType,
                                  double defaultRate);
// GetDTEData's lookup: a copy of the segment's entry; false when it has none.
bool LookupDTEEntry(const DTETable& table, const char* segment, DTEEntry* entry);

}  // namespace VRK::KORV
