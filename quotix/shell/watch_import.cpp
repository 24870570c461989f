#include "quotix/shell/watch_import.h"

#include <climits>

#include "platform/file_util.h"
#include "quotix/model/watch_import_format.h"

namespace VRK::Quotix {

namespace {

constexpr std::size_t kSkippedLinesShown = 5;

std::u16string Widen(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

std::u16string Number(int value)
{
    return Widen(std::to_string(value));
}

}  // namespace

std::vector<std::string_view> SplitCsvLine(std::string_view line)
{
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        line.remove_prefix(comma + 1);
    }
    return fields;
}

int AtoiPrefix(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

ImportColumns ImportColumnsFrom(const std::vector<WatchFormatEntry>& entries)
{
    ImportColumns columns;
    if (!entries.empty())
        columns.Exchange = AtoiPrefix(entries[0].Custom);
    if (entries.size() > 1)
        columns.SecurityId = AtoiPrefix(entries[1].Custom);
    return columns;
}

CsvLineKey ReadCsvLineKey(std::string_view line, const ImportColumns& columns)
{
    CsvLineKey result;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty())
        return result;
    const std::vector<std::string_view> fields = SplitCsvLine(line);
    const auto count = static_cast<int>(fields.size());
    if (columns.Exchange < 1 || columns.Exchange > count || columns.SecurityId < 1 || columns.SecurityId > count) {
        result.Result = CsvLineKey::Kind::Skipped;
        result.Why = std::to_string(count) + " fields, no column " +
                     std::to_string(columns.Exchange > count ? columns.Exchange : columns.SecurityId);
        return result;
    }
    const std::string exchange(fields[static_cast<std::size_t>(columns.Exchange - 1)]);
    const std::string securityId(fields[static_cast<std::size_t>(columns.SecurityId - 1)]);
    CopyName48(result.Key.Exchange, exchange.c_str());
    CopyName48(result.Key.SecurityID, securityId.c_str());
    result.Result = CsvLineKey::Kind::Key;
    return result;
}

std::string ImportSummary::LogLine(const std::string& csvPath) const
{
    return "CSV import of " + csvPath + ": " + std::to_string(LinesRead) + " lines read, " +
           std::to_string(Added) + " rows added, " + std::to_string(Unresolved) + " unresolved, " +
           std::to_string(Dropped) + " unresolved not placed, " + std::to_string(Skipped) + " skipped";
}

std::u16string ImportSummary::BoxText() const
{
    std::u16string text = Number(LinesRead) + u" lines read, " + Number(Added) + u" rows added, " +
                          Number(Unresolved + Dropped) + u" unresolved, " + Number(Skipped) + u" skipped.";
    for (const std::string& line : SkippedLines)
        text += u"\n" + Widen(line);
    if (static_cast<std::size_t>(Skipped) > SkippedLines.size())
        text += u"\n...";
    return text;
}

CWatchImport::CWatchImport(IWatchImportHost& host) : m_host(host)
{}

ImportOutcome CWatchImport::ImportFile(const std::string& csvPath, const std::string& formatPath,
                                       IWatchImportTarget* target, std::u16string& message)
{
    m_summary = {};
    message.clear();
    std::vector<WatchFormatEntry> entries;
    if (!LoadWatchFormatFile(formatPath, entries)) {
        message = u"The import format file cannot be read: " + Widen(formatPath);
        m_host.Log("CSV import: the format file " + formatPath + " cannot be read");
        return ImportOutcome::NoMapping;
    }
    const ImportColumns columns = ImportColumnsFrom(entries);
    if (!columns.Complete()) {
        message = u"The import format " + Widen(formatPath) +
                  u" must give the exchange's and the security id's column numbers in its first two rows.";
        m_host.Log("CSV import: the format file " + formatPath + " maps no exchange or security id column");
        return ImportOutcome::Unmapped;
    }
    std::string csv;
    if (!Platform::ReadWholeFile(csvPath, csv)) {
        message = u"The CSV file cannot be read: " + Widen(csvPath);
        m_host.Log("CSV import: the file " + csvPath + " cannot be read");
        return ImportOutcome::NoCsv;
    }
    const ImportOutcome outcome = ImportText(csv, columns, target, message);
    if (outcome == ImportOutcome::Done)
        m_host.Log(m_summary.LogLine(csvPath));
    return outcome;
}

ImportOutcome CWatchImport::ImportText(std::string_view csvText, const ImportColumns& columns,
                                       IWatchImportTarget* target, std::u16string& message)
{
    m_summary = {};
    message.clear();
    struct Planned {
        ScriptKey Key;
        const MasterRecord* Master;
    };
    std::vector<Planned> plan;
    int lineNumber = 0;
    while (!csvText.empty()) {
        const std::size_t end = csvText.find('\n');
        const std::string_view line = csvText.substr(0, end);
        csvText = end == std::string_view::npos ? std::string_view{} : csvText.substr(end + 1);
        ++lineNumber;
        const CsvLineKey read = ReadCsvLineKey(line, columns);
        if (read.Result == CsvLineKey::Kind::Blank)
            continue;
        ++m_summary.LinesRead;
        if (read.Result == CsvLineKey::Kind::Skipped) {
            ++m_summary.Skipped;
            const std::string note = "line " + std::to_string(lineNumber) + ": " + read.Why;
            m_host.Log("CSV import: skipped " + note);
            if (m_summary.SkippedLines.size() < kSkippedLinesShown)
                m_summary.SkippedLines.push_back(note);
            continue;
        }
        plan.push_back({read.Key, m_host.FindContract(read.Key)});
    }
    if (target == nullptr)
        return ImportOutcome::Done;

    const bool selection = target->HasSelection();
    const bool current = target->HasCurrentRow();
    bool anyBefore = false;
    for (const Planned& planned : plan)
        anyBefore = anyBefore || (planned.Master != nullptr ? selection : current);
    if (anyBefore && target->IsSortedOrGrouped()) {
        message = u" Please Remove Sorting Mode ";
        m_host.Log("CSV import refused: the watch is sorted or grouped");
        const int skipped = m_summary.Skipped;
        m_summary = {};
        m_summary.Skipped = skipped;
        return ImportOutcome::GridSorted;
    }

    // Rows before the selection keep the file's order: none of them takes the selection, so
    // each goes before the row that was selected at the start.
    for (const Planned& planned : plan) {
        WatchRow row;
        row.Key = planned.Key;
        if (planned.Master != nullptr) {
            row.SetMaster(planned.Master);
            ++m_summary.Added;
            if (selection)
                target->InsertScriptRowBefore(row, false, false, true);
            else
                target->AddScriptRow(row, false, true);
        } else if (current) {
            ++m_summary.Unresolved;
            target->InsertScriptRowBefore(row, false, false, true);
        } else {
            ++m_summary.Dropped;
        }
    }
    target->AdjustLayout();
    if (m_summary.Skipped > 0)
        message = m_summary.BoxText();
    return ImportOutcome::Done;
}

}  // namespace VRK::Quotix
