#pragma once
// The decisions of the Notification window's grid, without a display: which reports have
// rows and in what order, Show/Hide by click and Space, "ShowAll", Enter's notices to the
// plug-ins, and the CSV export.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "positions/error_report/error_report_book.h"

namespace VRK::KORV {

class IPositionNoticeSink;

inline constexpr std::uint16_t kCodeOpenMarginImport = 32110;    // DLLName "ELMMargin"
inline constexpr std::uint16_t kCodeOpenRmsImport = 32111;       // DLLName "RMSFileImport"
inline constexpr std::uint16_t kCodeOpenExchangeImport = 32112;  // DLLName "ExchangesFileImport"
inline constexpr std::size_t kNoticeExchangeChars = 48;

struct ErrorReportColumn {
    const char* Key;
    const char* Caption;
    int Width;
    bool ReadOnly;
};
inline constexpr int kErrorReportColumns = 12;
inline constexpr int kColShowHide = 0;
inline constexpr int kColTime = 8;
inline constexpr int kColRNo = 11;
inline constexpr std::array<ErrorReportColumn, kErrorReportColumns> kErrorReportColumnTable{{
    {"colShowhide", "Show/Hide", 80, false},
    {"colStatus", "Status", 80, false},
    {"colExchange", "Exchange", 80, false},
    {"colMsg", "MSG", 80, false},
    {"colImportType", "ImportType", 120, true},
    {"colTemplate", "Template", 80, true},
    {"colPath", "Path", 120, true},
    {"colCreatedBy", "CreatedBy", 120, true},
    {"colTime", "Time", 120, true},
    {"colServerName", "ServerName", 120, true},
    {"colDLLName", "DLLName", 120, true},
    {"colRNo", "RNo", 120, true},
}};

// The texts of a report in column order (Show/Hide's cell is the check box, left empty).
std::array<std::string, kErrorReportColumns> ErrorReportCells(const VRK::Net::ErrorReportRecord& record);

struct ErrorReportRow {
    std::int32_t RNo = 0;
    bool ShowHide = false;  // checked: the report is hidden and shown only through "ShowAll"
};

// Thread: the UI thread; no lock.
class CErrorReportGridRules {
public:
    CErrorReportGridRules(CErrorReportBook& book, IPositionNoticeSink* sink);

    // Rebuilds every row from the received reports: not hidden, not deleted, "Failed".
    void FillGrid();
    // A report arriving while the window is open: a row after the selected one, unless
    // it is hidden, deleted or not "Failed". True when a row was added.
    bool OnReportReceived(const VRK::Net::ErrorReportRecord& record);
    // Show/Hide of a row by click or Space, decided by the value before any change:
    // checked shows the report again (the check cleared), unchecked hides it (the row goes).
    void ToggleShowHide(int position);
    // "ShowAll" ticked (every hidden report gets a row, checked) or cleared (they go).
    void ShowHidden(bool on);
    // Whether "ShowAll" is ticked: no report is hidden.
    bool ShowAllChecked() const;
    // Enter on a row: the notice its DLLName names, with the row's Exchange under the
    // exchange tag. False when the name is none of the three (nothing sent).
    bool SendImportNotice(int position);

    const std::vector<ErrorReportRow>& Rows() const { return m_rows; }
    std::optional<int> FindRow(std::int32_t rno) const;
    int Selected() const { return m_selected; }
    const CErrorReportBook& Book() const { return m_book; }
    void Select(int position) { m_selected = position; }

private:
    void InsertAfterSelected(ErrorReportRow row);

    CErrorReportBook& m_book;
    IPositionNoticeSink* m_sink;
    std::vector<ErrorReportRow> m_rows;
    int m_selected = -1;
};

// Writes the CSV of every received report in number order, hidden ones included, lines
// ending CR LF, fields quoted where RFC 4180 asks. False when the file could not be written.
bool ExportErrorReportCsv(const std::string& path, const ErrorReportMap& reports);

// The export's fixed texts.
inline constexpr const char* kErrorReportCsvHeader =
    "RecordNo,Status,Exchange,Msg,ImportType,Template,FilePath,CreatedBy,TimeDate,ServerName";
inline constexpr const char* kErrorReportCsvCaption = "Error Report ";
inline constexpr const char* kErrorReportCsvDone = "Error Report CSV Successfully exported..!!";
inline constexpr const char* kErrorReportCsvFailed = "Error Report CSV could not be written.";

}  // namespace VRK::KORV
