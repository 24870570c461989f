#pragma once
// CManualTradeProfile: the user's local trades (imported, virtual, external, carry-forward
// and corporate-action trades) in memory, in one record file of 1,123-byte slots, in the
// net-position engine's view 3, and told to the plug-ins (32100).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/records/record_file.h"
#include "base/records/trade_record.h"
#include "net/access/position_seams.h"
#include "positions/manual_trade_operations.h"
#include "positions/manual_trades/delete_data_view.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_auto_import.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/manual_trades/manual_trade_listener.h"

namespace VRK::Net {
class SessionHub;
}

namespace VRK::KORV {

class IPositionNoticeSink;
class BhavCopyStoreMap;
struct BhavCopyRequest;
struct BhavCopyRecord;

inline constexpr std::int64_t kManualTradePurgeAgeNs = 604'800'000'000'000;  // 7 days

// Who decides the "LocalTrade" switch at the store's load: the program's one owner of the
// switch (CLocalTradeSwitch) implements it. Thread: the load's.
class ILocalTradeSwitchOwner {
public:
    virtual ~ILocalTradeSwitchOwner() = default;
    // The logged-in user's type; some types switch local trades on.
    virtual std::int32_t UserType() = 0;
    // The settings held a value at start-up (then it stands as stored).
    virtual bool StoredValueFound() = 0;
    // Writes "LocalTrade" of group "NetPosition" into the settings (switched on).
    virtual void StoreSwitchedOn() = 0;
};

// The switch that says whether local trades are kept, and who decides it at load.
struct LocalTradeSwitch {
    std::atomic<bool>* Flag = nullptr;        // the application's "LocalTrade" setting
    ILocalTradeSwitchOwner* Owner = nullptr;  // none: no user type switches it on
};

// The order sources of trades only this program knows: External (imported), Local,
// CarryForward and BonusSplit. No server sends them, so the store is their one way into the
// day positions (view 1) as well as the local ones (view 3); any other stored trade is a
// server's, which the session feeds into the day positions itself.
bool IsOwnTradeFeature(std::int32_t feature);

// The single record lookup of the closing-price store (request kind 0).
using BhavCopyLookup = std::function<const BhavCopyRecord*(BhavCopyRequest&)>;

// Thread: any caller's (session reply thread, UI thread, plug-in threads). m_mutex guards
// the maps, the counters and the dialog state; lock order: store, engine, file (the
// base's lock). Plug-in notices go out after m_mutex is released.
class CManualTradeProfile final : public VRK::Base::CVRKFileImpl, public IManualTradeOperations, public ITradeExpiry {
public:
    using NowNs = std::function<std::int64_t()>;  // nanoseconds since 1970 (UTC)

    explicit CManualTradeProfile(INetPositionEngine* engine = nullptr, NowNs now = {});
    ~CManualTradeProfile() override;

    void SetEngine(INetPositionEngine* engine);
    void SetNoticeSink(IPositionNoticeSink* sink);
    void SetContractLookup(const IContractLookup* lookup);
    void SetLocalTradeSwitch(LocalTradeSwitch localTrade);
    void SetDeleteDataView(IDeleteDataView* view);
    // The trade book's watcher of stored trades (null: none).
    void SetTradeListener(IManualTradeListener* listener);
    void SetBhavCopyLookup(BhavCopyLookup lookup);
    // The session whose trade download, while it runs, keeps the Local Trade view from
    // redrawing for each trade (null: never downloading).
    void SetTradeDownloadSession(const VRK::Net::SessionHub* session);
    void SetRootFolder(const std::string& root);  // the folder "Data/Profile/ManualTrade" lies under

    // ---- load, save, backup
    bool Load(const std::string& name);
    bool IsLoadStarted() const { return m_loadStarted.load(); }
    // "LocalTrade" was switched on during the run: a store whose load came while it was off
    // opens and loads its file now, as that load would have; trades it took meanwhile go
    // into the file after the stored ones. Before the load (no log-in yet) nothing happens:
    // the load will open it. True when the file is open afterwards. Any thread.
    bool OpenAfterSwitchOn();
    bool OnRecord(VRK::Base::CTagValueReader& reader) override;
    void ReconcileWithMaster(TradeRecord& record);
    void MarkIfExpired(TradeRecord& record) override;
    void SaveDirtyTrades();
    // A copy of the trade file beside it; false when none could be made.
    bool BackupFile();
    std::int32_t NextRecordNumber();
    void WriteTrade(const TradeRecord& record);
    void NotifyPluginsManualTrade(const TradeRecord& record);

    // ---- the operations
    std::optional<TradeRecord> InsertTradeIfNew(const TradeRecord& trade) override;
    bool TrackServerTrade(const TradeRecord& trade) override;
    bool AddVirtualTrade(const TradeRecord& trade) override;
    ImportCommit CommitImportedTrades(const std::vector<TradeRecord>& trades) override;
    void SaveTrade(TradeRecord& trade, bool notify) override;
    void AddOrRestoreTrade(const TradeRecord& trade) override;
    void SetTradesState(std::string_view exchange, std::string_view securityId, std::string_view exchangeOrderId,
                        std::string_view exchangeTradeId, std::int64_t exchangeTradeTime, std::int32_t state) override;
    TradeRecord GetTrade(const TradeRecord& key) override;
    void GetLocalTrades(std::string_view name, std::vector<TradeRecord>& list) override;
    TradeRecord ConvertStrategyName(const TradeRecord& trade, bool wholeRow) override;
    std::map<std::string, TradeRecord> FindActionTrades(std::string_view actionKey) override;
    std::map<std::string, TradeRecord> FindTradesUpTo(std::string_view actionKey) override;
    std::vector<TradeRecord> FindTradesSince(std::int64_t actionDay, std::string_view exchangeSymbol) override;
    bool MatchDeleteFilter(const TradeRecord& trade, bool addRow) override;
    void ListTradesForDelete() override;
    void ShowTradesForDelete() override;
    bool CommitDeleteData() override;
    // The rates the view's rows now hold (edited by the user) go to the listed carry-forward
    // trades of the same contract and time.
    void UpdateCarryForwardRates(const std::vector<TradeRecord>& listed);

    // The trade book's conversion values: quantity entered Q, the trade's quantity T, the
    // row's quantity R (whole-row), new strategy name N, selected rows K.
    struct ConversionValues {
        std::int32_t Quantity = 0, TradeQuantity = 0, RowQuantity = 0, SelectedRows = 1;
        std::string StrategyName;
    };
    void SetConversionValues(ConversionValues values);

    // ---- what the application reads
    std::size_t TradeCount() const;
    // The earliest and the latest exchange trade time held (the earliest starts at the
    // store's construction time; the latest at 0).
    std::int64_t EarliestTradeTime() const;
    std::int64_t LatestTradeTime() const;
    std::set<std::string> KnownClientIds() const;
    std::set<std::string> KnownStrategyNames() const;
    std::atomic<bool> LocalTradesChanged{false};
    std::vector<TradeRecord> CarryForwardTrades() const;  // the listed net trades
    // Every trade not deleted, expired ones included, in store order.
    std::vector<TradeRecord> CopyLiveTrades() const;
    // Hands each of those to `each` under the store's lock: `each` must not call the store.
    void ForEachLiveTrade(const std::function<void(const TradeRecord&)>& each) const;

    // ---- the auto import and the known manual client ids
    // Starts the import worker, or (running) empties the day-trade map and wakes it; never
    // waits for it. UI thread.
    void StartAutoImport(AutoImportServices services);
    // Stops the worker and joins it (bounded; see CManualTradeAutoImport::Stop). UI thread.
    void StopAutoImport();
    CManualTradeAutoImport& AutoImport() { return m_autoImport; }
    CManualClientIds& ManualClientIds() { return m_manualClientIds; }
    // Forgets the day trades seen: each counts as new when handed again.
    void ClearDayTrades();

    // The session's seam over this store.
    IManualTradeStore& SessionStore() { return m_sessionStore; }

private:
    using TradeMap = std::map<TradeRecord, TradeRecord, TradeKeyLess>;
    struct Notice {
        bool HasTrade = false;
        TradeRecord Trade = MakeEmptyTrade();
    };
    class SessionSeam final : public IManualTradeStore {
    public:
        explicit SessionSeam(CManualTradeProfile& owner) : m_owner(owner) {}
        bool Load(const std::string& name) override { return m_owner.Load(name); }
        bool IsLoaded() const override { return m_owner.IsLoadStarted(); }
        bool InsertTradeIfNew(const TradeRecord& trade) override { return !m_owner.InsertTradeIfNew(trade); }
        void ReconcileWithMaster(TradeRecord& trade) override { m_owner.ReconcileWithMaster(trade); }

    private:
        CManualTradeProfile& m_owner;
    };

    void Feed(const TradeRecord& trade);
    void WriteLocked(const TradeRecord& record);
    void ReconcileLocked(TradeRecord& record);
    void MarkIfExpiredLocked(TradeRecord& record) const;
    void FeedStoredTrades();
    void LinkMaster(TradeRecord& record) const;
    bool MatchFilterLocked(const TradeRecord& trade, bool addRow, const DeleteDataFilter& filter);
    std::optional<TradeRecord> InsertLocked(const TradeRecord& trade);
    bool LoadLocked(const std::string& name);
    // Opens the file under m_loadName and reads it into the maps and the positions.
    bool OpenLocked();
    // New external trades join the delete-data dialog's listing while its view is active.
    void ListNewExternalLocked(std::vector<TradeRecord>& trades);
    void AddOrRestoreLocked(const TradeRecord& trade);
    TradeRecord ConvertLocked(const TradeRecord& trade, bool wholeRow);
    void SaveLocked(TradeRecord& trade, bool notify, std::vector<Notice>& notices);
    void SendNotices(const std::vector<Notice>& notices);
    // Hands the copies to the listener; called without m_mutex.
    void TellListener(std::vector<TradeRecord> changed);
    std::int64_t NowNanoseconds() const;

    mutable std::mutex m_mutex;
    INetPositionEngine* m_engine = nullptr;
    IPositionNoticeSink* m_notices = nullptr;
    const IContractLookup* m_contracts = nullptr;
    IDeleteDataView* m_view = nullptr;
    IManualTradeListener* m_listener = nullptr;
    BhavCopyLookup m_bhavCopy;
    const VRK::Net::SessionHub* m_tradeDownload = nullptr;
    LocalTradeSwitch m_localTrade;
    NowNs m_now;
    std::string m_root = ".";

    std::int32_t m_nextRecord = 0;
    std::int64_t m_tradesSetAside = 0;  // torn or off their slot in the load that runs
    std::int64_t m_earliestTime = 0;
    std::int64_t m_latestTime = 0;
    bool m_writeFailed = false;  // a write since the commit began did not reach the file
    std::int64_t m_purgeHorizon = 0;
    std::map<TradeRecord, TradeRecord, ManualTradeRecordLess> m_carryForward;
    DeleteDataFilter m_viewRange;
    TradeRecord m_scratch = MakeEmptyTrade();
    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_loadStarted{false};
    std::string m_loadName;  // the name the load was given
    std::map<std::string, TradeRecord> m_positionKeys;
    TradeMap m_trades;
    TradeMap m_dayTrades;
    std::vector<TradeRecord> m_changed;  // what the running operation stored, for the listener
    // The key of a stored trade (the listing keeps keys, not copies of the trades).
    struct TradeKeyCopy {
        std::string SecurityID, Exchange, ExchangeOrderID, ExchangeTradeID;
        std::int64_t ExchangeTradeTime = 0;
    };
    std::vector<TradeKeyCopy> m_pendingDeletion;  // keys of the stored trades to delete
    std::set<std::string> m_clientIds;
    std::set<std::string> m_strategyNames;
    ConversionValues m_conversion;
    SessionSeam m_sessionStore{*this};
    CManualClientIds m_manualClientIds;
    CManualTradeAutoImport m_autoImport{m_manualClientIds};  // last: stops before the rest goes
};

}  // namespace VRK::KORV
