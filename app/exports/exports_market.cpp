// Host functions: live market data. The broadcast client's caches and subscriptions are
// not connected to the exports yet: each call gives its empty result and logs once.
#include <type_traits>

#include "app/exports/export_support.h"

KORVU_HOST_EXPORT const KorvuWatchRecord* GetWatch(const KorvuContractKey* key)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetWatch");
    return nullptr;
}

KORVU_HOST_EXPORT const KorvuBroadCastRecord* GetDepth(const KorvuContractKey* key)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetDepth");
    return nullptr;
}

KORVU_HOST_EXPORT const KorvuBroadCastRecord* GetSyncDepth(KorvuArrivalCallback callback, KorvuBroadCastRecord* record,
                                                           const KorvuContractKey* key)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetSyncDepth");
    return nullptr;
}

KORVU_HOST_EXPORT void SendWatchBroadCastRequest(KorvuWatchCallback callback, const KorvuBroadCastRecord* record)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("SendWatchBroadCastRequest");
}

KORVU_HOST_EXPORT void SendDepthBroadCastRequest(KorvuDepthCallback callback, const KorvuBroadCastRecord* record)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("SendDepthBroadCastRequest");
}

KORVU_HOST_EXPORT void SendIndexBroadCastRequest(KorvuIndexCallback callback, const KorvuBroadCastRecord* record)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("SendIndexBroadCastRequest");
}

KORVU_HOST_EXPORT std::uint8_t TERBCastRequest(KorvuTerCallback callback, const KorvuContractKey* key, double* out,
                                               std::uint8_t remove)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("TERBCastRequest");
    return 0;
}

KORVU_HOST_EXPORT void SendFilterBroadCastRequest(KorvuEventCallback callback, const KorvuContractKey* key,
                                                  std::uint8_t remove)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("SendFilterBroadCastRequest");
}

KORVU_HOST_EXPORT std::uint8_t PluginSubscribeBroadCastScript(KorvuTypeHandler function, const std::int32_t* type,
                                                              const KorvuContractKey* key)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("PluginSubscribeBroadCastScript");
    return 0;
}

KORVU_HOST_EXPORT void PluginSubscribeBroadCastfun(KorvuTypeHandler function, const std::int32_t* type)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("PluginSubscribeBroadCastfun");
}

KORVU_HOST_EXPORT std::uint8_t SingleBroadCastRequest(KorvuBroadCastRecord* record)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("SingleBroadCastRequest");
    return 0;
}

KORVU_HOST_EXPORT std::uint8_t SendToDataFeed(KorvuMessage* message)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("SendToDataFeed");
    return 0;
}

KORVU_HOST_EXPORT void GetEventList(KorvuPointerSink* out, const char16_t* exchange)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetEventList");
}

static_assert(std::is_same_v<decltype(&GetWatch), GetWatchFn>);
static_assert(std::is_same_v<decltype(&GetDepth), GetDepthFn>);
static_assert(std::is_same_v<decltype(&GetSyncDepth), GetSyncDepthFn>);
static_assert(std::is_same_v<decltype(&SendWatchBroadCastRequest), SendWatchBroadCastRequestFn>);
static_assert(std::is_same_v<decltype(&SendDepthBroadCastRequest), SendDepthBroadCastRequestFn>);
static_assert(std::is_same_v<decltype(&SendIndexBroadCastRequest), SendIndexBroadCastRequestFn>);
static_assert(std::is_same_v<decltype(&TERBCastRequest), TERBCastRequestFn>);
static_assert(std::is_same_v<decltype(&SendFilterBroadCastRequest), SendFilterBroadCastRequestFn>);
static_assert(std::is_same_v<decltype(&PluginSubscribeBroadCastScript), PluginSubscribeBroadCastScriptFn>);
static_assert(std::is_same_v<decltype(&PluginSubscribeBroadCastfun), PluginSubscribeBroadCastfunFn>);
static_assert(std::is_same_v<decltype(&SingleBroadCastRequest), SingleBroadCastRequestFn>);
static_assert(std::is_same_v<decltype(&SendToDataFeed), SendToDataFeedFn>);
static_assert(std::is_same_v<decltype(&GetEventList), GetEventListFn>);
