/*
 * Gathers sheet changes under m_lock and passes them to m_link once per Flush. OpenExcel,
 * RequestFullRefresh and KeepQuote only store; Flush swaps the stored data into locals and calls
 * the link with the lock released, so callers do not wait for the link's work. Within a tick, a
 * new open goes first, then grid rows, then quotes.
 */
#include "quotix/excel/sheet_feed.h"

#include <algorithm>
#include <cstring>

namespace VRK::Quotix {

void CSheetFeed::OpenExcel(std::string watchName, std::vector<SheetColumn> columns, std::map<int, SheetRowRecord> rows,
                           std::string workbookName, SheetRequest request)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The command mark sticks: a later request of another kind, before the next Flush, does not
    // drop it.
    const bool command = request == SheetRequest::ExcelCommand || (m_open.has_value() && m_open->Command);
    m_open = Open{std::move(watchName), std::move(workbookName), command};
    m_columns = std::move(columns);
    // Rows queued before and not yet taken belong to the sheet that is being replaced.
    m_rows = std::move(rows);
    m_enabled = true;
}

void CSheetFeed::RequestFullRefresh(int rowCount)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The larger pending count wins: 10 followed by 5 stays 10.
    m_fullRefreshRows = std::max(m_fullRefreshRows, rowCount);
}

void CSheetFeed::KeepQuote(const SheetRowRecord& record)
{
    if (!record.Master || !m_enabled.load())
        return;
    // strnlen stops at the array's size, so a field that fills it without a terminator is still
    // read within bounds.
    RowKey key{std::string(record.Master->Exchange, strnlen(record.Master->Exchange, sizeof record.Master->Exchange)),
               std::string(record.Master->SecurityID,
                           strnlen(record.Master->SecurityID, sizeof record.Master->SecurityID))};
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the newest quote of each key survives until the next Flush.
    m_quotes[std::move(key)] = record;
}

void CSheetFeed::Flush()
{
    std::optional<Open> open;
    std::map<int, SheetRowRecord> rows;
    std::map<RowKey, SheetRowRecord> quotes;
    int fullRefreshRows = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        open.swap(m_open);
        // Taken only with a new open; on other ticks m_columns is already moved from and would
        // wipe the worker's columns.
        if (open)
            m_workerColumns = std::move(m_columns);
        rows.swap(m_rows);
        quotes.swap(m_quotes);
        std::swap(fullRefreshRows, m_fullRefreshRows);
    }

    if (open) {
        m_link.Close();
        if (open->Command)
            m_link.OnExcelCommand();
        m_link.SetWorkbookName(open->WorkbookName);
        m_link.SetOwnerName(open->WatchName);
        m_link.SetEnabled(true);
    }
    const SheetRowRecord empty;
    // A count of 3 writes the empty record to rows 0 to 2. Queued rows come after, so their data
    // is written last.
    for (int row = 0; row < fullRefreshRows; ++row)
        m_link.WriteGrid(&m_workerColumns, empty, row, true);
    for (const auto& [gridRow, record] : rows)
        m_link.WriteGrid(&m_workerColumns, record, gridRow, true);
    if (!rows.empty() || fullRefreshRows > 0)
        m_link.ResumeUpdates();
    if (m_link.IsEnabled() || m_link.IsStarted()) {
        for (const auto& [key, record] : quotes)
            m_link.UpdateRow(record);
    }
    m_link.EndTick();
    // An Excel command that came in during this tick keeps the feed enabled for its own.
    std::lock_guard<std::mutex> guard(m_lock);
    m_enabled = m_link.IsEnabled() || m_open.has_value();
}

}  // namespace VRK::Quotix
