#include "quotix/grid/watch_format_set.h"

#include <algorithm>

namespace VRK::Quotix {

CWatchFormatSet::CWatchFormatSet(std::string mappingPath, IFormatSetBoxes& boxes)
    : m_path(std::move(mappingPath)), m_boxes(boxes)
{}

void CWatchFormatSet::LoadMapping()
{
    Rows.clear();
    std::vector<WatchFormatEntry> entries;
    LoadWatchFormatFile(m_path, entries);
    for (WatchFormatEntry& entry : entries)
        Rows.push_back({std::move(entry), false});
}

bool CWatchFormatSet::IsEditable(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(Rows.size()))
        return false;
    if (Rows[static_cast<std::size_t>(row)].Added)
        return true;
    return column == colCustom || column == colDateFormat;
}

int CWatchFormatSet::OnAdd(int selected)
{
    const int position = FormatAddPosition(selected, static_cast<int>(Rows.size()));
    Rows.insert(Rows.begin() + position, FormatSetRow{{}, true});
    return position;
}

int CWatchFormatSet::OnDelete(std::vector<int> selected, int current)
{
    if (!m_boxes.AskOkCancel(kFormatDeleteQuestion))
        return current;
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    bool removed = false;
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        if (*it >= 0 && *it < static_cast<int>(Rows.size())) {
            Rows.erase(Rows.begin() + *it);
            removed = true;
        }
    }
    if (!removed)
        return current;
    return FormatCurrentAfterDelete(current, static_cast<int>(Rows.size()));
}

bool CWatchFormatSet::OnReset()
{
    const std::u16string path(m_path.begin(), m_path.end());
    if (!m_boxes.AskOkCancel(std::u16string(kFormatResetQuestion) + u"\n" + path))
        return false;
    std::u16string refusal;
    if (!SaveWatchFormatFile(m_path, {}, &refusal)) {
        m_boxes.ShowBox(refusal);
        return false;
    }
    LoadMapping();
    return true;
}

bool CWatchFormatSet::SaveMapping()
{
    std::vector<WatchFormatEntry> entries;
    entries.reserve(Rows.size());
    for (const FormatSetRow& row : Rows)
        entries.push_back(row.Entry);
    std::u16string refusal;
    if (!SaveWatchFormatFile(m_path, entries, &refusal)) {
        m_boxes.ShowBox(refusal);
        return false;
    }
    return true;
}

}  // namespace VRK::Quotix
