#pragma once
// The live side of a watch grid: each row's subscription and its first fill, the quotes of a
// script reaching every live row of it, what a quote writes into a row's cells (change
// colours, the day's high and low, times, the interval average, option prices and Greeks,
// spreads and yields, the traded value in its unit), the rows out of view that wait for
// their latest quote, the net position and its blink, the timed high/low highlights, the
// spreadsheet copies the worker flushes, and the release of every subscription the grid
// made. The decisions run over the grid's row model and a small view interface, so they
// are proven without a window.

#include "quotix/grid/grid_floor.h"

#include <QIcon>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/grid/excel_link.h"
#include "quotix/grid/watch_grid_rows.h"
#include "quotix/model/watch_settings.h"
#include "quotix/model/global_watch_options.h"
#include "quotix/model/market_records.h"
#include "quotix/model/watch_row.h"

namespace VRK::UI {
class CHostApiTable;
class CVRKPGridRow;
}  // namespace VRK::UI

namespace VRK::Quotix {

class IWatchGridHub;
class CWatchGrid;
class CInstrumentNaming;
class CWatchGridRows;
class OptionPricer;

inline constexpr std::uint16_t kCodeReleaseSubscription = 32020;  // PLG_RELEASE_SUBSCRIPTION
inline constexpr std::uint8_t kReleaseWatchType = 1;              // a watch subscription (2: depth)
// Quotes of a row whose reference record is still empty are taken as the day's reference
// from this local time on (seconds after midnight).
inline constexpr std::int64_t kDayCutOffSeconds = 15 * 3600;
inline constexpr const char16_t* kResetBroadCastCaption = u"QUOTIX";
inline constexpr const char16_t* kResetBroadCastText = u"Are you sure you want to clear QUOTIX DATA ?";

// What the refresh asks of the grid window. Thread: the UI thread.
class IQuoteRowView {
public:
    virtual ~IQuoteRowView() = default;
    // The row lies in the list area: a row out of view keeps only its latest quote.
    virtual bool IsRowInView(const UI::CVRKPGridRow* row) const = 0;
    // The row's cells changed: one repaint (and re-sort) per touched row.
    virtual void RowChanged(UI::CVRKPGridRow* row) = 0;
    // The grid's rows in display order (sorted or not).
    virtual void RowsInDisplayOrder(std::vector<UI::CVRKPGridRow*>& rows) const = 0;
    // One of the grid's indicator images (0 rise, 1 fall, 2 no change).
    virtual QIcon Image(int index) const = 0;
    virtual void AdjustLayout() = 0;
    // The grid's Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::u16string& caption, const std::u16string& text) = 0;
};

// The grid's services the refresh reads. The settings, options, formats and maps are the
// grid's own and outlive the refresh's calls.
struct QuoteRefreshServices {
    const UI::CHostApiTable* Host = nullptr;
    IWatchGridHub* Hub = nullptr;          // may be null: no reference records
    CInstrumentNaming* Naming = nullptr;   // may be null: no synthetic price, no spread links
    const OptionPricer* Pricer = nullptr;  // may be null: no implied volatility
    const GlobalWatchOptions* Options = nullptr;
    const WatchSettings* Settings = nullptr;
    const GreeksFormats* Formats = nullptr;
    std::function<std::int64_t()> Clock;  // seconds since 1970
    KorvuWatchCallback OnWatchRecord = nullptr;
    // The grid's highlight maps: row -> end time (0 none), row -> blink tick.
    std::map<const UI::CVRKPGridRow*, std::int64_t>* HighlightRows = nullptr;
    std::map<const UI::CVRKPGridRow*, std::int64_t>* BlinkRows = nullptr;
    // "Excel Open" chosen: every row is refreshed (none waits) and kept for the flush.
    const bool* ExcelOn = nullptr;
    // The spreadsheet state the plug-in's worker flushes (made when null).
    std::shared_ptr<ExcelGridState> Excel;
    // The host's log (null: the host API client's).
    std::function<void(const std::string& text)> Log;
};

// The traded value (in lakhs) in the unit it shows in; the record keeps lakhs.
struct ScaledValue {
    double Value = 0;
    const char* Unit = "";
};
ScaledValue ScaleTradedValue(double lakhs);
// The in-the-money amount of an option at a spot: spot - strike for a call, strike - spot
// for a put.
double InTheMoney(bool call, double spot, double strike);
// The interval average price between the reference and the latest record, in double; none
// when the volumes give no interval.
bool IntervalAveragePrice(const BroadCastRecord& record, const BroadCastRecord& reference, double& price);
// Seconds after local midnight of a time.
std::int64_t LocalSecondsOfDay(std::int64_t time);
// The local date of a time as yyyymmdd.
int LocalDate(std::int64_t time);
// A cell's value by a printf format of the grid's own ("%.<decimals>lf"; empty: "%.2lf"),
// a value that rounds to zero without its sign.
void FormatCellValue(char* buffer, std::size_t size, const char* format, double value);

// Thread: the UI thread, but for FlushExcel (the worker) and the spreadsheet state under
// its lock.
class CWatchQuoteRefresh final : public IWatchRowQuotes {
public:
    CWatchQuoteRefresh(CWatchGridRows& rows, IQuoteRowView& view, QuoteRefreshServices services);
    // Releases what was subscribed and not yet released (a grid closed without
    // ReleaseSubscriptions); reads nothing of the grid, which may already be gone.
    ~CWatchQuoteRefresh() override;
    CWatchQuoteRefresh(const CWatchQuoteRefresh&) = delete;
    CWatchQuoteRefresh& operator=(const CWatchQuoteRefresh&) = delete;

    // --- subscription -------------------------------------------------------------------------
    // The first fill of a row just subscribed by SubscribeScript (its snapshot in LastRecord):
    // quote cells, close, OI change, percentage, spread links, difference, ISIN and name.
    void FirstFill(WatchRow& row, bool redraw) override;
    // One 32020 per subscription this grid made and has not released (rows, spread links,
    // underlyings); the counts start again from zero.
    void ReleaseSubscriptions();
    // A row leaves the grid: its highlight, blink and waiting quote go, it is marked expired
    // and unindexed, and the subscriptions made for it are released.
    void ReleaseRow(WatchRow& row);
    // Watch subscriptions this grid holds, per quote key.
    const std::map<ScriptKey, int, ScriptKeyOrder>& Subscriptions() const { return m_subscriptions; }

    // --- fan-in -------------------------------------------------------------------------------
    // Every live row of the record's script, in row order; the latest values kept for the
    // spreadsheet when it is on.
    void OnBroadCast(const BroadCastRecord& record);
    // A queued snapshot into every live row's reference record; no cell changes.
    void StoreRecordInRows(const BroadCastRecord& record);
    // One row from one record; false when the row was out of view and its record waits.
    bool RefreshRow(WatchRow& row, const BroadCastRecord& record);
    // The rows that came into view take the record they missed, without a high/low highlight.
    void OnPosSizeChanged();
    // Rows with a waiting record.
    std::size_t DeferredCount() const;
    // Command 40006: after a Yes, every resolved row's quote cells back to zero.
    void OnResetBroadCast();

    // --- net quantity and highlights ------------------------------------------------------------
    void SetNetQty(const ScriptKey& key, std::int32_t quantity);
    void HighlightScript(const ScriptKey& key);
    void UpdateHighlights();
    void ClearRowHighlight(UI::CVRKPGridRow* row);
    void SetRowBackground(UI::CVRKPGridRow* row, std::int32_t color);
    // Whether column 2 may be edited, on every row, from the global option.
    void ApplySecurityIdEditable();
    // Writes a row's NetQty into column 21 as an integer.
    void ShowNetQty(WatchRow& row);

    // --- the spreadsheet ------------------------------------------------------------------------
    const std::shared_ptr<ExcelGridState>& Excel() const { return m_excel; }
    // Worker thread: the kept rows to the link. Returns the rows handed over.
    int FlushExcel();

    // Number of the quote records refreshed into rows (for the benchmark's count).
    std::uint64_t RefreshedRows = 0;

private:
    struct RowState {
        BroadCastRecord Deferred;
        bool HasDeferred = false;
        bool LoggedBadPrice = false;
        int PricingDate = 0;  // the local date the option's years were last worked out
        std::int32_t HighlightColor = -1;  // the high or low colour while highlighted
        // The subscriptions made for this row (its own, a cash and a spread leg).
        std::array<ScriptKey, 3> Subscribed{};
        int SubscribedCount = 0;
    };
    // The row's state rides on the grid row's data pointer, so it follows a row made
    // detached into its place in the grid.
    RowState& StateOf(UI::CVRKPGridRow* row);
    RowState* FindState(const UI::CVRKPGridRow* row) const;
    void Subscribe(const ScriptKey& key, RowState* owner);
    void SubscribeUnlessCached(const ScriptKey& key, RowState* owner);
    void SendRelease(const ScriptKey& key);
    // One 32020 for each subscription the row made; it holds none afterwards.
    void ReleaseHeld(RowState& state);
    void TakeNamingSubscriptions();
    std::int64_t CallbackId();

    void SpreadLinks(WatchRow& row, RowState& state);
    void ApplyRefresh(WatchRow& row, const BroadCastRecord& record, UI::CVRKPGridRow& gridRow);
    void RefreshOption(WatchRow& row, const BroadCastRecord& record, UI::CVRKPGridRow& gridRow, bool badPrice);
    void BlankOptionCells(UI::CVRKPGridRow& gridRow);
    void RefreshSpreads(WatchRow& row, const BroadCastRecord& record, UI::CVRKPGridRow& gridRow);
    void SetIndicator(UI::CVRKPGridRow& gridRow, double value);
    double LinkedPrice(const MasterRecord* master) const;
    bool InNetColours(UI::CVRKPGridRow& gridRow, bool inverted);
    int PriceDecimalsOf(const WatchRow& row) const;
    void StartHighlight(UI::CVRKPGridRow& gridRow, std::int32_t color);

    CWatchGridRows& m_rows;
    IQuoteRowView& m_view;
    QuoteRefreshServices m_services;
    std::shared_ptr<ExcelGridState> m_excel;
    std::unordered_map<const RowState*, std::unique_ptr<RowState>> m_states;
    std::map<ScriptKey, int, ScriptKeyOrder> m_subscriptions;
    std::set<ScriptKey, ScriptKeyOrder> m_namingTaken;  // underlyings already counted
    std::set<ScriptKey, ScriptKeyOrder> m_loggedBad;
    // Seconds after local midnight of a quote's time, through the day's midnight kept from
    // the last quote (a quote a second must not cost a time-zone conversion).
    std::int64_t SecondsOfDay(std::int64_t time);
    std::int64_t m_dayStart = 0;
    std::size_t m_deferred = 0;  // rows whose latest quote waits
    std::int64_t m_callbackId = 0;
    bool m_replaying = false;  // OnPosSizeChanged: no high/low highlight
};

// Command 124 "Delete Script" (also the Delete key and cut): the selected rows leave the
// grid with their highlights, blinks, waiting quotes and subscriptions; the selection
// returns to the same place. Nothing while a cell is edited. UI thread.
void DeleteSelectedScripts(CWatchGrid& grid);
// Its update rule: a selected row, not on the derivative-chain watch.
bool CanDeleteScripts(const CWatchGrid& grid);

// The selected row's best sell price (sell true) or best buy price; 0 without a selected
// resolved row or while a cell is edited. UI thread.
double SelectedRowPrice(CWatchGrid& grid, bool sell);
// The selected row's contract, or null.
const MasterRecord* SelectedRowMaster(CWatchGrid& grid);

}  // namespace VRK::Quotix
