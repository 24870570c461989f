#pragma once
// The sheet of one watch kept in memory and written, after each tick that changed a cell,
// as "Watch-<watch>.xlsx" (one sheet named after the watch) in the working folder. The
// file is written beside the last one under a temporary name and renamed over it, so a
// reader never sees half a snapshot. The user's own "Watch.xlsx" is never written.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "quotix/excel/sheet_reports.h"
#include "quotix/excel/spreadsheet_sink.h"

namespace VRK::Quotix {

// The snapshot files the sinks of one plug-in use: two watches never share one. The watch
// hooks own one for all their grids; a sink given none keeps its own.
// Thread: any; m_lock guards the paths.
class CSnapshotFileClaims {
public:
    // False when another sink holds the path.
    bool Claim(const std::string& path);
    void Release(const std::string& path);

private:
    std::mutex m_lock;
    std::set<std::string> m_paths;
};

struct SnapshotOptions {
    // Where the snapshot goes and why one could not be written (Notice), and the watch and
    // the file its sheet goes to when it first goes there (SnapshotChosen). Null: nobody hears.
    std::shared_ptr<ISheetReports> Reports;
    // Name the snapshot file in a notice when the sheet is first selected.
    bool AnnounceFile = true;
    // Runs after the temporary file is complete and before it is renamed; false stops the
    // write there (tests stand a crash in with it).
    std::function<bool(const std::string& temporaryPath)> BeforeRename;
    // The file names in use beside this sink's (null: the sink's own).
    std::shared_ptr<CSnapshotFileClaims> Files;
};

// Thread: the plug-in's worker.
class XlsxSnapshotSink final : public ISpreadsheetSink {
public:
    explicit XlsxSnapshotSink(SnapshotOptions options = {});
    ~XlsxSnapshotSink() override;

    SinkAnswer Attach() override;
    // The snapshot has no office to try again.
    void OnExcelCommand() override {}
    SinkAnswer OpenWorkbook(const std::string& folder, const std::string& name) override;
    SinkAnswer SelectSheet(const std::string& name) override;
    SinkAnswer WriteText(int row, int column, std::string_view text) override;
    SinkAnswer WriteNumber(int row, int column, double value) override;
    SinkAnswer WriteTwoDecimal(int row, int column, double value) override;
    SinkAnswer WriteUnsigned(int row, int column, std::uint32_t value) override;
    SinkAnswer WriteInteger(int row, int column, std::int32_t value) override;
    SinkAnswer Clear(int row, int column) override;
    SinkAnswer SuspendUpdates() override { return SinkAnswer::Done; }
    SinkAnswer ResumeUpdates() override { return SinkAnswer::Done; }
    void EndTick() override;
    void Release() override;

    // The snapshot's full path; empty when the watch's name gives no plain file name.
    const std::string& FilePath() const { return m_path; }
    const std::string& SheetName() const { return m_sheetName; }

private:
    enum class CellKind { Text, Number, TwoDecimal };
    struct Cell {
        CellKind Kind = CellKind::Text;
        std::string Text;
        double Number = 0;
        bool operator==(const Cell&) const = default;
    };

    SinkAnswer Put(int row, int column, Cell cell);
    bool WriteFile(std::string& reason);

    SnapshotOptions m_options;
    std::string m_folder;
    std::string m_sheetName;
    std::string m_path;
    std::map<std::pair<int, int>, Cell> m_cells;
    bool m_changed = false;
    bool m_failing = false;  // a notice was given for the current run of failed writes
    std::string m_announced;  // the watch name the last notice was about: one notice each
};

// The watch's name as a sheet name: without []*?:/\ and leading or trailing apostrophes,
// cut to 31 characters at a character boundary.
std::string SnapshotSheetName(const std::string& watchName);
// True when the name can stand as part of a file name in the folder and nothing else.
bool IsPlainFileName(const std::string& name);
// The longest prefix of at most maxBytes bytes that ends at a UTF-8 character boundary.
std::string_view CutAtCharacter(std::string_view text, std::size_t maxBytes);

// A live office backend when one is present and starts, else the snapshot sink.
using LiveSinkProvider = std::function<std::unique_ptr<ISpreadsheetSink>()>;
std::unique_ptr<ISpreadsheetSink> MakeSpreadsheetSink(const LiveSinkProvider& live, SnapshotOptions snapshot);

}  // namespace VRK::Quotix
