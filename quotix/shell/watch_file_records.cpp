#include "quotix/shell/watch_file_records.h"

#include <cstring>
#include <set>

#include "base/tags.h"
#include "base/wire/tag_value.h"

namespace VRK::Quotix {

namespace {

using Base::CTagValueMessage;
using Base::CTagValueReader;

// Texts of the row record are written at these fixed widths and read at most at them.
constexpr std::uint16_t kKeyWidth = 48;
constexpr std::uint16_t kTypeWidth = 16;
constexpr std::uint16_t kExpiryWidth = 32;
constexpr std::uint16_t kStrikeWidth = 24;
constexpr std::uint16_t kSymbolWidth = 32;

std::uint8_t Flag(bool value) { return value ? 1 : 0; }

// A colour or other 4-byte value of the 8-byte tag range, read explicitly; the reader is
// then told nothing of the value is left, so it does not pass over 8 bytes.
bool GetInt4(CTagValueReader& reader, std::int32_t& value)
{
    if (!reader.Get(value))
        return false;
    reader.SetPosition(reader.GetPosition());
    return true;
}

bool GetFlag(CTagValueReader& reader, bool& value)
{
    std::uint8_t byte = 0;
    if (!reader.Get(byte))
        return false;
    value = byte != 0;
    return true;
}

// A fixed text into a field one byte wider than width: at most width bytes, terminated.
template <std::size_t N>
void GetFixed(CTagValueReader& reader, char (&field)[N], std::uint16_t width)
{
    static_assert(N > 0);
    char buffer[N] = {};
    std::uint16_t size = static_cast<std::uint16_t>(std::min<std::size_t>(width, N - 1));
    if (!reader.GetBytes(buffer, size))
        return;
    buffer[size] = '\0';
    std::memcpy(field, buffer, N);
}

template <std::size_t N>
bool AddFixed(CTagValueMessage& message, std::uint16_t tag, const char (&field)[N], std::uint16_t width)
{
    static_assert(N > 0);
    // Written at its full width, the NUL padding behind the text included.
    char padded[N] = {};
    std::memcpy(padded, field, N);
    padded[N - 1] = '\0';
    return message.AddString(tag, padded, static_cast<std::uint16_t>(std::min<std::size_t>(width, N)), true);
}

}  // namespace

bool BuildSettingsRecord(CTagValueMessage& message, const WatchSettings& s)
{
    bool ok = message.Add(Tag::MessageCode, kCodeWatchSettings);
    ok = ok && message.AddBytes(Tag::WatchFont, &s.GridFont, sizeof s.GridFont);
    ok = ok && message.Add(Tag::WatchBuyColor, s.BuyColor);
    ok = ok && message.Add(Tag::WatchSellColor, s.SellColor);
    ok = ok && message.Add(Tag::WatchCallColor, s.CallColor);
    ok = ok && message.Add(Tag::WatchPutColor, s.PutColor);
    ok = ok && message.Add(Tag::WatchColorBuy, Flag(s.EnableColorBuy));
    ok = ok && message.Add(Tag::WatchColorBuyQty, Flag(s.EnableColorBuyQty));
    ok = ok && message.Add(Tag::WatchColorSell, Flag(s.EnableColorSell));
    ok = ok && message.Add(Tag::WatchColorSellQty, Flag(s.EnableColorSellQty));
    ok = ok && message.Add(Tag::WatchColorLtp, Flag(s.EnableColorLtp));
    ok = ok && message.Add(Tag::WatchColorLtq, Flag(s.EnableColorLtq));
    ok = ok && message.Add(Tag::WatchColorSymbol, Flag(s.EnableColorSymbol));
    ok = ok && message.Add(Tag::WatchDuplicateHighlight, Flag(s.DuplicateHighlight));
    ok = ok && message.Add(Tag::WatchDuplicateColor, s.DuplicateColor);
    ok = ok && message.Add(Tag::WatchFrozenColumns, s.FrozenColumns);
    // Two switches of the 1-byte range the file carries in 4 bytes.
    ok = ok && message.Add(Tag::WatchWholeRowSelect, s.WholeRowSelect);
    ok = ok && message.Add(Tag::WatchShowGridLines, s.ShowGridLines);
    ok = ok && message.Add(Tag::WatchDayCountFlag, s.DayCountEnabled);
    ok = ok && message.Add(Tag::WatchDayCount, s.DayCount);
    ok = ok && message.Add(Tag::WatchSpareFlag, s.SpareFlag);
    ok = ok && message.Add(Tag::WatchRollOver, Flag(s.RollOver));
    ok = ok && message.Add(Tag::WatchAutoSave, Flag(s.AutoSave));
    ok = ok && message.Add(Tag::WatchAutoScroll, Flag(s.AutoScrollOnPaste));
    ok = ok && message.Add(Tag::WatchBackColor, s.BackColor);
    ok = ok && message.Add(Tag::WatchTextColor, s.TextColor);
    ok = ok && message.Add(Tag::WatchSelectionBackColor, s.SelectionBackColor);
    ok = ok && message.Add(Tag::WatchSelectionTextColor, s.SelectionTextColor);
    ok = ok && message.Add(Tag::WatchHighColor, s.HighColor);
    ok = ok && message.Add(Tag::WatchLowColor, s.LowColor);
    ok = ok && message.Add(Tag::WatchHighLowTimer, s.HighLowTimer);
    ok = ok && message.Add(Tag::WatchDeltaDecimals, s.DeltaDecimals);
    ok = ok && message.Add(Tag::WatchThetaDecimals, s.ThetaDecimals);
    ok = ok && message.Add(Tag::WatchGammaDecimals, s.GammaDecimals);
    ok = ok && message.Add(Tag::WatchVegaDecimals, s.VegaDecimals);
    ok = ok && message.Add(Tag::WatchIvDecimals, s.IvDecimals);
    ok = ok && message.Add(Tag::WatchDeltaLotDecimals, s.DeltaLotDecimals);
    ok = ok && message.Add(Tag::WatchThetaLotDecimals, s.ThetaLotDecimals);
    ok = ok && message.Add(Tag::WatchGammaLotDecimals, s.GammaLotDecimals);
    ok = ok && message.Add(Tag::WatchVegaLotDecimals, s.VegaLotDecimals);
    return ok;
}

void ReadSettingsRecord(CTagValueReader& reader, WatchSettings& s)
{
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::WatchFont: {
            KorvuLogFont font{};
            std::uint16_t size = sizeof font;
            if (reader.GetBytes(&font, size) && size == sizeof font) {
                s.GridFont = font;
                s.HasFont = true;
            }
            break;
        }
        case Tag::WatchBuyColor:
            GetInt4(reader, s.BuyColor);
            break;
        case Tag::WatchSellColor:
            GetInt4(reader, s.SellColor);
            break;
        case Tag::WatchCallColor:
            GetInt4(reader, s.CallColor);
            break;
        case Tag::WatchPutColor:
            GetInt4(reader, s.PutColor);
            break;
        case Tag::WatchDuplicateColor:
            GetInt4(reader, s.DuplicateColor);
            break;
        case Tag::WatchBackColor:
            GetInt4(reader, s.BackColor);
            break;
        case Tag::WatchTextColor:
            GetInt4(reader, s.TextColor);
            break;
        case Tag::WatchSelectionBackColor:
            GetInt4(reader, s.SelectionBackColor);
            break;
        case Tag::WatchSelectionTextColor:
            GetInt4(reader, s.SelectionTextColor);
            break;
        case Tag::WatchHighColor:
            GetInt4(reader, s.HighColor);
            break;
        case Tag::WatchLowColor:
            GetInt4(reader, s.LowColor);
            break;
        case Tag::WatchColorBuy:
            GetFlag(reader, s.EnableColorBuy);
            break;
        case Tag::WatchColorBuyQty:
            GetFlag(reader, s.EnableColorBuyQty);
            break;
        case Tag::WatchColorSell:
            GetFlag(reader, s.EnableColorSell);
            break;
        case Tag::WatchColorSellQty:
            GetFlag(reader, s.EnableColorSellQty);
            break;
        case Tag::WatchColorLtp:
            GetFlag(reader, s.EnableColorLtp);
            break;
        case Tag::WatchColorLtq:
            GetFlag(reader, s.EnableColorLtq);
            break;
        case Tag::WatchColorSymbol:
            GetFlag(reader, s.EnableColorSymbol);
            break;
        case Tag::WatchDuplicateHighlight:
            GetFlag(reader, s.DuplicateHighlight);
            break;
        case Tag::WatchRollOver:
            GetFlag(reader, s.RollOver);
            break;
        case Tag::WatchAutoSave:
            GetFlag(reader, s.AutoSave);
            break;
        case Tag::WatchAutoScroll:
            GetFlag(reader, s.AutoScrollOnPaste);
            break;
        case Tag::WatchWholeRowSelect:
        case Tag::WatchShowGridLines: {
            // Written in 4 bytes: the first byte is the switch; the reader then moves on
            // to the next field.
            std::uint8_t byte = 0;
            if (reader.Get(byte))
                (reader.GetTag() == Tag::WatchWholeRowSelect ? s.WholeRowSelect : s.ShowGridLines) = byte != 0 ? 1 : 0;
            break;
        }
        case Tag::WatchDayCountFlag:
            reader.Get(s.DayCountEnabled);
            break;
        case Tag::WatchSpareFlag:
            reader.Get(s.SpareFlag);
            break;
        case Tag::WatchFrozenColumns:
            reader.Get(s.FrozenColumns);
            break;
        case Tag::WatchDayCount:
            reader.Get(s.DayCount);
            break;
        case Tag::WatchHighLowTimer:
            reader.Get(s.HighLowTimer);
            break;
        case Tag::WatchDeltaDecimals:
            reader.Get(s.DeltaDecimals);
            break;
        case Tag::WatchThetaDecimals:
            reader.Get(s.ThetaDecimals);
            break;
        case Tag::WatchGammaDecimals:
            reader.Get(s.GammaDecimals);
            break;
        case Tag::WatchVegaDecimals:
            reader.Get(s.VegaDecimals);
            break;
        case Tag::WatchIvDecimals:
            reader.Get(s.IvDecimals);
            break;
        case Tag::WatchDeltaLotDecimals:
            reader.Get(s.DeltaLotDecimals);
            break;
        case Tag::WatchThetaLotDecimals:
            reader.Get(s.ThetaLotDecimals);
            break;
        case Tag::WatchGammaLotDecimals:
            reader.Get(s.GammaLotDecimals);
            break;
        case Tag::WatchVegaLotDecimals:
            reader.Get(s.VegaLotDecimals);
            break;
        default:
            break;
        }
    }
}

bool BuildRowRecord(CTagValueMessage& message, const WatchRow& row, std::int32_t rollOverIndex, std::uint16_t code)
{
    // A resolved row is saved under its master's key, one still unresolved under its own.
    const ScriptKey& key = row.MasterKey.IsEmpty() ? row.Key : row.MasterKey;
    bool ok = message.Add(Tag::MessageCode, code);
    ok = ok && message.Add(Tag::WatchRowFlag, row.Expired);
    ok = ok && AddFixed(message, Tag::WatchExchange, key.Exchange, kKeyWidth);
    ok = ok && AddFixed(message, Tag::WatchSecurityId, key.SecurityID, kKeyWidth);
    ok = ok && AddFixed(message, Tag::WatchSecurityType, row.SecurityType, kTypeWidth);
    ok = ok && AddFixed(message, Tag::WatchExpiry, row.ExpiryDate, kExpiryWidth);
    ok = ok && AddFixed(message, Tag::WatchOptionType, row.OptionType, kTypeWidth);
    ok = ok && AddFixed(message, Tag::WatchStrike, row.StrikePrice, kStrikeWidth);
    ok = ok && AddFixed(message, Tag::WatchSymbol, row.Symbol, kSymbolWidth);
    ok = ok && message.Add(Tag::WatchRollOverIndex, rollOverIndex);
    ok = ok && message.Add(Tag::WatchOrderQty, row.OrderQty);
    ok = ok && message.Add(Tag::RollOverLetter, static_cast<std::uint8_t>(row.RollOver));
    ok = ok && message.AddStdString(Tag::WatchRemark, row.Remark, 0);
    return ok;
}

bool RecordFieldsWhole(CTagValueReader& reader)
{
    const std::uint16_t start = reader.GetPosition();
    const std::uint8_t* data = reader.GetData();
    const std::uint32_t end = reader.GetEnd();
    const auto read16 = [data](std::uint32_t at) {
        return static_cast<std::uint16_t>(data[at] | (static_cast<unsigned>(data[at + 1]) << 8));
    };
    std::set<std::uint16_t> seen;
    std::uint32_t at = start;
    bool whole = data != nullptr;
    while (whole && at < end) {
        if (at + 3 > end || data[at] != Base::kTagMark) {
            whole = false;
            break;
        }
        const std::uint16_t tag = read16(at + 1);
        at += 3;
        if (tag == Tag::HeaderMode || tag == Tag::HeaderLength || tag == Tag::MessageCode || !seen.insert(tag).second) {
            whole = false;
            break;
        }
        std::uint32_t width = 0;
        if (Base::TagValueWidth(tag) == Base::kTagValueLengthPrefixed) {
            whole = at + 2 <= end;
            if (!whole)
                break;
            width = read16(at);
            at += 2;
        } else {
            width = static_cast<std::uint32_t>(Base::TagValueWidth(tag));
        }
        whole = at + width <= end;
        at += width;
    }
    reader.SetPosition(start);
    return whole;
}

void ReadRowRecord(CTagValueReader& reader, WatchRow& row, std::int32_t& rollOverIndex)
{
    rollOverIndex = -1;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::WatchRowFlag:
            reader.Get(row.Expired);
            break;
        case Tag::WatchExchange:
            GetFixed(reader, row.Key.Exchange, kKeyWidth);
            break;
        case Tag::WatchSecurityId:
            GetFixed(reader, row.Key.SecurityID, kKeyWidth);
            break;
        case Tag::WatchSecurityType:
            GetFixed(reader, row.SecurityType, kTypeWidth);
            break;
        case Tag::WatchExpiry:
            GetFixed(reader, row.ExpiryDate, kExpiryWidth);
            break;
        case Tag::WatchOptionType:
            GetFixed(reader, row.OptionType, kTypeWidth);
            break;
        case Tag::WatchStrike:
            GetFixed(reader, row.StrikePrice, kStrikeWidth);
            break;
        case Tag::WatchSymbol:
            GetFixed(reader, row.Symbol, kSymbolWidth);
            break;
        case Tag::WatchRollOverIndex:
            reader.Get(rollOverIndex);
            break;
        case Tag::WatchOrderQty:
            reader.Get(row.OrderQty);
            break;
        case Tag::RollOverLetter: {
            std::uint8_t letter = 0;
            if (reader.Get(letter))
                row.RollOver = static_cast<char>(letter);
            break;
        }
        case Tag::WatchRemark:
            reader.GetStdString(row.Remark);
            break;
        default:
            break;
        }
    }
}

bool BuildColumnRecord(CTagValueMessage& message, const ColumnLayout& layout)
{
    bool ok = message.Add(Tag::MessageCode, kCodeColumnLayout);
    ok = ok && message.Add(Tag::ColumnMultipleSort, layout.MultipleSort);
    ok = ok && message.AddStdString(Tag::ColumnKey, layout.Key, 0);
    ok = ok && message.AddStdString(Tag::ColumnHeader, layout.Header, 0);
    ok = ok && message.Add(Tag::ColumnWidth, layout.Width);
    ok = ok && message.Add(Tag::ColumnVisible, layout.Visible);
    ok = ok && message.Add(Tag::ColumnAlign, layout.Align);
    ok = ok && message.Add(Tag::ColumnSort, layout.Sort);
    ok = ok && message.Add(Tag::ColumnLocked, layout.Locked);
    ok = ok && message.Add(Tag::ColumnOrder, layout.Order);
    ok = ok && message.Add(Tag::ColumnGroup, layout.Group);
    return ok;
}

void ReadColumnRecord(CTagValueReader& reader, ColumnLayout& layout)
{
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ColumnMultipleSort:
            reader.Get(layout.MultipleSort);
            break;
        case Tag::ColumnKey:
            reader.GetStdString(layout.Key);
            break;
        case Tag::ColumnHeader:
            reader.GetStdString(layout.Header);
            break;
        case Tag::ColumnWidth:
            reader.Get(layout.Width);
            break;
        case Tag::ColumnVisible:
            reader.Get(layout.Visible);
            break;
        case Tag::ColumnAlign:
            reader.Get(layout.Align);
            break;
        case Tag::ColumnSort:
            reader.Get(layout.Sort);
            break;
        case Tag::ColumnLocked:
            reader.Get(layout.Locked);
            break;
        case Tag::ColumnOrder:
            reader.Get(layout.Order);
            break;
        case Tag::ColumnGroup:
            reader.Get(layout.Group);
            break;
        default:
            break;
        }
    }
}

}  // namespace VRK::Quotix
