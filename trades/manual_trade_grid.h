#pragma once
// CManualTradeGrid: the trade book, one row per trade of the manual-trade store in 38
// columns, in the grid base's virtual mode over its own rows (a row keeps its trade and
// formats its cells when they are painted, sorted or filtered).

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/trade_record.h"
#include "trades/trade_book_rows.h"
#include "trades/trade_import_settings.h"
#include "ui/grid/korvu_grid_ctrl.h"

class QMenu;

namespace VRK::KORV {

class CManualTradeGrid;

// What the grid reads and calls outside itself; every member may be empty. UI thread.
struct ManualTradeGridServices {
    // The order-quantity mode text ("Qty" in quantity mode); empty: the host's export.
    std::function<std::u16string()> orderLotQty;
    // The delete-data dialog's side of a new row (lot mode is the grid's own).
    std::function<TradeBookMode()> mode;
    // The known manual client ids: loaded (and announced) once the grid is built.
    std::function<void()> loadClientIds;
    // Tells the plug-in host the grid exists (its window and answer callback).
    std::function<void(CManualTradeGrid&)> registerWithHost;
    // The selected row or the rows changed: plug-ins' answers read a fresh snapshot.
    std::function<void(CManualTradeGrid&)> selectionChanged;
    // "NetPostion Import" (35085).
    std::function<void(QWidget* owner)> netPositionImport;
    // 32778: a second Local Trade dialog, modal.
    std::function<void(QWidget* owner)> deleteDataDialog;
};

inline constexpr int kNetPositionImportCommand = 35085;
inline constexpr int kDeleteDataDialogCommand = 32778;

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

    void OnGetVirtualItem(int row, int column, VRK::UI::CVRKPGridItem& item) override;
    bool IsItemFilteredByFilterBar(int sourceRow, int column, const QString& filterText) const override;
    void OnSaveColumnProfile() override;
    void FillPropertyList(VRK::UI::CVRKPPropList*) override {}
    void OnPropertyChanged(VRK::UI::CVRKPProp*) override {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    static std::string KeyOf(const TradeRecord& trade);
    TradeBookMode ReadMode();
    // Reads the order-quantity mode; the two quantity columns follow it.
    void ReadLotMode();
    void Reindex();

    ManualTradeGridServices m_services;
    std::vector<TradeBookRow> m_rows;
    std::unordered_map<std::string, std::size_t> m_index;  // trade key -> its (last) row
    std::vector<bool> m_removed;
    std::vector<std::size_t> m_changed;  // rows rewritten since the last EndChanges
    bool m_anyRemoved = false;
    bool m_structureChanged = false;
    bool m_lotMode = false;
    bool m_created = false;
    bool m_editable = false;  // carry-forward mode: cells may be edited
    mutable bool m_filterBarActive = false;
    TradeImportSettings m_importSettings;
    TradeBookCell m_scratch;
};

}  // namespace VRK::KORV
