// Host functions: live market data over the market-data service of the installed world
// (without one each call gives its empty result and logs once).
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "app/exports/export_support.h"
#include "app/exports/host_api_world.h"
#include "app/exports/market_data_service.h"
#include "base/master/master_index.h"
#include "base/text_util.h"
#include "net/access/load_threads.h"
#include "plugins/plugin_message.h"

using namespace VRK::KORV::Exports;
using VRK::Net::BroadCastRecord;
using VRK::Net::ContractKey;

namespace {

// The exports copy whole records and keys between the two sets of structs with memcpy, so their
// sizes must agree and the key must sit at the same offset. Other fields are not compared here:
// change both structs together.
static_assert(sizeof(KorvuContractKey) == sizeof(ContractKey));
static_assert(sizeof(KorvuBroadCastRecord) == sizeof(BroadCastRecord));
static_assert(offsetof(KorvuBroadCastRecord, Key) == offsetof(BroadCastRecord, Key));

// The key as the tables hold it: each text cut at its field's end.
ContractKey KeyOf(const KorvuContractKey& key)
{
    // Works on a copy, so the plug-in's own key stays as it was. The last byte of each text is
    // overwritten whatever it held: in a field of 4 bytes "ABCD" becomes "ABC", while "AB" is
    // unchanged.
    ContractKey out{};
    std::memcpy(&out, &key, sizeof out);
    out.Exchange[sizeof out.Exchange - 1] = '\0';
    out.SecurityID[sizeof out.SecurityID - 1] = '\0';
    return out;
}

// For the exports that take their key inside a record, so that such a key is cut the same way as
// one passed alone.
ContractKey KeyOfRecord(const KorvuBroadCastRecord& record) { return KeyOf(record.Key); }

// Null both without an installed world and with a world that has no market service. The exports
// here ask for it before they look at their arguments, so a missing service is logged even when
// the arguments are null as well.
CMarketDataService* Market()
{
    HostApiWorld* world = ActiveHostApiWorld();
    return world != nullptr ? world->Market : nullptr;
}

VRK::Plugins::CPluginHost* Host() { return VRK::Plugins::ActivePluginHost(); }

// Registers the callback under the module its code lies in and gives the id the service gets in
// place of the address. It needs a live host, which is why its callers test Host() first, and they
// call it inside the guard so that an exception from the registration is logged and does not reach
// the plug-in.
VRK::Plugins::HandleId CallbackId(VRK::Plugins::CPluginHost& host, const void* callback)
{
    return host.Handles().Register(VRK::Plugins::HandleKind::Callback, callback, host.GetCallerPluginModule(callback));
}

}  // namespace

// Returns 1 only once out has been filled. With 0, whether from a null argument, a missing
// service, no data or an exception, out keeps what it held.
KORVU_HOST_EXPORT std::uint8_t GetWatch(const KorvuContractKey* key, KorvuBroadCastRecord* out)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    if (market == nullptr) {
        KORVU_SERVICE_MISSING("GetWatch");
        return 0;
    }
    if (key == nullptr || out == nullptr)
        return 0;
    return Guarded("GetWatch", std::uint8_t{0}, [&] {
        // The service writes to a local record, so a lookup that fails midway cannot leave half a
        // record in the plug-in's memory.
        VRK::Net::BroadCastRecord record;
        if (!market->GetWatch(KeyOf(*key), record))
            return std::uint8_t{0};
        std::memcpy(out, &record, sizeof record);
        return std::uint8_t{1};
    });
}

// Takes the same path as GetWatch, with the depth lookup in place of the watch lookup and the same
// promise that out changes only on success.
KORVU_HOST_EXPORT std::uint8_t GetDepth(const KorvuContractKey* key, KorvuBroadCastRecord* out)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    if (market == nullptr) {
        KORVU_SERVICE_MISSING("GetDepth");
        return 0;
    }
    if (key == nullptr || out == nullptr)
        return 0;
    return Guarded("GetDepth", std::uint8_t{0}, [&] {
        BroadCastRecord record;
        if (!market->GetDepth(KeyOf(*key), record))
            return std::uint8_t{0};
        std::memcpy(out, &record, sizeof record);
        return std::uint8_t{1};
    });
}

// The record is both input and output: the service gets a copy of it, together with the separate
// key, and the copy goes back only on success.
KORVU_HOST_EXPORT std::uint8_t GetSyncDepth(KorvuArrivalCallback callback, KorvuBroadCastRecord* record,
                                            const KorvuContractKey* key)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    VRK::Plugins::CPluginHost* host = Host();
    // A missing host is reported as a missing service. With no host nothing can remember the
    // notice, so this line is then logged on each call, not once.
    if (market == nullptr || host == nullptr) {
        KORVU_SERVICE_MISSING("GetSyncDepth");
        return 0;
    }
    if (key == nullptr || record == nullptr)
        return 0;
    return Guarded("GetSyncDepth", std::uint8_t{0}, [&] {
        BroadCastRecord copy;
        std::memcpy(&copy, record, sizeof copy);
        // The raw copy may hold a key text without an end, so the key is replaced by its cut form
        // before the service sees it.
        copy.Key = KeyOfRecord(*record);
        if (!market->GetSyncDepth(CallbackId(*host, reinterpret_cast<const void*>(callback)), copy, KeyOf(*key)))
            return std::uint8_t{0};
        // The whole record is written back, key included, so the plug-in may find its key texts
        // cut after a successful call.
        std::memcpy(record, &copy, sizeof copy);
        return std::uint8_t{1};
    });
}

// The callback goes to the service as a plain address, not as a handle id, so this export and the
// depth one work without asking for a plug-in host.
KORVU_HOST_EXPORT void SendWatchBroadCastRequest(KorvuWatchCallback callback, const KorvuBroadCastRecord* record)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    if (market == nullptr) {
        KORVU_SERVICE_MISSING("SendWatchBroadCastRequest");
        return;
    }
    if (record == nullptr || callback == nullptr)
        return;
    GuardedVoid("SendWatchBroadCastRequest",
                [&] { market->SubscribeWatch(reinterpret_cast<const void*>(callback), KeyOfRecord(*record)); });
}

KORVU_HOST_EXPORT void SendDepthBroadCastRequest(KorvuDepthCallback callback, const KorvuBroadCastRecord* record)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    if (market == nullptr) {
        KORVU_SERVICE_MISSING("SendDepthBroadCastRequest");
        return;
    }
    if (record == nullptr || callback == nullptr)
        return;
    GuardedVoid("SendDepthBroadCastRequest",
                [&] { market->SubscribeDepth(reinterpret_cast<const void*>(callback), KeyOfRecord(*record)); });
}

// Unlike the watch and depth requests, this one hands over a registered callback id, so it needs
// the host as well as the service.
KORVU_HOST_EXPORT void SendIndexBroadCastRequest(KorvuIndexCallback callback, const KorvuBroadCastRecord* record)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    VRK::Plugins::CPluginHost* host = Host();
    if (market == nullptr || host == nullptr) {
        KORVU_SERVICE_MISSING("SendIndexBroadCastRequest");
        return;
    }
    if (record == nullptr || callback == nullptr)
        return;
    GuardedVoid("SendIndexBroadCastRequest", [&] {
        market->SubscribeIndex(CallbackId(*host, reinterpret_cast<const void*>(callback)), KeyOfRecord(*record));
    });
}

// The result is the service's own yes or no for the subscription, and out is handed to the service
// directly with no local copy between. A result of 0 can also mean a null key, a missing service
// or an exception.
KORVU_HOST_EXPORT std::uint8_t TERBCastRequest(KorvuTerCallback callback, const KorvuContractKey* key, double* out,
                                               std::uint8_t remove)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    VRK::Plugins::CPluginHost* host = Host();
    if (market == nullptr || host == nullptr) {
        KORVU_SERVICE_MISSING("TERBCastRequest");
        return 0;
    }
    if (key == nullptr)
        return 0;
    return Guarded("TERBCastRequest", std::uint8_t{0}, [&] {
        // The callback is registered for a removal too, since the service is told of both cases by
        // callback id and key.
        const bool cached = market->SubscribeTer(CallbackId(*host, reinterpret_cast<const void*>(callback)),
                                                 KeyOf(*key), out, remove != 0);
        return static_cast<std::uint8_t>(cached ? 1 : 0);
    });
}

// Adds or removes through one service call, with any nonzero remove meaning removal. Nothing is
// returned, so a plug-in sees no difference between success and failure.
KORVU_HOST_EXPORT void SendFilterBroadCastRequest(KorvuEventCallback callback, const KorvuContractKey* key,
                                                  std::uint8_t remove)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    VRK::Plugins::CPluginHost* host = Host();
    if (market == nullptr || host == nullptr) {
        KORVU_SERVICE_MISSING("SendFilterBroadCastRequest");
        return;
    }
    if (key == nullptr)
        return;
    GuardedVoid("SendFilterBroadCastRequest", [&] {
        market->SubscribeFilter(CallbackId(*host, reinterpret_cast<const void*>(callback)), KeyOf(*key), remove != 0);
    });
}

// Subscribes the module, not the function: the address serves only to find which module it lies in
// and is not registered here. The handler for a type is set separately, through
// PluginSubscribeBroadCastfun.
KORVU_HOST_EXPORT std::uint8_t PluginSubscribeBroadCastScript(KorvuTypeHandler function, const std::int32_t* type,
                                                              const KorvuContractKey* key)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    VRK::Plugins::CPluginHost* host = Host();
    if (market == nullptr || host == nullptr) {
        KORVU_SERVICE_MISSING("PluginSubscribeBroadCastScript");
        return 0;
    }
    if (function == nullptr || type == nullptr || key == nullptr)
        return 0;
    return Guarded("PluginSubscribeBroadCastScript", std::uint8_t{0}, [&] {
        const auto module = host->GetCallerPluginModule(reinterpret_cast<const void*>(function));
        return static_cast<std::uint8_t>(market->SubscribeScript(module, *type, KeyOf(*key)) ? 1 : 0);
    });
}

KORVU_HOST_EXPORT void PluginSubscribeBroadCastfun(KorvuTypeHandler function, const std::int32_t* type)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    VRK::Plugins::CPluginHost* host = Host();
    if (market == nullptr || host == nullptr) {
        KORVU_SERVICE_MISSING("PluginSubscribeBroadCastfun");
        return;
    }
    if (function == nullptr || type == nullptr)
        return;
    GuardedVoid("PluginSubscribeBroadCastfun", [&] {
        const void* address = reinterpret_cast<const void*>(function);
        // Module and callback id both come from the same address, so the handler is filed under
        // the module that holds its code. The type is read during the call, and the plug-in's
        // pointer is not passed on.
        market->SetTypeHandler(host->GetCallerPluginModule(address), CallbackId(*host, address), *type);
    });
}

// Updates the record in place, as GetSyncDepth does but without callback or separate key: the key
// inside the record says what is asked for.
KORVU_HOST_EXPORT std::uint8_t SingleBroadCastRequest(KorvuBroadCastRecord* record)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    if (market == nullptr) {
        KORVU_SERVICE_MISSING("SingleBroadCastRequest");
        return 0;
    }
    if (record == nullptr)
        return 0;
    return Guarded("SingleBroadCastRequest", std::uint8_t{0}, [&] {
        BroadCastRecord copy;
        std::memcpy(&copy, record, sizeof copy);
        copy.Key = KeyOfRecord(*record);
        // On failure only the local copy is dropped, and the plug-in's record stays as it was.
        if (!market->SingleBroadCastRequest(copy))
            return std::uint8_t{0};
        std::memcpy(record, &copy, sizeof copy);
        return std::uint8_t{1};
    });
}

KORVU_HOST_EXPORT std::uint8_t SendToDataFeed(KorvuMessage* message)
{
    KORVU_EXPORT_CALLER();
    CMarketDataService* market = Market();
    if (market == nullptr) {
        KORVU_SERVICE_MISSING("SendToDataFeed");
        return 0;
    }
    return Guarded("SendToDataFeed", std::uint8_t{0}, [&] {
        VRK::Base::CTagValueReader reader;
        // The reader is set up from the plug-in's message here. If that fails nothing is sent and
        // the caller gets 0, the same answer as when the service declines.
        if (!VRK::Plugins::FinishPluginMessage(message, reader))
            return std::uint8_t{0};
        return static_cast<std::uint8_t>(market->SendToDataFeed(reader) ? 1 : 0);
    });
}

// Reads the master tables of the world's stores, not the market service, so it works without a
// feed as long as the stores are there.
KORVU_HOST_EXPORT void GetEventList(KorvuPointerSink* out, const char16_t* exchange)
{
    KORVU_EXPORT_CALLER();
    HostApiWorld* world = ActiveHostApiWorld();
    if (world == nullptr || world->Stores == nullptr) {
        KORVU_SERVICE_MISSING("GetEventList");
        return;
    }
    if (out == nullptr || out->append == nullptr || exchange == nullptr)
        return;
    GuardedVoid("GetEventList", [&] {
        // The exchange arrives as UTF-16 but the masters are looked up by UTF-8 name. For an
        // unknown exchange the sink is not called at all.
        const VRK::KORV::CVRKMaster* master = world->Stores->Masters.Find(VRK::Util::Utf16ToUtf8(exchange));
        if (master == nullptr)
            return;
        // The list is complete before the first append. The sink then gets the record pointers
        // themselves, not copies, so the plug-in must not free them.
        std::vector<const VRK::KORV::MasterRecord*> records;
        master->GetEventList(records);
        for (const VRK::KORV::MasterRecord* record : records)
            out->append(out->context, record);
    });
}

// Each export must match its function type exactly: returning bool in place of std::uint8_t, for
// example, stops the build here. Change the type and the export together, and add a line for a new
// export.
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
