/*
 * Turns trade book rows into CSV text and puts that text on disk. BuildTradeBookCsv writes the
 * captions and then asks FormatCsvCell for each cell, which reads the row's fields, or the
 * contract master where the row has one, and quotes only what needs it. The text is built whole in
 * memory before WriteFileReplacing sees it, so formatting and file errors stay apart. Nothing here
 * keeps state between calls.
 */
#include "trades/trade_book_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "base/code_tables.h"
#include "base/master/master_record.h"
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
    // The largest double has 309 digits before the point; with a sign, the point and six decimals
    // that makes 317 characters, so the buffer holds the decimals asked for here.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer, result.ptr);
}

// The text say "hi" becomes "say ""hi""" with its outer quotes. The reserve counts only the outer
// pair, so doubled quotes may still grow the string.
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
    // A bare carriage return forces quotes too, since CSV readers may take it as the end of a
    // line.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    return Quoted(text);
}

std::string_view TrimRight(std::string_view text)
{
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Goes through the grid's own formatter, so a time cell overwritten in the row's edits is exported
// as overwritten.
std::string ShownText(const TradeBookRow& row, int column)
{
    TradeBookCell cell;
    FormatTradeBookCell(row, column, cell);
    return cell.Text;
}

// Keeps a null name from reaching a string_view, whose construction from null is undefined.
const char* Named(const char* name) { return name != nullptr ? name : ""; }

}  // namespace

std::string FormatCsvCell(int column, const TradeBookRow& row, const std::string& server)
{
    // May be null. The contract columns below take the master's value when there is one and fall
    // back to the texts kept in the row.
    const MasterRecord* m = row.Master;
    switch (column) {
    case kTbServer:
        return Field(server);
    case kTbUserID:
        return Field(row.Text(kRtUserID));
    case kTbKORVTradeID:
        return std::to_string(row.KORVTradeID);
    case kTbKORVOrderID:
        return std::to_string(row.KORVOrderID);
    case kTbOrderID:
        return std::to_string(row.OrderID);
    case kTbExchangeOrderID:
        return Field(row.Text(kRtExchangeOrderID));
    case kTbExchangeTradeID:
        return Field(row.Text(kRtExchangeTradeID));
    case kTbOrderTime:
    case kTbExchangeOrderTime:
    case kTbExchangeTradeTime:
        return ShownText(row, column);
    case kTbExchange:
        return Field(m != nullptr ? Text(m->Exchange) : row.Text(kRtExchange));
    case kTbSecurityType:
        return Field(m != nullptr ? Text(m->SecurityType) : row.Text(kRtSecurityType));
    case kTbSymbol:
        // Only trailing spaces go; leading ones stay part of the symbol.
        return Field(TrimRight(m != nullptr ? Text(m->Symbol) : row.Text(kRtSymbol)));
    case kTbExpiryDate:
        return Field(m != nullptr ? Text(m->ExpiryDate) : row.Text(kRtExpiryDate));
    case kTbOptionType:
        return Field(m != nullptr ? Text(m->OptionType) : row.Text(kRtOptionType));
    case kTbStrikePrice:
        // Written from the number, not from the strike text the grid shows: 1250.5 becomes
        // 1250.5000.
        return Fixed(m != nullptr ? m->StrikePrice : row.StrikePrice, 4);
    case kTbSecurityID:
        return Field(m != nullptr ? Text(m->SecurityID) : row.Text(kRtSecurityID));
    case kTbClientID:
        return Field(row.Text(kRtClientID));
    case kTbManagerID:
        return Field(row.Text(kRtManagerID));
    case kTbMemberID:
        return Field(row.Text(kRtMemberID));
    case kTbCTCLID:
        return Field(row.Text(kRtCTCLID));
    case kTbTerminalInfo:
        return Field(row.Text(kRtTerminalInfo));
    case kTbPancard:
        return Field(row.Text(kRtPancard));
    case kTbStrategyName:
        return Field(row.Text(kRtStrategyName));
    case kTbPluginID:
        return Field(row.Text(kRtPluginID));
    case kTbSide:
        return row.Side == 1 ? "Buy" : row.Side == 2 ? "Sell" : "Both";
    case kTbQuantity:
        // Already in lots when the row was made in lot mode, so the caller's lotMode for the
        // caption must match the rows.
        return std::to_string(row.ShownQuantity);
    case kTbPendingQuantity:
        return std::to_string(row.ShownPending);
    case kTbPrice:
        // Six decimals whatever the row's own decimals are: 101.5 becomes 101.500000.
        return Fixed(row.Price, 6);
    case kTbOrderType:
        return Field(Named(VRK::Base::OrderTypeName(row.OrderType)));
    case kTbOpenClose:
        return Field(Named(VRK::Base::OpenCloseName(row.OpenClose)));
    case kTbFeature:
        return Field(Named(VRK::Base::OrderSourceName(row.Feature)));
    case kTbProductType:
        return row.ProductType == 3 ? "INTRADAY" : "CARRY";
    case kTbReferenceText:
        return Quoted(row.Text(kRtReferenceText));
    default:
        return {};  // Multiplier, the three rates and anything outside the table
    }
}

std::string BuildTradeBookCsv(const std::vector<int>& columns, bool lotMode, const std::vector<const TradeBookRow*>& rows,
                              const std::string& server)
{
    std::string out;
    // An estimate of 12 bytes a cell: 1000 rows of 10 columns reserve 120064 bytes. Longer cells
    // only cost a reallocation.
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
    // Eight digits and the terminator fit with room to spare.
    char day[16];
    VRK::Util::FormatTimeByPattern(day, sizeof day, nowSeconds, "yyyyMMdd", false);
    return std::string("LocalTradeBook_") + day + ".CSV";
}

bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& error)
{
    // Every step is checked by hand: a short write (a full disk, a file-size limit) must not
    // leave a cut file in place of the old one.
    const std::filesystem::path target(path);
    // A bare file name has an empty parent, so the current folder stands in. The temporary file
    // must share the target's folder because rename cannot cross file systems.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / (target.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the chosen name over the X's in temp, so the later unlink and rename use the
    // real name.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The code is taken by value before close and unlink run, as either may change errno.
    auto fail = [&](int code) {
        error = std::strerror(code);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal came before anything was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        // A write may take fewer bytes than offered; the next turn goes on from here.
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file readable by its owner alone, hence the wider mode. The sync comes
    // before the rename so that the new name does not point at data still unwritten.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
        return fail(errno);
    // Not through fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // On POSIX the rename swaps the name in one step, so a reader opens either the old file or the
    // new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace VRK::KORV
