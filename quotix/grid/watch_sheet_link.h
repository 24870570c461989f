#pragma once
// The program's spreadsheet link of one watch grid. The grid's Excel state hands the
// worker's tick to a sheet feed, which drives the sheet writer over the sink the factory
// chooses when the link first starts. What the UI thread decides ("Excel Open", a rewrite
// after a deletion, insertion, edit, paste or added scripts) reaches the worker as a
// request it takes at its next tick; the UI thread never waits for the spreadsheet.

#include "quotix/grid/grid_floor.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quotix/excel/sheet_feed.h"
#include "quotix/excel/sheet_link.h"
#include "quotix/excel/xlsx_snapshot_sink.h"
#include "quotix/grid/excel_link.h"
#include "quotix/grid/watch_grid.h"

namespace VRK::Quotix {

struct WatchSheetOptions {
    // Where the workbook and the snapshots go: the application folder.
    std::string Folder;
    // The live office backend when one is built in; empty: snapshots only.
    LiveSinkProvider Live;
    // Lines for the user and the snapshot file a watch's sheet went to; called on the worker.
    // Null: nobody hears.
    std::shared_ptr<ISheetReports> Reports;
    // The snapshot file names the hooks' grids use (null: this link's own).
    std::shared_ptr<CSnapshotFileClaims> SnapshotFiles;
};

// Makes its sink when the link first starts, on the worker: the factory may start an office,
// which must never happen on the UI thread or for a watch that never opens its sheet.
// Without a live backend the snapshot sink is kept from one start to the next, so its file
// and its one notice stay put across rewrites.
// Thread: the plug-in's worker.
class CDeferredSheetSink final : public ISpreadsheetSink {
public:
    CDeferredSheetSink(LiveSinkProvider live, SnapshotOptions snapshot)
        : m_live(std::move(live)), m_snapshot(std::move(snapshot))
    {}

    SinkAnswer Attach() override;
    void OnExcelCommand() override;
    SinkAnswer OpenWorkbook(const std::string& folder, const std::string& name) override;
    SinkAnswer SelectSheet(const std::string& name) override;
    SinkAnswer WriteText(int row, int column, std::string_view text) override;
    SinkAnswer WriteNumber(int row, int column, double value) override;
    SinkAnswer WriteTwoDecimal(int row, int column, double value) override;
    SinkAnswer WriteUnsigned(int row, int column, std::uint32_t value) override;
    SinkAnswer WriteInteger(int row, int column, std::int32_t value) override;
    SinkAnswer Clear(int row, int column) override;
    SinkAnswer SuspendUpdates() override;
    SinkAnswer ResumeUpdates() override;
    void EndTick() override;
    void Release() override;

    // The sink in use (null before the first start). Worker thread.
    ISpreadsheetSink* Current() const { return m_sink.get(); }

private:
    LiveSinkProvider m_live;
    SnapshotOptions m_snapshot;
    std::unique_ptr<ISpreadsheetSink> m_sink;
    bool m_command = false;  // an Excel command came since the sink was made
};

// Thread: Feed's requests and IsStarted on the UI thread; the rest on the worker.
class CWatchSheetLink final : public CExcelLink, public IWatchExcelLink, private ISheetLinkOwner {
public:
    CWatchSheetLink(std::unique_ptr<ISpreadsheetSink> sink, const WatchSheetOptions& options);

    CSheetFeed& Feed() { return m_feed; }
    CSheetLink& Sheet() { return m_sheet; }
    // True from "Excel Open" until a detached document ends the link.
    bool IsStarted() const override { return m_feed.IsEnabled(); }

    bool UpdateRow(const ExcelRowRecord& record) override;
    bool WriteGrid(const ExcelRowRecord& record, int& counter, int row, bool firstOfBatch) override;
    bool ResumeUpdates() override;
    void Close() override;
    // The quotes kept since the last tick go to the feed, then the feed's tick runs.
    int Flush(std::map<const MasterRecord*, ExcelRowRecord>& pending) override;

private:
    // What the sheet tells the link, passed on to the hooks' reports.
    void Notice(const std::string& text) override;
    void Detached() override;
    // Nothing to do: the grid keeps its focus while the worker writes the header.
    void HeaderWritten() override {}

    std::shared_ptr<ISheetReports> m_reports;
    CSheetLink m_sheet;
    CSheetFeed m_feed;
};

// The record the sheet writer reads, from the grid's kept quote or from a watch row.
SheetRowRecord SheetRecordOf(const ExcelRowRecord& record);
SheetRowRecord SheetRecordOf(const WatchRow& row);
// The grid's columns as the UI thread sees them now: name, visible, display position.
std::vector<SheetColumn> SheetColumnsOf(const CWatchGrid& grid);
// Every shown row that holds a watch row, by its display position.
std::map<int, SheetRowRecord> SheetRowsOf(CWatchGrid& grid);

// Gives the grid its link over the factory's sink. UI thread, once, right after the grid
// is made.
CWatchSheetLink* JoinWatchSheet(CWatchGrid& grid, const WatchSheetOptions& options);
// The name the watch's sheet goes by: its bar's, read at each request, so a Save As names
// the sheet at the rewrite it makes; a grid without a bar goes by its own.
std::string SheetWatchName(const CWatchGrid& grid);
// "Excel Open" (a command) and every rewrite: the grid's columns and rows queued for the
// worker, after a clear of the rows a deletion or insertion moved. UI thread.
void OpenWatchSheet(CWatchGrid& grid, SheetRequest request);

}  // namespace VRK::Quotix
