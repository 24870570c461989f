#include "plugins/dll_update_rules.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "platform/file_util.h"

namespace VRK::Plugins {

namespace {

std::vector<std::string> SplitDots(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

bool ReadDecimal(const std::string& text, std::uint64_t& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool IsServerVersionNewer(const std::string& local, const std::string& server)
{
    if (local == server || local.empty() || server.empty())
        return false;
    const std::vector<std::string> ours = SplitDots(local);
    const std::vector<std::string> theirs = SplitDots(server);
    if (ours.size() != theirs.size())
        return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        std::uint64_t a = 0, b = 0;
        if (!ReadDecimal(ours[i], a) || !ReadDecimal(theirs[i], b))
            return false;
        if (a != b)
            return a < b;
    }
    return false;
}

std::vector<std::string> SelectOfferedRows(const std::map<std::string, OfferedFile>& offer,
                                           const std::map<std::string, InstalledFile>& installed)
{
    for (const auto& [name, offered] : offer) {
        if (!StartsWith(name, kDependencyPackage))
            continue;
        const auto found = installed.find(name);
        if (found == installed.end())
            continue;
        if (IsServerVersionNewer(found->second.Version, offered.ServerVersion) || found->second.Sum != offered.Sum)
            return {name};
        return {};
    }
    std::vector<std::string> rows;
    for (const auto& [name, offered] : offer) {
        const auto found = installed.find(name);
        if (found != installed.end() && IsServerVersionNewer(found->second.Version, offered.ServerVersion) &&
            found->second.Sum != offered.Sum)
            rows.push_back(name);
    }
    return rows;
}

bool AllRowState(const std::vector<bool>& rowBoxes)
{
    for (const bool ticked : rowBoxes)
        if (!ticked)
            return false;
    return !rowBoxes.empty();
}

std::string CollectUpdateSelection(const std::vector<std::string>& names, const std::vector<bool>& ticked)
{
    std::string selection;
    for (std::size_t i = 0; i < names.size() && i < ticked.size(); ++i) {
        if (!ticked[i])
            continue;
        if (!selection.empty())
            selection += ',';
        selection += names[i];
    }
    return selection;
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string BuildExportCsv(const std::vector<ExportRow>& rows, const std::map<std::string, Checksum>& serverSums)
{
    std::string text = "DllName,Version,Ignore,ReminderDate,Checksum\n";
    for (const ExportRow& row : rows) {
        std::string sum;
        if (const auto found = serverSums.find(row.Name); found != serverSums.end()) {
            char pair[3];
            for (const std::uint8_t byte : found->second) {
                std::snprintf(pair, sizeof pair, "%02x", byte);
                sum += pair;
            }
        }
        text += CsvField(row.Name) + ',' + CsvField(row.Version) + ',' + (row.Ignore ? "true" : "false") + ", ," + sum +
                '\n';
    }
    return text;
}

std::string ExportFileName(const std::string& loginId, const std::string& displayText)
{
    if (loginId.empty())
        return {};
    const std::string name = loginId + displayText + ".csv";
    return Platform::IsPlainFileName(name) ? name : std::string();
}

std::string CTypeAhead::OnKey(char key, std::int64_t nowMs)
{
    if (!std::isalnum(static_cast<unsigned char>(key)))
        return {};
    if (m_lastMatchMs < 0 || nowMs - m_lastMatchMs > kResetMs)
        m_text.clear();
    m_text += static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    return m_text;
}

int CTypeAhead::Find(const std::vector<std::string>& rows, std::int64_t nowMs)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].compare(0, m_text.size(), m_text) == 0) {
            m_lastMatchMs = nowMs;
            return static_cast<int>(i);
        }
    }
    m_text.clear();
    return -1;
}

void CDllUpdateListRows::Start(bool updateMode)
{
    m_updateMode = updateMode;
    m_rows.clear();
    Row all;
    all.Name = "ALL";
    m_rows.push_back(all);
}

void CDllUpdateListRows::Clear() { Start(m_updateMode); }

void CDllUpdateListRows::FillStatus(const std::vector<std::pair<std::string, Entry>>& entries)
{
    Start(false);
    for (const auto& [name, entry] : entries)
        m_rows.push_back({name, entry.Version, entry.ServerVersion, false, entry.Ignore, {}, false});
    RefreshAll(colIgnore);
}

void CDllUpdateListRows::FillFailed(const std::map<std::string, std::string>& failed,
                                    const std::map<std::string, Entry>& entries)
{
    Start(false);
    for (const auto& [name, text] : failed) {
        const auto found = entries.find(name);
        if (found != entries.end())
            m_rows.push_back(
                {name, found->second.Version, found->second.ServerVersion, false, found->second.Ignore, text, true});
    }
    RefreshAll(colIgnore);
}

void CDllUpdateListRows::FillUpdate(const std::vector<std::string>& names, const std::map<std::string, Entry>& entries)
{
    Start(true);
    for (const std::string& name : names) {
        const auto found = entries.find(name);
        if (found != entries.end())
            m_rows.push_back(
                {name, found->second.Version, found->second.ServerVersion, true, found->second.Ignore, {}, false});
    }
    RefreshAll(colUpdate);
}

void CDllUpdateListRows::RefreshAll(Column column)
{
    std::vector<bool> boxes;
    for (std::size_t i = 1; i < m_rows.size(); ++i)
        boxes.push_back(Box(m_rows[i], column));
    Box(m_rows[0], column) = AllRowState(boxes);
}

void CDllUpdateListRows::SetBox(int row, Column column, bool ticked)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size() || (column != colUpdate && column != colIgnore))
        return;
    if (row == 0) {
        for (Row& each : m_rows)
            Box(each, column) = ticked;
        return;
    }
    Box(m_rows[static_cast<std::size_t>(row)], column) = ticked;
    RefreshAll(column);
}

bool CDllUpdateListRows::ToggleIgnore(const std::vector<int>& selectedRows, int focusColumn)
{
    if (focusColumn != colName && focusColumn != colVersion && focusColumn != colIgnore)
        return false;
    for (const int row : selectedRows)
        if (row >= 0 && static_cast<std::size_t>(row) < m_rows.size())
            m_rows[static_cast<std::size_t>(row)].Ignore = !m_rows[static_cast<std::size_t>(row)].Ignore;
    return true;
}

std::string CDllUpdateListRows::Selection() const
{
    std::vector<std::string> names;
    std::vector<bool> ticked;
    for (std::size_t i = 1; i < m_rows.size(); ++i) {
        names.push_back(m_rows[i].Name);
        ticked.push_back(m_rows[i].Update);
    }
    return CollectUpdateSelection(names, ticked);
}

bool CDllUpdateListRows::IsColumnVisible(Column column) const
{
    switch (column) {
    case colLatest:
    case colUpdate:
        return m_updateMode;
    case colIgnore:
        return !m_updateMode;
    default:
        return true;
    }
}

}  // namespace VRK::Plugins
