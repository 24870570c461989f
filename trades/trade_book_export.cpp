#include "trades/trade_book_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "base/code_tables.h"
#include "base/master_record.h"
#include "base/time_util.h"
#include "positions/manual_trades/manual_trade_codec.h"

namespace VRK::KORV {
namespace {

template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return FieldText(field, N);
}

// Fixed decimals whatever the process's locale says about the decimal mark.
std::string Fixed(double value, int decimals)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer, result.ptr);
}

std::string Quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string Field(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    return Quoted(text);
}

std::string_view TrimRight(std::string_view text)
{
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string ShownText(const TradeBookRow& row, int column)
{
    TradeBookCell cell;
    FormatTradeBookCell(row, column, cell);
    return cell.Text;
}

const char* Named(const char* name) { return name != nullptr ? name : ""; }

}  // namespace

std::string FormatCsvCell(int column, const TradeBookRow& row, const std::string& server)
{
    const TradeRecord& t = row.Trade;
    const MasterRecord* m = t.Master;
    switch (column) {
    case kTbServer:
        return Field(server);
    case kTbUserID:
        return Field(Text(t.UserID));
    case kTbKORVTradeID:
        return std::to_string(t.KORVTradeID);
    case kTbKORVOrderID:
        return std::to_string(t.KORVOrderID);
    case kTbOrderID:
        return std::to_string(t.OrderID);
    case kTbExchangeOrderID:
        return Field(Text(t.ExchangeOrderID));
    case kTbExchangeTradeID:
        return Field(Text(t.ExchangeTradeID));
    case kTbOrderTime:
    case kTbExchangeOrderTime:
    case kTbExchangeTradeTime:
        return ShownText(row, column);
    case kTbExchange:
        return Field(m != nullptr ? Text(m->Exchange) : Text(t.Exchange));
    case kTbSecurityType:
        return Field(m != nullptr ? Text(m->SecurityType) : Text(t.SecurityType));
    case kTbSymbol:
        return Field(TrimRight(m != nullptr ? Text(m->Symbol) : Text(t.Symbol)));
    case kTbExpiryDate:
        return Field(m != nullptr ? Text(m->ExpiryDate) : Text(t.ExpiryDate));
    case kTbOptionType:
        return Field(m != nullptr ? Text(m->OptionType) : Text(t.OptionType));
    case kTbStrikePrice:
        return Fixed(m != nullptr ? m->StrikePrice : t.StrikePrice, 4);
    case kTbSecurityID:
        return Field(m != nullptr ? Text(m->SecurityID) : Text(t.SecurityID));
    case kTbClientID:
        return Field(Text(t.ClientID));
    case kTbManagerID:
        return Field(Text(t.ManagerID));
    case kTbMemberID:
        return Field(Text(t.MemberID));
    case kTbCTCLID:
        return Field(Text(t.CTCLID));
    case kTbTerminalInfo:
        return Field(Text(t.TerminalInfo));
    case kTbPancard:
        return Field(Text(t.Pancard));
    case kTbStrategyName:
        return Field(Text(t.StrategyName));
    case kTbPluginID:
        return Field(Text(t.PluginID));
    case kTbSide:
        return t.Side == 1 ? "Buy" : t.Side == 2 ? "Sell" : "Both";
    case kTbQuantity:
        return std::to_string(row.ShownQuantity);
    case kTbPendingQuantity:
        return std::to_string(row.ShownPending);
    case kTbPrice:
        return Fixed(t.Price, 6);
    case kTbOrderType:
        return Field(Named(VRK::Base::OrderTypeName(t.OrderType)));
    case kTbOpenClose:
        return Field(Named(VRK::Base::OpenCloseName(t.OpenClose)));
    case kTbFeature:
        return Field(Named(VRK::Base::OrderSourceName(t.Feature)));
    case kTbProductType:
        return t.ProductType == 3 ? "INTRADAY" : "CARRY";
    case kTbReferenceText:
        return Quoted(Text(t.ReferenceText));
    default:
        return {};  // Multiplier, the three rates and anything outside the table
    }
}

std::string BuildTradeBookCsv(const std::vector<int>& columns, bool lotMode, const std::vector<const TradeBookRow*>& rows,
                              const std::string& server)
{
    std::string out;
    out.reserve(64 + rows.size() * columns.size() * 12);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i != 0)
            out.push_back(',');
        out += Field(TradeBookColumnCaption(columns[i], lotMode));
    }
    for (const TradeBookRow* row : rows) {
        out.push_back('\n');
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i != 0)
                out.push_back(',');
            out += FormatCsvCell(columns[i], *row, server);
        }
    }
    return out;
}

std::string TradeBookExportFileName(std::int64_t nowSeconds)
{
    char day[16];
    VRK::Util::FormatTimeByPattern(day, sizeof day, nowSeconds, "yyyyMMdd", false);
    return std::string("LocalTradeBook_") + day + ".CSV";
}

bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& error)
{
    // Every step is checked by hand: a short write (a full disk, a file-size limit) must not
    // leave a cut file in place of the old one.
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / (target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    auto fail = [&](int code) {
        error = std::strerror(code);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace VRK::KORV
