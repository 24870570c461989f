// Host functions: masters and reference data over the installed world's stores and
// profiles (without one each call gives the empty result of its kind and logs once).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "app/exports/export_support.h"
#include "app/exports/host_api_world.h"
#include "app/exports/host_dte.h"
#include "app/exports/master_exports.h"
#include "app/settings/app_settings.h"
#include "base/master/master_index.h"
#include "base/master/master_query.h"
#include "base/records/bhav_copy_store.h"
#include "base/records/opt_volatility_store.h"
#include "base/records/symbol_info_store.h"
#include "base/records/underlying_master_store.h"
#include "base/text_util.h"
#include "net/access/load_threads.h"
#include "net/wire/server_data_maps.h"
#include "positions/reference/dte_entry.h"
#include "positions/reference/reference_profiles.h"

using namespace VRK::KORV::Exports;
using VRK::KORV::MasterRequest;

// GetDTEData copies the exported struct into the host's and back with memcpy, so the size and the
// offsets of the fields listed here have to agree. A change to only one of the two structs then
// stops the build here instead of shifting values between fields at run time.
static_assert(sizeof(KorvuDTEEntry) == sizeof(DTEEntry));
static_assert(offsetof(KorvuDTEEntry, Segment) == offsetof(DTEEntry, Segment));
static_assert(offsetof(KorvuDTEEntry, StartTime) == offsetof(DTEEntry, StartTime));
static_assert(offsetof(KorvuDTEEntry, StopTime) == offsetof(DTEEntry, StopTime));
static_assert(offsetof(KorvuDTEEntry, DaysLimit) == offsetof(DTEEntry, DaysLimit));
static_assert(offsetof(KorvuDTEEntry, Valid) == offsetof(DTEEntry, Valid));
static_assert(offsetof(KorvuDTEEntry, DaysToExpiry) == offsetof(DTEEntry, DaysToExpiry));
// UnderLineMasterRequest copies the caller's key over the host's key byte for byte, which needs
// equal sizes; the order of the fields has to be kept in step as well.
static_assert(sizeof(KorvuUnderlyingKey) == sizeof(VRK::KORV::UnderlyingKey));

namespace {

// The request's nine texts in the order of the master request's texts.
std::array<char16_t*, VRK::KORV::kRequestTexts> TextsOf(KorvuMasterRequest& request)
{
    // The position in this array is the text's index: ServeMasterRequest upper-cases fields by
    // index and pairs fields[i] with query.S[i], so a swapped entry would send a text under
    // another's meaning. The pointers lead into the caller's request, so writing through them
    // changes that request.
    return {request.Exchange, request.InstrumentType, request.Symbol,     request.Expiry,    request.OptionType,
            request.Strike,   request.Filter,         request.SecurityId, request.Underlying};
}

std::u16string TextOf(const char16_t* text, std::size_t width)
{
    // Stops at the first null or at the width, whichever comes first, so a field filled to its
    // last character is still read within its bounds. With width 4, "ABCD" without a terminator
    // gives four characters, and "AB" followed by a null gives two.
    std::size_t length = 0;
    while (length < width && text[length] != u'\0')
        ++length;
    return std::u16string(text, length);
}

void WriteText(char16_t* field, const std::u16string& text)
{
    // One character is kept back for the terminator, so a longer text is cut to
    // KORVU_REQUEST_TEXT_CHARS - 1. The field must really have KORVU_REQUEST_TEXT_CHARS places;
    // those after the new terminator keep their old content.
    const std::size_t length = std::min<std::size_t>(text.size(), KORVU_REQUEST_TEXT_CHARS - 1);
    std::memcpy(field, text.data(), length * sizeof(char16_t));
    field[length] = u'\0';
}

void UpperInPlace(char16_t* field)
{
    // Only a to z change, for instance u'n' (110 - 97 + 65 = 78) to u'N'; digits, signs and other
    // letters stay as they are. The length never changes, so this can work in the caller's field.
    for (std::size_t i = 0; i < KORVU_REQUEST_TEXT_CHARS && field[i] != u'\0'; ++i) {
        if (field[i] >= u'a' && field[i] <= u'z')
            field[i] = static_cast<char16_t>(field[i] - u'a' + u'A');
    }
}

// The last path field a path kind upper-cases in the caller's request; -1 for the others.
int LastUpperField(std::int32_t kind)
{
    // A path is filled from the exchange downwards, so the index returned stands for itself and
    // the texts before it: a request for expiries upper-cases the exchange, type, symbol and
    // expiry.
    switch (kind) {
    case VRK::KORV::kMasterListTypes:
        return VRK::KORV::kReqType;
    case VRK::KORV::kMasterListSymbols:
        return VRK::KORV::kReqSymbol;
    case VRK::KORV::kMasterListExpiries:
        return VRK::KORV::kReqExpiry;
    case VRK::KORV::kMasterListOptionTypes:
        return VRK::KORV::kReqOptionType;
    // The strike list and the three tree kinds use the whole path down to the strike. The texts
    // that follow it, such as the filter, are not upper-cased.
    case VRK::KORV::kMasterListStrikes:
    case VRK::KORV::kMasterTreeContract:
    case VRK::KORV::kMasterTreeNext:
    case VRK::KORV::kMasterTreePrevious:
        return VRK::KORV::kReqStrike;
    // With -1 the upper-casing loop in ServeMasterRequest runs zero times, and the request keeps
    // the caller's spelling.
    default:
        return -1;
    }
}

void AppendTexts(KorvuTextSink* list, const std::vector<std::string>& texts)
{
    // The caller gets the texts in the vector's order, one call for each; an empty vector makes no
    // call.
    for (const std::string& text : texts)
        AppendText(list, VRK::Util::Utf8ToUtf16(text));
}

std::vector<std::string> ExchangesContaining(const HostApiWorld& world, const std::string& filter)
{
    // Without a UserExchanges function the answer is an empty list, which ListResult later turns
    // into 1.
    std::vector<std::string> names;
    if (!world.UserExchanges)
        return names;
    for (const std::string& name : world.UserExchanges()) {
        // A name passes when the filter occurs anywhere in it, with case respected: "AB" finds
        // "XAB" but not "Xab". An empty filter lets each name pass.
        if (filter.empty() || name.find(filter) != std::string::npos)
            names.push_back(name);
    }
    return names;
}

// The symbols of the exchange's volatility records (not deleted) that contain the filter,
// once each, in the store's key order.
std::vector<std::string> VolatilitySymbolsContaining(VRK::KORV::OptVolatilityStoreMap& stores,
                                                     const std::string& exchange, const std::string& filter)
{
    std::vector<std::string> symbols;
    // An exchange without a volatility store gives an empty list, the same answer as a store in
    // which nothing matches.
    VRK::KORV::CVRKOptionVolatility* store = stores.Find(exchange);
    if (store == nullptr)
        return symbols;
    // The set only recognises repeats. The vector holds the answer, because a set alone would sort
    // the symbols and lose the order in which the store gave them.
    std::set<std::string> seen;
    // The store hands over untyped records, so the cast below must name the type this store keeps.
    // A return inside the callback skips one record and does not end the walk.
    store->CopyAll([&](const void* stored) {
        const auto* record = static_cast<const VRK::KORV::OptVolatilityRecord*>(stored);
        if (record->deleted != 0)
            return;
        // The read is limited to the field's size, so a symbol that fills it without a terminator
        // does not run on into the next field.
        std::string symbol(record->symbol, ::strnlen(record->symbol, sizeof record->symbol));
        if (symbol.empty() || (!filter.empty() && symbol.find(filter) == std::string::npos))
            return;
        // insert reports true only for a symbol not met before. The set has its own copy by then,
        // so the local string can be moved into the list.
        if (seen.insert(symbol).second)
            symbols.push_back(std::move(symbol));
    });
    return symbols;
}

// Only for fields of KORVU_REQUEST_TEXT_CHARS characters, as that is the width it may read. The
// conversion to UTF-8 gives the form the store lookups here take.
std::string Narrow(const char16_t* field) { return VRK::Util::Utf16ToUtf8(TextOf(field, KORVU_REQUEST_TEXT_CHARS)); }

// 0 when the list took at least one text, else 1.
std::int32_t ListResult(const std::vector<std::string>& texts) { return texts.empty() ? 1 : 0; }

}  // namespace

namespace VRK::KORV::Exports {

// GetMasterRequest over a master store map: the request's texts cross as UTF-8, come back
// changed where the kind changes them, and the listed texts go to the caller's list.
std::int32_t ServeMasterRequest(const VRK::KORV::MasterStoreMap& masters, const HostApiWorld* world,
                                KorvuMasterRequest& request, KorvuTextSink* list, const std::int32_t* limit)
{
    // Upper-casing comes first and works in the caller's own fields, so the query sees the changed
    // path, and the caller keeps it even when nothing is found.
    const int lastUpper = LastUpperField(request.Kind);
    auto fields = TextsOf(request);
    for (int i = 0; i <= lastUpper; ++i)
        UpperInPlace(fields[static_cast<std::size_t>(i)]);

    MasterRequest query;
    query.Kind = request.Kind;
    // Result travels both ways: the caller's pointer goes in here, and what the query holds after
    // the call goes back out.
    query.Result = reinterpret_cast<const VRK::KORV::MasterRecord*>(request.Result);
    // Keeps each text as it went into the query, so that the end of the call can tell which ones
    // the query changed.
    std::array<std::u16string, VRK::KORV::kRequestTexts> before;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        before[i] = TextOf(fields[i], KORVU_REQUEST_TEXT_CHARS);
        query.S[i] = VRK::Util::Utf16ToUtf8(before[i]);
    }
    VRK::KORV::MasterRequestContext context;
    // Without a world or its exchange function the context keeps its default for the permitted
    // segments.
    if (world != nullptr && world->UserExchanges)
        context.PermittedSegments = world->UserExchanges;
    // No limit means the largest size_t. A negative one is raised to 0 before the cast, since -5
    // cast directly would become a huge count; 20 stays 20.
    const std::size_t count = limit == nullptr ? std::numeric_limits<std::size_t>::max()
                                               : static_cast<std::size_t>(std::max<std::int32_t>(*limit, 0));
    // Texts are gathered here and sent to the caller only after the query has returned. Without a
    // list the query gets null, this vector stays empty and AppendTexts has nothing to send.
    VRK::KORV::MasterTextList texts;
    const int result =
        VRK::KORV::HandleMasterRequest(masters, query, list != nullptr ? &texts : nullptr, count, context);

    request.Result = reinterpret_cast<const KorvuMasterRecord*>(query.Result);
    // Only texts the query changed are written back, so an unchanged field keeps its bytes, even
    // those behind its terminator.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::u16string after = VRK::Util::Utf8ToUtf16(query.S[i]);
        if (after != before[i])
            WriteText(fields[i], after);
    }
    AppendTexts(list, texts);
    return result;
}

void GetDTEDataOf(const VRK::KORV::DTETable* table, const VRK::KORV::MasterRecord* record, std::int64_t now,
                  bool includeExpiryDay, DTEEntry& entry)
{
    // Cleared before the checks, so each early return leaves the entry marked as not valid while
    // its other fields stay as they were.
    entry.Valid = 0;
    if (record == nullptr || table == nullptr)
        return;
    DTEEntry profile{};
    const std::string exchange(record->Exchange, ::strnlen(record->Exchange, sizeof record->Exchange));
    // The profile is chosen by the record's exchange alone, and the record's expiry time is then
    // measured against it. The clock value and the expiry-day choice are arguments, so this
    // function reads neither the clock nor the settings itself.
    if (!table->Find(exchange, profile))
        return;
    ComputeDaysToExpiry(profile, record->ExpiryTime, now, includeExpiryDay, entry);
}

}  // namespace VRK::KORV::Exports

KORVU_HOST_EXPORT std::int32_t GetMasterRequest(KorvuMasterRequest* request, KorvuTextSink* list,
                                                const std::int32_t* limit)
{
    KORVU_EXPORT_CALLER();
    HostApiWorld* world = ActiveHostApiWorld();
    if (world == nullptr || world->Stores == nullptr) {
        KORVU_SERVICE_MISSING("GetMasterRequest");
        return 1;
    }
    // The request is required, while list and limit may be null, since ServeMasterRequest has a
    // meaning for both. 1 is also the fallback given to Guarded.
    if (request == nullptr)
        return 1;
    return Guarded("GetMasterRequest", std::int32_t{1},
                   [&] { return ServeMasterRequest(world->Stores->Masters, world, *request, list, limit); });
}

KORVU_HOST_EXPORT std::int32_t SymbolInfoMasterRequest(KorvuMasterRequest* request, KorvuTextSink* list)
{
    KORVU_EXPORT_CALLER();
    HostApiWorld* world = ActiveHostApiWorld();
    if (world == nullptr || world->Stores == nullptr) {
        KORVU_SERVICE_MISSING("SymbolInfoMasterRequest");
        return 1;
    }
    // The list is required here, unlike in GetMasterRequest, because texts are the only answer
    // this request has.
    if (request == nullptr || list == nullptr)
        return 1;
    return Guarded("SymbolInfoMasterRequest", std::int32_t{1}, [&] {
        // Symbol carries the filter for the three kinds served: 0 lists exchanges, 1 index names
        // and 3 constituents. Another kind leaves the list empty and so returns 1.
        const std::string filter = Narrow(request->Symbol);
        std::vector<std::string> texts;
        if (request->Kind == 0) {
            texts = ExchangesContaining(*world, filter);
        } else if (request->Kind == 1 || request->Kind == 3) {
            // Kinds 1 and 3 need the exchange's own store; without one the result is 1. For kind
            // 3, InstrumentType carries the name whose constituents are asked for.
            VRK::KORV::CVRKSymbol* store = world->Stores->SymbolInfos.Find(Narrow(request->Exchange));
            if (store != nullptr)
                texts = request->Kind == 1 ? store->IndexNames(filter)
                                           : store->Constituents(Narrow(request->InstrumentType), filter);
        }
        AppendTexts(list, texts);
        return ListResult(texts);
    });
}

KORVU_HOST_EXPORT std::int32_t OptVolatilityRequest(KorvuMasterRequest* request, KorvuTextSink* list)
{
    KORVU_EXPORT_CALLER();
    HostApiWorld* world = ActiveHostApiWorld();
    if (world == nullptr || world->Stores == nullptr) {
        KORVU_SERVICE_MISSING("OptVolatilityRequest");
        return 1;
    }
    if (request == nullptr)
        return 1;
    return Guarded("OptVolatilityRequest", std::int32_t{1}, [&] {
        std::vector<std::string> texts;
        // Kind 0 answers through request->Result and adds no text, so ListResult gives 1 for it
        // whether or not a record was found; the caller has to look at Result.
        if (request->Kind == 0) {
            // For this kind the symbol arrives in InstrumentType. The cut to 32 counts UTF-8
            // bytes, because it follows the conversion.
            const std::string symbol = Narrow(request->InstrumentType).substr(0, 32);
            const auto* record =
                world->Stores->Volatilities.FindRecord(Narrow(request->Exchange).c_str(), symbol.c_str());
            request->Result = reinterpret_cast<const KorvuMasterRecord*>(record);
        } else if (request->Kind == 1) {
            texts = ExchangesContaining(*world, Narrow(request->Symbol));
        } else if (request->Kind == 2) {
            // For kinds 1 and 2 Symbol is the filter, not the symbol of one record.
            texts = VolatilitySymbolsContaining(world->Stores->Volatilities, Narrow(request->Exchange),
                                                Narrow(request->Symbol));
        }
        AppendTexts(list, texts);
        return ListResult(texts);
    });
}

KORVU_HOST_EXPORT const KorvuUnderlyingRecord* UnderLineMasterRequest(const KorvuUnderlyingKey* key)
{
    KORVU_EXPORT_CALLER();
    HostApiWorld* world = ActiveHostApiWorld();
    if (world == nullptr || world->Stores == nullptr) {
        KORVU_SERVICE_MISSING("UnderLineMasterRequest");
        return nullptr;
    }
    if (key == nullptr)
        return nullptr;
    return Guarded("UnderLineMasterRequest", static_cast<const KorvuUnderlyingRecord*>(nullptr), [&] {
        // The caller's key is const, so the terminators are set in a copy. Forcing the last byte
        // of each text to null leaves a field of n bytes at most n - 1 characters and keeps the
        // lookup from reading past it.
        VRK::KORV::UnderlyingKey lookup{};
        std::memcpy(&lookup, key, sizeof lookup);
        lookup.exchange[sizeof lookup.exchange - 1] = '\0';
        lookup.instrumentType[sizeof lookup.instrumentType - 1] = '\0';
        lookup.symbol[sizeof lookup.symbol - 1] = '\0';
        lookup.series[sizeof lookup.series - 1] = '\0';
        // The pointer itself is handed back through a cast, without a copy of the record, so the
        // exported record type must match the host's layout.
        return reinterpret_cast<const KorvuUnderlyingRecord*>(world->Stores->Underlying.FindByKey(lookup));
    });
}

KORVU_HOST_EXPORT std::int32_t BhavCopyReq(KorvuBhavCopyRequest* request, KorvuTextSink* list)
{
    KORVU_EXPORT_CALLER();
    HostApiWorld* world = ActiveHostApiWorld();
    if (world == nullptr || world->Stores == nullptr) {
        KORVU_SERVICE_MISSING("BhavCopyReq");
        // Failure is 0 in this function, while the other three text-list requests use 1.
        return 0;
    }
    if (request == nullptr)
        return 0;
    return Guarded("BhavCopyReq", std::int32_t{0}, [&] {
        VRK::KORV::BhavCopyRequest query;
        query.kind = request->Kind;
        query.day = request->Date;
        query.exchange = Narrow(request->Exchange);
        query.instrumentType = Narrow(request->InstrumentType);
        query.symbol = Narrow(request->Symbol);
        // Two fields carry something other than their names say: Expiry holds the series and
        // Strike the key text.
        query.series = Narrow(request->Expiry);
        query.optionType = Narrow(request->OptionType);
        query.keyText = Narrow(request->Strike);
        query.filter = Narrow(request->Filter);
        std::vector<std::string> texts;
        const std::int32_t result = world->Stores->BhavCopies.BhavCopyReq(query, list != nullptr ? &texts : nullptr);
        // Written whatever the return value is, so the caller sees the query's result field after
        // a miss too.
        request->Result = query.result;
        AppendTexts(list, texts);
        return result;
    });
}

KORVU_HOST_EXPORT void GetUsermaster(KorvuRecordSink* list)
{
    KORVU_EXPORT_CALLER();
    HostApiWorld* world = ActiveHostApiWorld();
    if (world == nullptr || world->UserMasters == nullptr) {
        KORVU_SERVICE_MISSING("GetUsermaster");
        return;
    }
    if (list == nullptr || list->append == nullptr)
        return;
    GuardedVoid("GetUsermaster", [&] {
        // The sink gets each record's bytes and size; the map's id is not passed separately.
        for (const auto& [id, record] : world->UserMasters->CopyAll())
            list->append(list->context, &record, static_cast<std::uint32_t>(sizeof record));
    });
}

KORVU_HOST_EXPORT double GetExchangeInterestRate(const char* exchange, const char* instrumentType, double* rate)
{
    KORVU_EXPORT_CALLER();
    // rate is read before it is written: its value on entry is what the caller gets when no rate
    // is found. With *rate at 6.5 and an unknown exchange the call returns 6.5 and leaves *rate
    // alone; with a null rate it returns 0.0.
    const double fallback = rate != nullptr ? *rate : 0.0;
    HostApiWorld* world = ActiveHostApiWorld();
    if (world == nullptr || world->InterestRates == nullptr) {
        KORVU_SERVICE_MISSING("GetExchangeInterestRate");
        return fallback;
    }
    return Guarded("GetExchangeInterestRate", fallback, [&] {
        // Find only tests that the pair has an entry; the number returned comes from
        // LookupExchangeInterestRate below. The null checks stand first in the condition so that
        // Find never gets a null text.
        VRK::KORV::InterestRateEntry entry;
        if (exchange == nullptr || instrumentType == nullptr ||
            !world->InterestRates->Find(exchange, instrumentType, entry))
            return fallback;
        const double found =
            VRK::KORV::LookupExchangeInterestRate(*world->InterestRates, exchange, instrumentType, fallback);
        if (rate != nullptr)
            *rate = found;
        return found;
    });
}

KORVU_HOST_EXPORT void GetDTEData(const KorvuMasterRecord* record, KorvuDTEEntry* entry)
{
    KORVU_EXPORT_CALLER();
    if (entry == nullptr)
        return;
    // Cleared before the world is looked up, so a call without the service still leaves an entry
    // that says it is not valid.
    entry->Valid = 0;
    HostApiWorld* world = ActiveHostApiWorld();
    if (world == nullptr || world->DaysToExpiry == nullptr) {
        KORVU_SERVICE_MISSING("GetDTEData");
        return;
    }
    GuardedVoid("GetDTEData", [&] {
        DTEEntry result{};
        // The work starts from the caller's bytes, so a field the calculation leaves alone
        // survives the copy back.
        std::memcpy(&result, entry, sizeof result);
        // Only the exact text "Include" turns the expiry day on; another spelling, or no settings
        // at all, leaves it off.
        const bool include = world->Settings != nullptr && world->Settings->m_strExpiryDifference.Get() == "Include";
        // record may be null here: GetDTEDataOf then leaves Valid at 0.
        GetDTEDataOf(world->DaysToExpiry, reinterpret_cast<const VRK::KORV::MasterRecord*>(record), HostNow(), include,
                     result);
        std::memcpy(entry, &result, sizeof result);
    });
}

// Each export must have exactly the function type declared for its callers. A changed parameter or
// return type fails here, not in a plug-in calling through a pointer of the old type.
static_assert(std::is_same_v<decltype(&GetMasterRequest), GetMasterRequestFn>);
static_assert(std::is_same_v<decltype(&SymbolInfoMasterRequest), SymbolInfoMasterRequestFn>);
static_assert(std::is_same_v<decltype(&OptVolatilityRequest), OptVolatilityRequestFn>);
static_assert(std::is_same_v<decltype(&UnderLineMasterRequest), UnderLineMasterRequestFn>);
static_assert(std::is_same_v<decltype(&BhavCopyReq), BhavCopyReqFn>);
static_assert(std::is_same_v<decltype(&GetUsermaster), GetUsermasterFn>);
static_assert(std::is_same_v<decltype(&GetExchangeInterestRate), GetExchangeInterestRateFn>);
static_assert(std::is_same_v<decltype(&GetDTEData), GetDTEDataFn>);
