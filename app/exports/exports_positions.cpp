// Host functions: positions, trades, bars, messaging and the focus history. Services not
// connected to the exports yet give the caller's default and log once.
#include <type_traits>

#include "app/exports/export_support.h"
#include "plugins/plugin_message.h"

KORVU_HOST_EXPORT void GetNetPositions(const KorvuTradeRecord* filter, const std::int32_t* view, KorvuRecordSink* rows)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetNetPositions");
}

KORVU_HOST_EXPORT void GetNetPositionsOA(const KorvuTradeRecord* filter, const std::int32_t* view,
                                         KorvuRecordSink* rows, std::uint8_t* branch)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetNetPositionsOA");
}

KORVU_HOST_EXPORT void GetNetPositionCombo(const KorvuTradeRecord* filter, const std::int32_t* view,
                                           const KorvuFixedTexts* combinations, KorvuRecordSink* rows)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetNetPositionCombo");
}

KORVU_HOST_EXPORT std::uint8_t GetNetPositionClientID(const std::int32_t* view, char* clientId)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetNetPositionClientID");
    return 0;
}

KORVU_HOST_EXPORT std::uint8_t CheckUserEODPos(const char* id)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("CheckUserEODPos");
    return 0;
}

KORVU_HOST_EXPORT std::int64_t OnTrade(const KorvuTradeRecord* trade, const std::int32_t* view)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("OnTrade");
    return 0;
}

KORVU_HOST_EXPORT double OnEOD(const KorvuEodPositionRecord* record)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("OnEOD");
    return 0.0;
}

KORVU_HOST_EXPORT std::int32_t GetLocalTrades(const char* name, KorvuRecordSink* trades)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetLocalTrades");
    return 0;
}

KORVU_HOST_EXPORT std::int64_t SendToAccess(KorvuMessage* message)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("SendToAccess");
    return 0;
}

KORVU_HOST_EXPORT std::int32_t GetPluginBarID(const char16_t* pluginName, const char16_t* barName)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("GetPluginBarID");
    return 0;
}

KORVU_HOST_EXPORT void SetPluginBarName(const std::int32_t* id, const char16_t* pluginName, const char16_t* barName)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("SetPluginBarName");
}

KORVU_HOST_EXPORT void PluginRemoveBarID(const std::int32_t* id, const char16_t* pluginName)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("PluginRemoveBarID");
}

KORVU_HOST_EXPORT void InsertPluginID(KorvuRecordSink* set, const std::int32_t* view)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("InsertPluginID");
}

KORVU_HOST_EXPORT void InsertStrategyName(KorvuRecordSink* set, const std::int32_t* view)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("InsertStrategyName");
}

KORVU_HOST_EXPORT void InsertClientDealer(KorvuRecordSink* set, const std::int32_t* view)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("InsertClientDealer");
}

// Until the dispatcher serves the host's own codes, a message goes to the plug-in handlers
// registered for its code (0: one of them took it).
KORVU_HOST_EXPORT std::int32_t PluginDataSend(KorvuMessage* message)
{
    KORVU_EXPORT_CALLER();
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    if (host == nullptr)
        return 1;
    return VRK::KORV::Exports::Guarded("PluginDataSend", std::int32_t{1}, [&] {
        VRK::Base::CTagValueReader reader;
        if (!VRK::Plugins::FinishPluginMessage(message, reader))
            return std::int32_t{1};
        return static_cast<std::int32_t>(host->OfferPluginMessage(reader));
    });
}

KORVU_HOST_EXPORT std::int32_t OnManualTradeMessage(KorvuMessage* message)
{
    KORVU_EXPORT_CALLER();
    KORVU_SERVICE_MISSING("OnManualTradeMessage");
    return 0;
}

static_assert(std::is_same_v<decltype(&GetNetPositions), GetNetPositionsFn>);
static_assert(std::is_same_v<decltype(&GetNetPositionsOA), GetNetPositionsOAFn>);
static_assert(std::is_same_v<decltype(&GetNetPositionCombo), GetNetPositionComboFn>);
static_assert(std::is_same_v<decltype(&GetNetPositionClientID), GetNetPositionClientIDFn>);
static_assert(std::is_same_v<decltype(&CheckUserEODPos), CheckUserEODPosFn>);
static_assert(std::is_same_v<decltype(&OnTrade), OnTradeFn>);
static_assert(std::is_same_v<decltype(&OnEOD), OnEODFn>);
static_assert(std::is_same_v<decltype(&GetLocalTrades), GetLocalTradesFn>);
static_assert(std::is_same_v<decltype(&SendToAccess), SendToAccessFn>);
static_assert(std::is_same_v<decltype(&GetPluginBarID), GetPluginBarIDFn>);
static_assert(std::is_same_v<decltype(&SetPluginBarName), SetPluginBarNameFn>);
static_assert(std::is_same_v<decltype(&PluginRemoveBarID), PluginRemoveBarIDFn>);
static_assert(std::is_same_v<decltype(&InsertPluginID), InsertPluginIDFn>);
static_assert(std::is_same_v<decltype(&InsertStrategyName), InsertStrategyNameFn>);
static_assert(std::is_same_v<decltype(&InsertClientDealer), InsertClientDealerFn>);
static_assert(std::is_same_v<decltype(&PluginDataSend), PluginDataSendFn>);
static_assert(std::is_same_v<decltype(&OnManualTradeMessage), OnManualTradeMessageFn>);
