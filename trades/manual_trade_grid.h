#pragma once
// CManualTradeGrid: the trade book, one row per trade of the manual-trade store in 38
// columns, in the grid base's virtual mode over its own rows (a row keeps its trade and
// formats its cells when they are painted, sorted or filtered).

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/master/master_query.h"
#include "base/records/trade_record.h"
#include "positions/manual_trade_operations.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/strategy_conversion.h"
#include "trades/trade_book_column_fit.h"
#include "trades/trade_cell_commit.h"
#include "trades/trade_book_rows.h"
#include "trades/trade_import_settings.h"
#include "ui/grid/korvu_grid_ctrl.h"

class QMenu;

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

class CManualTradeGrid;

// The seams of a trade book grid, split by who answers them. Each is called on the UI
// thread; a grid given none of one does without it (as each member below says).

// The plug-in host's side (the trade book's bridge): a grid made known to the plug-ins,
// and the selected-row snapshot their answers read.
class ITradeBookHost {
public:
    // Tells the plug-in host the grid exists (its window and answer callback).
    virtual void Register(CManualTradeGrid& grid) = 0;
    // The selected row or the rows changed: plug-ins' answers read a fresh snapshot.
    virtual void RenewSnapshot(CManualTradeGrid& grid) = 0;

protected:
    ~ITradeBookHost() = default;
};

// The program's side of the grid's commands: the import, the store's conversion request,
// the master's questions, the manual client ids and the plug-ins.
class ITradeBookCommands {
public:
    // "Import CSV" (10019): the manual-trade import dialog over the grid's import settings.
    virtual void ImportCsv(CManualTradeGrid& grid) = 0;
    // The store's conversion request.
    virtual void SetConversionValues(const CManualTradeProfile::ConversionValues& values) = 0;
    // GetMasterRequest with the limit 30 (the host's answer; nothing when it has none).
    virtual std::optional<int> AskMaster(MasterRequest& request, MasterTextList* list) = 0;
    // The known manual client ids, and a new one added (and announced as 32053).
    virtual std::vector<std::string> ClientIds() = 0;
    virtual void AddClientId(const std::string& id) = 0;
    // Whether PluginDataSend is bound now (a split-off trade is only made when it can go).
    virtual bool CanSendPluginData() = 0;
    // PluginDataSend for a finished message; false when the export is not bound.
    virtual bool PluginDataSend(VRK::Base::CTagValueMessage& message) = 0;
    // 32100 to the plug-in host's dispatcher.
    virtual void PositionsChanged() = 0;

protected:
    ~ITradeBookCommands() = default;
};

// The frame's side: what the window around the grid opens or shows for it.
class ITradeBookFrame {
public:
    // The order-quantity mode text ("Qty" in quantity mode).
    virtual std::u16string OrderLotQty() = 0;
    // The known manual client ids: loaded (and announced) once the grid is built.
    virtual void LoadClientIds() = 0;
    // "NetPostion Import" (35085).
    virtual void NetPositionImport(QWidget* owner) = 0;
    // 10002: the frame's property pane shows "Local Trade".
    virtual void ShowTradeProperties() = 0;
    // 32778: a second Local Trade dialog, modal.
    virtual void DeleteDataDialog(QWidget* owner) = 0;

protected:
    ~ITradeBookFrame() = default;
};

// The delete-data dialog's side: the grid's own dialog, or for the bar's grid the run's.
class IDeleteDialogSide {
public:
    // The marks of a new row (lot mode is the grid's own).
    virtual TradeBookMode DialogMode() = 0;
    // A trade the grid deleted leaves the dialog's view.
    virtual void ViewTradeRemoved(const TradeRecord& trade) = 0;
    // An accepted re-pricing waits to be saved.
    virtual void UnsavedEdit() = 0;
    // Esc: the dialog, when shown, comes forward with the focus.
    virtual void FocusDialog() = 0;

protected:
    ~IDeleteDialogSide() = default;
};

// The grid's own questions to the user, where a test answers them instead.
class ITradeBookPrompts {
public:
    // The save dialog of "Export CSV": the chosen path for the proposed name, empty when
    // cancelled.
    virtual std::string ChooseExportFile(QWidget* owner, const std::string& proposedName) = 0;
    // The conversion dialog, modal: true when the request came back confirmed.
    virtual bool AskConversion(QWidget* owner, ConversionDialogState& request) = 0;

protected:
    ~ITradeBookPrompts() = default;
};

// What the grid reaches outside itself; every member may be null. They outlive the grid.
struct ManualTradeGridServices {
    ITradeBookFrame* frame = nullptr;        // none: the host's export mode, nothing opened
    ITradeBookCommands* commands = nullptr;  // none: no import, no master, nothing converts
    ITradeBookHost* host = nullptr;          // none: the plug-ins never hear of the grid
    IDeleteDialogSide* deleteDialog = nullptr;  // none: plain rows, no dialog told
    ITradeBookPrompts* prompts = nullptr;    // none: the platform's file dialog and dialog 585
    // Messages of the commands; none: the program's box.
    VRK::UI::IMessageBox* messageBox = nullptr;
    // The store the deletions and the conversion reach; none: nothing is deleted or converted.
    IManualTradeOperations* trades = nullptr;
    // Now, in nanoseconds since 1970 (UTC); none: the clock.
    std::function<std::int64_t()> nowNs;
};

inline constexpr int kNetPositionImportCommand = 35085;
inline constexpr int kDeleteDataDialogCommand = 32778;
// The trade book's command ids (its context menu's, and 10002 that no menu offers).
inline constexpr int ID_TRADEBOOK_DELETE = 10017;
inline constexpr int ID_TRADEBOOK_IMPORT_CSV = 10019;
inline constexpr int ID_TRADEBOOK_EXPORT_ALL = 10000;
inline constexpr int ID_TRADEBOOK_EXPORT_VISIBLE = 10001;
inline constexpr int ID_TRADEBOOK_MANUAL_EXPORT = 10020;
inline constexpr int ID_TRADEBOOK_STRATEGY_CONVERSION = 35067;
inline constexpr int ID_TRADEBOOK_COPY = 57634;
inline constexpr int ID_TRADEBOOK_COPY_HTML = 10021;
inline constexpr int ID_TRADEBOOK_SELECT_ALL = 10022;
inline constexpr int ID_TRADEBOOK_RESET_SECURITY_ID = 35058;
inline constexpr int ID_TRADEBOOK_PROPERTIES = 10002;

// Thread: the UI thread that made it; no lock. Other threads hand their trades to the
// trade book's bridge, which applies them here in batches.
class CManualTradeGrid : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    explicit CManualTradeGrid(ManualTradeGridServices services, QWidget* parent = nullptr);
    ~CManualTradeGrid() override;

    // The window's creation steps, once the grid sits in its host: read-only, columns,
    // the plug-in host told.
    void OnCreate();
    void CreateColumns();

    // ---- rows; each caller ends its changes with EndChanges (one layout for all)
    // A row for the trade (a deleted trade is ignored).
    void AddTradeRow(const TradeRecord& trade, const std::string& server);
    // The rows of the trade's key rewritten from it.
    void UpdateTradeRow(const TradeRecord& trade);
    // The store's view: a deleted trade leaves, a listed key is rewritten, a new one added.
    void FollowStoredTrade(const TradeRecord& trade, const std::string& server);
    // Every row replaced by the trades, in their order.
    void ListTrades(const std::vector<TradeRecord>& trades, const std::string& server);
    // The same, from a source that hands each trade to the given visitor.
    using TradeSource = std::function<void(const std::function<void(const TradeRecord&)>& each)>;
    // expected: how many trades the source holds (room is made for them at once).
    void ListTrades(const TradeSource& source, const std::string& server, std::size_t expected = 0);
    void RemoveAllRows();
    // The marks a row made now takes (the grid's lot mode and its dialog's mode, read now).
    TradeBookMode RowMode() { return ReadMode(); }
    // Every row replaced by `rows`, in their order; `rows` gets the old ones back.
    void SwapRows(std::vector<TradeBookRow>& rows);
    // Lays the grid out once, keeps the selected trade selected, renews the snapshot.
    void EndChanges();

    bool IsListed(const TradeRecord& trade) const;
    std::size_t RowCount() const { return m_rows.size(); }
    const TradeBookRow& RowAt(std::size_t index) const { return m_rows[index]; }
    // The selected row (null without one).
    const TradeBookRow* SelectedRow() const;
    bool IsLotMode() const { return m_lotMode; }

    // ---- members the editing, commands and import use
    TradeImportSettings& ImportSettings() { return m_importSettings; }
    bool FilterBarActive() const { return m_filterBarActive; }
    void ClearFilterBarActive() { m_filterBarActive = false; }
    bool TradesChanged = false;
    bool RowsListed = false;
    bool KeepSavedValue = false;
    bool BackTab = false;
    int LastSelectedRow = -1;
    int LastSelectedColumn = -1;

    // Command 32778 (on no menu): a second Local Trade dialog, run modally and destroyed.
    void OnDeleteDataDialog();

    // The context menu; later commands add their items through this.
    virtual void FillContextMenu(QMenu* menu);

    // ---- the commands
    void DeleteSelectedTrades();
    // The listed trades of the days From to To ("yyyyMMdd", UTC) on visible rows; the count.
    int DeleteAllInRange(const std::string& fromDay, const std::string& toDay);
    void SelectAll();
    void OnCopy();
    void CopyToClipboard(bool cut) override;
    void OnShowProperties();
    int OnResetSecurityId();
    void OnImportCsv();
    // After an import: the selection goes cell by cell (editing still follows the
    // delete-data dialog's carry-forward mode).
    void AllowCellEditing();
    void OnExportAllColumns();
    void OnExportVisibleColumns();
    // The export's file text; false with the reason when it could not be written.
    bool WriteCsv(bool allColumns, const std::string& path, std::string& error);
    void OnStrategyNameConversion();
    // Ctrl+Up and Ctrl+Down: the selected row changes places on screen only.
    void MoveSelectedRow(bool up);
    // Rows the selection touches, as row indexes, ascending.
    std::vector<std::size_t> SelectedRowIndexes() const;
    // Whether the row is shown (not hidden by the filter row).
    bool IsRowVisible(std::size_t index) const;
    // The row index of the current cell (-1 without one).
    int CurrentRowIndex() const;
    void SelectCell(std::size_t row, int column);
    // A cell's text as shown.
    std::string CellText(std::size_t row, int column) const;
    TradeBookRow& MutableRow(std::size_t index) { return m_rows[index]; }

    // ---- in-place editing (while cells may be edited)
    // The editor of a row's cell opens (F2), optionally with its suggestion list dropped.
    bool OpenEditor(std::size_t row, int column, bool dropList);
    // The open editor drops its suggestion list.
    void OpenList();
    // The open editor (null without one).
    QWidget* OpenEditorWidget() const;
    // An edit begins: the cell's value becomes the saved value unless kept.
    void OnBeginEdit(std::size_t row, int column);
    // The editor closed with a value: the cell takes it, and the commit runs once the
    // editor has gone (posted).
    void OnEndEdit(std::size_t row, int column, const std::string& value);
    // The editor closed with Esc: the saved value comes back outside carry-forward mode.
    void OnEditCancelled(std::size_t row, int column);
    // The commit of an edited cell (what the posted end of the edit runs).
    void CommitEdit(std::size_t row, int column, const std::string& value);
    std::vector<std::string> Suggestions(std::size_t row, int column, const std::string& typed) const;
    const std::string& SavedValue() const { return m_savedValue; }
    // The Local Trade dialog's rate choice: of SettelmentRate, BhavCopy and TradeRate only
    // the given column may be edited on every row, and it is shown (the grid follows the
    // dialog's carry-forward mode first). Another column: none of the three.
    void MarkRateColumnEditable(int column);

    void OnGetVirtualItem(int row, int column, VRK::UI::CVRKPGridItem& item) override;
    bool IsItemFilteredByFilterBar(int sourceRow, int column, const QString& filterText) const override;
    void OnSaveColumnProfile() override;
    void FillPropertyList(VRK::UI::CVRKPPropList*) override {}
    void OnPropertyChanged(VRK::UI::CVRKPProp*) override {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static std::string KeyOf(const TradeRecord& trade);
    static std::string KeyOf(const TradeBookRow& row);
    TradeBookMode ReadMode();
    int Ask(const std::string& caption, const std::string& text, int buttons, int icon);
    void RemoveRowOfKey(const std::string& key);
    std::int64_t NowNs() const;
    std::u16string OrderLotQty() const;
    // The master's questions of the commands as the cell rules ask them (empty: none).
    TradeBookMasterQuery MasterQuery() const;
    // Reads the order-quantity mode; the two quantity columns follow it.
    void ReadLotMode();
    void Reindex();
    // The columns the fit rule names now sized to their header and first rows' texts.
    void FitColumns();

    ManualTradeGridServices m_services;
    CTradeBookColumnFit m_fit;
    std::vector<TradeBookRow> m_rows;
    std::unordered_map<std::string, std::size_t> m_index;  // trade key -> its (last) row
    std::vector<bool> m_removed;
    std::vector<std::size_t> m_changed;  // rows rewritten since the last EndChanges
    bool m_anyRemoved = false;
    bool m_structureChanged = false;
    bool m_lotMode = false;
    bool m_created = false;
    bool m_editable = false;  // carry-forward mode: cells may be edited
    bool m_exportAll = true;  // which export command is running
    std::string m_savedValue;  // the edited cell's value before the edit
    class EditDelegate;
    EditDelegate* m_editDelegate = nullptr;
    void ApplyCommit(std::size_t row, const TradeCellCommitResult& result);
    void InstallEditDelegate();
    void Reprice(std::size_t row, int column, double value);
    void SelectBeside(bool next);
    mutable bool m_filterBarActive = false;
    TradeImportSettings m_importSettings;
    TradeBookCell m_scratch;
};

}  // namespace VRK::KORV
