#include "quotix/grid/watch_sheet_link.h"

#include <utility>

#include "base/text_util.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/grid/watch_grid_rows.h"
#include "ui/grid/grid_model.h"
#include "ui/grid/grid_sort_proxy.h"

namespace VRK::Quotix {

// ---- the sink made at the first start ---------------------------------------------------------------

SinkAnswer CDeferredSheetSink::Attach()
{
    // A live office may have come or gone since the last Excel command: the command asks
    // again. A rewrite between commands, and every start without a live backend, carries on
    // with the sink made before.
    if (m_sink != nullptr && (!m_live || !m_command))
        return m_sink->Attach();
    m_command = false;
    if (m_sink != nullptr)
        m_sink->Release();
    m_sink = MakeSpreadsheetSink(m_live, m_snapshot);  // the live sink comes attached
    return m_sink != nullptr ? SinkAnswer::Done : SinkAnswer::Failed;
}

void CDeferredSheetSink::OnExcelCommand()
{
    m_command = true;
    if (m_sink != nullptr)
        m_sink->OnExcelCommand();
}

#define KORVU_FORWARD(call) return m_sink != nullptr ? m_sink->call : SinkAnswer::Failed

SinkAnswer CDeferredSheetSink::OpenWorkbook(const std::string& folder, const std::string& name)
{
    KORVU_FORWARD(OpenWorkbook(folder, name));
}
SinkAnswer CDeferredSheetSink::SelectSheet(const std::string& name) { KORVU_FORWARD(SelectSheet(name)); }
SinkAnswer CDeferredSheetSink::WriteText(int row, int column, std::string_view text)
{
    KORVU_FORWARD(WriteText(row, column, text));
}
SinkAnswer CDeferredSheetSink::WriteNumber(int row, int column, double value)
{
    KORVU_FORWARD(WriteNumber(row, column, value));
}
SinkAnswer CDeferredSheetSink::WriteTwoDecimal(int row, int column, double value)
{
    KORVU_FORWARD(WriteTwoDecimal(row, column, value));
}
SinkAnswer CDeferredSheetSink::WriteUnsigned(int row, int column, std::uint32_t value)
{
    KORVU_FORWARD(WriteUnsigned(row, column, value));
}
SinkAnswer CDeferredSheetSink::WriteInteger(int row, int column, std::int32_t value)
{
    KORVU_FORWARD(WriteInteger(row, column, value));
}
SinkAnswer CDeferredSheetSink::Clear(int row, int column) { KORVU_FORWARD(Clear(row, column)); }
SinkAnswer CDeferredSheetSink::SuspendUpdates() { KORVU_FORWARD(SuspendUpdates()); }
SinkAnswer CDeferredSheetSink::ResumeUpdates() { KORVU_FORWARD(ResumeUpdates()); }

#undef KORVU_FORWARD

void CDeferredSheetSink::EndTick()
{
    if (m_sink != nullptr)
        m_sink->EndTick();
}

void CDeferredSheetSink::Release()
{
    if (m_sink != nullptr)
        m_sink->Release();
}

// ---- the link --------------------------------------------------------------------------------------------

CWatchSheetLink::CWatchSheetLink(std::unique_ptr<ISpreadsheetSink> sink, const WatchSheetOptions& options)
    : m_reports(options.Reports), m_sheet(std::move(sink), options.Folder, this), m_feed(m_sheet)
{
}

void CWatchSheetLink::Notice(const std::string& text)
{
    if (m_reports)
        m_reports->Notice(text);
}

void CWatchSheetLink::Detached()
{
    if (m_reports)
        m_reports->Notice("Excel link: the watch's spreadsheet went away; choose Excel Open to start it again");
}

bool CWatchSheetLink::UpdateRow(const ExcelRowRecord& record)
{
    m_sheet.UpdateRow(SheetRecordOf(record));
    return m_sheet.IsStarted();
}

bool CWatchSheetLink::WriteGrid(const ExcelRowRecord& record, int& counter, int row, bool firstOfBatch)
{
    // The header comes with the feed's requests, which carry the grid's columns.
    m_sheet.WriteGrid(nullptr, SheetRecordOf(record), row, firstOfBatch);
    ++counter;
    return m_sheet.IsStarted();
}

bool CWatchSheetLink::ResumeUpdates() { return m_sheet.ResumeUpdates(); }

void CWatchSheetLink::Close() { m_sheet.Close(); }

int CWatchSheetLink::Flush(std::map<const MasterRecord*, ExcelRowRecord>& pending)
{
    int kept = 0;
    if (m_feed.IsEnabled())
        for (const auto& [master, record] : pending) {
            m_feed.KeepQuote(SheetRecordOf(record));
            ++kept;
        }
    m_feed.Flush();
    return kept;
}

// ---- what the grid hands over -----------------------------------------------------------------------------

SheetRowRecord SheetRecordOf(const ExcelRowRecord& record)
{
    SheetRowRecord sheet;
    sheet.Quote = record.Quote;
    sheet.Master = record.Master;
    sheet.NetQty = record.NetQty;
    sheet.OrderQty = record.OrderQty;
    sheet.Difference = record.Difference;
    sheet.Percentage = record.PercentChange;
    sheet.OiChangePercent = record.OpenInterestChange;
    sheet.RollOver = record.RollOver;
    sheet.Iv = record.ImpliedVolatility;
    sheet.Vega = record.Vega;
    sheet.Theta = record.Theta;
    sheet.Gamma = record.Gamma;
    sheet.Delta = record.Delta;
    sheet.BuyIv = record.BuyImpliedVolatility;
    sheet.SellIv = record.SellImpliedVolatility;
    sheet.CloseIv = record.CloseImpliedVolatility;
    sheet.Vwap = record.IntervalAveragePrice;
    sheet.SyntheticPrice = record.SyntheticPrice;
    return sheet;
}

SheetRowRecord SheetRecordOf(const WatchRow& row)
{
    SheetRowRecord sheet;
    sheet.Quote = row.LastRecord;
    sheet.Master = row.Master;
    sheet.NetQty = row.NetQty;
    sheet.OrderQty = row.OrderQty;
    sheet.Difference = row.Difference;
    sheet.Percentage = row.PercentChange;
    sheet.OiChangePercent = row.OiChangePercent;
    sheet.RollOver = row.RollOver;
    sheet.Iv = row.ImpliedVolatility;
    sheet.Vega = row.Vega;
    sheet.Theta = row.Theta;
    sheet.Gamma = row.Gamma;
    sheet.Delta = row.Delta;
    // The Greeks per lot go with a placed row only.
    const double lot = row.Master != nullptr ? row.Master->Multiplier : 0;
    sheet.VegaLot = row.Vega * lot;
    sheet.ThetaLot = row.Theta * lot;
    sheet.GammaLot = row.Gamma * lot;
    sheet.DeltaLot = row.Delta * lot;
    sheet.BuyIv = row.BuyIv;
    sheet.SellIv = row.SellIv;
    sheet.CloseIv = row.CloseIv;
    sheet.Vwap = row.IntervalAvgPrice;
    sheet.SyntheticPrice = row.SyntheticPrice;
    return sheet;
}

std::vector<SheetColumn> SheetColumnsOf(const CWatchGrid& grid)
{
    std::vector<SheetColumn> columns;
    const int count = grid.GetColumnCount();
    columns.reserve(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) {
        std::string name = Util::Utf16ToUtf8(grid.GetColumnName(column));
        // The net column is headed by its mode; the sheet always has the quantity.
        if (name == "NetLot")
            name = "NetQty";
        columns.push_back({std::move(name), grid.IsColumnVisible(column), grid.GetColumnOrder(column)});
    }
    return columns;
}

std::map<int, SheetRowRecord> SheetRowsOf(CWatchGrid& grid)
{
    std::map<int, SheetRowRecord> rows;
    UI::CVRKPGridSortProxy* proxy = grid.GetSortProxy();
    UI::CVRKPGridModel* model = grid.GetGridModel();
    if (proxy == nullptr || model == nullptr)
        return rows;
    const int count = proxy->rowCount();
    for (int shown = 0; shown < count; ++shown) {
        UI::CVRKPGridRow* gridRow = model->GetRow(proxy->mapToSource(proxy->index(shown, 0)).row());
        const WatchRow* row = gridRow != nullptr ? grid.Rows().Tables().FindRowByGridRow(gridRow) : nullptr;
        if (row != nullptr && row->Expired == 0)
            rows.emplace(shown, SheetRecordOf(*row));
    }
    return rows;
}

CWatchSheetLink* JoinWatchSheet(CWatchGrid& grid, const WatchSheetOptions& options)
{
    if (grid.QuoteRefresh() == nullptr)
        return nullptr;
    SnapshotOptions snapshot;
    snapshot.Reports = options.Reports;
    snapshot.Files = options.SnapshotFiles;
    auto link = std::make_shared<CWatchSheetLink>(
        std::make_unique<CDeferredSheetSink>(options.Live, std::move(snapshot)), options);
    CWatchSheetLink* made = link.get();
    {
        const std::shared_ptr<ExcelGridState>& state = grid.QuoteRefresh()->Excel();
        std::lock_guard guard(state->Lock);
        state->Link = std::move(link);
    }
    grid.SetExcelLink(made);
    return made;
}

void OpenWatchSheet(CWatchGrid& grid, SheetRequest request)
{
    auto* link = dynamic_cast<CWatchSheetLink*>(grid.ExcelLink());
    if (link == nullptr)
        return;
    CSheetFeed& feed = link->Feed();
    CWatchGridRows& rows = grid.Rows();
    if (rows.TakeExcelFullRefresh()) {
        // The rows a deletion took away are cleared with the ones that moved up.
        feed.RequestFullRefresh(grid.GetGridModel()->rowCount() + grid.TakeDeletedSinceFlush());
    }
    feed.OpenExcel(SheetWatchName(grid), SheetColumnsOf(grid), SheetRowsOf(grid), CExcelLink::kWorkbookName, request);
}

std::string SheetWatchName(const CWatchGrid& grid)
{
    const IWatchGridOwner* bar = grid.Bar();
    std::string name = bar != nullptr ? bar->WatchName() : std::string();
    return name.empty() ? Util::Utf16ToUtf8(grid.WatchName()) : name;
}

}  // namespace VRK::Quotix
