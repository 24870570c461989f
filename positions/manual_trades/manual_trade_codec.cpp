#include "positions/manual_trades/manual_trade_codec.h"

#include <cstring>

#include "base/tags.h"
#include "base/wire/field_table.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {
namespace {

// Field widths of the slot: one less than the record's arrays, whose last byte is the
// terminator.
constexpr std::uint16_t kWidth16 = 16, kWidth20 = 20, kWidth24 = 24, kWidth32 = 32, kWidth48 = 48, kWidth50 = 50,
                        kWidth64 = 64, kWidth96 = 96;

void AddText(VRK::Base::CTagValueMessage& m, std::uint16_t tag, const char* field, std::uint16_t width, bool full)
{
    m.AddString(tag, field, width, full);
}

// The fields of a 32042 record, in the order EncodeManualTrade writes them; the carried-only
// ones (decimals, 55320, 55191, 40155) are not read back. A text fills its whole field.
using T = TradeRecord;
constexpr FieldSpec kManualTradeFields[] = {
    KORVU_FIELD(T, UserID, Tag::UserID),
    KORVU_FIELD(T, KORVTradeID, Tag::KORVTradeID),
    KORVU_FIELD(T, KORVOrderID, Tag::KORVOrderID),
    KORVU_FIELD(T, ExchangeTradeID, Tag::ExchangeTradeID),
    KORVU_FIELD(T, ExchangeOrderID, Tag::ExchangeOrderID),
    KORVU_FIELD(T, Exchange, Tag::Exchange),
    KORVU_FIELD(T, SecurityID, Tag::SecurityID),
    KORVU_FIELD(T, SecurityType, Tag::SecurityType),
    KORVU_FIELD(T, Symbol, Tag::Symbol),
    KORVU_FIELD(T, ExpiryDate, Tag::ExpiryDate),
    KORVU_FIELD(T, OptionType, Tag::OptionType),
    KORVU_FIELD(T, StrikePrice, Tag::StrikePrice),
    KORVU_FIELD(T, Multiplier, Tag::Multiplier),
    KORVU_FIELD(T, Field55329, Tag::Field55329),
    KORVU_FIELD(T, ExchangeTradeTime, Tag::ExchangeTradeTime),
    KORVU_FIELD(T, OrderID, Tag::OrderID),
    KORVU_FIELD(T, OrderTime, Tag::OrderTime),
    KORVU_FIELD(T, ExchangeOrderTime, Tag::ExchangeOrderTime),
    KORVU_FIELD(T, Side, Tag::Side),
    KORVU_FIELD(T, OrderType, Tag::OrderType),
    KORVU_FIELD(T, ProductType, Tag::ProductType),
    KORVU_FIELD(T, Quantity, Tag::TradedQuantity),
    KORVU_FIELD(T, PendingQuantity, Tag::PendingQuantity),
    KORVU_FIELD(T, Volume, Tag::Volume),
    KORVU_FIELD(T, Price, Tag::Price),
    KORVU_FIELD(T, ManagerID, Tag::ManagerID),
    KORVU_FIELD(T, ClientID, Tag::ClientID),
    KORVU_FIELD(T, MemberID, Tag::MemberID),
    KORVU_FIELD(T, CTCLID, Tag::CTCLID),
    KORVU_FIELD(T, ReferenceText, Tag::ReferenceText),
    KORVU_FIELD(T, Field20068, Tag::Field20068),
    KORVU_FIELD(T, StrategyName, Tag::StrategyName),
    KORVU_FIELD(T, Field20081, Tag::Field20081),
    KORVU_FIELD(T, Field20082, Tag::Field20082),
    KORVU_FIELD(T, PluginID, Tag::PluginID),
    KORVU_FIELD(T, Sequence, Tag::Sequence),
    KORVU_FIELD(T, OpenClose, Tag::OpenClose),
    KORVU_FIELD(T, Feature, Tag::Feature),
    KORVU_FIELD(T, TerminalInfo, Tag::TerminalInfo),
    KORVU_FIELD(T, Pancard, Tag::Pancard),
    KORVU_FIELD(T, Field55328, Tag::Field55328),
    KORVU_FIELD(T, Field11115, Tag::Field11115),
    KORVU_FIELD(T, Deleted, Tag::Deleted),
    KORVU_FIELD(T, Field5029, Tag::Field5029),
    KORVU_FIELD(T, TradeState, Tag::TradeState),
    KORVU_FIELD(T, Field5002, Tag::Field5002),
    KORVU_FIELD(T, PluginID, Tag::ManualTradePluginID),  // the slot's own name for the plug-in id
};

// strncmp compares unsigned bytes; the width stops a field that lost its terminator.
template <std::size_t N>
int CompareText(const char (&a)[N], const char (&b)[N])
{
    return std::strncmp(a, b, N);
}

}  // namespace

std::string_view FieldText(const char* field, std::size_t width) { return {field, ::strnlen(field, width)}; }

void EncodeManualTrade(VRK::Base::CTagValueMessage& m, const TradeRecord& t, bool full)
{
    m.Add(Tag::MessageCode, kManualTradeCode);
    EncodeManualTradeFields(m, t, full);
    m.Add(Tag::TradeState, t.TradeState);
    m.Add(Tag::Field5002, t.Field5002);
}

void EncodeActionTradeMessage(VRK::Base::CTagValueMessage& m, const TradeRecord& t)
{
    m.Add(Tag::MessageCode, kActionTradeCode);
    EncodeManualTradeFields(m, t, false);
    m.Add(Tag::VirtualTradeFlag, std::uint8_t{1});
}

void EncodeManualTradeFields(VRK::Base::CTagValueMessage& m, const TradeRecord& t, bool full)
{
    AddText(m, Tag::UserID, t.UserID, kWidth20, full);
    m.Add(Tag::KORVTradeID, t.KORVTradeID);
    m.Add(Tag::KORVOrderID, t.KORVOrderID);
    AddText(m, Tag::ExchangeTradeID, t.ExchangeTradeID, kWidth50, full);
    AddText(m, Tag::ExchangeOrderID, t.ExchangeOrderID, kWidth50, full);
    m.AddEnd();
    AddText(m, Tag::Exchange, t.Exchange, kWidth48, full);
    AddText(m, Tag::SecurityID, t.SecurityID, kWidth48, full);
    AddText(m, Tag::SecurityType, t.SecurityType, kWidth16, full);
    AddText(m, Tag::Symbol, t.Symbol, kWidth32, full);
    AddText(m, Tag::ExpiryDate, t.ExpiryDate, kWidth32, full);
    AddText(m, Tag::OptionType, t.OptionType, kWidth16, full);
    m.Add(Tag::StrikePrice, t.StrikePrice);
    m.Add(Tag::Multiplier, t.Multiplier);
    AddText(m, Tag::UnderlyingName, t.UnderlyingName, kWidth16, full);
    m.Add(Tag::PriceDecimals, t.PriceDecimals);
    AddText(m, Tag::Field55329, t.Field55329, kWidth16, full);
    m.Add(Tag::ExchangeTradeTime, t.ExchangeTradeTime);
    m.Add(Tag::OrderID, t.OrderID);
    m.Add(Tag::OrderTime, t.OrderTime);
    m.Add(Tag::ExchangeOrderTime, t.ExchangeOrderTime);
    m.Add(Tag::Side, t.Side);
    m.Add(Tag::OrderType, t.OrderType);
    m.Add(Tag::ProductType, t.ProductType);
    m.Add(Tag::TradedQuantity, t.Quantity);
    m.Add(Tag::PendingQuantity, t.PendingQuantity);
    m.Add(Tag::Volume, t.Volume);
    m.Add(Tag::Price, t.Price);
    m.Add(Tag::Field40155, t.Field40155);
    AddText(m, Tag::ManagerID, t.ManagerID, kWidth20, full);
    AddText(m, Tag::ClientID, t.ClientID, kWidth20, full);
    AddText(m, Tag::Field55191, t.Field55191, kWidth96, full);
    AddText(m, Tag::MemberID, t.MemberID, kWidth20, full);
    AddText(m, Tag::CTCLID, t.CTCLID, kWidth20, full);
    AddText(m, Tag::ReferenceText, t.ReferenceText, kWidth64, full);
    m.Add(Tag::Field20068, t.Field20068);
    AddText(m, Tag::StrategyName, t.StrategyName, kWidth32, full);
    m.Add(Tag::Field20081, t.Field20081);
    m.Add(Tag::Field20082, t.Field20082);
    AddText(m, Tag::PluginID, t.PluginID, kWidth32, full);
    m.Add(Tag::Sequence, t.Sequence);
    m.Add(Tag::OpenClose, t.OpenClose);
    m.Add(Tag::Feature, t.Feature);
    AddText(m, Tag::TerminalInfo, t.TerminalInfo, kWidth24, full);
    AddText(m, Tag::Pancard, t.Pancard, kWidth16, full);
    AddText(m, Tag::Field55328, t.Field55328, kWidth16, full);
    m.Add(Tag::Field11115, t.Field11115);
    AddText(m, Tag::Field55329, t.Field55329, kWidth16, full);
    AddText(m, Tag::ReferenceText, t.ReferenceText, kWidth64, full);
    m.Add(Tag::Deleted, t.Deleted);
    m.Add(Tag::Field5029, t.Field5029);
}

VRK::Base::CTagValueMessage BuildManualTradeSlot(const TradeRecord& record)
{
    VRK::Base::CTagValueMessage message;
    EncodeManualTrade(message, record, true);
    message.Finish();
    return message;
}

TradeRecord DecodeManualTradeFields(VRK::Base::CTagValueReader& r)
{
    TradeRecord t = MakeEmptyTrade();
    ReadFields(r, kManualTradeFields, &t);
    return t;
}

bool TradeKeyLess::operator()(const TradeRecord& a, const TradeRecord& b) const
{
    if (int c = CompareText(a.SecurityID, b.SecurityID))
        return c < 0;
    if (int c = CompareText(a.Exchange, b.Exchange))
        return c < 0;
    if (int c = CompareText(a.ExchangeOrderID, b.ExchangeOrderID))
        return c < 0;
    if (int c = CompareText(a.ExchangeTradeID, b.ExchangeTradeID))
        return c < 0;
    return a.ExchangeTradeTime < b.ExchangeTradeTime;
}

bool SameTradeKey(const TradeRecord& a, const TradeRecord& b)
{
    TradeKeyLess less;
    return !less(a, b) && !less(b, a);
}

bool ManualTradeRecordLess::operator()(const TradeRecord& a, const TradeRecord& b) const
{
    if (int c = CompareText(a.SecurityID, b.SecurityID))
        return c < 0;
    if (int c = CompareText(a.ManagerID, b.ManagerID))
        return c < 0;
    if (int c = CompareText(a.ClientID, b.ClientID))
        return c < 0;
    if (int c = CompareText(a.Exchange, b.Exchange))
        return c < 0;
    if (a.ProductType != b.ProductType)
        return a.ProductType < b.ProductType;
    if (a.OpenClose != b.OpenClose)
        return a.OpenClose < b.OpenClose;
    return CompareText(a.StrategyName, b.StrategyName) < 0;
}

std::string ManualTradePositionKey(const TradeRecord& t)
{
    constexpr std::int32_t kIntraday = 3;
    std::string key;
    key.reserve(200);
    key.append(FieldText(t.StrategyName, sizeof t.StrategyName)).append("-");
    key.append(FieldText(t.Exchange, sizeof t.Exchange)).append("-");
    key.append(FieldText(t.SecurityID, sizeof t.SecurityID)).append("-");
    key.append(FieldText(t.ClientID, sizeof t.ClientID)).append("-");
    key.append(FieldText(t.ManagerID, sizeof t.ManagerID)).append("-");
    key.append(FieldText(t.UserID, sizeof t.UserID)).append("-");
    key.append(t.ProductType == kIntraday ? "INTRADAY" : "CARRY").append("-");
    key.append(FieldText(t.PluginID, sizeof t.PluginID));
    key.push_back(static_cast<char>(t.OpenClose));
    return key;
}

void SplitQuotedCsvLine(std::string_view line, std::vector<std::string>& fields)
{
    fields.clear();
    std::size_t i = 0;
    while (true) {
        std::string field;
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(line[i++]);
            }
            while (i < line.size() && line[i] != ',')  // text after the closing quote
                ++i;
        } else {
            const std::size_t comma = line.find(',', i);
            const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
            field.assign(line.substr(i, end - i));
            i = end;
        }
        fields.push_back(std::move(field));
        if (i >= line.size())
            break;
        ++i;  // the comma
    }
}

}  // namespace VRK::KORV
