#pragma once
// The plug-in update list's decisions without a display: which offered files are listed,
// the "ALL" row's check-box rules, the selection sent to the server, type-ahead search and
// the CSV export's text and file name.
//
// Thread: the UI thread; CTypeAhead is one grid's state, the rest are free functions.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VRK::Plugins {

// Whether the server's version is newer than the installed one: both split at '.', the
// same non-zero number of parts, decimal parts compared from the first; the first part
// that differs decides. A part that is not a decimal number means not newer.
bool IsServerVersionNewer(const std::string& local, const std::string& server);

using Checksum = std::array<std::uint8_t, 16>;

// One installed file as the update list sees it.
struct InstalledFile {
    std::string Version;
    Checksum Sum{};
};
// One offered file: the server's version text and check sum.
struct OfferedFile {
    std::string ServerVersion;
    Checksum Sum{};
};

inline constexpr const char* kDependencyPackage = "korvudep";

// The names the update mode lists, in order. The dependency package, when offered and
// installed, is listed alone (when newer or its check sum differs) and hides the rest;
// otherwise each offered installed file that is newer and differs in check sum.
std::vector<std::string> SelectOfferedRows(const std::map<std::string, OfferedFile>& offer,
                                           const std::map<std::string, InstalledFile>& installed);

// The "ALL" row's box after a plug-in row changed: ticked when every row 1 and up is.
bool AllRowState(const std::vector<bool>& rowBoxes);
// Ticked names (rows 1 and up) joined with ','.
std::string CollectUpdateSelection(const std::vector<std::string>& names, const std::vector<bool>& ticked);

// One field as RFC 4180 writes it: quoted when it holds a comma, quote or line break.
std::string CsvField(const std::string& text);
struct ExportRow {
    std::string Name;
    std::string Version;
    bool Ignore = false;
};
// The export's text: the header line, then one line per row, with the server's check sum
// (32 lower-case hex digits) of the name or an empty field.
std::string BuildExportCsv(const std::vector<ExportRow>& rows, const std::map<std::string, Checksum>& serverSums);
// "<login id><display text>.csv" when it forms a plain file name; else "".
std::string ExportFileName(const std::string& loginId, const std::string& displayText);

// Type-ahead over a grid's first column. Thread: the UI thread of its grid.
class CTypeAhead {
public:
    static constexpr std::int64_t kResetMs = 500;
    // A key's character at a time in milliseconds: the upper-cased search text, or "" when
    // the character takes no part (only A-Z, a-z, 0-9).
    std::string OnKey(char key, std::int64_t nowMs);
    // The first row (from 0) whose text begins with the search text, or -1; a miss empties
    // the search text, a hit remembers the time.
    int Find(const std::vector<std::string>& rows, std::int64_t nowMs);

private:
    std::string m_text;
    std::int64_t m_lastMatchMs = -1;
};

// The list's rows and their check boxes, one per mode's fill. Row 0 is always "ALL".
// Thread: the UI thread of its dialog.
class CDllUpdateListRows {
public:
    enum Column { colName = 0, colVersion, colLatest, colUpdate, colIgnore, colErrText };
    struct Row {
        std::string Name;
        std::string Version;
        std::string Latest;
        bool Update = false;
        bool Ignore = false;
        std::string ErrText;
        bool Failed = false;  // drawn in red
    };
    struct Entry {  // what the list needs of an inventory record
        std::string Version;
        std::string ServerVersion;
        bool Ignore = false;
    };

    // Status mode: one row per entry, in the given order.
    void FillStatus(const std::vector<std::pair<std::string, Entry>>& entries);
    // Failed-load mode: one red row per failed file that has an entry.
    void FillFailed(const std::map<std::string, std::string>& failed, const std::map<std::string, Entry>& entries);
    // Update mode: the offered names (SelectOfferedRows), all ticked.
    void FillUpdate(const std::vector<std::string>& names, const std::map<std::string, Entry>& entries);
    void Clear();

    // A box of the Update or Ignore column changed in a row: the "ALL" rules.
    void SetBox(int row, Column column, bool ticked);
    // Space: with the focus in column 0, 1 or 4 each selected row's Ignore box is inverted.
    bool ToggleIgnore(const std::vector<int>& selectedRows, int focusColumn);
    // Names of ticked Update rows (rows 1 and up), joined with ','.
    std::string Selection() const;
    // Whether a column is shown in the current mode.
    bool IsColumnVisible(Column column) const;

    bool UpdateMode() const { return m_updateMode; }
    const std::vector<Row>& Rows() const { return m_rows; }

private:
    bool& Box(Row& row, Column column) { return column == colUpdate ? row.Update : row.Ignore; }
    void Start(bool updateMode);
    void RefreshAll(Column column);

    std::vector<Row> m_rows;
    bool m_updateMode = false;
};

}  // namespace VRK::Plugins
