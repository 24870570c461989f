#pragma once
// CTradeBookBridge: the one road into the trade book's grids. It follows the manual-trade
// store for the bar's grid, serves the grid side of the delete-data dialog's view, takes the
// plug-in dispatcher's trade-book calls, answers plug-ins' questions about a grid's selected
// row, and knows the current trade grid. Changes from other threads are queued by value and
// applied on the UI thread as one posted batch, in the order they came.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "positions/manual_trades/delete_data_view.h"
#include "positions/manual_trades/manual_trade_listener.h"
#include "trades/manual_trade_grid.h"
#include "trades/trade_book_rows.h"

struct KorvuMessageView;

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::Net {
class IPluginReplyPath;
}

namespace VRK::KORV {

class CDeleteData;

// The manual-trade store as the trade book lists it. Thread: any, as each says.
class ITradeBookStore {
public:
    // Hands every trade of the store not deleted to the visitor, in store order (any
    // thread; the visitor must not call the store).
    virtual void ForEachLiveTrade(const std::function<void(const TradeRecord&)>& each) = 0;
    virtual std::size_t TradeCount() = 0;  // about how many that is
    // Whether the store has read its file.
    virtual bool Loaded() = 0;

protected:
    ~ITradeBookStore() = default;
};

// The session and its plug-in host as the trade book reaches them.
class ITradeBookSession {
public:
    // The Server column's text: the login's user name (UI thread).
    virtual std::string Server() = 0;
    // A window id of a plug-in message as the window's address; null when unknown (any thread).
    virtual const void* ResolveWindow(std::uint64_t windowId) = 0;
    // Registration: the ids of a grid's window and of the answer callback, and the send.
    virtual std::uint64_t RegisterWindow(QObject* window) = 0;
    virtual std::uint64_t RegisterCallback() = 0;
    virtual void PluginDataSend(VRK::Base::CTagValueMessage& message) = 0;

protected:
    ~ITradeBookSession() = default;
};

// Thread: made and destroyed on the UI thread. The grids and the dialog side are the UI
// thread's; m_queueLock guards the queued changes, m_snapshotLock the selected-row snapshots
// the plug-ins' answers read from any thread.
class CTradeBookBridge final : public QObject,
                               public IManualTradeListener,
                               public IDeleteDataView,
                               public ITradeBookHost,
                               public IDeleteDialogSide {
    Q_OBJECT
public:
    // Each outlives the bridge; none: nothing listed, registered or answered from it.
    struct Services {
        ITradeBookStore* store = nullptr;
        ITradeBookSession* session = nullptr;
        // Plug-ins' reply functions (any thread).
        VRK::Net::IPluginReplyPath* replies = nullptr;
        // A contract's lot size by exchange and security id (UI thread).
        TradeBookLotSize lotSize;
    };

    explicit CTradeBookBridge(Services services, QObject* parent = nullptr);
    ~CTradeBookBridge() override;
    // The bridge the exported answer reaches (the last one made, until it goes).
    static CTradeBookBridge* Active();
    // The batch posted by another thread is applied here.
    bool event(QEvent* event) override;

    // ---- the grids (UI thread)
    // What a trade book grid takes from the bridge (registration, snapshots), over `base`:
    // the bridge as its host.
    ManualTradeGridServices GridServices(ManualTradeGridServices base = {});
    // The bar's grid; listed from the store when the store has loaded.
    void AttachBarGrid(CManualTradeGrid* grid);
    // The delete-data dialog's grid and its side of the view; null when the dialog goes.
    void AttachDeleteDataDialog(CManualTradeGrid* grid, IDeleteDataView* dialogSide);
    // The bar's grid until the delete-data dialog first opens, that dialog's grid while it
    // exists, none after it closed.
    CManualTradeGrid* CurrentGrid() const;
    CManualTradeGrid* BarGrid() const { return m_barGrid; }
    // The run's Local Trade dialog: the first one made while none stands; null when none.
    CDeleteData* RunDeleteDialog() const;
    void SetRunDeleteDialog(CDeleteData* dialog);
    // The bar's grid lists every live trade of the store again.
    void ListStore();
    // A listing into the delete-data dialog's grid (UI thread): the rows added until its
    // end replace the grid's rows at once.
    void BeginDialogListing();
    void EndDialogListing();
    // Applies what other threads queued, now.
    void ApplyQueued();

    // ---- the store's listener (any thread)
    void OnTradesChanged(std::vector<TradeRecord> trades) override;
    void OnTradesLoaded() override;

    // ---- the delete-data dialog's view; grid calls from another thread are queued
    bool Exists() const override;
    bool ViewActive() const override;
    DeleteDataFilter ReadFilter() override;
    DeleteDataKinds ReadDataKind() override;
    DeleteDataKinds Kinds() const override;
    void ClearKinds() override;
    DeleteDataRate Rate() const override;
    void SetViewCaption(const std::string& caption) override;
    bool ExternalTradeChecked() const override;
    void SelectExternalTrade() override;
    void AddTradeRow(const TradeRecord& trade) override;
    bool IsListed(const TradeRecord& trade) const override;
    void Redraw() override;
    void SetHasRows(bool hasRows) override;

    // ---- the plug-in dispatcher's cases
    bool RefreshTradeBook();                            // 32102, UI thread
    void UpdateTradeBookRow(const TradeRecord& trade);  // 32103, any thread
    void AddDeleteDataRow(const TradeRecord& trade);    // 32051's new row, any thread

    // ---- plug-ins' questions (32022, 32024), any thread; always 1
    int AnswerPluginRequest(const std::uint8_t* bytes, std::uint32_t length);

    // ---- snapshots (UI thread): the grid's selected row as the answers read it
    void RenewSnapshot(CManualTradeGrid& grid) override;
    void Register(CManualTradeGrid& grid) override;

    // ---- the run's Local Trade dialog as the bar's grid tells it (UI thread); nothing
    // without one. A new row of the bar's grid takes no dialog marks.
    TradeBookMode DialogMode() override { return {}; }
    void ViewTradeRemoved(const TradeRecord& trade) override;
    void UnsavedEdit() override;
    void FocusDialog() override;

private:
    enum class ChangeKind : std::uint8_t { Follow, DialogAdd, Update, DialogRedraw, DialogHasRows, Relist };
    struct Change {
        ChangeKind Kind;
        TradeRecord Trade;
        bool Flag = false;
    };
    struct GridSnapshot {
        const CManualTradeGrid* Grid = nullptr;
        const void* Container = nullptr;
        TradeBookSelection Selection;
    };

    bool OnUiThread() const;
    std::string Server() const;
    // At once on the UI thread, else queued for the next batch.
    void Route(std::vector<Change> changes);
    void Enqueue(std::vector<Change> changes);
    // deferLayout: rows added to the dialog's grid are laid out once, after the caller's
    // listing (or at its Redraw), not at every row.
    void Apply(std::vector<Change>& changes, bool deferLayout = false);
    void PostDialogLayout();
    void Forget(const QObject* grid);

    Services m_services;
    QPointer<QObject> m_runDeleteDialog;  // a CDeleteData
    QPointer<CManualTradeGrid> m_barGrid;
    QPointer<CManualTradeGrid> m_dialogGrid;
    // Set on the UI thread, read by the store's calls from any thread (under the store's
    // lock, which the dialog takes once after it left, so none still reads its side).
    std::atomic<IDeleteDataView*> m_dialogSide{nullptr};
    bool m_dialogOpened = false;
    std::atomic<bool> m_dialogExists{false};

    std::mutex m_queueLock;
    std::vector<Change> m_queue;
    bool m_posted = false;
    bool m_dialogLayoutPosted = false;  // UI thread
    bool m_dialogListing = false;       // UI thread
    // The listing's rows, made as the store hands each trade over (only what the cells show,
    // never a copy of the trade); rows past m_dialogCount are the last listing's, reused.
    void CollectDialogRow(const TradeRecord& trade);
    std::vector<TradeBookRow> m_dialogRows;
    std::size_t m_dialogCount = 0;
    TradeBookMode m_dialogMode;
    std::string m_dialogServer;

    mutable std::mutex m_snapshotLock;
    std::vector<GridSnapshot> m_snapshots;
};

// The host-side callback registered with each grid's window: answers 32022 and 32024.
int OnTradeBookPluginMessage(KorvuMessageView* message);

}  // namespace VRK::KORV
