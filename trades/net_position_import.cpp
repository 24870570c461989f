/*
 * Turns a CSV of net positions into local trades in two passes. The first pass parses each line,
 * looks up its contract and builds a trade in memory, gathering errors instead of stopping at the
 * first. Only if no line failed does the second pass draw ids from the settings' counter and send
 * the trades to the frame one by one. Nothing outside the result and the logs changes before that
 * gate, which keeps a bad file from leaving half a book. A failed save in the second pass can
 * still end the run early, and the result then names the line.
 */
#include "trades/net_position_import.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/session_codes/window_messages.h"
#include "platform/file_util.h"
#include "platform/message_target.h"
#include "positions/manual_trade_messages.h"
#include "positions/manual_trades/import_line.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/manual_trades/trade_limits.h"
#include "trades/trade_import_settings.h"

namespace VRK::KORV {

// The order is the file's column order: entry i names field i of a split line, and
// ReadNetPositionLine uses the same index for its error texts. Moving an entry would put the wrong
// name in a refusal and in the format list. Some names end in a blank, which TrimmedName drops for
// messages.
const NetPositionField kNetPositionFormat[23] = {
    {"Exchange", ""},    {"SecurityID", ""},   {"ClientID", ""},     {"Symbol", ""},       {"ExpiryDate", "ddMMMyyyy"},
    {"BuyQty", ""},      {"BuyAvg", ""},       {"BuyAmount", ""},    {"SellQty ", ""},     {"SellAvg", ""},
    {"SellAmount", ""},  {"SecurityType", ""}, {"OptionType ", ""},  {"StrikePrice", ""},  {"MTM", ""},
    {"LTP", ""},         {"Multiplier", ""},   {"DateTime", ""},     {"UserID", ""},       {"ManagerID", ""},
    {"MemberID", ""},    {"OpenClose", ""},    {"ReferenceText", ""},
};

namespace {

constexpr const char* kWhere = "VRK::KORV::ImportNetPositions";
constexpr std::int32_t kKindLocalTrade = kManualTradeImportKind;
constexpr std::uint8_t kOrderTypeLimit = 2;
constexpr std::int32_t kProductCarry = 2;

// Zero-fills the whole field before copying, so no old bytes stay behind the text. At most N - 1
// characters are copied, which keeps the terminator; longer text is cut.
template <std::size_t N>
void SetText(char (&field)[N], std::string_view text)
{
    std::fill(std::begin(field), std::end(field), '\0');
    std::copy_n(text.data(), std::min(text.size(), N - 1), field);
}

// The source comes as a pointer, which no longer carries its array size, so the caller passes the
// width with sizeof.
template <std::size_t N>
void CopyField(char (&to)[N], const char* from, std::size_t width)
{
    SetText(to, FieldText(from, width));
}

std::string TrimmedName(const char* name)
{
    std::string text = name;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

// A skipped line leaves the position and the reason untouched. A refused one may leave the
// position partly filled, so use it only when the answer is Position.
NetLineKind ReadNetPositionLine(std::string_view line, NetPositionLine& p, std::string& reason)
{
    const std::vector<std::string> f = SplitPlainCsvLine(line);
    if (f.empty() || (f.size() == 1 && f[0].empty()))
        return NetLineKind::Skipped;
    if (f[0] == "Exchange")
        return NetLineKind::Skipped;  // a heading, wherever it stands
    // Must come before the indexed reads below, which go up to f[21] without a check of their own.
    if (f.size() < kNetPositionFields) {
        reason = "the line has " + std::to_string(f.size()) + " fields; a position needs " +
                 std::to_string(kNetPositionFields);
        return NetLineKind::Refused;
    }
    p = NetPositionLine{};
    // An empty number is 0; anything else must be a number as a whole.
    auto decimal = [&](std::size_t i, double& out) {
        // A field of blanks only counts as empty too.
        if (f[i].find_first_not_of(' ') == std::string::npos) {
            out = 0;
            return true;
        }
        const std::optional<double> value = StrictDecimal(f[i]);
        if (!value) {
            reason = TrimmedName(kNetPositionFormat[i].Name) + " \"" + f[i] + "\" is not a number";
            return false;
        }
        out = *value;
        return true;
    };
    // Goes through decimal first, so an empty field is 0 here as well, and a value of 100.0 counts
    // as whole while 100.5 does not.
    auto whole = [&](std::size_t i, std::int64_t& out) {
        double value = 0;
        if (!decimal(i, value))
            return false;
        // Up to 9.0e15, which is below 2^53, a double holds each whole number exactly, so the cast
        // loses nothing. A NaN fails the first test because it differs from itself, and an
        // infinity fails the second.
        if (std::trunc(value) != value || std::fabs(value) > 9.0e15) {
            reason = TrimmedName(kNetPositionFormat[i].Name) + " \"" + f[i] + "\" is not a whole number";
            return false;
        }
        out = static_cast<std::int64_t>(value);
        return true;
    };
    std::int64_t buyQty = 0, sellQty = 0, openClose = 0;
    // Read in column order and stopped at the first failure, so the reason names the leftmost bad
    // number.
    if (!whole(5, buyQty) || !decimal(6, p.BuyAvg) || !decimal(7, p.BuyAmount) || !whole(8, sellQty) ||
        !decimal(9, p.SellAvg) || !decimal(10, p.SellAmount) || !decimal(13, p.StrikePrice) || !decimal(14, p.MTM) ||
        !decimal(15, p.LTP) || !decimal(16, p.Multiplier) || !whole(17, p.DateTime) || !whole(21, openClose))
        return NetLineKind::Refused;
    if (std::llabs(buyQty) > INT32_MAX || std::llabs(sellQty) > INT32_MAX || openClose < 0 || openClose > 255) {
        reason = "a quantity or OpenClose is out of range";
        return NetLineKind::Refused;
    }
    // The position is booked as one trade of its net quantity worth its net amount. Two sides
    // of 0 or more, each within 32 bits, net to a quantity a trade holds; a negative side
    // could net past it.
    for (const std::size_t i : {std::size_t{5}, std::size_t{8}}) {
        if ((i == 5 ? buyQty : sellQty) < 0) {
            reason = TrimmedName(kNetPositionFormat[i].Name) + " \"" + f[i] + "\" is negative";
            return NetLineKind::Refused;
        }
    }
    // Written as a negated "<=" so that a NaN difference is refused too; a plain ">" would let it
    // through.
    if (!(std::fabs(p.SellAmount - p.BuyAmount) <= kLargestTradeValue)) {
        reason = "the net amount of SellAmount \"" + f[10] + "\" and BuyAmount \"" + f[7] +
                 "\" is past the largest trade value";
        return NetLineKind::Refused;
    }
    // The casts cannot change a value, since the range checks above have passed.
    p.BuyQty = static_cast<std::int32_t>(buyQty);
    p.SellQty = static_cast<std::int32_t>(sellQty);
    p.OpenClose = static_cast<std::uint8_t>(openClose);
    // Overlong texts are cut, not refused. The cut text is also what the contract lookup receives.
    p.Exchange = f[0].substr(0, 48);
    p.SecurityID = f[1].substr(0, 48);
    p.ClientID = f[2].substr(0, 20);
    p.Symbol = f[3].substr(0, 32);
    p.ExpiryDate = f[4].substr(0, 32);
    p.SecurityType = f[11].substr(0, 16);
    p.OptionType = f[12].substr(0, 16);
    p.UserID = f[18].substr(0, 20);
    p.ManagerID = f[19].substr(0, 20);
    p.MemberID = f[20].substr(0, 20);
    if (f.size() > kNetPositionFields)
        p.ReferenceText = f[22].substr(0, 64);
    return NetLineKind::Position;
}

// The trade keeps a pointer to the contract, so the contract must outlive it. Names and terms such
// as SecurityID, TickSize and Multiplier come from the contract, while Symbol, ExpiryDate and
// StrikePrice come from the line.
std::optional<TradeRecord> PositionTrade(const NetPositionLine& p, const MasterRecord& m, std::int64_t nowNs)
{
    // Widened before subtracting, so the difference of any two 32-bit quantities is exact.
    const std::int64_t q = static_cast<std::int64_t>(p.BuyQty) - p.SellQty;
    if (q == 0)
        return std::nullopt;
    TradeRecord t = MakeEmptyTrade();
    SetText(t.UserID, p.UserID);
    SetText(t.ManagerID, p.ManagerID);
    SetText(t.ClientID, p.ClientID);
    SetText(t.MemberID, p.MemberID);
    SetText(t.Exchange, p.Exchange);
    SetText(t.SecurityType, p.SecurityType);
    SetText(t.Symbol, p.Symbol);
    SetText(t.ExpiryDate, p.ExpiryDate);
    SetText(t.OptionType, p.OptionType);
    t.StrikePrice = p.StrikePrice;
    SetText(t.ReferenceText, p.ReferenceText);
    t.Master = &m;
    CopyField(t.SecurityID, m.SecurityID, sizeof m.SecurityID);
    CopyField(t.UnderlyingName, m.UnderlyingName, sizeof m.UnderlyingName);
    CopyField(t.ScriptID, m.ScriptID, sizeof m.ScriptID);
    CopyField(t.ScriptName, m.ScriptName, sizeof m.ScriptName);
    CopyField(t.SecondSymbol, m.SecondSymbol, sizeof m.SecondSymbol);
    t.QtyMultiplier = m.QtyMultiplier;
    t.TickSize = m.TickSize;
    t.PriceDecimals = m.PriceDecimals;
    t.Multiplier = m.Multiplier;

    // The integer division drops the part of a second, so both time conventions below name the
    // same whole second.
    const std::int64_t nowSeconds = nowNs / kImportNsPerSecond;
    t.OrderTime = nowSeconds * kImportNsPerSecond;
    t.ExchangeTradeTime = t.ExchangeOrderTime = MomentToWallClock(nowSeconds) * kImportNsPerSecond;
    t.OrderType = kOrderTypeLimit;
    t.PendingQuantity = 0;
    t.ProductType = kProductCarry;
    t.OpenClose = 0;
    // A positive net is a buy, 1, and a negative one a sell, 2. Quantity holds the size without
    // its sign.
    t.Side = q > 0 ? 1 : 2;
    t.Quantity = static_cast<std::int32_t>(std::llabs(q));
    t.Volume = t.Quantity;
    // Signed: a position closed at a net gain has a negative cost of what is left.
    const double multiplier = m.Multiplier > 0 ? m.Multiplier : 1.0;
    // Bought 100 for 10000 and sold 40 for 4600 at multiplier 1: q is 60 and the price -5400 / -60
    // = 90. Had the 40 brought 11200, it would be 1200 / -60 = -20. The divisor is never 0,
    // because a flat position has already returned and the multiplier is above 0.
    t.Price = (p.SellAmount - p.BuyAmount) / (-static_cast<double>(q) * multiplier);
    t.Field40155 = t.Price;
    t.Field5029 = 1;
    return t;
}

NetPositionImportResult ImportNetPositions(const std::string& path, TradeImportSettings& settings,
                                           const NetPositionImportServices& s)
{
    NetPositionImportResult result;
    std::string contents;
    if (!VRK::Platform::ReadWholeFile(path, contents))
        return result;
    result.Opened = true;
    // Read once, so all trades of one file carry the same times.
    const std::int64_t now =
        s.NowNs ? s.NowNs()
                : std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count();

    // Keeps the file line beside its trade, because skipped and flat lines make the index in the
    // list differ from the line number.
    struct Booking {
        std::int64_t Line;
        TradeRecord Trade;
    };
    std::vector<Booking> bookings;
    std::int64_t number = 0;
    for (std::string_view raw : SplitImportLines(contents)) {
        // Counts headings and empty lines too, so the number in a message matches the line seen in
        // an editor.
        ++number;
        NetPositionLine position;
        std::string reason;
        const NetLineKind kind = ReadNetPositionLine(ImportLineText(raw), position, reason);
        if (kind == NetLineKind::Skipped)
            continue;
        if (kind == NetLineKind::Refused) {
            result.Errors.push_back(RowErrorText(number, reason));
            continue;
        }
        // Without a host each position ends up as an error, and the whole file is then refused.
        const MasterRecord* contract = s.Host != nullptr ? s.Host->FindContract(position) : nullptr;
        if (contract == nullptr) {
            VRK::Util::CVRKLogBin::Instance().WriteFormat(
                "CCCCCCCCCCCCCD", "Master not found, Exchange: ", position.Exchange.c_str(), ", SecurityID: ",
                position.SecurityID.c_str(), ", SecurityType: ", position.SecurityType.c_str(), ", Symbol: ",
                position.Symbol.c_str(), ", ExpiryDate: ", position.ExpiryDate.c_str(), ", OptionType: ",
                position.OptionType.c_str(), ", StrikePrice: ", position.StrikePrice);
            result.Errors.push_back(RowErrorText(number, position.Exchange + " " + position.Symbol + " " +
                                                             position.ExpiryDate + " " + position.OptionType +
                                                             " is not in the security master"));
            continue;
        }
        std::optional<TradeRecord> trade = PositionTrade(position, *contract, now);
        if (!trade) {
            VRK::Util::CVRKLogBin::Instance().WriteFormat(
                "CCCCCCCCCCCCCC", "Order Qty is 0 , Exchange: ", contract->Exchange, ", SecurityID: ",
                contract->SecurityID, ", SecurityType: ", contract->SecurityType, ", Symbol: ", contract->Symbol,
                ", ExpiryDate: ", contract->ExpiryDate, ", OptionType: ", contract->OptionType, ", StrikePrice: ",
                contract->StrikeText);
            // A flat position is counted but is no error, so it does not stop the other lines from
            // being booked.
            ++result.Flat;
            continue;
        }
        bookings.push_back({number, *trade});
    }
    for (const std::string& error : result.Errors)
        VRK::Util::CVRKLog::Log((path + ": " + error).c_str(), 0, kWhere, __LINE__);
    // The all-or-nothing gate: past this point ids are used up and trades are sent.
    if (!result.Errors.empty())
        return result;

    for (Booking& booking : bookings) {
        TradeRecord& t = booking.Trade;
        // Each trade takes four numbers in a row. With the counter at 100, the trade and order ids
        // of KORV are 100, OrderID 101, ExchangeTradeID "102" and ExchangeOrderID "103", and the
        // next trade starts at 104.
        const std::int32_t n = settings.ImportCounter;
        t.KORVTradeID = t.KORVOrderID = n;
        t.OrderID = n + 1;
        SetText(t.ExchangeTradeID, std::to_string(n + 2));
        SetText(t.ExchangeOrderID, std::to_string(n + 3));
        // Advanced before the trade is sent, so the numbers of a trade that fails to save are not
        // handed out again.
        settings.ImportCounter = n + 4;
        if (t.SecurityID[0] != '~' && s.Expiry != nullptr)
            s.Expiry->MarkIfExpired(t);
        // The message carries the address of the trade inside bookings, which must not grow or
        // shrink during this loop. The expiry mark is set beforehand so that the receiver sees it.
        // With no frame the trade counts as taken.
        const VRK::Platform::LRESULT answer =
            s.Frame ? s.Frame->SendMessage(VRK::Net::WM_MANUAL_TRADE_CHANGE,
                                           static_cast<VRK::Platform::WPARAM>(kKindLocalTrade),
                                           reinterpret_cast<VRK::Platform::LPARAM>(&t))
                    : kManualTradeTaken;
        // Stops at the first failed save without undoing anything: trades already taken stay
        // booked, and Booked tells how many.
        if (answer == kManualTradeNotWritten) {
            result.NotSaved = "Line " + std::to_string(booking.Line) +
                              " could not be saved in the trade file (the log says why): the " +
                              std::to_string(result.Booked) +
                              " positions before it are imported and saved, that line and the ones after it are not.";
            VRK::Util::CVRKLog::Log((path + ": " + result.NotSaved).c_str(), 0, kWhere, __LINE__);
            break;
        }
        ++result.Booked;
    }
    // Also runs after a failed save, since the trades before it are in the book and the layout and
    // plug-ins must follow. Only the success popup depends on all of them being saved.
    if (s.Host != nullptr) {
        s.Host->AdjustLayout();
        s.Host->PositionsChanged();
        if (result.NotSaved.empty())
            s.Host->Popup("File Imported Successfully");
    }
    return result;
}

}  // namespace VRK::KORV
