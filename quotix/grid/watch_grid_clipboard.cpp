#include "quotix/grid/watch_grid_clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_commands.h"
#include "ui/grid/grid_rules.h"
#include "ui/grid/grid_sort_proxy.h"

namespace VRK::Quotix {

using UI::CVRKPGridRow;

namespace {

constexpr std::size_t kKeyField = 49;  // a key text, its terminator and zero fill

template <std::size_t N>
std::string_view Cut(const char (&field)[N], std::size_t width)
{
    return std::string_view(field, strnlen(field, std::min(N, width)));
}

bool AddCut(Base::CTagValueMessage& message, std::uint16_t tag, std::string_view text, std::size_t width)
{
    return text.empty() || message.AddString(tag, text.substr(0, width));
}

// A key half: the master's text, or the cell's typed text as a fixed 49-byte field.
bool AddKeyHalf(Base::CTagValueMessage& message, std::uint16_t tag, const char* resolved, bool isResolved,
                const std::string& cell)
{
    if (isResolved)
        return AddCut(message, tag, std::string_view(resolved, strnlen(resolved, kKeyTextChars)), kKeyTextChars);
    if (cell.empty())
        return true;
    char field[kKeyField] = {};
    std::memcpy(field, cell.data(), std::min(cell.size(), kKeyTextChars));
    return message.AddString(tag, field, static_cast<std::uint16_t>(kKeyField), true);
}

template <std::size_t N>
void GetCut(Base::CTagValueReader& reader, char (&field)[N], std::size_t width)
{
    char buffer[N] = {};
    std::uint16_t size = static_cast<std::uint16_t>(std::min(N - 1, width));
    if (!reader.GetBytes(buffer, size))
        return;
    buffer[std::min<std::size_t>(size, N - 1)] = '\0';
    std::memcpy(field, buffer, N);
}

std::string CellText(const CVRKPGridRow& row, int column)
{
    const UI::CVRKPGridItem* item = row.GetItem(column);
    return item != nullptr ? item->Text().toStdString() : std::string();
}

}  // namespace

bool BuildClipboardRecord(Base::CTagValueMessage& message, const WatchRow& row, const std::string& exchangeCell,
                          const std::string& securityIdCell)
{
    const bool resolved = row.Master != nullptr;
    bool ok = message.Add(Tag::MessageCode, kCodeScriptRecord);
    ok = ok && AddKeyHalf(message, Tag::Exchange, row.MasterKey.Exchange, resolved, exchangeCell);
    ok = ok && AddKeyHalf(message, Tag::SecurityID, row.MasterKey.SecurityID, resolved, securityIdCell);
    ok = ok && AddCut(message, Tag::SecurityType, Cut(row.SecurityType, 16), 16);
    ok = ok && AddCut(message, Tag::Symbol, Cut(row.Symbol, 32), 32);
    ok = ok && AddCut(message, Tag::ExpiryDate, Cut(row.ExpiryDate, 32), 32);
    ok = ok && AddCut(message, Tag::OptionType, Cut(row.OptionType, 16), 16);
    ok = ok && AddCut(message, Tag::StrikeText, Cut(row.StrikePrice, 24), 24);
    ok = ok && message.AddString(Tag::ScriptRemark, row.Remark.c_str(),
                                 static_cast<std::uint16_t>(std::min<std::size_t>(row.Remark.size() + 1, 4096)), true);
    ok = ok && message.Add(Tag::OrderQuantity, row.OrderQty);
    ok = ok && message.Add(Tag::RollOverLetter, static_cast<std::uint8_t>(row.RollOver));
    ok = ok && message.Add(Tag::Price, row.LastRecord.BestBuyPrice());
    ok = ok && message.Add(Tag::SellAmount, row.LastRecord.BestSellPrice());
    return ok;
}

bool ReadClipboardRecord(Base::CTagValueReader& reader, WatchRow& row)
{
    if (reader.GetCode() != kCodeScriptRecord)
        return false;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Exchange:
            GetCut(reader, row.Key.Exchange, kKeyTextChars);
            break;
        case Tag::SecurityID:
            GetCut(reader, row.Key.SecurityID, kKeyTextChars);
            break;
        case Tag::SecurityType:
            GetCut(reader, row.SecurityType, 16);
            break;
        case Tag::Symbol:
            GetCut(reader, row.Symbol, 32);
            break;
        case Tag::ExpiryDate:
            GetCut(reader, row.ExpiryDate, 32);
            break;
        case Tag::OptionType:
            GetCut(reader, row.OptionType, 16);
            break;
        case Tag::StrikeText:
            GetCut(reader, row.StrikePrice, 24);
            break;
        case Tag::ScriptRemark:
            reader.GetStdString(row.Remark);
            break;
        case Tag::OrderQuantity:
            reader.Get(row.OrderQty);
            break;
        case Tag::RollOverLetter: {
            std::uint8_t letter = 0;
            if (reader.Get(letter))
                row.RollOver = static_cast<char>(letter);
            break;
        }
        default:
            break;
        }
    }
    return true;
}

// ---- the grid's copy and paste ---------------------------------------------------------------------

void CWatchGrid::CopyToClipboard(bool cut)
{
    // The selected rows, top to bottom as shown.
    std::set<int> viewRows;
    if (selectionModel() != nullptr)
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            viewRows.insert(index.row());
    bool any = false;
    for (int view : viewRows) {
        const QModelIndex source = GetSortProxy()->mapToSource(GetSortProxy()->index(view, 0));
        CVRKPGridRow* gridRow = GetRow(source.row());
        WatchRow* row = gridRow != nullptr ? Rows().Tables().FindRowByGridRow(gridRow) : nullptr;
        if (row == nullptr)
            continue;
        row->Remark = CellText(*gridRow, WatchCol::Remark);
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        if (!BuildClipboardRecord(message, *row, CellText(*gridRow, WatchCol::Exchange),
                                  CellText(*gridRow, WatchCol::SecurityID)))
            continue;
        message.Finish();
        const std::uint32_t length = message.GetSize();
        auto bytes = std::make_unique<std::uint8_t[]>(length);
        std::memcpy(bytes.get(), message.GetData(), length);
        AppendClipboardData(std::move(bytes), length);
        any = true;
    }
    if (!any)
        return;
    // Rows go only once their records are safely on the clipboard.
    if (FlushClipboardData() && cut)
        OnWatchCommand(ID_DELETE_SCRIPT);
}

bool CWatchGrid::PasteFromClipboard()
{
    m_pasteCount = 0;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    const QByteArray bytes = ReadPrivateData(clipboard->mimeData());
    if (bytes.isEmpty())
        return false;
    CVRKPGridRow* current = GetCurSel();
    int position = current != nullptr ? GetGridModel()->FindRowById(current->GetId()) : -1;
    clearSelection();
    UI::WalkPastedMessages(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size()), [this, &position](Base::CTagValueReader& reader) {
                               const std::uint16_t length = reader.GetEnd();
                               if (!reader.Frame())
                                   return std::uint16_t{0};
                               ++m_pasteCount;
                               try {
                                   WatchRow row;
                                   if (ReadClipboardRecord(reader, row)) {
                                       Rows().SetPasteInserting(true);
                                       Quotix::InsertScriptRow(*this, row, position, false);
                                       Rows().SetPasteInserting(false);
                                   }
                               } catch (const std::exception& error) {
                                   Rows().SetPasteInserting(false);
                                   Util::CVRKLog::Log((std::string("pasted script not inserted: ") + error.what()).c_str(),
                                                      0, "VRK::Quotix::CWatchGrid::PasteFromClipboard", __LINE__);
                               }
                               return length;
                           });
    SelectRow(*this, position);
    if (m_excelOn)
        Rows().RewriteExcel();
    return true;
}

}  // namespace VRK::Quotix
