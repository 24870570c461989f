#include "quotix/grid/instrument_naming.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/text_util.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {

namespace {

using Naming::FieldText;

constexpr int kKindById = 0;
constexpr int kKindInstruments = 4;
constexpr int kKindFirstOfSymbol = 7;
constexpr int kKindExpiries = 8;
constexpr int kKindAtExpiry = 9;
constexpr int kKindOptionTypes = 10;
constexpr int kKindStrikes = 12;
constexpr int kKindOptionAtStrike = 13;
constexpr int kKindIdAtStrike = 14;
constexpr int kKindAlongPath = 18;

struct IndexName {
    std::string_view Derivative;
    std::string_view Cash;
};
constexpr IndexName kIndexNames[] = {
    {"NIFTY", "NIFTY 50"},
    {"BANKNIFTY", "NIFTY BANK"},
    {"FINNIFTY", "NIFTY FIN SERVICE"},
    {"MIDCPNIFTY", "NIFTY MID SELECT"},
    {"BANKEX", "BANKEX"},
    {"SENSEX", "SENSEX"},
    {"SENSEX50", "SNSX50"},
};

struct UnderlyingInstrument {
    std::string_view Row;
    std::string_view Spot;
    std::string_view Future;
};
constexpr UnderlyingInstrument kInstruments[] = {
    {"OPTIDX", "INDEX", "FUTIDX"}, {"OPTSTK", "EQUITY", "FUTSTK"}, {"OPTCUR", "", "FUTCUR"}, {"OPTCOM", "", "FUTCOM"},
    {"OPTFUT", "", "FUTCOM"},      {"OPTION", "", "FUTURE"},       {"FUTSTK", "EQUITY", ""}, {"FUTIDX", "INDEX", ""},
};

bool Begins(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool HasOpt(std::string_view instrument) { return instrument.find("OPT") != std::string_view::npos; }
// A security id of an underlying that names none starts with this byte.
bool NoUnderlyingId(const MasterRecord& record) { return static_cast<unsigned char>(record.Field55324[0]) == 0xFF; }
std::string UnderlyingIdOf(const MasterRecord& record) { return FieldText(record.Field55324); }

std::optional<double> ReadNumber(const std::string& text)
{
    const std::string trimmed = Util::Trim(text);
    double value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error != std::errc() || end == trimmed.data() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string TwoDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2lf", value);
    return text;
}

// Year and month of a time in local time, as year * 12 + month; none when it cannot be
// broken down.
std::optional<int> LocalMonth(std::int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm fields{};
    if (::localtime_r(&t, &fields) == nullptr)
        return std::nullopt;
    return (fields.tm_year + 1900) * 12 + fields.tm_mon;
}

template <std::size_t N>
void CopyWidth(char (&field)[N], const std::string& text)
{
    Util::CopyStringN(field, text.c_str(), N - 1);
}

}  // namespace

namespace Naming {

std::string_view CashSegmentOf(std::string_view segment)
{
    return segment == "NSEFO" ? "NSECM" : segment == "BSEFO" ? "BSECM" : "";
}

std::string_view EquitySeriesOf(std::string_view segment)
{
    return segment == "NSEFO" ? "EQ" : segment == "BSEFO" ? "A" : "";
}

std::string IndexNameOf(std::string_view symbol)
{
    for (const IndexName& entry : kIndexNames)
        if (entry.Derivative == symbol)
            return std::string(entry.Cash);
    return std::string(symbol);
}

std::string_view SpotInstrumentOf(std::string_view instrument)
{
    for (const auto& entry : kInstruments)
        if (entry.Row == instrument)
            return entry.Spot;
    return {};
}

std::string_view FutureInstrumentOf(std::string_view instrument)
{
    for (const auto& entry : kInstruments)
        if (entry.Row == instrument)
            return entry.Future;
    return {};
}

ScriptKey QuoteKeyOf(const MasterRecord& record)
{
    const std::string exchange = FieldText(record.QuoteExchange);
    const std::string id = FieldText(record.QuoteSecurityID);
    if (exchange.empty() || id.empty())
        return ScriptKey(FieldText(record.Exchange), FieldText(record.SecurityID));
    return ScriptKey(exchange, id);
}

}  // namespace Naming

CInstrumentNaming::CInstrumentNaming(const UI::CHostApiTable& host, const GlobalWatchOptions& options,
                                     KorvuWatchCallback onWatchRecord)
    : m_host(host), m_options(options), m_onWatchRecord(onWatchRecord)
{}

const MasterRecord* CInstrumentNaming::Lookup(int kind, const Path& path) const
{
    MasterRequest request;
    request.Kind = kind;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(path.Exchange));
    MasterRequest::SetText(request.InstrumentType, Util::Utf8ToUtf16(path.Instrument));
    MasterRequest::SetText(request.Symbol, Util::Utf8ToUtf16(path.Symbol));
    MasterRequest::SetText(request.Expiry, Util::Utf8ToUtf16(path.Expiry));
    MasterRequest::SetText(request.OptionType, Util::Utf8ToUtf16(path.OptionType));
    MasterRequest::SetText(request.Strike, Util::Utf8ToUtf16(path.Strike));
    MasterRequest::SetText(request.SecurityId, Util::Utf8ToUtf16(path.SecurityId));
    m_host.CallGetMasterRequest(request, nullptr, kListLimit);
    return reinterpret_cast<const MasterRecord*>(request.Result);
}

std::vector<std::string> CInstrumentNaming::List(int kind, const Path& path, std::int32_t limit) const
{
    MasterRequest request;
    request.Kind = kind;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(path.Exchange));
    MasterRequest::SetText(request.InstrumentType, Util::Utf8ToUtf16(path.Instrument));
    MasterRequest::SetText(request.Symbol, Util::Utf8ToUtf16(path.Symbol));
    MasterRequest::SetText(request.Expiry, Util::Utf8ToUtf16(path.Expiry));
    MasterRequest::SetText(request.OptionType, Util::Utf8ToUtf16(path.OptionType));
    std::vector<std::u16string> wide;
    m_host.CallGetMasterRequest(request, &wide, limit);
    std::vector<std::string> texts;
    texts.reserve(wide.size());
    for (const auto& text : wide)
        texts.push_back(Util::Utf16ToUtf8(text));
    return texts;
}

std::string CInstrumentNaming::SecurityIdAt(const Path& path) const
{
    MasterRequest request;
    request.Kind = kKindIdAtStrike;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(path.Exchange));
    MasterRequest::SetText(request.InstrumentType, Util::Utf8ToUtf16(path.Instrument));
    MasterRequest::SetText(request.Symbol, Util::Utf8ToUtf16(path.Symbol));
    MasterRequest::SetText(request.Expiry, Util::Utf8ToUtf16(path.Expiry));
    MasterRequest::SetText(request.OptionType, Util::Utf8ToUtf16(path.OptionType));
    MasterRequest::SetText(request.Strike, Util::Utf8ToUtf16(path.Strike));
    m_host.CallGetMasterRequest(request, nullptr, kListLimit);
    return Util::Utf16ToUtf8(MasterRequest::Text(request.SecurityId));
}

void CInstrumentNaming::Subscribe(const MasterRecord& record)
{
    const ScriptKey key = Naming::QuoteKeyOf(record);
    if (key.IsEmpty() || m_subscribed.count(key) != 0)
        return;
    m_host.SendWatchBroadCastRequest(m_onWatchRecord, key);
    m_subscribed.insert(key);
}

const MasterRecord* CInstrumentNaming::ResolveUnderlying(const MasterRecord* record)
{
    if (record == nullptr)
        return nullptr;
    KorvuUnderlyingKey key{};
    CopyWidth(key.Exchange, FieldText(record->Exchange));
    CopyWidth(key.InstrumentType, FieldText(record->SecurityType));
    CopyWidth(key.Symbol, FieldText(record->Symbol));
    CopyWidth(key.Expiry, FieldText(record->ExpiryDate));
    const std::string exchange = FieldText(record->Exchange);
    const KorvuUnderlyingRecord* underlying = m_host.CallUnderLineMasterRequest(key);
    const MasterRecord* found = nullptr;
    if (underlying != nullptr && !Begins(exchange, "IB") && !Begins(exchange, "CQG")) {
        // The host's underlying master decides: an empty group means no underlying.
        const int group = m_options.IvSource == IvSourceKind::Future      ? 0
                          : m_options.IvSource == IvSourceKind::Synthetic ? 1
                                                                          : 2;
        const KorvuUnderlyingKey& leg = underlying->Legs[group];
        if (FieldText(leg.Symbol).empty())
            return nullptr;
        found = Lookup(kKindAtExpiry, {FieldText(leg.Exchange), FieldText(leg.InstrumentType), FieldText(leg.Symbol),
                                       FieldText(leg.Expiry)});
    } else {
        found = FindUnderlyingByMode(record);
    }
    if (found != nullptr)
        Subscribe(*found);
    return found;
}

const MasterRecord* CInstrumentNaming::FindUnderlyingByMode(const MasterRecord* record)
{
    return m_options.IvSource == IvSourceKind::Future ? FindFutureUnderlying(record) : FindSpotUnderlying(record);
}

const MasterRecord* CInstrumentNaming::FindSpotUnderlying(const MasterRecord* record)
{
    if (record == nullptr || !HasOpt(FieldText(record->SecurityType)))
        return nullptr;
    const std::string exchange = FieldText(record->Exchange);
    const std::string instrument = FieldText(record->SecurityType);
    std::string segment = "NSECM";
    std::string series = "EQ";
    std::string spotInstrument;
    std::string symbol = FieldText(record->Symbol);
    if (Begins(exchange, "NSEFO") || Begins(exchange, "BSEFO")) {
        const std::string pair = exchange.substr(0, 5);
        segment = std::string(Naming::CashSegmentOf(pair));
        series = std::string(Naming::EquitySeriesOf(pair));
        if (instrument == "OPTIDX") {
            spotInstrument = "INDEX";
            symbol = Naming::IndexNameOf(symbol);
        } else if (instrument == "OPTSTK") {
            spotInstrument = "EQUITY";
        }
    }
    const MasterRecord* found = nullptr;
    if (Begins(exchange, "IB")) {
        if (NoUnderlyingId(*record)) {
            segment = exchange;
            if (symbol == "SPX")
                found = Lookup(kKindAtExpiry, {exchange, "INDEX", symbol, "EQ"});
            else if (symbol == "SPY")
                found = Lookup(kKindAtExpiry, {exchange, "EQUITY", symbol, "EQ"});
        } else {
            found = FindContractById(exchange, UnderlyingIdOf(*record));
        }
    } else if (Begins(exchange, "CQG") && !NoUnderlyingId(*record)) {
        found = FindContractById(exchange, UnderlyingIdOf(*record));
    }
    if (found == nullptr)
        found = Lookup(kKindAtExpiry, {segment, spotInstrument, symbol, series});
    if (found == nullptr)
        found = Lookup(kKindFirstOfSymbol, {segment, spotInstrument, symbol});
    return found;
}

const MasterRecord* CInstrumentNaming::FindFutureUnderlying(const MasterRecord* record)
{
    if (record == nullptr || !HasOpt(FieldText(record->SecurityType)))
        return nullptr;
    const std::string exchange = FieldText(record->Exchange);
    const std::string future(Naming::FutureInstrumentOf(FieldText(record->SecurityType)));
    const std::string symbol = FieldText(record->Symbol);
    const MasterRecord* found = nullptr;
    if (Begins(exchange, "IB")) {
        if (NoUnderlyingId(*record)) {
            if (symbol == "SPX")
                found = Lookup(kKindAtExpiry, {exchange, "INDEX", symbol, "EQ"});
            else if (symbol == "SPY")
                found = Lookup(kKindAtExpiry, {exchange, "EQUITY", symbol, "EQ"});
        } else {
            found = FindContractById(exchange, UnderlyingIdOf(*record));
        }
    } else if (Begins(exchange, "CQG") && !NoUnderlyingId(*record)) {
        found = FindContractById(exchange, UnderlyingIdOf(*record));
    }
    if (found != nullptr)
        return found;
    const std::vector<std::string> expiries = ListExpiries(exchange, future, symbol);
    if (expiries.empty())
        return nullptr;
    // The future of the option's own month and year ("ddMMMyyyy": characters 2 to 8).
    const std::string expiryText = FieldText(record->ExpiryDate);
    const std::string monthYear = expiryText.size() > 2 ? expiryText.substr(2, 7) : std::string();
    for (const std::string& expiry : expiries) {
        if (expiry.size() > 2 && expiry.substr(2, 7) == monthYear) {
            const MasterRecord* same = Lookup(kKindAtExpiry, {exchange, future, symbol, expiry});
            if (same != nullptr && same->ExpiryTime >= record->ExpiryTime)
                return same;
            break;
        }
    }
    // Else the first future of that month or later, by year and month, that does not
    // expire before the option.
    const auto month = LocalMonth(record->ExpiryTime);
    if (!month)
        return nullptr;
    for (const std::string& expiry : expiries) {
        const MasterRecord* candidate = Lookup(kKindAtExpiry, {exchange, future, symbol, expiry});
        if (candidate == nullptr)
            continue;
        const auto candidateMonth = LocalMonth(candidate->ExpiryTime);
        if (candidateMonth && *candidateMonth >= *month && candidate->ExpiryTime >= record->ExpiryTime)
            return candidate;
    }
    return nullptr;
}

const MasterRecord* CInstrumentNaming::FindCashUnderlying(const MasterRecord* record)
{
    if (record == nullptr)
        return nullptr;
    const std::string exchange = FieldText(record->Exchange);
    if (exchange != "NSEFO" && exchange != "BSEFO")
        return nullptr;
    const std::string instrument = FieldText(record->SecurityType);
    Path path;
    if (instrument == "FUTSTK") {
        path = {std::string(Naming::CashSegmentOf(exchange)), "EQUITY", FieldText(record->Symbol),
                std::string(Naming::EquitySeriesOf(exchange))};
    } else if (instrument == "FUTIDX") {
        path = {exchange == "NSEFO" ? "NSECM" : "BSECM", "INDEX", Naming::IndexNameOf(FieldText(record->Symbol))};
    } else {
        // Nothing names a cash contract of another instrument; the host's default along an
        // empty path would be some other contract.
        return nullptr;
    }
    const MasterRecord* found = Lookup(kKindAlongPath, path);
    // The host falls back to a default node where a text matches nothing: only the symbol
    // asked for is its cash contract.
    if (found == nullptr || FieldText(found->Symbol) != path.Symbol ||
        FieldText(found->SecurityType) != path.Instrument)
        return nullptr;
    return found;
}

const MasterRecord* CInstrumentNaming::FindFutureOfExpiry(const MasterRecord* record, const std::string& expiry)
{
    if (record == nullptr)
        return nullptr;
    const Path path{FieldText(record->Exchange), FieldText(record->SecurityType), FieldText(record->Symbol), expiry};
    const MasterRecord* found = Lookup(kKindAlongPath, path);
    if (found == nullptr || FieldText(found->Symbol) != path.Symbol || FieldText(found->ExpiryDate) != expiry)
        return nullptr;
    return found;
}

std::vector<std::string> CInstrumentNaming::ListExpiries(const std::string& exchange, const std::string& instrument,
                                                         const std::string& symbol)
{
    return List(kKindExpiries, {exchange, instrument, symbol}, kListLimit);
}

const MasterRecord* CInstrumentNaming::FindContractById(const std::string& exchange, const std::string& securityId)
{
    Path path(exchange);
    path.SecurityId = securityId;
    return Lookup(kKindById, path);
}

std::vector<std::string> CInstrumentNaming::ListStrikes(const MasterRecord* record)
{
    if (record == nullptr)
        return {};
    return List(kKindStrikes,
                {FieldText(record->Exchange), FieldText(record->SecurityType), FieldText(record->Symbol),
                 FieldText(record->ExpiryDate), FieldText(record->OptionType)},
                kStrikeListLimit);
}

std::optional<double> CInstrumentNaming::FindSyntheticStrike(const MasterRecord* record, double price)
{
    if (record == nullptr || !std::isfinite(price) || price <= 0)
        return std::nullopt;
    const std::string exchange = FieldText(record->Exchange);
    const std::string symbol = FieldText(record->Symbol);
    const std::string expiry = FieldText(record->ExpiryDate);
    // The option instrument of the symbol.
    std::string instrument;
    for (const std::string& name : List(kKindInstruments, {exchange}, kListLimit)) {
        if (HasOpt(name) && Lookup(kKindFirstOfSymbol, {exchange, name, symbol}) != nullptr) {
            instrument = name;
            break;
        }
    }
    if (instrument.empty())
        return std::nullopt;
    const std::vector<std::string> types = List(kKindOptionTypes, {exchange, instrument, symbol, expiry}, kListLimit);
    if (std::find(types.begin(), types.end(), "CE") == types.end() ||
        std::find(types.begin(), types.end(), "PE") == types.end())
        return std::nullopt;
    // Every strike of the expiry, ascending, each number once with its listed text.
    std::vector<std::pair<double, std::string>> strikes;
    for (const std::string& text : List(kKindStrikes, {exchange, instrument, symbol, expiry}, kStrikeListLimit))
        if (const auto value = ReadNumber(text))
            strikes.emplace_back(*value, text);
    std::stable_sort(strikes.begin(), strikes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    strikes.erase(
        std::unique(strikes.begin(), strikes.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        strikes.end());
    const auto chosen = std::find_if(strikes.begin(), strikes.end(), [&](const auto& s) { return s.first >= price; });
    if (chosen == strikes.end())
        return std::nullopt;
    auto legAt = [&](const char* type) -> const MasterRecord* {
        const std::string id = SecurityIdAt({exchange, instrument, symbol, expiry, type, chosen->second});
        return id.empty() ? nullptr : FindContractById(exchange, id);
    };
    SyntheticLegs legs{legAt("CE"), legAt("PE"), chosen->first};
    if (legs.Call == nullptr || legs.Put == nullptr)
        return std::nullopt;
    m_legs[{exchange, symbol, expiry}] = legs;
    return legs.Strike;
}

const CInstrumentNaming::SyntheticLegs* CInstrumentNaming::LegsOf(const MasterRecord* record) const
{
    if (record == nullptr)
        return nullptr;
    const auto found =
        m_legs.find({FieldText(record->Exchange), FieldText(record->Symbol), FieldText(record->ExpiryDate)});
    return found != m_legs.end() ? &found->second : nullptr;
}

std::optional<double> CInstrumentNaming::LegPrice(const MasterRecord& leg, LegField field)
{
    const auto value = [field](const BroadCastRecord& record) {
        switch (field) {
        case LegField::Buy:
            return record.BestBuyPrice();
        case LegField::Sell:
            return record.BestSellPrice();
        case LegField::Close:
            return record.Close();
        case LegField::Last:
            break;
        }
        return record.LastPrice();
    };
    const auto priced = [](double price) { return std::isfinite(price) && price > 0; };
    const ScriptKey key = Naming::QuoteKeyOf(leg);
    BroadCastRecord depth;
    if (m_host.GetDepth(key, depth) && priced(value(depth)))
        return value(depth);
    BroadCastRecord watch;
    if (!m_host.GetWatch(key, watch)) {
        Subscribe(leg);
        if (!m_host.GetWatch(key, watch))
            return std::nullopt;
    }
    if (!priced(value(watch)))
        return std::nullopt;
    return value(watch);
}

std::optional<double> CInstrumentNaming::ComputeSyntheticPrice(const MasterRecord* record, double price, bool on,
                                                               double rate, double years)
{
    if (!on || !std::isfinite(rate) || !std::isfinite(years) || years < 0)
        return std::nullopt;
    if (!FindSyntheticStrike(record, price))
        return std::nullopt;
    return SyntheticQuoteOfLegs(record, SyntheticQuote::Last, rate, years);
}

std::optional<double> CInstrumentNaming::SyntheticQuoteOfLegs(const MasterRecord* record, SyntheticQuote quote,
                                                              double rate, double years)
{
    if (!std::isfinite(rate) || !std::isfinite(years) || years < 0)
        return std::nullopt;
    const SyntheticLegs* legs = LegsOf(record);
    if (legs == nullptr)
        return std::nullopt;
    // Selling the synthetic sells the call at its buy price and buys the put at its sell
    // price; buying it the other way round.
    LegField callField = LegField::Last, putField = LegField::Last;
    switch (quote) {
    case SyntheticQuote::Last:
        break;
    case SyntheticQuote::Buy:
        callField = LegField::Buy;
        putField = LegField::Sell;
        break;
    case SyntheticQuote::Sell:
        callField = LegField::Sell;
        putField = LegField::Buy;
        break;
    case SyntheticQuote::Close:
        callField = putField = LegField::Close;
        break;
    }
    const auto call = LegPrice(*legs->Call, callField);
    const auto put = LegPrice(*legs->Put, putField);
    if (!call || !put)
        return std::nullopt;
    const double forward = legs->Strike + (*call - *put) * std::exp(rate * years);
    if (!std::isfinite(forward))
        return std::nullopt;
    return forward;
}

const MasterRecord* CInstrumentNaming::FindOptionAtStrike(const MasterRecord* record, double strike)
{
    if (record == nullptr)
        return nullptr;
    return FindOptionOfTypeAtStrike(record, FieldText(record->OptionType), strike);
}

const MasterRecord* CInstrumentNaming::FindOptionOfTypeAtStrike(const MasterRecord* record,
                                                                const std::string& optionType, double strike)
{
    if (record == nullptr)
        return nullptr;
    return Lookup(kKindOptionAtStrike,
                  {FieldText(record->Exchange), FieldText(record->SecurityType), FieldText(record->Symbol),
                   FieldText(record->ExpiryDate), optionType, TwoDecimals(strike)});
}

const MasterRecord* CInstrumentNaming::FindOppositeOption(const MasterRecord* record, double strike)
{
    if (record == nullptr)
        return nullptr;
    const std::string type = FieldText(record->OptionType);
    return FindOptionOfTypeAtStrike(record, type == "CE" ? "PE" : type == "PE" ? "CE" : "", strike);
}

double CInstrumentNaming::NextStrikeAbove(const MasterRecord* record, double price)
{
    if (record == nullptr)
        return 0;
    const std::string exchange = FieldText(record->Exchange);
    const std::string symbol = FieldText(record->Symbol);
    const bool hundreds = (exchange == "BSEINX" && symbol == "SENSEX50") || (exchange == "BSEFO" && symbol == "SX50");
    const double rounded =
        hundreds && std::isfinite(price) ? static_cast<double>(static_cast<long long>(price + 50) / 100 * 100) : price;
    for (const std::string& text : ListStrikes(record)) {
        const auto strike = ReadNumber(text);
        if (strike && (hundreds ? *strike >= rounded : *strike > price))
            return *strike;
    }
    return 0;
}

const MasterRecord* CInstrumentNaming::FindContractBySeries(const MasterRecord* record, const std::string& instrument,
                                                            const std::string& series)
{
    if (record == nullptr)
        return nullptr;
    return Lookup(kKindAtExpiry, {FieldText(record->Exchange), instrument, FieldText(record->Symbol), series});
}

const MasterRecord* CInstrumentNaming::FindIndexRecord(const MasterRecord* record)
{
    if (record == nullptr)
        return nullptr;
    const std::string exchange = FieldText(record->Exchange);
    const std::string symbol = FieldText(record->Symbol);
    if (const MasterRecord* found = Lookup(kKindAtExpiry, {exchange, "INDEX", symbol, FieldText(record->ExpiryDate)}))
        return found;
    return Lookup(kKindFirstOfSymbol, {exchange, "INDEX", symbol});
}

ScriptKey CInstrumentNaming::RequestRowQuotes(const MasterRecord* record)
{
    if (record == nullptr)
        return ScriptKey();
    Subscribe(*record);
    return Naming::QuoteKeyOf(*record);
}

void CInstrumentNaming::ResolveAllUnderlyings(const std::vector<WatchRow*>& rows)
{
    for (WatchRow* row : rows)
        if (row != nullptr && row->Expired == 0 && row->GridRow != nullptr && row->Master != nullptr)
            row->UnderlyingMaster = ResolveUnderlying(row->Master);
}

}  // namespace VRK::Quotix
