#pragma once
// One watch grid's sheet: a header of the grid's visible known columns, one fixed sheet row
// per grid row (grid row + 2), placed once in full and afterwards kept current by writing
// only the cells whose values changed. It writes through an ISpreadsheetSink.
//
// Thread: the plug-in's worker. What the UI thread decides (the Excel command, the grid's
// columns, the rows to place) reaches the link as plain data the worker takes at its tick.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/excel/spreadsheet_sink.h"
#include "quotix/model/market_records.h"

namespace VRK::Quotix {

using MasterRecord = ::KorvuMasterRecord;  // the interface header's master record

// One grid column as the UI thread saw it when the rows were queued.
struct SheetColumn {
    std::string Name;
    bool Visible = false;
    int Order = -1;  // display position; -1: not shown anywhere
};

// One watch row handed to the link; read during the call only (the master must outlive
// the link's sheet rows, as the master store's records do).
struct SheetRowRecord {
    BroadCastRecord Quote;
    const MasterRecord* Master = nullptr;
    std::int32_t NetQty = 0;
    std::int32_t OrderQty = 0;
    double Difference = 0;
    double Percentage = 0;
    double OiChangePercent = 0;
    double PrevOi = 0;
    char RollOver = 0;  // 'M', 'W' or none
    double Iv = 0, Vega = 0, Theta = 0, Gamma = 0, Delta = 0;
    double VegaLot = 0, ThetaLot = 0, GammaLot = 0, DeltaLot = 0;  // queued rows only
    double BuyIv = 0, SellIv = 0, CloseIv = 0;
    double Vwap = 0;
    double SyntheticPrice = 0;
    double IssueStartDate = 0, IssueEndDate = 0;
    double FloorPrice = 0;
};

// The columns the link knows, in the order placements and updates walk them.
enum class SheetField : int {
    Exchange, SecurityType, SecurityID, Symbol, Expiry, Option, StrikePrice,
    BuyQty, BuyPrice, SellPrice, SellQty, Ltp, LtQty, Open, High, Low, Close,
    Percentage, Difference, LotSize, NetQty, Volume, OrderQty, Separator,
    Iv, Vega, Theta, Gamma, Delta, VegaLot, ThetaLot, GammaLot, DeltaLot, BuyIv, SellIv,
    TradedTime, UpdateTime, LtHigh, LtLow, OpenInt, UpperBand, LowerBand, CloseIv,
    RollOver, SyntheticPrice, Atp, Vwap, IssueStartDate, IssueEndDate, FloorPrice,
    OiChange, PrevOi, ScriptID, Isin, ScriptName,
    Count
};
inline constexpr std::size_t kSheetFieldCount = static_cast<std::size_t>(SheetField::Count);
static_assert(kSheetFieldCount == 55);

// The columns a cleared row empties.
inline constexpr int kClearedColumns = 53;

// What the link knows of one placed sheet row.
struct SheetRow {
    BroadCastRecord LastQuote;
    const MasterRecord* Master = nullptr;  // null until the row's first update
    int SheetRowNumber = 0;
    std::int32_t LastNetQty = 0;
    std::uint32_t LastOpenInterest = 0;
    std::array<double, kSheetFieldCount> LastValue{};  // the doubles written last, by field
};

// What a sheet link tells whoever holds it. Thread: the plug-in's worker.
class ISheetLinkOwner {
public:
    virtual ~ISheetLinkOwner() = default;

    // One line for the user: a start that failed.
    virtual void Notice(const std::string& text) = 0;
    // The document went away; the link stays started without a sheet until the next Close.
    virtual void Detached() = 0;
    // A header pass ended: the owner may give the keyboard focus back to its grid (posted to
    // the UI thread).
    virtual void HeaderWritten() = 0;
};

class CSheetLink {
public:
    // owner: hears of a failed start, a detached document and each header pass; it must
    // outlive the link. Null: nobody hears.
    CSheetLink(std::unique_ptr<ISpreadsheetSink> sink, std::string workingFolder, ISheetLinkOwner* owner = nullptr);
    ~CSheetLink();
    CSheetLink(const CSheetLink&) = delete;
    CSheetLink& operator=(const CSheetLink&) = delete;

    // Set by the grid's Excel command (the owner's watch name before the first start).
    void SetWorkbookName(std::string name) { m_workbookName = std::move(name); }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    void SetOwnerName(std::string watchName) { m_ownerName = std::move(watchName); }

    bool IsEnabled() const { return m_enabled; }
    bool IsStarted() const { return m_started; }
    bool HasSheet() const { return m_workbook && m_sheet; }
    bool IsNetPosition() const { return m_netPosition; }
    const std::string& WorkbookName() const { return m_workbookName; }

    // 0 started (or already started), 1 failure. A failed start is not tried again until
    // the next Close (the next Excel command).
    int Start();
    void OpenWorkbook(const std::string& name);
    void SelectSheet(const std::string& name);
    bool SuspendUpdates();
    bool ResumeUpdates();
    void ReleaseObjects();
    // Forgets the sheet (rows placed, header written); the office and the file stay.
    void Close();
    // The user's Excel command (after Close, before the start it leads to): the sink may try
    // an office it fell back from.
    void OnExcelCommand();

    // Places one row; columns: the grid's columns when the header is due (null: none).
    void WriteGrid(const std::vector<SheetColumn>* columns, const SheetRowRecord& record, int gridRow,
                   bool suspend);
    // Writes the changed cells of every sheet row of the record's script.
    void UpdateRow(const SheetRowRecord& record);
    // The end of the worker's tick for this link: the sink may write what changed.
    void EndTick();

    bool IsColumnShown(const std::string& name) const;
    void SetNetQtyCells(const ScriptKey& key, std::int32_t netQty);
    // The sheet column of a known column after the last header pass (0: none yet).
    int ColumnPosition(SheetField field) const { return m_position[static_cast<std::size_t>(field)]; }

private:
    using RowKey = std::pair<std::string, std::string>;  // exchange, security id

    SinkAnswer WriteRowCells(const SheetRowRecord& record, SheetRow& row);
    SinkAnswer ClearRow(int sheetRow);
    SinkAnswer WriteHeader(const std::vector<SheetColumn>& columns);
    SinkAnswer WritePlaced(SheetField field, const SheetRowRecord& record, int sheetRow);
    bool Shown(SheetField field) const { return m_shown[static_cast<std::size_t>(field)]; }
    void Detach();

    std::unique_ptr<ISpreadsheetSink> m_sink;
    std::string m_workingFolder;
    ISheetLinkOwner* m_owner;

    bool m_headerWritten = false;
    std::string m_ownerName;
    std::array<int, kSheetFieldCount> m_position{};
    std::array<bool, kSheetFieldCount> m_shown{};
    std::map<std::string, bool> m_shownByName;
    std::string m_workbookName;
    bool m_enabled = false;
    std::mutex m_lock;
    std::map<RowKey, std::map<int, SheetRow>> m_rows;
    bool m_started = false;
    bool m_startFailed = false;  // noticed once; no new attempt until Close
    bool m_workbook = false;
    bool m_sheet = false;
    bool m_netPosition = false;
};

// The known column of a grid column name ("ExpiryDate" and "Ser/Exp" are one); false when
// the link does not know the name.
bool FindSheetField(const std::string& name, SheetField& field);
const char* SheetHeaderText(SheetField field);

}  // namespace VRK::Quotix
