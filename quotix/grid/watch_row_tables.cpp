#include "quotix/grid/watch_row_tables.h"

#include <cstring>
#include <vector>

#include "quotix/grid/watch_columns.h"
#include "quotix/grid/watch_grid_functions.h"
#include "ui/grid/grid_model.h"

namespace VRK::Quotix {

namespace {

UI::CVRKPGridRow* GridRowOf(const WatchRow& row) { return static_cast<UI::CVRKPGridRow*>(row.GridRow); }

void SetTextColor(UI::CVRKPGridRow& gridRow, int column, const QColor& color)
{
    if (UI::CVRKPGridItem* item = gridRow.GetItem(column))
        item->textColor = color;
}

// A call or put colour, or the fallback when the colour is the one that marks "not chosen".
std::int32_t Chosen(std::int32_t color, std::int32_t reference, std::int32_t fallback)
{
    return color == reference ? fallback : color;
}

}  // namespace

QColor ColorFromRef(std::int32_t colorRef)
{
    if (colorRef == -1)
        return {};
    const auto v = static_cast<std::uint32_t>(colorRef);
    return QColor(static_cast<int>(v & 0xFFu), static_cast<int>((v >> 8) & 0xFFu), static_cast<int>((v >> 16) & 0xFFu));
}

void CWatchRowTables::Clear()
{
    m_rowTable.clear();
    m_rowsByKey.clear();
    m_rowsByGridRow.clear();
    m_nextRowNumber = 0;
}

WatchRow* CWatchRowTables::RegisterRow(const WatchRow& row, bool place, int position)
{
    if (static_cast<int>(m_rowTable.size()) != m_nextRowNumber)
        return nullptr;
    const int last = m_nextRowNumber++;
    WatchRow& stored = m_rowTable[last];
    stored.CopyFrom(row);
    stored.RowIndex = last;
    if (stored.GridRow != nullptr)
        m_rowsByGridRow[GridRowOf(stored)] = &stored;

    int target = position + 1;
    for (auto at = m_rowTable.find(position + 1); at != m_rowTable.end() && at->second.Expired != 0; ++at)
        ++target;
    if (!place || target >= last)
        return &stored;

    // Each live row from the target on moves to the next live number; deleted ones stay.
    int receiver = last;
    for (int giver = last - 1; giver >= target; --giver) {
        WatchRow& from = m_rowTable[giver];
        if (from.Expired != 0)
            continue;
        WatchRow& to = m_rowTable[receiver];
        const bool fromIndexed = IsIndexed(from);
        const bool toIndexed = IsIndexed(to);
        if (fromIndexed)
            UnindexRowByKey(from);
        if (toIndexed)
            UnindexRowByKey(to);
        to.CopyFrom(from);
        to.RowIndex = receiver;
        if (to.GridRow != nullptr)
            m_rowsByGridRow[GridRowOf(to)] = &to;
        if (fromIndexed)
            IndexRowByKey(to);
        receiver = giver;
    }
    WatchRow& placed = m_rowTable[receiver];
    if (IsIndexed(placed))
        UnindexRowByKey(placed);
    placed.CopyFrom(row);
    placed.RowIndex = receiver;
    if (placed.GridRow != nullptr)
        m_rowsByGridRow[GridRowOf(placed)] = &placed;
    return &placed;
}

WatchRow* CWatchRowTables::FindRowByGridRow(const UI::CVRKPGridRow* gridRow) const
{
    const auto found = m_rowsByGridRow.find(gridRow);
    return found == m_rowsByGridRow.end() ? nullptr : found->second;
}

WatchRow* CWatchRowTables::NextRowOfScript(const ScriptKey& key, int& rowNumber) const
{
    const auto rows = m_rowsByKey.find(key);
    if (rows == m_rowsByKey.end())
        return nullptr;
    for (auto at = rows->second.upper_bound(rowNumber); at != rows->second.end(); ++at) {
        if (at->second->Expired == 0) {
            rowNumber = at->first;
            return at->second;
        }
    }
    return nullptr;
}

bool CWatchRowTables::IsIndexed(const WatchRow& row) const
{
    const auto rows = m_rowsByKey.find(row.Key);
    if (rows == m_rowsByKey.end())
        return false;
    const auto at = rows->second.find(row.RowIndex);
    return at != rows->second.end() && at->second == &row;
}

void CWatchRowTables::IndexRowByKey(WatchRow& row)
{
    auto rows = m_rowsByKey.find(row.Key);
    if (rows == m_rowsByKey.end()) {
        PaintPlain(row);
        m_rowsByKey[row.Key][row.RowIndex] = &row;
        return;
    }
    if (Colors.DuplicateHighlight && row.Key.SecurityID[0] != '\0') {
        bool onlySelf = false;
        if (rows->second.size() == 1) {
            WatchRow* earlier = rows->second.begin()->second;
            if (earlier->GridRow != row.GridRow) {
                PaintDuplicate(*earlier);
            } else {
                onlySelf = true;
            }
        }
        if (!onlySelf)
            PaintDuplicate(row);
    } else {
        PaintPlain(row);
    }
    rows->second[row.RowIndex] = &row;
}

void CWatchRowTables::UnindexRowByKey(WatchRow& row)
{
    auto rows = m_rowsByKey.find(row.Key);
    if (rows == m_rowsByKey.end())
        return;
    const auto at = rows->second.find(row.RowIndex);
    if (at != rows->second.end() && at->second == &row)
        rows->second.erase(at);
    if (rows->second.empty()) {
        m_rowsByKey.erase(rows);
        return;
    }
    if (rows->second.size() == 1 && Colors.DuplicateHighlight && row.Key.SecurityID[0] != '\0')
        PaintPlain(*rows->second.begin()->second);
}

void CWatchRowTables::MoveGridRow(const UI::CVRKPGridRow* from, UI::CVRKPGridRow* to)
{
    const auto found = m_rowsByGridRow.find(from);
    if (found == m_rowsByGridRow.end())
        return;
    WatchRow* row = found->second;
    m_rowsByGridRow.erase(found);
    row->GridRow = to;
    m_rowsByGridRow[to] = row;
}

void CWatchRowTables::PaintPlain(WatchRow& row)
{
    UI::CVRKPGridRow* gridRow = GridRowOf(row);
    if (gridRow == nullptr)
        return;
    for (int column = 0; column < gridRow->GetItemCount(); ++column)
        SetTextColor(*gridRow, column, QColor());
    if (row.Master != nullptr) {
        QColor optionColor;
        if (FixedTextEqual16(row.Master->OptionType, "CE"))
            optionColor = ColorFromRef(Colors.CallColor);
        else if (FixedTextEqual16(row.Master->OptionType, "PE"))
            optionColor = ColorFromRef(Colors.PutColor);
        SetTextColor(*gridRow, WatchCol::StrikePrice, optionColor);
        SetTextColor(*gridRow, WatchCol::Option, optionColor);
    }
    RedrawRow(row);
}

void CWatchRowTables::PaintDuplicate(WatchRow& row)
{
    UI::CVRKPGridRow* gridRow = GridRowOf(row);
    if (gridRow == nullptr)
        return;
    const QColor duplicate = ColorFromRef(Colors.DuplicateColor);
    for (int column = 0; column < gridRow->GetItemCount(); ++column)
        SetTextColor(*gridRow, column, duplicate);
    const UI::CVRKPGridItem* option = gridRow->GetItem(WatchCol::Option);
    const QString optionText = option != nullptr ? option->Text() : QString();
    std::int32_t optionColor = Colors.DuplicateColor;
    if (optionText == u"CE")
        optionColor = Chosen(Colors.CallColor, Colors.ReferenceTextColor, Colors.DuplicateColor);
    else if (optionText == u"PE")
        optionColor = Chosen(Colors.PutColor, Colors.ReferenceTextColor, Colors.DuplicateColor);
    SetTextColor(*gridRow, WatchCol::StrikePrice, ColorFromRef(optionColor));
    SetTextColor(*gridRow, WatchCol::Option, ColorFromRef(optionColor));
    RedrawRow(row);
}

void CWatchRowTables::ApplyOptionColors()
{
    for (auto& [key, rows] : m_rowsByKey) {
        if (rows.size() < 2)
            continue;
        for (auto& [number, row] : rows) {
            UI::CVRKPGridRow* gridRow = GridRowOf(*row);
            if (gridRow == nullptr)
                continue;
            const char* optionType = row->Master != nullptr ? row->Master->OptionType : row->OptionType;
            const bool call = FixedTextEqual16(optionType, "CE");
            const bool put = FixedTextEqual16(optionType, "PE");
            const QColor other = Colors.DuplicateHighlight ? ColorFromRef(Colors.DuplicateColor) : QColor();
            for (int column = 0; column < gridRow->GetItemCount(); ++column)
                if (column != WatchCol::StrikePrice && column != WatchCol::Option)
                    SetTextColor(*gridRow, column, other);
            if (call || put) {
                std::int32_t color = call ? Colors.CallColor : Colors.PutColor;
                if (Colors.DuplicateHighlight)
                    color = Chosen(color, Colors.ReferenceTextColor, Colors.DuplicateColor);
                SetTextColor(*gridRow, WatchCol::StrikePrice, ColorFromRef(color));
                SetTextColor(*gridRow, WatchCol::Option, ColorFromRef(color));
            }
            RedrawRow(*row);
        }
    }
}

void CWatchRowTables::RedrawRow(WatchRow& row)
{
    if (m_painter != nullptr && row.GridRow != nullptr)
        m_painter->RedrawRow(GridRowOf(row));
}

}  // namespace VRK::Quotix
