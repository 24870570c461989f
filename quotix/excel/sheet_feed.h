#pragma once
// The road from a watch grid to its sheet link. The UI thread hands over what it decided
// (the Excel command with the grid's columns and rows, a full refresh after a deletion or
// insertion, the latest quote of each script) without waiting; the plug-in's worker takes
// it all at the start of its next tick, in order, and drives the link.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quotix/excel/sheet_link.h"

namespace VRK::Quotix {

// What queued the sheet: the user's Excel command, which may try again an office that
// failed before, or a rewrite after rows changed, which keeps to what the last command found.
enum class SheetRequest { ExcelCommand, Rewrite };

// Thread: the UI thread hands over, the worker takes, as each call says; m_lock guards what
// waits between them.
class CSheetFeed {
public:
    explicit CSheetFeed(CSheetLink& link) : m_link(link) {}

    // UI thread: the Excel command, and the re-queue after a deletion, insertion, committed
    // edit, paste or added scripts. The link starts over: closed, named, enabled, every
    // row (grid row index to its record) placed again under the columns given. A command
    // queued and not yet taken stays a command when a rewrite replaces its rows.
    void OpenExcel(std::string watchName, std::vector<SheetColumn> columns, std::map<int, SheetRowRecord> rows,
                   std::string workbookName = "Watch.xlsx", SheetRequest request = SheetRequest::ExcelCommand);
    // UI thread: after a deletion or insertion, the sheet rows 0 to rowCount - 1 are cleared
    // before the rows are placed again (rowCount counts the rows just removed too).
    void RequestFullRefresh(int rowCount);
    // UI thread: a new quote of a script while the sheet is open; a later one replaces it.
    void KeepQuote(const SheetRowRecord& record);
    // Any thread: the link is enabled (a detached document clears it at the next update).
    bool IsEnabled() const { return m_enabled.load(); }

    // Worker thread: one tick.
    void Flush();

private:
    using RowKey = std::pair<std::string, std::string>;

    struct Open {
        std::string WatchName;
        std::string WorkbookName;
        bool Command = false;
    };

    CSheetLink& m_link;
    mutable std::mutex m_lock;
    std::optional<Open> m_open;
    std::vector<SheetColumn> m_columns;  // UI thread's copy, handed over with the rows
    std::map<int, SheetRowRecord> m_rows;
    int m_fullRefreshRows = 0;
    std::map<RowKey, SheetRowRecord> m_quotes;
    std::atomic<bool> m_enabled{false};

    std::vector<SheetColumn> m_workerColumns;  // worker's own copy, used for every header pass
};

}  // namespace VRK::Quotix
