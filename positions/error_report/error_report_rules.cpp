/*
 * Decides which reports the grid lists, in what order and with which boxes ticked, without
 * touching a widget. Rows hold just a report number and the box; the texts are looked up in the
 * book, and the hidden state is asked of and written to its profile. Positions passed in are
 * indexes into the row list, so they hold only until the next insertion or removal. The code also
 * builds the import notice for a row and the CSV text of the received reports.
 */
#include "positions/error_report/error_report_rules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "positions/error_report/error_report_profile.h"
#include "positions/position_notice_sink.h"
#include "positions/reference/profile_folder.h"

namespace VRK::KORV {

using VRK::Net::ErrorReportRecord;

namespace {

// The array's size is deduced from the field, so it cannot disagree with the record's layout.
template <std::size_t N>
std::string Text(const char (&field)[N])
{
    return FixedText(field, N);
}

}  // namespace

// The grid puts entry c into column c, so this order must stay that of the column table. The
// report number is shown as unsigned: -1 would read 4294967295.
std::array<std::string, kErrorReportColumns> ErrorReportCells(const ErrorReportRecord& record)
{
    return {"",
            Text(record.Status),
            Text(record.Exchange),
            Text(record.MessageText),
            Text(record.ImportType),
            Text(record.Template),
            Text(record.Path),
            Text(record.UserId),
            Text(record.Time),
            Text(record.ServerName),
            Text(record.PathOrName),
            std::to_string(static_cast<std::uint32_t>(record.ReportNumber))};
}

CErrorReportGridRules::CErrorReportGridRules(CErrorReportBook& book, IPositionNoticeSink* sink)
    : m_book(book), m_sink(sink)
{}

// The selection itself does not move. With rows 4, 9, 12 and position 1 selected, report 15 goes
// to position 2, and a following 16 also goes to position 2, ahead of 15.
void CErrorReportGridRules::InsertAfterSelected(ErrorReportRow row)
{
    if (m_selected >= 0 && m_selected < static_cast<int>(m_rows.size()))
        m_rows.insert(m_rows.begin() + m_selected + 1, row);
    else
        m_rows.push_back(row);
}

void CErrorReportGridRules::FillGrid()
{
    m_rows.clear();
    // With no selection each insertion appends, so the rows follow the map's ascending report
    // numbers.
    m_selected = -1;
    for (const auto& [rno, record] : m_book.Received()) {
        if (m_book.Profile().IsHidden(rno) || record.Deleted != 0 || !IsFailedReport(record))
            continue;
        InsertAfterSelected({rno, record.Unfilled != 0});
    }
}

bool CErrorReportGridRules::OnReportReceived(const ErrorReportRecord& record)
{
    if (record.Deleted != 0 || !IsFailedReport(record) || m_book.Profile().IsHidden(record.ReportNumber))
        return false;
    // A report that is listed already gets no second row, and false tells the window that no
    // refresh is needed.
    if (FindRow(record.ReportNumber))
        return false;
    InsertAfterSelected({record.ReportNumber, false});
    return true;
}

std::optional<int> CErrorReportGridRules::FindRow(std::int32_t rno) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].RNo == rno)
            return static_cast<int>(i);
    return std::nullopt;
}

void CErrorReportGridRules::ToggleShowHide(int position)
{
    if (position < 0 || position >= static_cast<int>(m_rows.size()))
        return;
    ErrorReportRow& row = m_rows[static_cast<std::size_t>(position)];
    CErrorReportProfile& profile = m_book.Profile();
    // A ticked box marks a hidden report that is being shown. Toggling it makes the report visible
    // for good and keeps the row, while toggling an unticked one hides the report and removes its
    // row.
    if (row.ShowHide) {
        if (profile.SetReportHidden(row.RNo, false))
            row.ShowHide = false;
        return;
    }
    // A report the profile refuses to record stays listed, so the grid never hides what
    // the next start would show again.
    if (!profile.SetReportHidden(row.RNo, true))
        return;
    m_rows.erase(m_rows.begin() + position);
    // If the last of three rows was selected and removed, the selection moves from 2 to 1; when no
    // row remains it becomes -1.
    if (m_selected >= static_cast<int>(m_rows.size()))
        m_selected = static_cast<int>(m_rows.size()) - 1;
}

// Changes the list alone; the profile's flags stay as they are. Hidden reports without a record
// received in this run cannot be shown and are passed over.
void CErrorReportGridRules::ShowHidden(bool on)
{
    // This is a copy made under the profile's lock, so the loop runs without holding it. The
    // numbers ascend, but with a row selected, 3 and then 7 are both inserted right after it and
    // end up as 7, 3.
    const std::vector<std::int32_t> hidden = m_book.Profile().HiddenReports();
    for (const std::int32_t rno : hidden) {
        const std::optional<int> row = FindRow(rno);
        if (on) {
            if (row)
                m_rows[static_cast<std::size_t>(*row)].ShowHide = true;
            else if (m_book.Find(rno) != nullptr)
                InsertAfterSelected({rno, true});
        } else if (row) {
            m_rows.erase(m_rows.begin() + *row);
        }
    }
    if (m_selected >= static_cast<int>(m_rows.size()))
        m_selected = static_cast<int>(m_rows.size()) - 1;
}

bool CErrorReportGridRules::ShowAllChecked() const { return !m_book.Profile().AnyHidden(); }

// True means that the report names a known import and the notice was built; it is also returned
// when there is no sink to send it to.
bool CErrorReportGridRules::SendImportNotice(int position)
{
    if (position < 0 || position >= static_cast<int>(m_rows.size()))
        return false;
    const ErrorReportRecord* record = m_book.Find(m_rows[static_cast<std::size_t>(position)].RNo);
    if (record == nullptr)
        return false;
    // The comparison is exact, including upper and lower case, and a different name sends nothing.
    const std::string dll = Text(record->PathOrName);
    std::uint16_t code = 0;
    if (dll == "ELMMargin")
        code = kCodeOpenMarginImport;
    else if (dll == "RMSFileImport")
        code = kCodeOpenRmsImport;
    else if (dll == "ExchangesFileImport")
        code = kCodeOpenExchangeImport;
    else
        return false;
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    // The view points into a temporary string that lives until the end of this statement, long
    // enough for the call; storing the view in a variable would leave it dangling.
    message.AddString(Tag::Exchange, std::string_view(Text(record->Exchange)).substr(0, kNoticeExchangeChars));
    message.Finish();
    if (m_sink != nullptr)
        m_sink->SendNotice(message);
    return true;
}

namespace {

// RFC 4180: a field holding a comma, a quote or a line break is quoted, quotes doubled.
std::string CsvField(const std::string& text)
{
    // Plain text passes unchanged. A field a"b becomes "a""b", and one with a comma keeps its text
    // between quotes.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

bool ExportErrorReportCsv(const std::string& path, const ErrorReportMap& reports)
{
    std::string csv = kErrorReportCsvHeader;
    csv += "\r\n";
    for (const auto& [rno, record] : reports) {
        // The order must match the header line. The number comes from the map's key, and
        // PathOrName, which the grid shows, is not exported.
        const std::string fields[] = {std::to_string(rno),      Text(record.Status),     Text(record.Exchange),
                                      Text(record.MessageText), Text(record.ImportType), Text(record.Template),
                                      Text(record.Path),        Text(record.UserId),     Text(record.Time),
                                      Text(record.ServerName)};
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            if (i != 0)
                csv += ',';
            csv += CsvField(fields[i]);
        }
        csv += "\r\n";
    }
    // The text is complete before the file is written, so a failure while building it leaves an
    // existing file untouched.
    if (!VRK::Platform::WriteFileAtomic(path, csv)) {
        VRK::Util::CVRKLog::Log(("Error report CSV not written: " + path).c_str(), errno,
                                "VRK::KORV::ExportErrorReportCsv", __LINE__);
        return false;
    }
    return true;
}

}  // namespace VRK::KORV
