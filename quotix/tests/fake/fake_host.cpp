#include "fake_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/master/master_store.h"
#include "base/number_util.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "plugins/plugin_codes.h"

namespace VRK::Quotix::Testing {

namespace {

using VRK::KORV::MasterRecord;

constexpr std::uint16_t kCodePropertySheet = 32003;
constexpr std::uint16_t kCodeShowProperties = 32004;
constexpr std::uint16_t kCodeSetTimer = 32005;
constexpr std::uint16_t kCodeReleaseSubscription = 32020;
constexpr std::uint16_t kCodeRegisterWindow = 32021;
constexpr std::uint16_t kCodeSelectedScriptRequest = 32022;
constexpr std::uint16_t kCodeRowUpdate = 32024;
constexpr std::uint16_t kCodePositionQuery = 32075;
constexpr std::uint16_t kCodePositionNotice = 32076;
constexpr std::uint16_t kCodeDerivativeChain = 7009;
constexpr std::uint16_t kCodeMasterRecord = 7010;
constexpr std::uint16_t kCodeMasterEnd = 7011;
constexpr std::uint16_t kCodeQuoteRequest = 5157;
constexpr std::uint16_t kCodeQuoteAnswer = 5158;
constexpr unsigned kFirstTimerId = 50;

FakeHost* g_current = nullptr;

std::string Narrow(const char16_t* text) { return text != nullptr ? Util::Utf16ToUtf8(text) : std::string(); }

void SetWide(char16_t* field, const std::string& text)
{
    const std::u16string wide = Util::Utf8ToUtf16(text);
    const std::size_t n = std::min<std::size_t>(wide.size(), KORVU_REQUEST_TEXT_CHARS - 1);
    wide.copy(field, n);
    field[n] = u'\0';
}

std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string Field(const char* text, std::size_t width) { return std::string(text, strnlen(text, width)); }

MasterRecord Contract(const char* exchange, const char* id, const char* type, const char* symbol, const char* expiry,
                      std::int64_t expiryTime, const char* option, double strike)
{
    MasterRecord record{};
    Util::CopyStringN(record.Exchange, exchange, 48);
    Util::CopyStringN(record.SecurityID, id, 48);
    Util::CopyStringN(record.SecurityType, type, 16);
    Util::CopyStringN(record.Symbol, symbol, 32);
    Util::CopyStringN(record.ExpiryDate, expiry, 32);
    Util::CopyStringN(record.OptionType, option, 16);
    record.ExpiryTime = expiryTime;
    record.StrikePrice = strike;
    record.PriceDecimals = 2;
    record.TickSize = 0.05;
    if (strike > 0)
        std::snprintf(record.StrikeText, sizeof record.StrikeText, "%.2f", strike);
    std::snprintf(record.ScriptID, sizeof record.ScriptID, "%s %s %s %s", symbol, expiry, option, record.StrikeText);
    return record;
}

// --- the master questions ----------------------------------------------------------------

struct Path {
    std::string exchange, type, symbol, expiry, option, strike, filter;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool Begins(const std::string& text, const std::string& part) { return text.compare(0, part.size(), part) == 0; }

std::string StrikeTextOf(const MasterRecord& record)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(record.PriceDecimals), record.StrikePrice);
    return text;
}

// The contracts on the path down to (and including) the given level: 1 instrument,
// 2 symbol, 3 expiry, 4 option type; an empty text stands for every node.
bool OnPath(const MasterRecord& record, const Path& path, int level)
{
    auto matches = [](const std::string& want, const char* field, std::size_t width) {
        return want.empty() || want == Field(field, width);
    };
    return matches(path.exchange, record.Exchange, 48) && (level < 1 || matches(path.type, record.SecurityType, 17)) &&
           (level < 2 || matches(path.symbol, record.Symbol, 33)) &&
           (level < 3 || matches(path.expiry, record.ExpiryDate, 33)) &&
           (level < 4 || matches(path.option, record.OptionType, 17));
}

void AddOnce(std::vector<std::string>& names, const std::string& name)
{
    for (const auto& known : names)
        if (known == name)
            return;
    names.push_back(name);
}

std::int32_t ListAnswer(const std::vector<std::string>& names, KorvuTextSink* list, const std::int32_t* limit)
{
    std::int32_t count = 0;
    for (const auto& name : names) {
        if (limit != nullptr && count >= *limit)
            break;
        if (list != nullptr && list->append != nullptr) {
            const std::u16string wide = Util::Utf8ToUtf16(name);
            list->append(list->context, wide.data(), static_cast<std::uint32_t>(wide.size()));
        }
        ++count;
    }
    return count > 0 ? 0 : 1;
}

std::int32_t ServeMaster(FakeHost& host, KorvuMasterRequest& request, KorvuTextSink* list, const std::int32_t* limit)
{
    Path path{Field(Narrow(request.Exchange).c_str(), 48),
              Narrow(request.InstrumentType),
              Narrow(request.Symbol),
              Narrow(request.Expiry),
              Narrow(request.OptionType),
              Narrow(request.Strike),
              Narrow(request.Filter)};
    const int kind = request.Kind;
    if (kind >= 4) {
        path.type = Upper(path.type);
        path.symbol = Upper(path.symbol);
        path.expiry = Upper(path.expiry);
        path.option = Upper(path.option);
        SetWide(request.InstrumentType, path.type);
        SetWide(request.Symbol, path.symbol);
        SetWide(request.Expiry, path.expiry);
        SetWide(request.OptionType, path.option);
    }
    if (kind == 0) {
        // A thousand-row watch asks a thousand times: found through the index; a miss
        // takes the walk below, which leaves the result of an unknown exchange untouched.
        if (const MasterRecord* found = host.FindById(path.exchange, Field(Narrow(request.SecurityId).c_str(), 48))) {
            request.Result = reinterpret_cast<const KorvuMasterRecord*>(found);
            return 1;
        }
    }
    std::vector<std::string> exchanges;
    for (const auto& record : host.Masters)
        AddOnce(exchanges, Field(record.Exchange, 48));
    if (kind == 2) {
        // The user's exchanges, as the host lists them.
        std::vector<std::string> names;
        for (const auto& name : host.Exchanges)
            if (Contains(name, path.filter))
                names.push_back(name);
        return ListAnswer(names, list, limit);
    }
    bool known = false;
    for (const auto& name : exchanges)
        known = known || name == path.exchange;
    const bool listKind = kind == 4 || kind == 6 || kind == 8 || kind == 10 || kind == 12;
    if (!known && !(listKind && path.exchange.empty()))
        return listKind ? 1 : (kind == 3 || kind == 5 || kind == 11 ? 1 : 1);
    const MasterRecord* found = nullptr;
    // Each level of the host's master tree is ordered by its key: names as texts, expiries
    // by their time, strikes by their price.
    std::vector<std::pair<std::string, std::string>> keyed;
    auto keep = [&](const std::string& name, bool prefix, std::string key = {}) {
        if (path.filter.empty() || (prefix ? Begins(name, path.filter) : Contains(name, path.filter)))
            keyed.emplace_back(key.empty() ? name : key, name);
    };
    auto names = [&] {
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> out;
        for (const auto& entry : keyed)
            AddOnce(out, entry.second);
        return out;
    };
    switch (kind) {
    case 0:
        for (const auto& record : host.Masters)
            if (Field(record.Exchange, 48) == path.exchange &&
                Field(record.SecurityID, 48) == Field(Narrow(request.SecurityId).c_str(), 48))
                found = &record;
        request.Result = reinterpret_cast<const KorvuMasterRecord*>(found);
        return 1;
    case 3:
        return 0;
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
        for (const auto& record : host.Masters) {
            if (!OnPath(record, path, kind / 2 - 1))
                continue;
            if (kind == 4)
                keep(Field(record.SecurityType, 17), false);
            else if (kind == 6)
                keep(Field(record.Symbol, 33), true);
            else if (kind == 8)
                keep(Field(record.ExpiryDate, 33), false, VRK::KORV::ExpiryKey(record));
            else if (kind == 10)
                keep(Field(record.OptionType, 17), false);
            else if (record.StrikePrice > 0)
                keep(StrikeTextOf(record), true, VRK::KORV::PriceKey(record));
        }
        return ListAnswer(names(), list, limit);
    case 5:
    case 11:
        for (const auto& record : host.Masters)
            if (OnPath(record, path, kind == 5 ? 1 : 4))
                return 0;
        return 1;
    case 7:
        for (const auto& record : host.Masters)
            if (found == nullptr && OnPath(record, path, 2))
                found = &record;
        request.Result = reinterpret_cast<const KorvuMasterRecord*>(found);
        return 1;
    case 9:
        for (const auto& record : host.Masters)
            if (OnPath(record, path, 3))
                found = &record;
        request.Result = reinterpret_cast<const KorvuMasterRecord*>(found);
        return 1;
    case 13:
    case 14: {
        const double strike = std::atof(path.strike.c_str());
        for (const auto& record : host.Masters) {
            if (!OnPath(record, path, 4))
                continue;
            // Kind 13 takes the strike up to the contract's tick, at its decimals.
            const bool fits =
                kind == 13
                    ? std::llround(record.StrikePrice * 100) ==
                          std::llround(Util::RoundToTick(record.PriceDecimals, strike, record.TickSize, true) * 100)
                    : record.StrikePrice == strike;
            if (fits)
                found = &record;
        }
        if (kind == 13) {
            request.Result = reinterpret_cast<const KorvuMasterRecord*>(found);
            return 1;
        }
        if (found != nullptr)
            SetWide(request.SecurityId, Field(found->SecurityID, 48));
        return 1;
    }
    case 18: {
        // Each level: the matching node, else the first one.
        std::vector<const MasterRecord*> candidates;
        for (const auto& record : host.Masters)
            if (Field(record.Exchange, 48) == path.exchange)
                candidates.push_back(&record);
        auto narrow = [&](const std::string& want, auto field) {
            std::vector<const MasterRecord*> kept;
            for (const auto* record : candidates)
                if (field(*record) == want)
                    kept.push_back(record);
            if (kept.empty() && !candidates.empty()) {
                const std::string first = field(*candidates.front());
                for (const auto* record : candidates)
                    if (field(*record) == first)
                        kept.push_back(record);
            }
            candidates = kept;
        };
        narrow(path.type, [](const MasterRecord& r) { return Field(r.SecurityType, 17); });
        narrow(path.symbol, [](const MasterRecord& r) { return Field(r.Symbol, 33); });
        narrow(path.expiry, [](const MasterRecord& r) { return Field(r.ExpiryDate, 33); });
        narrow(path.option, [](const MasterRecord& r) { return Field(r.OptionType, 17); });
        narrow(path.strike, [](const MasterRecord& r) { return StrikeTextOf(r); });
        request.Result = reinterpret_cast<const KorvuMasterRecord*>(candidates.empty() ? nullptr : candidates.front());
        return 1;
    }
    default:
        return 1;
    }
}

// --- the functions ---------------------------------------------------------------------

// As the host does: the body length written into the plug-in's plain message, then framed.
bool FinishInPlace(KorvuMessage* message, Base::CTagValueReader& reader)
{
    if (message == nullptr || message->bytes == nullptr || message->length < Base::kTagValueHeaderLength ||
        message->bytes[0] != Base::kTagMark)
        return false;
    const auto body = static_cast<std::uint16_t>(message->length - Base::kTagValueHeaderLength);
    std::memcpy(message->bytes + Base::kTagValueLengthOffset, &body, sizeof body);
    reader.Init(message->bytes, message->length);
    return reader.Frame();
}

FakeHost& Host() { return *FakeHost::Current(); }

std::int32_t FakeGetMasterRequest(KorvuMasterRequest* request, KorvuTextSink* list, const std::int32_t* limit)
{
    return request != nullptr ? ServeMaster(Host(), *request, list, limit) : 1;
}

std::int32_t FakeSymbolInfoMasterRequest(KorvuMasterRequest* request, KorvuTextSink* list)
{
    if (request == nullptr || request->Kind != 3)
        return 1;
    const auto found = Host().Constituents.find(Narrow(request->Exchange) + "|" + Narrow(request->InstrumentType));
    if (found == Host().Constituents.end())
        return 1;
    return ListAnswer(found->second, list, nullptr);
}

const KorvuUnderlyingRecord* FakeUnderLineMasterRequest(const KorvuUnderlyingKey* key)
{
    if (key == nullptr)
        return nullptr;
    const std::string text = Field(key->Exchange, sizeof key->Exchange) + "|" +
                             Field(key->InstrumentType, sizeof key->InstrumentType) + "|" +
                             Field(key->Symbol, sizeof key->Symbol) + "|" + Field(key->Expiry, sizeof key->Expiry);
    const auto found = Host().Underlyings.find(text);
    return found != Host().Underlyings.end() ? reinterpret_cast<const KorvuUnderlyingRecord*>(&found->second) : nullptr;
}

std::int32_t FakeCopyMasterRecord(const KorvuMasterRecord* record, void* out, std::uint32_t size)
{
    if (record == nullptr || out == nullptr || size != sizeof(MasterRecord))
        return 0;
    std::memcpy(out, record, size);
    return 1;
}

std::uint8_t FakeGetWatch(const KorvuContractKey* key, KorvuBroadCastRecord* out)
{
    const auto found = Host().WatchCache.find(KeyText(*key));
    if (found == Host().WatchCache.end())
        return 0;
    *out = found->second;
    return 1;
}

std::uint8_t FakeGetDepth(const KorvuContractKey* key, KorvuBroadCastRecord* out)
{
    const auto found = Host().DepthCache.find(KeyText(*key));
    if (found == Host().DepthCache.end())
        return 0;
    *out = found->second;
    return 1;
}

void FakeSendWatchBroadCastRequest(KorvuWatchCallback callback, const KorvuBroadCastRecord* record)
{
    if (record == nullptr || record->Key.Exchange[0] == '\0' || record->Key.SecurityID[0] == '\0')
        return;
    ++Host().WatchSubscriptions[{KeyText(record->Key), reinterpret_cast<const void*>(callback)}];
}

std::string TextOf(Base::CTagValueReader& reader)
{
    std::string text;
    reader.GetStdString(text);
    return text;
}

std::uint8_t FakeSendToDataFeed(KorvuMessage* message)
{
    if (message == nullptr)
        return 0;
    Base::CTagValueReader reader;
    if (!FinishInPlace(message, reader) || reader.GetCode() != kCodeQuoteRequest)
        return 0;
    KorvuContractKey key{};
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::Exchange)
            Util::CopyStringN(key.Exchange, TextOf(reader).c_str(), 48);
        else if (reader.GetTag() == Tag::SecurityID)
            Util::CopyStringN(key.SecurityID, TextOf(reader).c_str(), 48);
    }
    FakeHost& host = Host();
    host.QuoteRequests.push_back(KeyText(key));
    const auto found = host.DepthCache.find(KeyText(key));
    if (host.AnswerQuoteRequests && found != host.DepthCache.end() && host.BroadcastCallback != nullptr) {
        Base::CTagValueMessage answer(Base::kTagValueModePlain);
        answer.Add(Tag::MessageCode, kCodeQuoteAnswer);
        answer.AddBytes(Tag::Data, &found->second, sizeof found->second);
        answer.Finish();
        FakeHost::Deliver(host.BroadcastCallback,
                          std::vector<std::uint8_t>(answer.GetData(), answer.GetData() + answer.GetSize()));
    }
    return 1;
}

std::int32_t FakePluginDataSend(KorvuMessage* message)
{
    if (message == nullptr)
        return 0;
    Base::CTagValueReader reader;
    if (!FinishInPlace(message, reader))
        return 0;
    FakeHost& host = Host();
    const std::uint16_t code = reader.GetCode();
    host.PluginMessages.push_back(code);
    std::uint64_t window = 0, callback = 0, changed = 0;
    std::int32_t period = 0;
    std::uint8_t type = 2;
    std::string exchange, id, name;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::PluginWindow:
            reader.Get(window);
            break;
        case Tag::ReplyCallback:
            reader.Get(callback);
            break;
        case Tag::PluginChangeCallback:
            reader.Get(changed);
            break;
        case Tag::PluginTimerPeriod: {
            // A length-prefixed value of four bytes, as the host reads it.
            std::uint16_t size = sizeof period;
            reader.GetBytes(&period, size);
            break;
        }
        case Tag::ReleaseType:
            reader.Get(type);
            break;
        case Tag::Exchange:
            exchange = TextOf(reader);
            break;
        case Tag::SecurityID:
            id = TextOf(reader);
            break;
        case Tag::PluginName:
            name = TextOf(reader);
            break;
        default:
            break;
        }
    }
    auto reply = [&](KorvuMessageCallback to, Base::CTagValueMessage& out) {
        out.Finish();
        FakeHost::Deliver(to, std::vector<std::uint8_t>(out.GetData(), out.GetData() + out.GetSize()));
    };
    switch (code) {
    case kCodePropertySheet:
        host.PropertySheets.emplace_back(window, callback);
        // As the host does: the change callback is kept, the fill callback runs at once.
        host.PropertyChange =
            reinterpret_cast<KorvuPropertyChangeCallback>(const_cast<void*>(host.Resolve(changed)));
        host.PropertyContext = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
        if (const void* fill = host.Resolve(callback))
            reinterpret_cast<KorvuPropertyFillCallback>(const_cast<void*>(fill))(&host.Page, host.PropertyContext);
        return 1;
    case kCodeShowProperties:
        host.ShownProperties.push_back(name);
        return 1;
    case kCodeSetTimer: {
        const unsigned timerId = kFirstTimerId + static_cast<unsigned>(host.Timers.size());
        host.Timers[timerId] = {reinterpret_cast<KorvuTimerCallback>(const_cast<void*>(host.Resolve(callback))),
                                period};
        return 1;
    }
    case kCodeReleaseSubscription:
        if (!exchange.empty() && !id.empty()) {
            host.Releases.push_back(std::to_string(type) + "|" + exchange + "|" + id);
            const auto found = host.WatchSubscriptions.find({exchange + "|" + id, host.Resolve(window)});
            if (found != host.WatchSubscriptions.end() && --found->second == 0)
                host.WatchSubscriptions.erase(found);
        }
        return 1;
    case kCodeRegisterWindow:
        host.WindowCallbacks[window] = callback;
        return 1;
    case kCodeSelectedScriptRequest:
    case kCodeRowUpdate: {
        const auto target = host.WindowCallbacks.find(window);
        const KorvuHandleId to = target != host.WindowCallbacks.end() ? target->second : callback;
        auto* handler = reinterpret_cast<KorvuMessageCallback>(const_cast<void*>(host.Resolve(to)));
        if (target == host.WindowCallbacks.end()) {
            // An unknown window: an empty reply through the request's own callback.
            Base::CTagValueMessage empty(Base::kTagValueModePlain);
            empty.Add(Tag::MessageCode, static_cast<std::uint16_t>(code + 1));
            reply(handler, empty);
        } else {
            FakeHost::Deliver(handler, std::vector<std::uint8_t>(message->bytes, message->bytes + message->length));
        }
        return 1;
    }
    case kCodePositionQuery: {
        const auto found = host.Positions.find(exchange + "|" + id);
        Base::CTagValueMessage notice(Base::kTagValueModePlain);
        notice.Add(Tag::MessageCode, kCodePositionNotice);
        notice.Add(Tag::NetQuantity, found != host.Positions.end() ? found->second.first : 0);
        notice.Add(Tag::NetAverage, found != host.Positions.end() ? found->second.second : 0.0);
        notice.Add(Tag::PositionNoticeMark, std::int32_t{1});
        notice.AddStdString(Tag::Exchange, exchange, 0);
        notice.AddStdString(Tag::SecurityID, id, 0);
        reply(host.PluginCallback, notice);
        return 1;
    }
    case kCodeDerivativeChain:
        for (const auto& record : host.Masters) {
            Base::CTagValueMessage one(Base::kTagValueModePlain);
            one.Add(Tag::MessageCode, kCodeMasterRecord);
            VRK::KORV::CVRKMasterImpl codec;
            codec.EncodeSecurity(one, record, false);
            reply(host.PluginCallback, one);
        }
        {
            Base::CTagValueMessage end(Base::kTagValueModePlain);
            end.Add(Tag::MessageCode, kCodeMasterEnd);
            reply(host.PluginCallback, end);
        }
        return 1;
    case Plugins::kCodeExchangeListRequest: {
        Base::CTagValueMessage list(Base::kTagValueModePlain);
        list.Add(Tag::MessageCode, Plugins::kCodeExchangeList);
        for (const auto& name : host.Exchanges)
            list.AddStdString(Tag::ExchangeNameList, name, 0);
        reply(reinterpret_cast<KorvuMessageCallback>(const_cast<void*>(host.Resolve(window))), list);
        return 1;
    }
    default:
        return 0;
    }
}

std::int64_t FakeSendToAccess(KorvuMessage* message)
{
    if (message == nullptr)
        return 0;
    Host().SentToAccess.emplace_back(message->bytes, message->bytes + message->length);
    return 1;
}

void FakeGetDefualtPropertyCString(const char16_t* caption, const char16_t* defaultValue, KorvuTextSink* result)
{
    const auto found = Host().Properties.find(caption != nullptr ? caption : u"");
    const std::u16string text = found != Host().Properties.end() ? found->second : std::u16string(defaultValue);
    if (result != nullptr)
        result->append(result->context, text.data(), static_cast<std::uint32_t>(text.size()));
}

void FakeGetOrderLotQty(KorvuTextSink* result)
{
    if (result != nullptr)
        result->append(result->context, Host().OrderLotQty.data(),
                       static_cast<std::uint32_t>(Host().OrderLotQty.size()));
}

std::uint8_t FakeDefaultwatchShow() { return Host().DefaultWatchShown ? 1 : 0; }

std::u16string NoBlanks(const char16_t* text)
{
    std::u16string out;
    for (const char16_t* c = text; c != nullptr && *c != 0; ++c)
        if (*c != u' ')
            out += *c;
    return out;
}

std::int32_t FakeGetPluginBarID(const char16_t* plugin, const char16_t* bar)
{
    FakeHost& host = Host();
    auto& bars = host.BarIds[NoBlanks(plugin)];
    const std::u16string name = bar != nullptr ? bar : u"";
    if (const auto found = bars.find(name); found != bars.end())
        return found->second;
    std::int32_t id = 0;
    if (!host.FreeBarIds.empty()) {
        id = *host.FreeBarIds.begin();
        host.FreeBarIds.erase(host.FreeBarIds.begin());
    } else {
        id = ++host.LastBarId;
    }
    bars[name] = id;
    return id;
}

void FakeSetPluginBarName(const std::int32_t* id, const char16_t* plugin, const char16_t* bar)
{
    const auto owner = Host().BarIds.find(NoBlanks(plugin));
    if (id == nullptr || owner == Host().BarIds.end())
        return;
    for (auto entry = owner->second.begin(); entry != owner->second.end(); ++entry) {
        if (entry->second == *id) {
            owner->second.erase(entry);
            owner->second[bar != nullptr ? bar : u""] = *id;
            return;
        }
    }
}

void FakePluginRemoveBarID(const std::int32_t* id, const char16_t* plugin)
{
    const auto owner = Host().BarIds.find(NoBlanks(plugin));
    if (id == nullptr || owner == Host().BarIds.end())
        return;
    for (auto entry = owner->second.begin(); entry != owner->second.end(); ++entry) {
        if (entry->second == *id) {
            Host().FreeBarIds.insert(*id);
            owner->second.erase(entry);
            return;
        }
    }
}

std::int64_t FakeVRKGetTime(std::int64_t* time)
{
    if (time != nullptr)
        *time = Host().Now;
    return Host().Now;
}

double FakeGetExchangeInterestRate(const char* exchange, const char* instrument, double* rate)
{
    const auto found = Host().Rates.find(std::string(exchange) + "|" + instrument);
    if (found == Host().Rates.end() || rate == nullptr)
        return 0;
    *rate = found->second;
    return 1;
}

void FakeGetDTEData(const KorvuMasterRecord* record, KorvuDTEEntry* entry)
{
    if (entry == nullptr)
        return;
    entry->Valid = 0;
    if (record == nullptr)
        return;
    const auto* master = reinterpret_cast<const MasterRecord*>(record);
    const auto found = Host().DaysToExpiry.find(Field(master->Symbol, 33));
    if (found != Host().DaysToExpiry.end())
        *entry = found->second;
}

// The library may still log while the process ends, after the test's host is gone.
void FakeLog(const char* text)
{
    if (FakeHost::Current() != nullptr)
        Host().LogLines.emplace_back(text != nullptr ? text : "");
}

void FakeApplicationFocus(KorvuWindow window, std::uint8_t remove)
{
    if (FakeHost::Current() != nullptr)
        Host().FocusCalls.emplace_back(window, remove);
}

KorvuHandleId FakeRegisterCallback(const void* callback) { return callback != nullptr ? Host().Register(callback) : 0; }

std::int32_t FakeCallReply(KorvuHandleId callback, KorvuMessage* reply)
{
    Base::CTagValueReader reader;
    auto* to = reinterpret_cast<KorvuMessageCallback>(const_cast<void*>(Host().Resolve(callback)));
    if (to == nullptr || !FinishInPlace(reply, reader))
        return 0;
    Host().Replies.push_back(reader.GetCode());
    FakeHost::Deliver(to, std::vector<std::uint8_t>(reply->bytes, reply->bytes + reply->length));
    return 1;
}

FakeHost::PropertyPage* PageOf(void* list) { return static_cast<FakeHost::PropertyPage*>(list); }

std::int32_t FakePropertyClear(void* list)
{
    if (list == nullptr)
        return 0;
    ++PageOf(list)->Clears;
    PageOf(list)->Groups.clear();
    PageOf(list)->Items.clear();
    return 1;
}

std::int32_t FakePropertyAddGroup(void* list, const char16_t* name)
{
    if (list == nullptr || name == nullptr)
        return 0;
    PageOf(list)->Groups.emplace_back(name);
    return 1;
}

std::int32_t FakePropertyAddItem(void* list, const KorvuPropertyItem* item)
{
    if (list == nullptr || item == nullptr || item->start.kind < KORVU_PROPERTY_TEXT ||
        item->start.kind > KORVU_PROPERTY_BOOL)
        return 0;
    FakeHost::PropertyItem made;
    made.Group = PageOf(list)->Groups.empty() ? std::u16string() : PageOf(list)->Groups.back();
    made.Id = item->id;
    made.AutomaticColor = item->automaticColor;
    made.Caption = item->caption != nullptr ? item->caption : u"";
    made.Description = item->description != nullptr ? item->description : u"";
    if (item->options != nullptr)
        for (const char16_t* option = item->options; *option != u'\0';
             option += std::char_traits<char16_t>::length(option) + 1)
            made.Options.emplace_back(option);
    made.Start = item->start;
    made.Value = item->start;
    PageOf(list)->Items.push_back(std::move(made));
    return 1;
}

std::int32_t FakePropertySetValue(void* list, std::uint32_t id, const KorvuPropertyValue* value)
{
    FakeHost::PropertyItem* item = list != nullptr ? PageOf(list)->Find(id) : nullptr;
    if (item == nullptr || value == nullptr || value->kind != item->Start.kind)
        return 0;
    item->Value = *value;
    return 1;
}

std::int32_t FakePropertyRead(void* property, std::uint32_t* id, KorvuPropertyValue* value)
{
    if (property == nullptr)
        return 0;
    const auto* item = static_cast<const FakeHost::PropertyItem*>(property);
    if (id != nullptr)
        *id = item->Id;
    if (value != nullptr)
        *value = item->Value;
    return 1;
}

void FakeReportDamagedFile(const char* file, const char* keptAs, const char* what)
{
    Host().DamagedFiles.push_back({file, keptAs, what});
}
std::int32_t FakeCloseDockingBar(KorvuHandleId window)
{
    if (window == 0)
        return 0;
    Host().ClosedBars.push_back(window);
    return 1;
}
std::int32_t FakeRegisterDockingBar(KorvuHandleId window)
{
    if (window == 0)
        return KORVU_LAYOUT_LACKS_BAR;
    Host().DockedBars.push_back(window);
    return Host().LayoutAnswer;
}

std::int32_t FakeMakeTabbedDocument(KorvuHandleId window)
{
    if (window == 0)
        return 0;
    Host().TabbedBars.insert(window);
    return 1;
}

std::int32_t FakeSetTabbedDocumentTitle(KorvuHandleId window, const char16_t* title)
{
    if (Host().TabbedBars.count(window) == 0 || title == nullptr)
        return 0;
    Host().TabTitles[window] = title;
    return 1;
}

std::int32_t FakeIsTabbedDocument(KorvuHandleId window) { return Host().TabbedBars.count(window) != 0 ? 1 : 0; }

KorvuHandleId FakeRegisterWindow(KorvuWindow window) { return window != nullptr ? Host().Register(window) : 0; }

int FakeLogBinWriteMessage(KorvuHandleId, const void* bytes, std::uint32_t length, std::int32_t kind)
{
    if (FakeHost::Current() == nullptr || bytes == nullptr)
        return 0;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    Host().LogBinEntries.emplace_back(kind, std::vector<std::uint8_t>(p, p + length));
    return 1;
}

int FakeLogBinWriteText(KorvuHandleId, const char* text)
{
    if (FakeHost::Current() == nullptr || text == nullptr)
        return 0;
    Host().LogBinEntries.emplace_back(-1, std::vector<std::uint8_t>(text, text + std::strlen(text)));
    return 1;
}

// Settings: keys are the path's names joined by '\'; a value lives under its key.
auto& Tree(std::uint32_t flags) { return Host().Settings[(flags & KORVU_SETTINGS_ADMIN) != 0]; }

std::int32_t FakeSettingsOpenKey(const char* path, std::uint32_t flags)
{
    auto& tree = Tree(flags);
    if (tree.count(path) != 0)
        return 1;
    if ((flags & KORVU_SETTINGS_CREATE) == 0 || (flags & KORVU_SETTINGS_READ_ONLY) != 0)
        return 0;
    tree[path];
    return 1;
}

std::int32_t FakeSettingsRead(const char* path, std::uint32_t flags, const char* name, std::int32_t,
                              KorvuRecordSink* out)
{
    auto& tree = Tree(flags);
    const auto key = tree.find(path);
    if (key == tree.end())
        return 0;
    const auto value = key->second.find(name);
    if (value == key->second.end())
        return 0;
    out->append(out->context, value->second.data(), static_cast<std::uint32_t>(value->second.size()));
    return 1;
}

std::int32_t FakeSettingsWrite(const char* path, std::uint32_t flags, const char* name, std::int32_t, const void* value,
                               std::uint32_t size)
{
    if ((flags & KORVU_SETTINGS_READ_ONLY) != 0)
        return 0;
    auto& tree = Tree(flags);
    if (tree.count(path) == 0 && (flags & KORVU_SETTINGS_CREATE) == 0)
        return 0;
    tree[path][name] = std::string(static_cast<const char*>(value), size);
    return 1;
}

std::int32_t FakeSettingsListSubKeys(const char* path, std::uint32_t flags, KorvuRecordSink* names)
{
    const std::string prefix = std::string(path) + "\\";
    std::set<std::string> children;
    for (const auto& [key, values] : Tree(flags))
        if (key.compare(0, prefix.size(), prefix) == 0)
            children.insert(key.substr(prefix.size(), key.find('\\', prefix.size()) - prefix.size()));
    for (const auto& child : children)
        names->append(names->context, child.data(), static_cast<std::uint32_t>(child.size()));
    return children.empty() ? 0 : 1;
}

std::int32_t FakeSettingsDelete(const char* path, std::uint32_t flags, const char* name)
{
    auto& tree = Tree(flags);
    const auto key = tree.find(path);
    if (key == tree.end() || (flags & KORVU_SETTINGS_READ_ONLY) != 0)
        return 0;
    if (name != nullptr)
        return key->second.erase(name) != 0 ? 1 : 0;
    tree.erase(key);
    return 1;
}

struct Named {
    const char* name;
    void* function;
};

#define FAKE_FUNCTION(name) {#name, reinterpret_cast<void*>(&Fake##name)},
const Named kFunctions[] = {
    {"GetMasterRequest", reinterpret_cast<void*>(&FakeGetMasterRequest)},
    FAKE_FUNCTION(SymbolInfoMasterRequest) FAKE_FUNCTION(UnderLineMasterRequest) FAKE_FUNCTION(GetWatch)
        FAKE_FUNCTION(GetDepth) FAKE_FUNCTION(SendWatchBroadCastRequest) FAKE_FUNCTION(SendToDataFeed)
            FAKE_FUNCTION(PluginDataSend) FAKE_FUNCTION(SendToAccess) FAKE_FUNCTION(GetDefualtPropertyCString)
                FAKE_FUNCTION(GetOrderLotQty) FAKE_FUNCTION(DefaultwatchShow) FAKE_FUNCTION(GetPluginBarID)
                    FAKE_FUNCTION(SetPluginBarName) FAKE_FUNCTION(PluginRemoveBarID) FAKE_FUNCTION(VRKGetTime)
                        FAKE_FUNCTION(GetExchangeInterestRate) FAKE_FUNCTION(GetDTEData) FAKE_FUNCTION(Log)
                            FAKE_FUNCTION(ApplicationFocus){"KorvuRegisterCallback",
                                                            reinterpret_cast<void*>(&FakeRegisterCallback)},
    {"KorvuRegisterWindow", reinterpret_cast<void*>(&FakeRegisterWindow)},
    {"KorvuLogBinWriteMessage", reinterpret_cast<void*>(&FakeLogBinWriteMessage)},
    {"KorvuLogBinWriteText", reinterpret_cast<void*>(&FakeLogBinWriteText)},
    {"KorvuCopyMasterRecord", reinterpret_cast<void*>(&FakeCopyMasterRecord)},
    {"KorvuSettingsOpenKey", reinterpret_cast<void*>(&FakeSettingsOpenKey)},
    {"KorvuSettingsRead", reinterpret_cast<void*>(&FakeSettingsRead)},
    {"KorvuSettingsWrite", reinterpret_cast<void*>(&FakeSettingsWrite)},
    {"KorvuSettingsListSubKeys", reinterpret_cast<void*>(&FakeSettingsListSubKeys)},
    {"KorvuSettingsDelete", reinterpret_cast<void*>(&FakeSettingsDelete)},
    {"KorvuCallReply", reinterpret_cast<void*>(&FakeCallReply)},
    {"KorvuCloseDockingBar", reinterpret_cast<void*>(&FakeCloseDockingBar)},
    {"KorvuRegisterDockingBar", reinterpret_cast<void*>(&FakeRegisterDockingBar)},
    {"KorvuMakeTabbedDocument", reinterpret_cast<void*>(&FakeMakeTabbedDocument)},
    {"KorvuSetTabbedDocumentTitle", reinterpret_cast<void*>(&FakeSetTabbedDocumentTitle)},
    {"KorvuIsTabbedDocument", reinterpret_cast<void*>(&FakeIsTabbedDocument)},
    {"KorvuPropertyClear", reinterpret_cast<void*>(&FakePropertyClear)},
    {"KorvuPropertyAddGroup", reinterpret_cast<void*>(&FakePropertyAddGroup)},
    {"KorvuPropertyAddItem", reinterpret_cast<void*>(&FakePropertyAddItem)},
    {"KorvuPropertySetValue", reinterpret_cast<void*>(&FakePropertySetValue)},
    {"KorvuPropertyRead", reinterpret_cast<void*>(&FakePropertyRead)},
    {"KorvuReportDamagedFile", reinterpret_cast<void*>(&FakeReportDamagedFile)},
};
#undef FAKE_FUNCTION

}  // namespace

FakeHost::PropertyItem* FakeHost::PropertyPage::Find(std::uint32_t id)
{
    for (PropertyItem& item : Items)
        if (item.Id == id)
            return &item;
    return nullptr;
}

bool FakeHost::EditProperty(std::uint32_t id, const KorvuPropertyValue& value)
{
    PropertyItem* item = Page.Find(id);
    if (item == nullptr || PropertyChange == nullptr)
        return false;
    item->Value = value;
    PropertyChange(item, PropertyContext);
    return true;
}

std::string KeyText(const KorvuContractKey& key)
{
    return Field(key.Exchange, sizeof key.Exchange) + "|" + Field(key.SecurityID, sizeof key.SecurityID);
}

FakeHost::FakeHost() : Masters(MakeMasters()), m_previous(g_current)
{
    Constituents["NSECM|NIFTY"] = {"RELIANCE,EQ", "TCS,EQ"};
    g_current = this;
}

FakeHost::~FakeHost() { g_current = m_previous; }

FakeHost* FakeHost::Current() { return g_current; }

MasterRecord FakeHost::MakeContract(const char* exchange, const char* id, const char* type, const char* symbol,
                                    const char* expiry, std::int64_t expiryTime, const char* option, double strike)
{
    return Contract(exchange, id, type, symbol, expiry, expiryTime, option, strike);
}

std::vector<MasterRecord> FakeHost::MakeMasters()
{
    constexpr std::int64_t kDec = 1'766'655'000;  // 25 Dec 2026, 15:30 IST
    constexpr std::int64_t kJan = 1'769'680'200;  // 29 Jan 2027, 15:30 IST
    std::vector<MasterRecord> masters;
    masters.push_back(Contract("NSEFO", "35001", "FUTIDX", "NIFTY", "25DEC2026", kDec, "XX", 0));
    masters.push_back(Contract("NSEFO", "35002", "FUTIDX", "NIFTY", "29JAN2027", kJan, "XX", 0));
    int id = 40001;
    for (const char* side : {"CE", "PE"})
        for (double strike : {25900.0, 26000.0, 26100.0})
            masters.push_back(
                Contract("NSEFO", std::to_string(id++).c_str(), "OPTIDX", "NIFTY", "25DEC2026", kDec, side, strike));
    masters.push_back(Contract("NSECM", "26000", "INDEX", "NIFTY", "", 0, "", 0));
    masters.push_back(Contract("NSECM", "2885", "EQUITY", "RELIANCE", "EQ", 0, "", 0));
    masters.push_back(Contract("NSECM", "11536", "EQUITY", "TCS", "EQ", 0, "", 0));
    std::int32_t number = 1;
    for (auto& record : masters)
        record.RecordNo = number++;
    return masters;
}

std::function<void*(const char*)> FakeHost::Resolver(std::set<std::string> missing) const
{
    return [missing = std::move(missing)](const char* name) -> void* {
        return missing.count(name) != 0 ? nullptr : FunctionNamed(name);
    };
}

void* FakeHost::FunctionNamed(const char* name)
{
    for (const Named& entry : kFunctions)
        if (std::strcmp(entry.name, name) == 0)
            return entry.function;
    return nullptr;
}

const MasterRecord* FakeHost::FindById(const std::string& exchange, const std::string& securityId)
{
    if (m_indexData != Masters.data() || m_indexSize != Masters.size()) {
        m_index.clear();
        for (const auto& record : Masters)
            m_index[Field(record.Exchange, 48) + "|" + Field(record.SecurityID, 48)] = &record;
        m_indexData = Masters.data();
        m_indexSize = Masters.size();
    }
    const auto found = m_index.find(exchange + "|" + securityId);
    return found != m_index.end() ? found->second : nullptr;
}

void FakeHost::PutQuote(const KorvuBroadCastRecord& record)
{
    DepthCache[KeyText(record.Key)] = record;
    KorvuBroadCastRecord watch{};
    watch.Header = record.Header;
    watch.Key = record.Key;
    WatchCache[KeyText(record.Key)] = watch;
}

void FakeHost::PushWatch(const KorvuBroadCastRecord& record)
{
    const std::string key = KeyText(record.Key);
    for (const auto& [subscription, references] : WatchSubscriptions)
        if (subscription.first == key && references > 0)
            reinterpret_cast<KorvuWatchCallback>(const_cast<void*>(subscription.second))(&record);
}

void FakeHost::Tick()
{
    for (const auto& [id, timer] : Timers)
        if (timer.Callback != nullptr)
            timer.Callback(id);
}

KorvuHandleId FakeHost::Register(const void* address)
{
    for (const auto& [id, known] : m_handles)
        if (known == address)
            return id;
    m_handles[m_nextHandle] = address;
    return m_nextHandle++;
}

const void* FakeHost::Resolve(KorvuHandleId id) const
{
    const auto found = m_handles.find(id);
    return found != m_handles.end() ? found->second : nullptr;
}

int FakeHost::Deliver(KorvuMessageCallback callback, std::vector<std::uint8_t> bytes)
{
    if (callback == nullptr)
        return 1;
    Base::CTagValueReader reader(bytes.data(), bytes.size());
    if (!reader.Frame())
        return 1;
    KorvuMessageView view{
        reader.GetData(), static_cast<std::uint32_t>(bytes.size()), reader.GetPosition(), reader.GetCode(), {}};
    return callback(&view);
}

}  // namespace VRK::Quotix::Testing
