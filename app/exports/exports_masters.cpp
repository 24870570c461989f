// Host functions: masters and reference data. The stores are not connected to the exports
// yet: each call gives the empty result of its kind (1: nothing listed) and logs once.
#include <type_traits>

#include "app/exports/export_support.h"

KORVU_HOST_EXPORT std::int32_t GetMasterRequest(KorvuMasterRequest* request, KorvuTextSink* list,
                                                const std::int32_t* limit)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetMasterRequest");
    return 1;
}

KORVU_HOST_EXPORT std::int32_t SymbolInfoMasterRequest(KorvuMasterRequest* request, KorvuTextSink* list)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("SymbolInfoMasterRequest");
    return 1;
}

KORVU_HOST_EXPORT std::int32_t OptVolatilityRequest(KorvuMasterRequest* request, KorvuTextSink* list)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("OptVolatilityRequest");
    return 1;
}

KORVU_HOST_EXPORT const KorvuUnderlyingRecord* UnderLineMasterRequest(const KorvuUnderlyingKey* key)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("UnderLineMasterRequest");
    return nullptr;
}

KORVU_HOST_EXPORT std::int32_t BhavCopyReq(KorvuBhavCopyRequest* request, KorvuTextSink* list)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("BhavCopyReq");
    return 0;
}

KORVU_HOST_EXPORT void GetUsermaster(KorvuRecordSink* list)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetUsermaster");
}

KORVU_HOST_EXPORT double GetExchangeInterestRate(const char* exchange, const char* instrumentType, double* rate)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetExchangeInterestRate");
    return rate != nullptr ? *rate : 0.0;
}

KORVU_HOST_EXPORT void GetDTEData(const KorvuMasterRecord* record, KorvuDTEEntry* entry)
{
    KORVU_EXPORT_CALLER();
    // The entry's layout (and its valid flag) belongs to the days-to-expiry profile's header.
    KORVU_SERVICE_MISSING("GetDTEData");
}

static_assert(std::is_same_v<decltype(&GetMasterRequest), GetMasterRequestFn>);
static_assert(std::is_same_v<decltype(&SymbolInfoMasterRequest), SymbolInfoMasterRequestFn>);
static_assert(std::is_same_v<decltype(&OptVolatilityRequest), OptVolatilityRequestFn>);
static_assert(std::is_same_v<decltype(&UnderLineMasterRequest), UnderLineMasterRequestFn>);
static_assert(std::is_same_v<decltype(&BhavCopyReq), BhavCopyReqFn>);
static_assert(std::is_same_v<decltype(&GetUsermaster), GetUsermasterFn>);
static_assert(std::is_same_v<decltype(&GetExchangeInterestRate), GetExchangeInterestRateFn>);
static_assert(std::is_same_v<decltype(&GetDTEData), GetDTEDataFn>);
