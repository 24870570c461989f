#pragma once
// The CSV watch import: which CSV columns hold the exchange and the security id (the first
// two entries of the mapping file), the key each CSV line gives, and where each key's row
// goes in the target watch. The decisions live here, over two small interfaces (the watch
// that takes the rows, the contract lookup), so they run without a window or a host.
// UI thread.

#include "quotix/shell/shell_floor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quotix/model/script_key.h"
#include "quotix/model/watch_row.h"

namespace VRK::Quotix {

struct WatchFormatEntry;

inline constexpr const char16_t* kImportCaption = u"Import";

// The pieces between the ',' of a line, the way a stream split by delimiter yields them:
// "a,,b" is three, "a," is one, "" is none.
std::vector<std::string_view> SplitCsvLine(std::string_view line);
// The C library's atoi on a text: leading blanks, a sign, the leading digits; anything
// else is 0. Values beyond int are clamped.
int AtoiPrefix(std::string_view text);

// The 1-based CSV columns of the exchange and the security id; 0: not mapped.
struct ImportColumns {
    int Exchange = 0;
    int SecurityId = 0;
    bool Complete() const { return Exchange > 0 && SecurityId > 0; }
};
// From the mapping's entries 0 and 1 (their Custom fields); the rest play no part.
ImportColumns ImportColumnsFrom(const std::vector<WatchFormatEntry>& entries);

// One CSV line read against the columns.
struct CsvLineKey {
    enum class Kind { Key, Blank, Skipped };
    Kind Result = Kind::Blank;
    ScriptKey Key;
    std::string Why;  // of a skipped line
};
// A trailing CR is dropped; an empty line is Blank; a line that lacks either mapped column
// is Skipped (no key: a previous line's is never repeated); else each half takes its field
// cut to 48 characters.
CsvLineKey ReadCsvLineKey(std::string_view line, const ImportColumns& columns);

// The watch that takes the imported rows. Thread: the UI thread.
class IWatchImportTarget {
public:
    virtual ~IWatchImportTarget() = default;
    virtual bool HasSelection() const = 0;
    virtual bool HasCurrentRow() const = 0;
    virtual bool IsSortedOrGrouped() const = 0;
    // Before the current row; the row is released.
    virtual void InsertScriptRowBefore(WatchRow& row, bool beginEdit, bool select, bool focus) = 0;
    virtual void AddScriptRow(WatchRow& row, bool select, bool focus) = 0;
    virtual void AdjustLayout() = 0;
};

// What the import asks of the host: the master's contract of a key (request kind 0, null
// when unknown) and its log. Thread: the UI thread.
class IWatchImportHost {
public:
    virtual ~IWatchImportHost() = default;
    virtual const MasterRecord* FindContract(const ScriptKey& key) = 0;
    virtual void Log(const std::string& line) = 0;
};

struct ImportSummary {
    int LinesRead = 0;   // not blank
    int Added = 0;       // resolved rows placed
    int Unresolved = 0;  // unknown keys inserted unresolved
    int Dropped = 0;     // unknown keys with no current row to go before
    int Skipped = 0;     // lines with no key
    std::vector<std::string> SkippedLines;  // "line N: why", the first few
    // The log line: "CSV import of <file>: N lines read, ...".
    std::string LogLine(const std::string& csvPath) const;
    // The box text shown when lines were skipped.
    std::u16string BoxText() const;
};

enum class ImportOutcome {
    Done,
    NoMapping,     // the mapping file cannot be read
    Unmapped,      // its entries 0 and 1 are not both column numbers
    NoCsv,         // the CSV file cannot be read
    GridSorted,    // rows would go before the current one of a sorted or grouped grid
};

// Reads the mapping afresh and the CSV file, then places the rows: resolved ones before the
// selection (in file order) or at the end, unknown ones unresolved before the current row.
// Nothing is placed unless the whole import can be. message: the text of the box the
// outcome calls for (empty: none).
// Thread: the UI thread.
class CWatchImport {
public:
    // host: outlives the import.
    explicit CWatchImport(IWatchImportHost& host);

    ImportOutcome ImportFile(const std::string& csvPath, const std::string& formatPath,
                             IWatchImportTarget* target, std::u16string& message);
    // The same over texts already read (the fuzz target and the benchmark use it).
    ImportOutcome ImportText(std::string_view csvText, const ImportColumns& columns,
                             IWatchImportTarget* target, std::u16string& message);

    const ImportSummary& Summary() const { return m_summary; }

private:
    IWatchImportHost& m_host;
    ImportSummary m_summary;
};

}  // namespace VRK::Quotix
