#pragma once
// How a watch grid turns a WatchRow into a grid row: its cells and edit rights, the
// identity cells from the master record, the option-pricing inputs, the position query,
// the row tables, the subscription, where the row lands and what is selected; the empty
// key-entry rows, the roll-over of an expired monthly or weekly row, and the grid's five
// master lookups. The decisions live here, apart from the widget, so they run over a
// plain model and a recording view.

#include "quotix/grid/grid_floor.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/grid/watch_columns.h"
#include "quotix/grid/watch_row_tables.h"
#include "quotix/model/global_watch_options.h"
#include "quotix/model/watch_row.h"

namespace VRK::UI {
class CHostApiTable;
class CVRKPGridModel;
class CVRKPGridRow;
}  // namespace VRK::UI

namespace VRK::Quotix {

class IWatchGridHub;
class CInstrumentNaming;

// The plug-in messages a watch grid sends.
inline constexpr std::uint16_t kCodeRegisterWindow = 32021;  // PLG_REGISTER_WINDOW
inline constexpr std::uint16_t kCodePositionQuery = 32075;   // PLG_POSITION_QUERY

inline constexpr const char16_t* kWatchGridCaption = u"Quotix";
inline constexpr const char16_t* kRemoveSortingText = u" Please Remove Sorting Mode ";

// The columns whose cells keep their own background under the selection (the cells a
// refresh colours).
bool IsOwnBackgroundColumn(int column);
// The key cells BeginKeyEdit opens.
bool IsKeyEditColumn(int column);

// What row creation asks of the grid window (and the row tables, its repaint).
// Thread: the UI thread.
class IWatchGridView : public IWatchRowPainter {
public:
    // The current row (null without one).
    virtual UI::CVRKPGridRow* CurrentRow() const = 0;
    // Sorted or grouped: rows cannot go before the current one.
    virtual bool IsSortedOrGrouped() const = 0;
    // The refusal's message box (caption "Quotix").
    virtual void ShowRefusal(const std::u16string& text) = 0;
    // Makes the cell current and selected; focus: the grid takes the keyboard focus.
    virtual void SelectCell(UI::CVRKPGridRow* row, int column, bool focus) = 0;
    // Opens key entry on the cell (a key column; any other does nothing).
    virtual void BeginKeyEdit(UI::CVRKPGridRow* row, int column) = 0;
    virtual void AdjustLayout() = 0;
    // The watch's name as the grid holds it now (the rows keep no copy of it).
    virtual std::u16string GridWatchName() const = 0;
};

// What the rows ask of the grid's quote refresh, which implements it: the first fill of a
// row just subscribed (its snapshot in LastRecord). Thread: the UI thread.
class IWatchRowQuotes {
public:
    virtual ~IWatchRowQuotes() = default;
    virtual void FirstFill(WatchRow& row, bool redraw) = 0;
};

// What the rows ask of the watch's spreadsheet link; the grid implements it over the link it
// holds. Thread: the UI thread.
class IWatchRowSheet {
public:
    virtual ~IWatchRowSheet() = default;
    // The link runs ("Excel Open" chosen and not ended).
    virtual bool IsSheetStarted() const = 0;
    // The workbook rewritten from the grid's rows (the rows hold ExcelLock around it).
    virtual void RewriteSheet() = 0;
};

// Thread: the UI thread (the grid's). The Excel lock guards only what the plug-in's
// worker shares (see ExcelLock).
class CWatchGridRows {
public:
    using Clock = std::function<std::int64_t()>;  // seconds since 1970
    // hub and naming may be null (no rates, no net quantities, no underlying).
    CWatchGridRows(UI::CVRKPGridModel& model, IWatchGridView& view, const UI::CHostApiTable& host, IWatchGridHub* hub,
                   CInstrumentNaming* naming, const GlobalWatchOptions& options, Clock clock);
    ~CWatchGridRows();
    CWatchGridRows(const CWatchGridRows&) = delete;
    CWatchGridRows& operator=(const CWatchGridRows&) = delete;

    // --- the entry points ------------------------------------------------------------
    void AddScriptRow(WatchRow& row, bool select, bool focus);
    void InsertScriptRowAfter(WatchRow& row, bool select, bool focus);
    // Releases the caller's row (its remark), also when it refuses.
    void InsertScriptRowBefore(WatchRow& row, bool beginEdit, bool select, bool focus);
    void InsertBlankRow();
    void AddBlankRow();

    // --- the parts ---------------------------------------------------------------------
    // A new grid row for the record, not yet in the grid (it joins when added or inserted).
    void CreateRowItems(WatchRow& row);
    // An inserted row's items made if it has none, its edit rights, remark, identity and order
    // cells filled; true when the items were made here (the row is not in the grid yet).
    bool FillInsertedRow(WatchRow& row, bool firstFill);
    // Attaches the next contract to a monthly or weekly row whose own has expired.
    void RollOverRow(WatchRow& row);
    // Empties the quote cells of a row whose script changes.
    void ClearQuoteCells(UI::CVRKPGridRow* gridRow);
    // The key and subscription of a resolved row (the snapshot and first fill are the
    // refresh's, through FillQuotes).
    void SubscribeScript(WatchRow& row, bool redraw);
    // The text of column 21 for a net quantity of the row's contract.
    std::string NetQuantityCell(const WatchRow& row, std::int32_t quantity) const;
    // A watch named "TBT" of a user of type 14 subscribes by the master's own key, every
    // other by its quote key.
    bool SubscribesByOwnKey() const;

    // --- master lookups ----------------------------------------------------------------
    bool HasInstrument(const std::string& exchange, const std::string& type) const;
    const MasterRecord* FindContractBySymbol(const std::string& exchange, const std::string& type,
                                             const std::string& symbol) const;
    const MasterRecord* FindContractByExpiry(const std::string& exchange, const std::string& type,
                                             const std::string& symbol, const std::string& expiry) const;
    bool HasOptionType(const std::string& exchange, const std::string& type, const std::string& symbol,
                       const std::string& expiry, const std::string& optionType) const;
    const MasterRecord* FindContractByStrike(const std::string& exchange, const std::string& type,
                                             const std::string& symbol, const std::string& expiry,
                                             const std::string& optionType, const std::string& strike) const;

    // --- key entry: what the key-cell commit and the row moves need of the rows ------------
    void SetCellReadOnly(UI::CVRKPGridRow& gridRow, int column, bool readOnly);
    // The underlying and the option-pricing inputs of the row's master.
    void PreparePricing(WatchRow& row);
    void QueryPosition(const MasterRecord& master) const { SendPositionQuery(master); }
    // The row's number pattern taken from the master.
    void SetRowText(const UI::CVRKPGridRow& gridRow, const MasterRecord& master);
    // Two grid rows trade places: their cells, records, table slots and edit rights.
    void SwapRows(UI::CVRKPGridRow& a, UI::CVRKPGridRow& b);

    // --- per grid row ----------------------------------------------------------------------
    bool IsReadOnly(const UI::CVRKPGridRow* gridRow, int column) const;
    // The master's price pattern the row was made with (kept as text only).
    std::string RowText(const UI::CVRKPGridRow* gridRow) const;
    // A grid row leaves the grid: its records go with it.
    void ForgetGridRow(const UI::CVRKPGridRow* gridRow);
    // --- grid commands: a made row into the grid at a source position (watch_grid_commands.cpp)
    UI::CVRKPGridRow* PlaceRowAt(WatchRow& row, int position) { return PlaceGridRow(row, position); }

    CWatchRowTables& Tables() { return m_tables; }
    const CWatchRowTables& Tables() const { return m_tables; }

    // --- the watch's state as the rows keep it ---------------------------------------------
    // Changed since the last save (rows, cells, columns or settings).
    bool IsModified() const { return m_modified; }
    void MarkModified() { m_modified = true; }
    void MarkSaved() { m_modified = false; }
    // A row is being inserted (by a command, a key or a paste): its key entry takes the
    // contract's roll-over letter.
    bool IsInsertingRow() const { return m_insertingRow; }
    void MarkInsertingRow() { m_insertingRow = true; }
    // The paste's insertion marker: the pasted row goes before the current one.
    bool IsPasteInserting() const { return m_pasteInserting; }
    void SetPasteInserting(bool inserting) { m_pasteInserting = inserting; }
    // The watch's "RollOver".
    void SetRollOverSetting(bool on) { m_rollOverSetting = on; }
    // A row of the watch file whose monthly ('M') or weekly ('W') contract has expired: rows
    // of its key roll over to the symbol's next contract.
    void MarkExpiredRollOver(const std::string& key, const std::string& symbol, char letter);
    // The host's order-quantity mode is "Qty".
    bool QtyMode() const { return m_qtyMode; }
    void SetQtyMode(bool qty) { m_qtyMode = qty; }
    // The entry point every subscription of the rows names.
    void SetWatchCallback(KorvuWatchCallback callback) { m_onWatchRecord = callback; }

    // --- the spreadsheet ------------------------------------------------------------------
    // Rows moved (deleted or inserted): the next rewrite clears the sheet's rows first.
    void MarkExcelFullRefresh() { m_excelFullRefresh = true; }
    bool ExcelFullRefreshDue() const { return m_excelFullRefresh; }
    // True once: the rewrite that clears the sheet takes the request.
    bool TakeExcelFullRefresh() { return std::exchange(m_excelFullRefresh, false); }
    // The watch's spreadsheet link as the rows reach it (null: none, nothing rewritten).
    void SetSheet(IWatchRowSheet* sheet) { m_sheet = sheet; }
    // The workbook rewritten under ExcelLock, when there is a sheet.
    void RewriteExcel();
    std::recursive_mutex& ExcelLock() { return m_excelLock; }
    // The quote refresh that fills a subscribed row's quote cells first (null: no fill). It
    // outlives the rows.
    void SetQuotes(IWatchRowQuotes* quotes) { m_quotes = quotes; }

    // --- the watch manager's fill from the watch file ---------------------------------------
    // Set while the rows read from the file go in.
    bool IsLoading() const { return m_loading; }
    void SetLoading(bool loading) { m_loading = loading; }

private:
    struct Extras {
        std::bitset<kWatchColumnCount> ReadOnly;
        std::string RowText;
    };
    // Which cells may be edited: column 2 only with security-id entry on.
    void SetEditRights(UI::CVRKPGridRow& gridRow);
    void IdentityFill(WatchRow& row, bool deriveRollOver);
    void ClearIdentityCells(UI::CVRKPGridRow& gridRow);
    void FillPricingInputs(WatchRow& row);
    void SendPositionQuery(const MasterRecord& master) const;
    // Order quantity by the lot rule into column 23; the separator.
    void FinishOrderCells(WatchRow& row);
    // A new grid row into the model at source position (-1: the end); its records move.
    UI::CVRKPGridRow* PlaceGridRow(WatchRow& row, int position);
    int SourcePositionOf(const UI::CVRKPGridRow* gridRow) const;
    bool IsDetached(const UI::CVRKPGridRow* gridRow) const { return m_detached.count(gridRow) != 0; }
    void SetText(UI::CVRKPGridRow& gridRow, int column, const std::string& text);
    void Empty(UI::CVRKPGridRow& gridRow, int column);
    void SetReadOnly(UI::CVRKPGridRow& gridRow, int column);
    UI::CVRKPGridRow* SelectAndEdit(UI::CVRKPGridRow* gridRow, bool focus, bool beginEdit);
    const MasterRecord* Lookup(int kind, const std::string& exchange, const std::string& type,
                               const std::string& symbol, const std::string& expiry, const std::string& optionType,
                               const std::string& strike, std::int32_t* result) const;

    // Declared first: made before the rest and gone after them.
    CWatchRowTables m_tables;
    UI::CVRKPGridModel& m_model;
    IWatchGridView& m_view;
    const UI::CHostApiTable& m_host;
    IWatchGridHub* m_hub;
    CInstrumentNaming* m_naming;
    const GlobalWatchOptions& m_options;
    Clock m_clock;
    std::map<const UI::CVRKPGridRow*, std::unique_ptr<UI::CVRKPGridRow>> m_detached;
    std::map<const UI::CVRKPGridRow*, Extras> m_extras;
    std::recursive_mutex m_excelLock;
    bool m_modified = false;
    bool m_insertingRow = false;
    bool m_pasteInserting = false;
    bool m_rollOverSetting = true;
    bool m_monthlyRollOver = false;
    bool m_weeklyRollOver = false;
    std::map<std::string, std::string> m_rollOverSymbols;  // exchange + security id -> symbol
    bool m_excelFullRefresh = false;
    bool m_qtyMode = true;
    KorvuWatchCallback m_onWatchRecord = nullptr;
    IWatchRowSheet* m_sheet = nullptr;
    IWatchRowQuotes* m_quotes = nullptr;
    bool m_loading = false;
};

}  // namespace VRK::Quotix
