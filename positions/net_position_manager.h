#pragma once
// The net-position engine: every trade the program learns of becomes a position per client
// and contract in a numbered view; price ticks revalue the positions of their contract; the
// engine keeps the day and expiry totals, the per-contract aggregates that plug-ins hear of
// (32076) and the quote subscriptions of the contracts it holds.

#include <cstdint>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/records/trade_record.h"
#include "net/access/position_seams.h"
#include "net/broadcast/held_contracts.h"
#include "net/broadcast/market_records.h"
#include "net/broadcast/position_quote_sink.h"
#include "positions/expense_rules.h"
#include "positions/indexed_map.h"
#include "positions/net_position_key.h"
#include "positions/net_position_record.h"
#include "positions/position_notice_sink.h"
#include "positions/position_settings.h"
#include "positions/position_totals.h"

namespace VRK::Net {
class SessionHub;
}

namespace VRK::KORV {

class CVRKTrade;

// What one session lends the engine: its broadcast client, watch queue and download flag
// (SessionHub), the security masters (only those not loading), the trade store that
// position history updates, and the logged-in user's type.
struct PositionSessionContext {
    VRK::Net::SessionHub* Net = nullptr;
    const IContractLookup* Contracts = nullptr;
    CVRKTrade* Trades = nullptr;
    std::function<std::int32_t()> UserType;
    // A user's parent in the branch hierarchy: the user master's linked user (tag 55345),
    // empty when the user or the parent is unknown.
    std::function<std::string(const std::string&)> ParentUser;
};

// The sum of what the engine added for one contract.
struct ContractPosition {
    std::int32_t LongPart = 0;
    std::int32_t ShortPart = 0;
    std::int32_t NetQty = 0;
    double NetAmount = 0;
    double Multiplier = 0;
};

// The names seen in one of views 1 to 3 (ids by their first 20 characters, strategy and
// plug-in names by their first 32).
struct PositionNames {
    std::set<std::string> Ids;
    std::set<std::string> Strategies;
    std::set<std::string> Plugins;
};

// The user type whose trades also roll up the branch hierarchy.
inline constexpr std::int32_t kBranchUserType = 14;

// Thread: the session's work-pool thread, the UI thread and plug-in threads alike. m_lock
// guards every member, the expense rules included; every public operation takes it. Notices
// are sent after it is released, so a plug-in may query positions from inside one. The
// master-map, trade-store and broadcast locks are taken only inside it, never around it.
class CNetPositionManager final : public INetPositionEngine,
                                  public VRK::Net::IPositionMessages,
                                  public IPositionQuoteSink,
                                  public VRK::Net::IHeldContracts {
public:
    // The containers are ordered maps as every walk needs them, each with a hash index so a
    // trade or a tick finds its entry in one probe.
    using PositionMap =
        IndexedMap<TradeRecord, NetPositionEntry, NetPositionKeyLess, NetPositionKeyHash, NetPositionKeyEqual>;
    using ViewMap = std::map<std::int32_t, PositionMap>;
    using RecordPointers = std::map<TradeRecord, NetPositionRecord*, NetPositionKeyLess>;
    template <class Value>
    using ContractMap = IndexedMap<VRK::Net::ContractKey, Value, VRK::Net::ContractKeyLess, VRK::Net::ContractKeyHash,
                                   VRK::Net::ContractKeyEqual>;
    using SubscriptionMap = ContractMap<std::map<std::int32_t, RecordPointers>>;
    using ContractPositionMap = std::map<VRK::Net::ContractKey, ContractPosition, VRK::Net::ContractKeyLess>;

    explicit CNetPositionManager(IPositionNoticeSink* notices = nullptr, const IPositionSettings* settings = nullptr);
    ~CNetPositionManager() override;
    CNetPositionManager(const CNetPositionManager&) = delete;
    CNetPositionManager& operator=(const CNetPositionManager&) = delete;

    // ---- collaborators
    // Where notices go (the plug-in dispatcher, or a sink that drops them); must outlive
    // every call that may send one.
    void SetNoticeSink(IPositionNoticeSink* notices);
    void SetSettings(const IPositionSettings* settings);
    // The session's world, from its composition root; Detach before the world goes. While
    // attached the engine is its broadcast client's holder of contracts (HeldContracts).
    void AttachSession(PositionSessionContext context);
    void DetachSession();
    // The contracts of the positions registered for quotes: each new broadcast connection
    // subscribes them again (the broadcast client's receive thread).
    std::vector<VRK::Net::ContractKey> HeldContracts() const override;
    // The download flag of an engine without session (tests, benchmarks); an attached
    // session's SessionHub::TradeDownloadActive is the flag otherwise.
    void SetDownloadActive(bool active);

    // ---- trades into positions
    void OnTrade(const TradeRecord& trade, std::int32_t view) override;
    // As OnTrade: 0 when the trade made a new position, 1 when it changed one, -1 when it
    // was refused (a price or multiplier that is not a finite number).
    int OnTradeResult(const TradeRecord& trade, std::int32_t view);
    void ResetViews(std::int32_t view) override;
    void AttachContracts() override;
    void RefreshAll();

    // ---- the server's position messages
    void ApplyServerPositions(VRK::Base::CTagValueReader& reader) override;  // 431
    void ApplyPositionHistory(VRK::Base::CTagValueReader& reader) override;  // 9112
    void RecalcTotals() override;                                            // 9114
    void OnEOD(const VRK::Net::EodPositionRecord& position, bool flag) override;

    // ---- end of day (position_eod.cpp)
    // One carried position into views 2 (and 6); EODTurnover after it, 0 for a branch user.
    double OnEOD(const NetPositionRecord& record, bool alsoView6);
    // The session's queued carries (CTradeMessages::TakeEodPositions), in RecordNo order.
    void ProcessPendingEOD(const std::vector<VRK::Net::EodPositionRecord>& records);
    // The row of a 9108 carry as the session read it; mergeExpiry: the session moved the
    // day quantities into the previous-day fields.
    static NetPositionRecord EodRecordOf(const VRK::Net::EodPositionRecord& position, bool mergeExpiry);

    // ---- queries (position_queries.cpp); rows are copied under the lock and appended.
    using ComboSets = std::map<std::int32_t, std::set<std::u16string>>;
    void GetNetPositions(const TradeRecord& filter, std::int32_t view, std::vector<NetPositionRecord>& list) const;
    void GetNetPositionsOA(const TradeRecord& filter, std::int32_t view, std::vector<NetPositionRecord>& list,
                           std::int32_t branchFlag) const;
    void GetNetPositionCombo(const TradeRecord& filter, std::int32_t view, std::vector<NetPositionRecord>& list,
                             ComboSets& comboSets) const;
    // Plug-in message 32075's answer (32076); nothing for a contract the engine does not hold.
    void ReplyContractPosition(const VRK::Net::ContractKey& contract);
    bool HasEODPositions(std::string_view id) const;

    // ---- the CSV files of the close (position_csv.cpp)
    void WriteNetPositionCsvHeader();
    // "Daily", "Expiry" and "Opening" under <appFolder>/CSV/Netposition/<yyyyMMdd of now>/.
    void ExportCsv(const std::string& appFolder, std::int64_t nowSeconds);

    // ---- prices: the queue drain calls these for every drained record, before the
    // plug-ins' watch and depth callbacks see it.
    void OnPriceTick(const VRK::Net::ContractKey& contract, double ltp, double bid, double ask, double close);
    // The frame's drain: each drained quote revalues positions before the plug-ins see it.
    void OnPriceUpdate(const VRK::Net::ContractKey& key, double ltp, double buy, double sell, double close) override
    {
        OnPriceTick(key, ltp, buy, sell, close);
    }
    void OnWatchRecord(const VRK::Net::BroadCastRecord& record);
    void OnDepthRecord(const VRK::Net::BroadCastRecord& record);

    // ---- expenses
    // Applies the client's matching rules to the record; the group, 0 when nothing changed.
    std::int32_t ApplyExpenseFactors(std::string_view clientId, const MasterRecord* master, NetPositionRecord& record);
    std::int32_t FindExpenseGroup(std::string_view clientId, const MasterRecord* master);
    std::vector<ExpenseRule> CopyExpenseRules(std::string_view clientId, std::int32_t group);
    // Plug-in message 32088's commit: the client's rules replaced, its cached groups gone.
    void ReplaceExpenseRules(std::string_view clientId, ClientExpenseRules rules);

    // ---- names
    void RegisterPositionNames(const NetPositionRecord& record, std::int32_t view, bool skipIds);
    // The one ClientID of the first client set of the view (request 2: view 1 too).
    bool GetSingleClientId(std::int32_t view, char (&out)[21]) const;
    PositionNames CopyNames(std::int32_t view) const;

    // ---- what the shell, the exports and the tests read
    PositionTotals Totals() const;
    // The menu bar's M2M: TotalMTM with "NetQty Show" "Expiry", else DayMTM.
    double MenuBarM2M() const;
    std::vector<NetPositionRecord> CopyView(std::int32_t view) const;
    bool FindPosition(const TradeRecord& key, std::int32_t view, NetPositionEntry& out) const;
    ContractPositionMap CopyContractPositions() const;
    // Views under the contract in Subscriptions and the records registered in each.
    std::map<std::int32_t, std::size_t> SubscribedViews(const VRK::Net::ContractKey& contract) const;
    std::map<std::int32_t, std::string> CopyCsvColumns() const;

private:
    struct PendingNotice {
        VRK::Net::ContractKey Contract;
        std::int32_t NetQty = 0;
        double NetAverage = 0;
        bool PositionsChanged = false;  // 32100 instead of 32076
    };

    // Runs op under the lock, then sends the notices it queued.
    template <class Op>
    auto Locked(Op&& op);
    void SendNotices(IPositionNoticeSink* sink, std::vector<PendingNotice>& notices);

    // ---- m_lock held
    void ReadSettings();
    bool DownloadActive() const;
    int OnTradeLocked(const TradeRecord& trade, std::int32_t view);
    void ApplyTrade(const TradeRecord& trade, NetPositionEntry& entry, std::int32_t view, bool updateContract,
                    bool skipTotals);
    void UpdateContractPosition(const VRK::Net::ContractKey& contract, std::int32_t netQty, double netAmount,
                                double multiplier, bool add);
    // As UpdateContractPosition, at the contract's entry found beforehand (end: none yet;
    // an entry made here is left in found).
    void UpdateContractPositionAt(ContractMap<ContractPosition>::iterator& found, const VRK::Net::ContractKey& contract,
                                  std::int32_t netQty, double netAmount, double multiplier, bool add);
    void SubscribePosition(const TradeRecord& key, std::int32_t view, NetPositionRecord* record);
    void SubscribeContract(const VRK::Net::ContractKey& contract);
    void PriceRecord(NetPositionRecord& record, std::int32_t view, double ltp, double bid, double ask, double close);
    void RegisterPositionNamesLocked(const NetPositionRecord& record, std::int32_t view, bool skipIds);
    std::int32_t ApplyExpenseFactorsLocked(std::string_view clientId, const MasterRecord* master,
                                           NetPositionRecord& record);
    // The branch hierarchy's roll-up into BranchViews (user type 14 only).
    void PropagateTradeToBranch(const TradeRecord& trade, std::int32_t view);
    void ApplyBranchTrade(const TradeRecord& trade, std::int32_t view);
    void PropagateEODToBranch(const NetPositionRecord& record);
    // The parents above id, nearest first, stopping at a user already met.
    std::vector<std::string> BranchParents(const std::string& id) const;
    double OnEODLocked(const NetPositionRecord& record, bool alsoView6);
    void AddEODPosition(const NetPositionRecord& record, std::int32_t view);
    bool NetQtyShowExpiry() const;
    enum class QueryKind { Positions, PositionsOA, Combo };
    void WalkQuery(const ViewMap& views, std::array<std::int32_t, 3> stored, const TradeRecord& filter,
                   QueryKind kind, bool branchPass, std::map<TradeRecord, NetPositionRecord, NetPositionKeyLess>& rows,
                   ComboSets* comboSets) const;
    void LogOnce(bool& logged, const char* text, const char* function);

    mutable std::mutex m_lock;
    IPositionNoticeSink* m_notices = nullptr;
    const IPositionSettings* m_settings = nullptr;
    PositionSessionContext m_session;
    std::vector<PendingNotice> m_pending;
    bool m_ownDownloadActive = true;
    bool m_mergeExpiry = false;
    bool m_m2mFromLtp = true;  // "M2M Calculation": the last known choice

    // ---- the engine's members
    std::map<std::int32_t, std::string> CsvColumns;
    PositionNames m_names[3];                                    // views 1, 2 and 3
    std::map<std::int32_t, std::set<std::string>> m_clientSets;  // view -> ClientIDs
    PositionTotals m_totals;
    std::map<std::int32_t, NetPositionRecord> PendingEOD;
    ViewMap Views;
    ViewMap BranchViews;
    SubscriptionMap Subscriptions;
    ContractMap<ContractPosition> ContractPositions;
    ExpenseRuleStore m_expenseRules;

};

}  // namespace VRK::KORV
