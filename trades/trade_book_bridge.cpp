#include "trades/trade_book_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <atomic>

#include "base/plugin_api/korvu_plugin_api.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/session_seams.h"
#include "plugins/plugin_dispatch.h"
#include "trades/delete_data_dialog.h"
#include "ui/posted_call.h"
#include "ui/window_helpers.h"

namespace VRK::KORV {
namespace {

// Stays process-wide: the plug-ins' trade-book callback and the OnManualTradeMessage export
// are bare C functions that carry no context to find the bridge by.
std::atomic<CTradeBookBridge*> g_activeBridge{nullptr};

}  // namespace

CTradeBookBridge::CTradeBookBridge(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    g_activeBridge = this;
}

CTradeBookBridge::~CTradeBookBridge()
{
    CTradeBookBridge* self = this;
    g_activeBridge.compare_exchange_strong(self, nullptr);
}

CTradeBookBridge* CTradeBookBridge::Active() { return g_activeBridge.load(); }

CDeleteData* CTradeBookBridge::RunDeleteDialog() const { return static_cast<CDeleteData*>(m_runDeleteDialog.data()); }

void CTradeBookBridge::SetRunDeleteDialog(CDeleteData* dialog) { m_runDeleteDialog = dialog; }

bool CTradeBookBridge::OnUiThread() const { return QThread::currentThread() == thread(); }

std::string CTradeBookBridge::Server() const
{
    return m_services.session != nullptr ? m_services.session->Server() : std::string();
}

// ---------------------------------------------------------------- grids

ManualTradeGridServices CTradeBookBridge::GridServices(ManualTradeGridServices base)
{
    base.host = this;
    return base;
}

void CTradeBookBridge::ViewTradeRemoved(const TradeRecord& trade)
{
    if (CDeleteData* dialog = RunDeleteDialog())
        dialog->RemoveViewTrade(trade);
}

void CTradeBookBridge::UnsavedEdit()
{
    if (CDeleteData* dialog = RunDeleteDialog())
        dialog->SetUnsavedUpdate(true);
}

void CTradeBookBridge::FocusDialog()
{
    if (CDeleteData* dialog = RunDeleteDialog())
        dialog->TakeFocus();
}

void CTradeBookBridge::AttachBarGrid(CManualTradeGrid* grid)
{
    m_barGrid = grid;
    if (grid != nullptr && m_services.store != nullptr && m_services.store->Loaded())
        ListStore();
}

void CTradeBookBridge::AttachDeleteDataDialog(CManualTradeGrid* grid, IDeleteDataView* dialogSide)
{
    ApplyQueued();  // what was queued for the old state lands there first
    m_dialogGrid = grid;
    m_dialogSide = grid != nullptr ? dialogSide : nullptr;
    if (grid != nullptr)
        m_dialogOpened = true;
    m_dialogExists = grid != nullptr;
}

CManualTradeGrid* CTradeBookBridge::CurrentGrid() const
{
    if (m_dialogGrid)
        return m_dialogGrid;
    return m_dialogOpened ? nullptr : m_barGrid.data();
}

void CTradeBookBridge::ListStore()
{
    {
        // Changes queued before the copy are in it; later ones follow it.
        std::lock_guard lock(m_queueLock);
        std::erase_if(m_queue, [](const Change& c) { return c.Kind == ChangeKind::Follow; });
    }
    ITradeBookStore* store = m_services.store;
    if (!m_barGrid || store == nullptr)
        return;
    m_barGrid->ListTrades([store](const std::function<void(const TradeRecord&)>& each) { store->ForEachLiveTrade(each); },
                          Server(), store->TradeCount());
    m_barGrid->EndChanges();
}

void CTradeBookBridge::BeginDialogListing()
{
    ApplyQueued();  // what came before the listing lands in the old list first
    m_dialogListing = true;
    m_dialogCount = 0;
    m_dialogServer = Server();
    if (m_dialogGrid)
        m_dialogMode = m_dialogGrid->RowMode();
}

void CTradeBookBridge::CollectDialogRow(const TradeRecord& trade)
{
    if (m_dialogCount == m_dialogRows.size())
        m_dialogRows.emplace_back();
    if (MakeTradeBookRow(trade, m_dialogServer, m_dialogMode, m_dialogRows[m_dialogCount]))
        ++m_dialogCount;
}

void CTradeBookBridge::EndDialogListing()
{
    m_dialogListing = false;
    if (!m_dialogGrid) {
        m_dialogCount = 0;
        return;
    }
    // Every row is replaced; the old rows come back to be built over by the next listing.
    m_dialogRows.resize(m_dialogCount);
    m_dialogGrid->SwapRows(m_dialogRows);
    m_dialogCount = 0;
    m_dialogGrid->EndChanges();
}

// ---------------------------------------------------------------- the queue

namespace {

QEvent::Type BatchEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

void CTradeBookBridge::Enqueue(std::vector<Change> changes)
{
    // Posted under the queue's lock: the UI thread takes it before it reads the event.
    std::lock_guard lock(m_queueLock);
    // An import hands over thousands of changes at a time: taken whole, not one by one.
    if (m_queue.empty())
        m_queue = std::move(changes);
    else
        m_queue.insert(m_queue.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
    if (!m_posted) {
        VRK::UI::CPostHandOff handOff;
        QCoreApplication::postEvent(this, new QEvent(BatchEventType()));
    }
    m_posted = true;
}

bool CTradeBookBridge::event(QEvent* event)
{
    // Qt's queue hands the event over under a lock the race detector does not see; the
    // queue's lock, taken first, makes the hand-over visible to it.
    {
        std::lock_guard lock(m_queueLock);
    }
    if (event->type() != BatchEventType())
        return QObject::event(event);
    ApplyQueued();
    return true;
}

void CTradeBookBridge::Route(std::vector<Change> changes)
{
    if (!OnUiThread()) {
        Enqueue(std::move(changes));
        return;
    }
    // What other threads queued came first.
    ApplyQueued();
    Apply(changes, true);
}

void CTradeBookBridge::ApplyQueued()
{
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_queueLock);
        changes.swap(m_queue);
        m_posted = false;
    }
    if (!changes.empty())
        Apply(changes);
}

void CTradeBookBridge::PostDialogLayout()
{
    if (m_dialogLayoutPosted)
        return;
    m_dialogLayoutPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_dialogLayoutPosted = false;
            if (m_dialogGrid)
                m_dialogGrid->EndChanges();
        },
        Qt::QueuedConnection);
}

void CTradeBookBridge::Apply(std::vector<Change>& changes, bool deferLayout)
{
    const std::string server = Server();
    bool barTouched = false, dialogTouched = false, dialogAdded = false;
    for (const Change& change : changes) {
        switch (change.Kind) {
        case ChangeKind::Follow:
            if (m_barGrid) {
                m_barGrid->FollowStoredTrade(change.Trade, server);
                barTouched = true;
            }
            break;
        case ChangeKind::DialogAdd:
            if (m_dialogGrid && m_dialogListing) {
                CollectDialogRow(change.Trade);
            } else if (m_dialogGrid) {
                m_dialogGrid->AddTradeRow(change.Trade, server);
                dialogAdded = true;
            }
            break;
        case ChangeKind::Update:
            // The bar follows the store; only the dialog's grid takes the plug-in's rewrite.
            if (CManualTradeGrid* grid = CurrentGrid(); grid != nullptr && grid == m_dialogGrid) {
                grid->UpdateTradeRow(change.Trade);
                dialogTouched = true;
            }
            break;
        case ChangeKind::DialogRedraw:
            dialogTouched = m_dialogGrid != nullptr;
            break;
        case ChangeKind::Relist:
            ListStore();
            break;
        case ChangeKind::DialogHasRows:
            if (m_dialogGrid)
                m_dialogGrid->RowsListed = change.Flag;
            break;
        }
    }
    if (barTouched && m_barGrid)
        m_barGrid->EndChanges();
    if (dialogTouched && m_dialogGrid)
        m_dialogGrid->EndChanges();
    else if (dialogAdded && m_dialogGrid && deferLayout)
        PostDialogLayout();  // a listing adds row by row: one layout for all of them
    else if (dialogAdded && m_dialogGrid)
        m_dialogGrid->EndChanges();
}

// ---------------------------------------------------------------- the store's listener

void CTradeBookBridge::OnTradesChanged(std::vector<TradeRecord> trades)
{
    std::vector<Change> changes;
    changes.reserve(trades.size());
    for (TradeRecord& trade : trades)
        changes.push_back({ChangeKind::Follow, trade, false});
    Route(std::move(changes));
}

void CTradeBookBridge::OnTradesLoaded()
{
    if (OnUiThread()) {
        ListStore();
        return;
    }
    Enqueue({{ChangeKind::Relist, {}, false}});
}

// ---------------------------------------------------------------- the delete-data view

bool CTradeBookBridge::Exists() const { return m_dialogExists.load(); }
bool CTradeBookBridge::ViewActive() const
{
    IDeleteDataView* side = m_dialogSide.load();
    return side != nullptr && side->ViewActive();
}
DeleteDataFilter CTradeBookBridge::ReadFilter()
{
    IDeleteDataView* side = m_dialogSide.load();
    return side != nullptr ? side->ReadFilter() : DeleteDataFilter{};
}
DeleteDataKinds CTradeBookBridge::ReadDataKind()
{
    IDeleteDataView* side = m_dialogSide.load();
    return side != nullptr ? side->ReadDataKind() : DeleteDataKinds{};
}
DeleteDataKinds CTradeBookBridge::Kinds() const
{
    IDeleteDataView* side = m_dialogSide.load();
    return side != nullptr ? side->Kinds() : DeleteDataKinds{};
}
void CTradeBookBridge::ClearKinds()
{
    if (IDeleteDataView* side = m_dialogSide.load())
        side->ClearKinds();
}
DeleteDataRate CTradeBookBridge::Rate() const
{
    IDeleteDataView* side = m_dialogSide.load();
    return side != nullptr ? side->Rate() : DeleteDataRate::TradeRate;
}
void CTradeBookBridge::SetViewCaption(const std::string& caption)
{
    if (IDeleteDataView* side = m_dialogSide.load())
        side->SetViewCaption(caption);
}
bool CTradeBookBridge::ExternalTradeChecked() const
{
    IDeleteDataView* side = m_dialogSide.load();
    return side != nullptr && side->ExternalTradeChecked();
}
void CTradeBookBridge::SelectExternalTrade()
{
    if (IDeleteDataView* side = m_dialogSide.load())
        side->SelectExternalTrade();
}

void CTradeBookBridge::AddTradeRow(const TradeRecord& trade)
{
    // A listing on the UI thread collects its rows as they come (what was queued before
    // it was applied when it began); its end replaces the grid's rows with them.
    // The listing flag is the UI thread's: asked only there.
    if (OnUiThread() && m_dialogListing) {
        if (m_dialogGrid)
            CollectDialogRow(trade);
        return;
    }
    Route({{ChangeKind::DialogAdd, trade, false}});
}

bool CTradeBookBridge::IsListed(const TradeRecord& trade) const
{
    // The grid is the UI thread's: elsewhere nothing counts as listed.
    return OnUiThread() && m_dialogGrid && m_dialogGrid->IsListed(trade);
}

void CTradeBookBridge::Redraw() { Route({{ChangeKind::DialogRedraw, {}, false}}); }

void CTradeBookBridge::SetHasRows(bool hasRows) { Route({{ChangeKind::DialogHasRows, {}, hasRows}}); }

// ---------------------------------------------------------------- the dispatcher's cases

bool CTradeBookBridge::RefreshTradeBook()
{
    if (!m_barGrid)
        return false;
    ListStore();
    return true;
}

void CTradeBookBridge::UpdateTradeBookRow(const TradeRecord& trade) { Route({{ChangeKind::Update, trade, false}}); }

void CTradeBookBridge::AddDeleteDataRow(const TradeRecord& trade)
{
    if (!m_dialogExists.load())
        return;
    const DeleteDataKinds kinds = ReadDataKind();
    if (!kinds.AllData && !kinds.LocalTrade)
        return;
    AddTradeRow(trade);
    Redraw();
}

// ---------------------------------------------------------------- plug-ins' questions

void CTradeBookBridge::Register(CManualTradeGrid& grid)
{
    connect(&grid, &QObject::destroyed, this, [this](QObject* gone) { Forget(gone); });
    RenewSnapshot(grid);
    ITradeBookSession* session = m_services.session;
    if (session == nullptr)
        return;
    const std::uint64_t window = session->RegisterWindow(&grid);
    const std::uint64_t callback = session->RegisterCallback();
    VRK::Base::CTagValueMessage message(VRK::Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, VRK::Plugins::kCodeRegisterWindow);
    message.Add(Tag::PluginWindow, window);
    message.Add(Tag::PluginWindowCallback, callback);
    session->PluginDataSend(message);
}

void CTradeBookBridge::RenewSnapshot(CManualTradeGrid& grid)
{
    GridSnapshot snapshot;
    snapshot.Grid = &grid;
    snapshot.Container = VRK::UI::FindHostContainer(&grid);
    if (const TradeBookRow* row = grid.SelectedRow())
        snapshot.Selection = SelectionOfRow(*row, grid.IsLotMode(), m_services.lotSize);
    std::lock_guard lock(m_snapshotLock);
    for (GridSnapshot& known : m_snapshots) {
        if (known.Grid == &grid) {
            known = std::move(snapshot);
            return;
        }
    }
    m_snapshots.push_back(std::move(snapshot));
}

void CTradeBookBridge::Forget(const QObject* grid)
{
    std::lock_guard lock(m_snapshotLock);
    std::erase_if(m_snapshots, [grid](const GridSnapshot& s) { return s.Grid == grid; });
}

int CTradeBookBridge::AnswerPluginRequest(const std::uint8_t* bytes, std::uint32_t length)
{
    if (bytes == nullptr)
        return 1;
    VRK::Base::CTagValueReader reader(bytes, length);
    if (!reader.Frame())
        return 1;
    const std::uint16_t code = reader.GetCode();
    if (code != VRK::Plugins::kCodeSelectedScriptRequest && code != VRK::Plugins::kCodeRowUpdate)
        return 1;
    std::uint64_t window = 0, callback = 0;
    while (reader.NextTag()) {
        std::uint64_t value = 0;
        if (reader.GetTag() == Tag::PluginWindow && reader.Get(value))
            window = value;
        else if (reader.GetTag() == Tag::ReplyCallback && reader.Get(value))
            callback = value;
    }
    if (callback == 0 || m_services.replies == nullptr || m_services.session == nullptr)
        return 1;
    const void* named = m_services.session->ResolveWindow(window);
    if (named == nullptr)
        return 1;
    TradeBookSelection selection;
    {
        std::lock_guard lock(m_snapshotLock);
        const auto found = std::find_if(m_snapshots.begin(), m_snapshots.end(), [named](const GridSnapshot& s) {
            return s.Grid == named || s.Container == named;
        });
        if (found == m_snapshots.end())
            return 1;  // a grid that is gone, or no trade book at all
        selection = found->Selection;
    }
    VRK::Base::CTagValueMessage reply(VRK::Base::kTagValueModePlain);
    if (BuildTradeBookReply(code, selection, reply))
        m_services.replies->CallReply(callback, reply);
    return 1;
}

int OnTradeBookPluginMessage(KorvuMessageView* message)
{
    CTradeBookBridge* bridge = CTradeBookBridge::Active();
    if (bridge == nullptr || message == nullptr)
        return 1;
    return bridge->AnswerPluginRequest(message->bytes, message->length);
}

}  // namespace VRK::KORV
