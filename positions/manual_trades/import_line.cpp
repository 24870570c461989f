/*
 * Turns one line of a trade file, already split into fields, into a trade record, a refusal with
 * its reason, or a trade held back because its client is unknown. For most fields a fixed value
 * wins, then the line's own text, then the set's default; the exceptions are noted where they
 * occur. The steps depend on their order: the expiry is rewritten before the contract lookup that
 * uses it, the lookup may replace the multiplier before the trade's value is checked, and a new
 * client is registered after the last check that can refuse. LocalTrade lines follow different
 * rules from the others for ids, clients and contract fields.
 */
#include "positions/manual_trades/import_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/code_tables.h"
#include "base/text_util.h"
#include "base/time_util.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/manual_trades/trade_limits.h"

namespace VRK::KORV {
namespace {

constexpr const char* kDefaultTimeFormat = "yyyyMMdd-HH:mm:ss";
constexpr std::int32_t kFeatureExternal = 14;
constexpr std::int32_t kProductIntraday = 3;
constexpr std::int32_t kProductCarry = 2;
constexpr std::uint8_t kOrderTypeLimit = 2;
// Expiry texts of 6 to 20 characters are parsed as dates when the set has an expiry format.
// Shorter or longer ones are upper-cased and otherwise kept as they are.
constexpr std::size_t kShortestDatedExpiry = 6;
constexpr std::size_t kLongestDatedExpiry = 20;
constexpr std::size_t kExpiryWidth = 32;

template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return FieldText(field, N);
}

// Zeroes the whole field and then copies at most N - 1 bytes, so the result is terminated and a
// longer text is cut. The text must not point into the same field, because it would be wiped
// before the copy.
template <std::size_t N>
void SetText(char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Picks each field's value from the fixed record, the line or the default record. It keeps
// references, so the fields and the context must outlive it, and the context's Columns and Values
// must not be null.
class LineReader {
public:
    LineReader(const std::vector<std::string>& fields, const ImportLineContext& c)
        : m_fields(fields), m_c(c), m_default(c.Values->Default), m_fixed(c.Values->Fixed)
    {
    }

    int Column(int field) const { return m_c.Columns->Column[static_cast<std::size_t>(field)]; }
    bool Mapped(int field) const { return Column(field) >= 0; }
    // A line may be shorter than the mapping expects: a field mapped to index 7 is absent from a
    // line of 7 fields, whose last index is 6.
    bool Present(int field) const
    {
        return Mapped(field) && static_cast<std::size_t>(Column(field)) < m_fields.size();
    }
    // Untrimmed and without a bounds check, so call it after Present has returned true.
    const std::string& Raw(int field) const { return m_fields[static_cast<std::size_t>(Column(field))]; }
    // The trimmed text of a present, non-empty field.
    std::optional<std::string> Usable(int field) const
    {
        if (!Present(field))
            return std::nullopt;
        // A cell of blanks counts as empty, which lets the default apply.
        std::string text = VRK::Util::Trim(Raw(field));
        if (text.empty())
            return std::nullopt;
        return text;
    }

    template <std::size_t N>
    void TakeText(char (&out)[N], const char (&fixed)[N], const char (&fallback)[N], int field) const
    {
        if (fixed[0] != 0) {
            SetText(out, Text(fixed));
        } else if (auto text = Usable(field)) {
            SetText(out, *text);
        } else {
            SetText(out, Text(fallback));
        }
    }
    // Zero means "no fixed value" here. A cell that has text is final even when it converts to 0;
    // the default is used for an absent or empty cell.
    double TakeDouble(double fixed, double fallback, int field) const
    {
        if (fixed != 0.0)
            return fixed;
        if (auto text = Usable(field))
            return VRK::Util::TextToDouble(*text);
        return fallback;
    }
    std::int32_t TakeInt(std::int32_t fixed, std::int32_t fallback, int field) const
    {
        if (fixed != 0)
            return fixed;
        if (auto text = Usable(field))
            return VRK::Util::TextToInt(*text);
        return fallback;
    }
    // The three id numbers: the trade book treats a negative value as absent.
    std::int32_t TakeId(std::int32_t fixed, std::int32_t fallback, int field) const
    {
        const bool local = m_c.Flavor == ImportFlavor::LocalTrade;
        if (local ? fixed >= 0 : fixed != 0)
            return fixed;
        if (auto text = Usable(field))
            return VRK::Util::TextToInt(*text);
        return fallback;
    }

    const std::vector<std::string>& m_fields;
    const ImportLineContext& m_c;
    const TradeRecord& m_default;
    const TradeRecord& m_fixed;
};

// Columns are counted from 0 inside and from 1 in the message, so index 17 reads as "column 18".
std::string TooShort(std::string_view name, int column, std::size_t fields)
{
    return "the line has " + std::to_string(fields) + " fields, too few for the " + std::string(name) +
           " column (column " + std::to_string(column + 1) + ")";
}

}  // namespace

std::string RowErrorText(std::int64_t lineNumber, std::string_view reason)
{
    return "Line " + std::to_string(lineNumber) + ": " + std::string(reason);
}

// Stops at the first refusal. The refused result still carries the partly filled trade, so Trade
// has meaning for the kinds Trade and HeldBack alone.
ImportLineResult BuildImportLine(const std::vector<std::string>& fields, const ImportLineContext& c)
{
    ImportLineResult result;
    auto refuse = [&](std::string reason) {
        result.Result = ImportLineResult::Kind::Refused;
        result.Reason = std::move(reason);
        return result;
    };
    const LineReader r(fields, c);
    const TradeRecord& d = r.m_default;
    const TradeRecord& f = r.m_fixed;
    const bool local = c.Flavor == ImportFlavor::LocalTrade;
    TradeRecord& t = result.Trade;
    t = MakeEmptyTrade();
    t.Deleted = 0;
    t.Field5029 = 1;  // dirty: not yet written

    r.TakeText(t.Exchange, f.Exchange, d.Exchange, kFieldExchange);
    // A local line takes its security id from its own column, ignoring fixed and default values.
    // In either case a contract found in the master replaces it further down.
    if (local) {
        if (auto text = r.Usable(kFieldSecurityID))
            SetText(t.SecurityID, *text);
    } else {
        r.TakeText(t.SecurityID, f.SecurityID, d.SecurityID, kFieldSecurityID);
    }

    // Quantity and side decide whether a line is a trade at all.
    if (f.Quantity != 0) {
        t.Quantity = f.Quantity;
    } else if (!r.Mapped(kFieldQuantity)) {
        return refuse("Quantity has no column and no fixed value");
    } else if (!r.Present(kFieldQuantity)) {
        return refuse(TooShort("Quantity", r.Column(kFieldQuantity), fields.size()));
    } else {
        // The raw cell goes to the reader even when it is empty, because the set's default
        // quantity is not used as a fallback.
        const TradeQuantity quantity = ReadTradeQuantity(r.Raw(kFieldQuantity));
        if (!quantity.Refusal.empty())
            return refuse(quantity.Refusal);
        t.Quantity = quantity.Value;
    }
    if (std::string refusal = TradeQuantityRefusal(t.Quantity); !refusal.empty())
        return refuse(std::move(refusal));  // a fixed quantity below 1

    r.TakeText(t.UserID, f.UserID, d.UserID, kFieldUserID);
    r.TakeText(t.ExchangeOrderID, f.ExchangeOrderID, d.ExchangeOrderID, kFieldExchangeOrderID);
    r.TakeText(t.ExchangeTradeID, f.ExchangeTradeID, d.ExchangeTradeID, kFieldExchangeTradeID);

    // Times, each in its field's convention, in nanoseconds. The record is packed, so they are
    // worked out aside and stored by value, never through a pointer to a field.
    std::int64_t times[3] = {};
    const std::int64_t fixedTimes[3] = {f.OrderTime, f.ExchangeOrderTime, f.ExchangeTradeTime};
    const std::int64_t fallbackTimes[3] = {d.OrderTime, d.ExchangeOrderTime, d.ExchangeTradeTime};
    for (int i = 0; i < 3; ++i) {
        // Rows 7, 8 and 9 stand in the same order as these arrays and as Columns->TimeFormat, so
        // one index serves them all. Renumbering the rows would break this.
        const int field = kFieldOrderTime + i;
        if (fixedTimes[i] > 0) {
            times[i] = fixedTimes[i];
        } else if (auto text = r.Usable(field)) {
            std::string format = c.Columns->TimeFormat[static_cast<std::size_t>(i)];
            // A local line hands an empty format on to ParseImportTime as it is.
            if (format.empty() && !local)
                format = kDefaultTimeFormat;
            const std::optional<std::int64_t> seconds = ParseImportTime(*text, format, ImportTimeIsWallClock(field));
            if (!seconds)
                return refuse(std::string(kImportFieldNames[static_cast<std::size_t>(field)]) + " " + Quoted(*text) +
                              " is not in the format " + Quoted(format));
            // Parsed times are whole seconds: 1,772,870,400 becomes 1,772,870,400,000,000,000 ns.
            times[i] = *seconds * kImportNsPerSecond;
        } else {
            times[i] = fallbackTimes[i];
        }
    }
    t.OrderTime = times[0];
    t.ExchangeOrderTime = times[1];
    t.ExchangeTradeTime = times[2];
    // The trade time has no substitute, while the two order times below fall back to the current
    // time.
    if (t.ExchangeTradeTime <= 0)
        return refuse("ExchangeTradeTime is missing");
    const std::int64_t nowSeconds = c.NowNs / kImportNsPerSecond;
    if (t.OrderTime <= 0)
        t.OrderTime = c.NowNs;
    // NowNs is a moment but this field holds wall-clock time, so the seconds are converted and the
    // part below a second is added back. OrderTime above is a moment and takes NowNs directly.
    if (t.ExchangeOrderTime <= 0)
        t.ExchangeOrderTime = MomentToWallClock(nowSeconds) * kImportNsPerSecond + c.NowNs % kImportNsPerSecond;
    // The order came no later than its trade: compared as moments.
    const std::int64_t orderNs = t.ExchangeOrderTime;
    const std::int64_t tradeNs = t.ExchangeTradeTime;
    // Both values are wall-clock times and compare directly. An exchange order time of 10:00:05
    // with a trade at 10:00:03 becomes 10:00:03. std::min takes references, so it works on the
    // local copies and not on fields of the packed record.
    t.ExchangeOrderTime = std::min(orderNs, tradeNs);
    auto moment = [](std::int64_t wallClockNs) {
        return WallClockToMoment(wallClockNs / kImportNsPerSecond) * kImportNsPerSecond + wallClockNs % kImportNsPerSecond;
    };
    // Runs after the cap above, so OrderTime is held to the already corrected exchange order time.
    // Both wall-clock values are converted to moments first, since comparing them unconverted
    // would be off by the zone's offset.
    t.OrderTime = std::min({t.OrderTime, moment(t.ExchangeOrderTime), moment(t.ExchangeTradeTime)});

    r.TakeText(t.SecurityType, f.SecurityType, d.SecurityType, kFieldSecurityType);
    r.TakeText(t.Symbol, f.Symbol, d.Symbol, kFieldSymbol);
    r.TakeText(t.ExpiryDate, f.ExpiryDate, d.ExpiryDate, kFieldExpiryDate);
    r.TakeText(t.OptionType, f.OptionType, d.OptionType, kFieldOptionType);
    t.StrikePrice = r.TakeDouble(f.StrikePrice, d.StrikePrice, kFieldStrikePrice);

    if (f.Side != 0) {
        t.Side = f.Side;
    } else if (!r.Mapped(kFieldSide)) {
        return refuse("Side has no column and no fixed value");
    } else if (!r.Present(kFieldSide)) {
        return refuse(TooShort("Side", r.Column(kFieldSide), fields.size()));
    } else {
        const std::string& raw = r.Raw(kFieldSide);
        std::int32_t side = 0;
        // A single character must be a digit: "1" gives 1, while "B" gives 0 and is refused below.
        // Any other length goes untrimmed to SideFromText. As with quantity, the set's default
        // side is not a fallback.
        if (raw.size() == 1)
            side = raw[0] >= '0' && raw[0] <= '9' ? raw[0] - '0' : 0;
        else
            side = VRK::Base::SideFromText(raw);
        if (side != 1 && side != 2)
            return refuse("Side " + Quoted(raw) + " is not Buy, Sell, 1 or 2");
        t.Side = static_cast<std::uint8_t>(side);
    }

    if (f.Price != 0.0) {
        t.Price = f.Price;
    } else if (auto text = r.Usable(kFieldPrice)) {
        const TradePrice price = ReadTradePrice(*text);
        if (!price.Refusal.empty())
            return refuse(price.Refusal);
        t.Price = price.Value;
    } else {
        t.Price = d.Price;
    }
    if (std::string refusal = TradePriceRefusal(t.Price); !refusal.empty())
        return refuse(std::move(refusal));  // a fixed or fallback price below 0
    if (auto text = r.Usable(kFieldOrderType))
        t.OrderType = VRK::Base::OrderTypeFromText(*text);
    else
        t.OrderType = d.OrderType;
    t.PendingQuantity = r.TakeInt(f.PendingQuantity, d.PendingQuantity, kFieldPendingQuantity);
    r.TakeText(t.ReferenceText, f.ReferenceText, d.ReferenceText, kFieldReferenceText);
    r.TakeText(t.StrategyName, f.StrategyName, d.StrategyName, kFieldStrategyName);
    if (!local)
        r.TakeText(t.PluginID, f.PluginID, d.PluginID, kFieldPluginID);
    r.TakeText(t.ManagerID, f.ManagerID, d.ManagerID, kFieldManagerID);
    r.TakeText(t.MemberID, f.MemberID, d.MemberID, kFieldMemberID);
    r.TakeText(t.CTCLID, f.CTCLID, d.CTCLID, kFieldCTCLID);

    // Tests Present and not Usable, so an empty cell means carry and does not reach the default.
    // The match is exact and case-sensitive.
    if (r.Present(kFieldProductType))
        t.ProductType = VRK::Util::Trim(r.Raw(kFieldProductType)) == "INTRADAY" ? kProductIntraday : kProductCarry;
    else
        t.ProductType = local && d.ProductType != 0 ? d.ProductType : kProductCarry;

    // In a cell, just the exact text "true" gives 1; "TRUE" or "1" gives 0.
    if (f.OpenClose != 0)
        t.OpenClose = f.OpenClose;
    else if (auto text = r.Usable(kFieldOpenClose))
        t.OpenClose = *text == "true" ? 1 : 0;
    else
        t.OpenClose = d.OpenClose;

    if (f.Multiplier != 0.0) {
        t.Multiplier = f.Multiplier;  // a fixed multiplier is meant as written, -1 included
    } else {
        t.Multiplier = r.TakeDouble(0.0, d.Multiplier, kFieldMultiplier);
        // Written as a negated comparison so that NaN is caught together with zero and negative
        // values.
        if (!(t.Multiplier > 0.0))
            t.Multiplier = 1.0;
    }

    r.TakeText(t.TerminalInfo, f.TerminalInfo, d.TerminalInfo, kFieldTerminalInfo);
    r.TakeText(t.Pancard, f.Pancard, d.Pancard, kFieldPancard);
    t.OrderID = r.TakeId(f.OrderID, d.OrderID, kFieldOrderID);
    // Other lines keep both ids as MakeEmptyTrade set them.
    if (local) {
        t.KORVOrderID = r.TakeId(f.KORVOrderID, d.KORVOrderID, kFieldKORVOrderID);
        t.KORVTradeID = r.TakeId(f.KORVTradeID, d.KORVTradeID, kFieldKORVTradeID);
    }

    t.Feature = r.Present(kFieldFeature) ? VRK::Base::OrderSourceFromText(VRK::Util::Trim(r.Raw(kFieldFeature)))
                                         : kFeatureExternal;

    // The client, and whether the line waits for the user's word on a new one.
    bool heldBack = false;
    if (f.ClientID[0] != 0) {
        SetText(t.ClientID, Text(f.ClientID));
    } else if (auto text = r.Usable(kFieldClientID)) {
        SetText(t.ClientID, *text);
        // Looks up the id as stored, after any cut to the field's width, so the id reported in
        // ClientId is the one the trade carries. A client that comes from a fixed or default value
        // is not held back.
        if (local && c.Clients != nullptr && !c.Clients->Contains(std::string(Text(t.ClientID)))) {
            heldBack = true;
            result.ClientId = std::string(Text(t.ClientID));
        }
    } else {
        SetText(t.ClientID, Text(d.ClientID));
    }
    if (local) {
        // A held-back line leaves a missing manager or user id empty. Otherwise the manager comes
        // from the set's default client and the user from the log-in.
        if (!heldBack) {
            if (t.ManagerID[0] == 0)
                SetText(t.ManagerID, Text(d.ClientID));
            if (t.UserID[0] == 0)
                SetText(t.UserID, c.LoginId);
        }
    } else {
        if (f.ManagerID[0] == 0 && t.ManagerID[0] == 0)
            SetText(t.ManagerID, Text(t.ClientID));
        if (f.UserID[0] == 0 && t.UserID[0] == 0)
            SetText(t.UserID, Text(t.ClientID));
    }

    // Expiry: read and written in one zone, so the day never moves.
    const std::string expiry(Text(t.ExpiryDate));
    const std::string& expiryFormat = c.Values->ExpiryFormat;
    // With the format "dd-MMM-yyyy", "26-Mar-2026" has 11 characters, is parsed and is stored as
    // "26MAR2026". A two-character text skips the parser and is just upper-cased. This must come
    // before the contract lookup, which is given the stored form.
    if (!expiryFormat.empty() && expiry.size() >= kShortestDatedExpiry && expiry.size() <= kLongestDatedExpiry) {
        const std::optional<std::int64_t> date = ParseImportTime(expiry, expiryFormat, true);
        if (!date)
            return refuse("Expiry " + Quoted(expiry) + " is not in the format " + Quoted(expiryFormat));
        SetText(t.ExpiryDate, VRK::Util::ToUpperAscii(VRK::Util::FormatTime(*date, "ddMMMyyyy", true)).substr(0, kExpiryWidth));
    } else {
        SetText(t.ExpiryDate, VRK::Util::ToUpperAscii(expiry).substr(0, kExpiryWidth));
    }

    // A type that is zero or has no name becomes a limit order, whether it came from the line or
    // from the default.
    if (t.OrderType == 0 || VRK::Base::OrderTypeName(t.OrderType)[0] == '\0')
        t.OrderType = kOrderTypeLimit;
    if (!local && Text(t.OptionType) == "XX")
        SetText(t.OptionType, "");

    if (c.Master != nullptr) {
        const std::string_view type = Text(t.SecurityType);
        const bool option = type.find("OPT") != std::string_view::npos;
        char strike[64];
        // The lookup takes the strike as text with two decimals, so 25000 becomes "25000.00". An
        // extremely large strike is cut to the buffer but stays terminated.
        std::snprintf(strike, sizeof strike, "%.2lf", t.StrikePrice);
        // Local lines pass option type and strike just for security types containing "OPT"; other
        // lines pass both every time.
        const bool withOption = !local || option;
        const std::string id = c.Master->SecurityIdOf(Text(t.Exchange), type, Text(t.Symbol), Text(t.ExpiryDate),
                                                      withOption ? Text(t.OptionType) : std::string_view{},
                                                      withOption ? std::string_view(strike) : std::string_view{});
        // A contract that is not found is no refusal: the line keeps its own security id and
        // multiplier.
        if (!id.empty()) {
            SetText(t.SecurityID, id);
            if (const MasterRecord* m = c.Master->Contract(Text(t.Exchange), id)) {
                // Overrides even a fixed multiplier, and must precede the value check below: 50 at
                // a price of 100 is 5,000 with multiplier 1 but 125,000 with a contract multiplier
                // of 25.
                t.Multiplier = m->Multiplier;
                t.PriceDecimals = m->PriceDecimals;
                // The pointer is stored as returned, so the master record must stay valid for as
                // long as the trade refers to it.
                t.Master = m;
                if (local) {
                    SetText(t.OptionType, FieldText(m->OptionType, sizeof m->OptionType));
                    t.StrikePrice = m->StrikePrice;
                }
            }
        }
    }
    // Priced with the contract's multiplier: what the line adds to its position.
    if (std::string refusal = TradeValueRefusal(t.Quantity, t.Price, t.Multiplier); !refusal.empty())
        return refuse(std::move(refusal));
    // An id starting with '~' skips the expiry check, whether it came from the line, the set or
    // the master.
    if (t.SecurityID[0] != '~' && c.Expiry != nullptr)
        c.Expiry->MarkIfExpired(t);

    // Only a line taken whole makes its client known.
    if (!local && t.ClientID[0] != 0 && c.Clients != nullptr)
        c.Clients->Add(std::string(Text(t.ClientID)));
    // A held-back line has passed the same checks as a trade, and its record is complete except
    // for manager and user ids that may still be empty.
    result.Result = heldBack ? ImportLineResult::Kind::HeldBack : ImportLineResult::Kind::Trade;
    return result;
}

}  // namespace VRK::KORV
