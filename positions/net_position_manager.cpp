/*
 * Keeps net positions by view, changes them with trades and price ticks, and holds the running
 * totals and contract sums derived from them. A trade goes through OnTradeResult to OnTradeLocked,
 * which finds or makes the record by its key; ApplyTrade then books it and moves the totals. A
 * tick reaches only the records registered in Subscriptions, through pointers into Views. This
 * state is shared under m_lock, and methods whose names end in Locked expect it to be held. The
 * hub's held-contracts slot is set outside m_lock, because the slot's own lock comes first.
 */
#include "positions/net_position_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/code_tables.h"
#include "base/log/vrk_log.h"
#include "base/records/trade_store.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/session_hub.h"
#include "positions/net_position_detail.h"
#include "positions/net_position_manager_locked.h"
#include "positions/position_notices.h"

namespace VRK::KORV {

using VRK::Net::ContractKey;
using namespace PositionDetail;

namespace {

constexpr std::size_t kNameChars = 32;

// The master's contract key; a stored master record never changes its key.
ContractKey ContractOf(const MasterRecord* master)
{
    return VRK::Net::MakeContractKey(FieldText(master->Exchange), FieldText(master->SecurityID));
}

// Turns NaN and infinity into 0, which PriceRecord reads as no price: a bad ltp falls back to the
// close, and a bad bid or ask to the ltp.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

// ---- locking ------------------------------------------------------------------------------

void CNetPositionManager::SendNotices(IPositionNoticeSink* sink, std::vector<PendingNotice>& notices)
{
    if (sink == nullptr)
        return;
    for (const PendingNotice& notice : notices) {
        VRK::Base::CTagValueMessage message =
            notice.PositionsChanged ? BuildPositionsChangedNotice()
                                    : BuildNetPositionNotice(notice.Contract, notice.NetQty, notice.NetAverage);
        // Each notice has its own try block, so one that throws is logged and the rest still go
        // out.
        try {
            sink->SendNotice(message);
        } catch (const std::exception& error) {
            VRK::Util::CVRKLog::Log((std::string("Position notice failed: ") + error.what()).c_str(), 0,
                                    "VRK::KORV::CNetPositionManager::SendNotices", __LINE__);
        } catch (...) {
            LogLine("Position notice failed", "VRK::KORV::CNetPositionManager::SendNotices", __LINE__);
        }
    }
}

// ---- construction and collaborators -------------------------------------------------------

CNetPositionManager::CNetPositionManager(IPositionNoticeSink* notices, const IPositionSettings* settings)
    : m_notices(notices), m_settings(settings)
{}

CNetPositionManager::~CNetPositionManager() = default;

void CNetPositionManager::SetNoticeSink(IPositionNoticeSink* notices)
{
    std::lock_guard guard(m_lock);
    m_notices = notices;
}

void CNetPositionManager::SetSettings(const IPositionSettings* settings)
{
    std::lock_guard guard(m_lock);
    m_settings = settings;
}

// A new session replaces the one before it: the old hub's slot is emptied first, so that hub no
// longer asks this manager. The hub pointer is kept aside because the context is moved away before
// the slot is set.
void CNetPositionManager::AttachSession(PositionSessionContext context)
{
    DetachSession();
    VRK::Net::SessionHub* net = context.Net;
    {
        std::lock_guard guard(m_lock);
        m_session = std::move(context);
    }
    // Outside m_lock: the slot's lock comes first when the broadcast client asks.
    if (net != nullptr)
        net->Feed().HeldContracts().Set(this);
}

void CNetPositionManager::DetachSession()
{
    // The pointer is copied under the lock and used after its release: the slot takes its own lock
    // first and then calls HeldContracts, which takes m_lock, so holding the two the other way
    // round could deadlock.
    VRK::Net::SessionHub* net = nullptr;
    {
        std::lock_guard guard(m_lock);
        net = m_session.Net;
    }
    // First out of the slot (waiting for a connect that is asking), then out of the world.
    if (net != nullptr)
        net->Feed().HeldContracts().Set(nullptr);
    std::lock_guard guard(m_lock);
    m_session = PositionSessionContext{};
}

std::vector<ContractKey> CNetPositionManager::HeldContracts() const
{
    std::lock_guard guard(m_lock);
    std::vector<ContractKey> held;
    held.reserve(Subscriptions.size());
    for (const auto& [contract, views] : Subscriptions) {
        // A contract whose positions all went (a recalculation, a deleted carry) is not held.
        const bool registered =
            std::any_of(views.begin(), views.end(), [](const auto& view) { return !view.second.empty(); });
        if (registered)
            held.push_back(contract);
    }
    return held;
}

// Counts only while no session hub is attached; with one, DownloadActive asks the hub instead.
void CNetPositionManager::SetDownloadActive(bool active)
{
    std::lock_guard guard(m_lock);
    m_ownDownloadActive = active;
}

// Call with m_lock held. A calculation text that is neither of the two known ones leaves the
// earlier choice in place, and without settings nothing changes.
void CNetPositionManager::ReadSettings()
{
    if (m_settings == nullptr)
        return;
    m_mergeExpiry = m_settings->MergeExpiry();
    const std::string m2m = m_settings->M2MCalculation();
    if (m2m == kM2MFromLtp)
        m_m2mFromLtp = true;
    else if (m2m == kM2MFromBidAsk)
        m_m2mFromLtp = false;
}

bool CNetPositionManager::DownloadActive() const
{
    return m_session.Net != nullptr ? m_session.Net->TradeDownloadActive() : m_ownDownloadActive;
}

void CNetPositionManager::LogOnce(bool& logged, const char* text, const char* function)
{
    if (logged)
        return;
    logged = true;
    LogLine(text, function, __LINE__);
}

// ---- trades -------------------------------------------------------------------------------

void CNetPositionManager::OnTrade(const TradeRecord& trade, std::int32_t view) { OnTradeResult(trade, view); }

// Gives -1 for a refused trade, 0 when the trade opened a new record and 1 when it joined an
// existing one. The check comes before anything is changed, because a NaN added to a running sum
// would stay in it through every later trade.
int CNetPositionManager::OnTradeResult(const TradeRecord& trade, std::int32_t view)
{
    const double price = trade.Price, multiplier = trade.Multiplier, strike = trade.StrikePrice;
    if (!std::isfinite(price) || !std::isfinite(multiplier) || !std::isfinite(strike)) {
        const std::string text =
            "Trade refused, price or multiplier not a number: " + std::string(FieldText(trade.Exchange)) + " " +
            std::string(FieldText(trade.SecurityID)) + " " + std::string(FieldText(trade.ExchangeTradeID));
        LogLine(text.c_str(), "VRK::KORV::CNetPositionManager::OnTrade", __LINE__);
        return -1;
    }
    return Locked([&] { return OnTradeLocked(trade, view); });
}

int CNetPositionManager::OnTradeLocked(const TradeRecord& trade, std::int32_t view)
{
    // The trade is its own key; only a future's needs a changed copy.
    TradeRecord futureKey;
    const TradeRecord* keyOf = &trade;
    if (std::strncmp(trade.SecurityType, "FUT", 3) == 0) {
        // A future's key carries its master's option type and strike, so trades that
        // arrive with stray values still meet in one position.
        futureKey = trade;
        // ApplyTrade gets this copy, so a new record takes its option type and strike from here,
        // and in the local view the strike is written again with each trade. Without a master both
        // are blanked rather than taken from the trade.
        if (futureKey.Master != nullptr) {
            const MasterRecord master = MasterRecordGuard::Read(futureKey.Master);
            CopyField(futureKey.OptionType, master.OptionType);
            futureKey.StrikePrice = master.StrikePrice;
        } else {
            std::memset(futureKey.OptionType, 0, sizeof futureKey.OptionType);
            futureKey.StrikePrice = 0;
        }
        keyOf = &futureKey;
    }
    const TradeRecord& key = *keyOf;

    PositionMap& positions = Views[view];
    const auto found = positions.find(key);
    int result = 1;
    if (found == positions.end()) {
        NetPositionEntry entry;
        NetPositionRecord& r = entry.Record;
        // The master has to be on the record before ApplyTrade runs, which reads the two
        // currencies through it while filling in the identity.
        if (key.Master != nullptr) {
            const MasterRecord master = MasterRecordGuard::Read(key.Master);
            r.Master = key.Master;
            r.MasterValue = master.TickSize;
            CopyField(r.AltSymbol, master.SecondSymbol);
            r.TradingUnitFactor = master.QtyMultiplier;
        }
        r.BuyExpenseKind = 1;
        r.SellExpenseKind = 1;
        // Fills in the client, product type and names of the empty record. The name registration
        // and the expense lookup below read those fields and so have to come after it.
        ApplyTrade(key, entry, view, true, false);
        r.NotDayView = view != kViewDay ? 1 : 0;
        RegisterPositionNamesLocked(r, view, false);
        r.DateTime = TradeSeconds(trade.ExchangeTradeTime);
        ApplyExpenseFactorsLocked(FieldText(r.ClientID), r.Master, r);
        NetPositionRecord::UpdateExpenseAmounts(r, m_mergeExpiry);
        // The entry is moved into the map before it is subscribed, since the subscription keeps
        // the address of the record and the local one ends with this block.
        const auto stored = positions.emplace(key, std::move(entry)).first;
        SubscribePosition(stored->first, view, &stored->second.Record);
        result = 0;
    } else {
        NetPositionRecord& r = found->second.Record;
        ApplyTrade(key, found->second, view, true, false);
        NetPositionRecord::UpdateExpenseAmounts(r, m_mergeExpiry);
        // Other views keep the time of the trade that opened the position; the local view takes
        // the time of the trade that came last.
        if (view == kViewLocal)
            r.DateTime = TradeSeconds(trade.ExchangeTradeTime);
    }
    if (m_session.UserType && m_session.UserType() == kBranchUserType)
        PropagateTradeToBranch(key, view);
    return result;
}

// Books one trade into a record. What the record adds to the totals is first subtracted, then its
// amounts are changed, and then the new contribution is added, so the totals need no recount over
// the positions. The conditions of the first half have to mirror those of the second, or a part
// would be added without having been taken out. skipTotals leaves both halves out, and
// updateContract governs the contract's sum alone. Call with m_lock held.
void CNetPositionManager::ApplyTrade(const TradeRecord& trade, NetPositionEntry& entry, std::int32_t view,
                                     bool updateContract, bool skipTotals)
{
    NetPositionRecord& r = entry.Record;
    // The contract's sum is found once for taking the earlier state out and putting the new
    // one in; only a record that gets its identity here changes its contract in between.
    const bool dayContract = !skipTotals && view == kViewDay && updateContract;
    ContractKey contract{};
    auto contractAt = ContractPositions.end();
    if (dayContract) {
        contract = ContractOf(r);
        contractAt = ContractPositions.find(contract);
    }
    // The earlier state always leaves the totals first, also for a record that has no
    // UserID yet: it was added to them when it was applied.
    if (!skipTotals) {
        if (view == kViewDay) {
            if (updateContract)
                UpdateContractPositionAt(contractAt, contract, r.NetQty, r.NetAmount, r.Multiplier, false);
            m_totals.DayMTM -= r.MTM;
            m_totals.DayTurnover -= r.SellAmount + r.BuyAmount;
        }
        if (view == kViewDay || view == kViewEndOfDay)
            m_totals.TotalMTM -= r.MTM;
    }
    // An empty UserID marks a record without identity. Once it is set, later trades leave the
    // identity alone, apart from the local view's strike. A trade whose own UserID is empty leaves
    // the mark standing, so the next trade fills the identity in again.
    if (r.UserID[0] == 0) {
        CopyField(r.Exchange, trade.Exchange);
        CopyField(r.SecurityID, trade.SecurityID);
        CopyField(r.UserID, trade.UserID);
        CopyField(r.ManagerID, trade.ManagerID);
        CopyField(r.ClientID, trade.ClientID);
        CopyField(r.MemberID, trade.MemberID);
        r.ProductType = trade.ProductType;
        r.OpenClose = trade.OpenClose;
        CopyField(r.StrategyName, trade.StrategyName);
        CopyField(r.PluginID, trade.PluginID);
        r.Feature = trade.Feature;
        r.Multiplier = trade.Multiplier;
        CopyField(r.ExpiryDate, trade.ExpiryDate);
        CopyField(r.Symbol, trade.Symbol);
        CopyField(r.OptionType, trade.OptionType);
        r.StrikePrice = trade.StrikePrice;
        CopyField(r.SecurityType, trade.SecurityType);
        if (r.Master != nullptr) {
            const MasterRecord master = MasterRecordGuard::Read(r.Master);
            CopyField(r.BaseCurrency, master.BaseCurrency);
            CopyField(r.SettleCurrency, master.SettleCurrency);
        } else {
            SetFieldText(r.BaseCurrency, kNoMasterCurrency);
            SetFieldText(r.SettleCurrency, kNoMasterCurrency);
        }
        r.InstrumentClass =
            FieldText(r.SecurityType) == "EQUITY" ? 1 : VRK::Base::InstrumentClassFromText(FieldText(r.SecurityType));
        entry.RefreshTexts();
        // The lookup above ran before Exchange and SecurityID were filled in, so the contract has
        // to be looked up again before the new state is added to it.
        if (dayContract) {
            contract = ContractOf(r);
            contractAt = ContractPositions.find(contract);
        }
    }
    // The trade's own price values the position until a tick brings another. An ID that starts
    // with '~' gets 0 instead.
    r.LTP = r.SecurityID[0] == '~' ? 0.0 : static_cast<double>(trade.Price);
    const std::int32_t quantity = trade.Quantity;
    // Uses the record's multiplier rather than the trade's, so the amounts and the averages below
    // share one unit. A reversal's negative quantity gives a negative value and lowers the same
    // side it once raised.
    const double value = quantity * trade.Price * r.Multiplier;
    if (trade.Side == 1) {
        r.BuyQty += quantity;
        r.BuyAmount += value;
        r.BuyAvg = r.BuyQty == 0 ? 0.0 : PositionAverage(r.BuyAmount, r.BuyQty, r.Multiplier);
    } else if (trade.Side == 2) {
        r.SellQty += quantity;
        r.SellAmount += value;
        r.SellAvg = r.SellQty == 0 ? 0.0 : PositionAverage(r.SellAmount, r.SellQty, r.Multiplier);
    }
    if (view == kViewLocal)
        r.StrikePrice = trade.StrikePrice;
    // Money received counts as positive. Buying 10 at 100 and selling 4 at 110 with multiplier 1
    // gives NetQty 6 and NetAmount 440 - 1000 = -560; at the last price of 110 the MTM is 660 -
    // 560 = 100, which is 40 earned on the 4 sold and 60 on the 6 still held.
    r.NetQty = r.BuyQty - r.SellQty;
    r.NetAmount = r.SellAmount - r.BuyAmount;
    if (r.BuyQty == r.SellQty) {
        r.MTM = r.NetAmount;
        r.NetAvg = 0;
    } else {
        // The quantity is negated to match the sign of NetAmount: in the example above, -560 goes
        // with -6.
        r.NetAvg = PositionAverage(r.NetAmount, -static_cast<double>(r.NetQty), r.Multiplier);
        r.MTM = r.NetQty * r.LTP * r.Multiplier + r.NetAmount;
    }
    // The same sums over the carried and the day's quantity together. PreQty 5 and NetQty -5 give
    // TQty 0, so the flat branch applies although the day taken alone is short.
    if (m_mergeExpiry) {
        r.TQty = r.NetQty + r.PreQty;
        r.TNetAmount = r.NetAmount + r.PrevNetAmount;
        if (r.TQty != 0) {
            r.TM2M = r.TQty * r.LTP * r.Multiplier + r.TNetAmount;
            r.TNetAvg = PositionAverage(r.TNetAmount, -static_cast<double>(r.TQty), r.Multiplier);
        } else {
            // Flat over both days: what is left is the money, yesterday's included.
            r.TNetAvg = 0;
            r.TM2M = r.TNetAmount;
        }
    }
    if (!skipTotals) {
        if (view == kViewDay) {
            if (updateContract)
                UpdateContractPositionAt(contractAt, contract, r.NetQty, r.NetAmount, r.Multiplier, true);
            m_totals.DayMTM += r.MTM;
            m_totals.DayTurnover += r.SellAmount + r.BuyAmount;
            m_totals.DayTradedQty += quantity;
        }
        if (view == kViewDay || view == kViewEndOfDay) {
            m_totals.TradedQty += quantity;
            m_totals.TotalMTM += r.MTM;
        }
    }
}

void CNetPositionManager::UpdateContractPosition(const ContractKey& contract, std::int32_t netQty, double netAmount,
                                                 double multiplier, bool add)
{
    auto found = ContractPositions.find(contract);
    UpdateContractPositionAt(found, contract, netQty, netAmount, multiplier, add);
}

// Keeps the long and short sums of a contract over its positions, while the totals count only the
// net of the two. Positions of +10 and -4 give LongPart 10, ShortPart 4 and NetQty 6, so LongQty
// holds 6 for this contract and ShortQty nothing. found is passed by reference: a new entry is
// written back to it, and the caller can use it for both the removal and the addition as long as
// nothing else changes the map in between.
void CNetPositionManager::UpdateContractPositionAt(ContractMap<ContractPosition>::iterator& found,
                                                   const ContractKey& contract, std::int32_t netQty, double netAmount,
                                                   double multiplier, bool add)
{
    if (found == ContractPositions.end()) {
        // Taking out of an unknown contract happens with a position's first trade, whose record
        // has no earlier state, so there is nothing to subtract.
        if (!add)
            return;
        ContractPosition p;
        p.LongPart = netQty > 0 ? netQty : 0;
        p.ShortPart = netQty < 0 ? -netQty : 0;
        p.NetQty = netQty;
        p.NetAmount = netAmount;
        p.Multiplier = multiplier;
        m_totals.LongQty += p.LongPart;
        m_totals.ShortQty += p.ShortPart;
        found = ContractPositions.emplace(contract, p).first;
    } else {
        ContractPosition& p = found->second;
        // The contract's old net leaves the totals before the parts change, and its new net enters
        // afterwards. This lets a contract change sides: going from +6 to -4 takes 6 out of
        // LongQty and puts 4 into ShortQty.
        if (p.NetQty > 0)
            m_totals.LongQty -= p.NetQty;
        else
            m_totals.ShortQty -= -p.NetQty;
        const std::int32_t sign = add ? 1 : -1;
        if (netQty > 0)
            p.LongPart += sign * netQty;
        else
            p.ShortPart += sign * -netQty;
        p.NetAmount += sign * netAmount;
        p.NetQty = p.LongPart - p.ShortPart;
        if (p.NetQty > 0)
            m_totals.LongQty += p.NetQty;
        else
            m_totals.ShortQty += -p.NetQty;
    }
    // Only the adding half reports, since after the removal the sums lack the position being
    // changed. While a download runs no notice is queued.
    if (add && !DownloadActive()) {
        const ContractPosition& p = found->second;
        PendingNotice notice;
        notice.Contract = contract;
        notice.NetQty = p.NetQty;
        notice.NetAverage = p.NetQty == 0 ? 0.0 : std::fabs(PositionAverage(p.NetAmount, p.NetQty, p.Multiplier));
        m_pending.push_back(notice);
    }
}

void CNetPositionManager::SubscribeContract(const ContractKey& contract)
{
    VRK::Net::SessionHub* net = m_session.Net;
    if (net == nullptr)
        return;
    bool sent = false;
    const auto requestIfConnected = [&](VRK::Net::CaBroadcast& client) {
        if (client.IsConnected()) {
            client.AddBroadCastRequest(contract, VRK::Net::kSubscribeWatch, 0);
            sent = true;
        }
    };
    net->Broadcast().Use(requestIfConnected);
    if (sent)
        return;
    // No client, or one between connections: the client subscribes the key table's
    // contracts when it connects. A connect that read the table just before this mark is
    // caught by asking once more.
    net->Feed().WatchQueue().SetKeyType(contract, VRK::Net::kSubscribeWatch);
    net->Broadcast().Use(requestIfConnected);
}

void CNetPositionManager::SubscribePosition(const TradeRecord& key, std::int32_t view, NetPositionRecord* record)
{
    // Without a master there is no contract to subscribe; AttachContracts calls this again once it
    // has found one.
    if (record == nullptr || record->Master == nullptr)
        return;
    const ContractKey contract = ContractOf(record->Master);
    auto found = Subscriptions.find(contract);
    if (found == Subscriptions.end()) {
        SubscribeContract(contract);
        found = Subscriptions.emplace(contract, std::map<std::int32_t, RecordPointers>{}).first;
    }
    // emplace keeps a pointer that is already there, so a repeated call for the same position
    // changes nothing. OnPriceTick writes through the stored address, so a record has to leave
    // this table before it is erased or moved.
    found->second[view].emplace(key, record);
}

void CNetPositionManager::AttachContracts()
{
    Locked([&] {
        const IContractLookup* contracts = m_session.Contracts;
        if (contracts == nullptr)
            return;
        for (auto& [view, positions] : Views) {
            for (auto& [key, entry] : positions) {
                NetPositionRecord& r = entry.Record;
                // Only records without a master are worked on. They got the fallback currency and
                // no subscription when they were made, and both are made up for here.
                if (r.Master != nullptr)
                    continue;
                const MasterRecord* master = contracts->FindContract(FieldText(r.Exchange), FieldText(r.SecurityID));
                if (master == nullptr)
                    continue;
                const MasterRecord copy = MasterRecordGuard::Read(master);
                r.Master = master;
                CopyField(r.BaseCurrency, copy.BaseCurrency);
                CopyField(r.SettleCurrency, copy.SettleCurrency);
                CopyField(r.AltSymbol, copy.SecondSymbol);
                SubscribePosition(key, view, &r);
            }
        }
    });
}

// Brings changed expense rules to the existing records, as ReplaceExpenseRules touches no record
// itself. Subscribing is repeated for each record; one that is already registered is left as it
// is.
void CNetPositionManager::RefreshAll()
{
    Locked([&] {
        for (auto& [view, positions] : Views) {
            for (auto& [key, entry] : positions) {
                NetPositionRecord& r = entry.Record;
                SubscribePosition(key, view, &r);
                ApplyExpenseFactorsLocked(FieldText(r.ClientID), r.Master, r);
                NetPositionRecord::UpdateExpenseAmounts(r, m_mergeExpiry);
            }
        }
    });
}

// ---- the server's position messages ---------------------------------------------------------

void CNetPositionManager::ApplyPositionHistory(VRK::Base::CTagValueReader& reader)
{
    // Works on a copy of the session, so that the trade store and the contract lookup are called
    // without m_lock being held here.
    PositionSessionContext session;
    {
        std::lock_guard guard(m_lock);
        session = m_session;
    }
    if (session.Trades == nullptr) {
        LogLine("Position history without trade store", "VRK::KORV::CNetPositionManager::ApplyPositionHistory",
                __LINE__);
        return;
    }
    // The slot number is needed before the trade is decoded, so the message is scanned for it and
    // then wound back to where it was handed over, leaving the decoders the whole of it to read.
    const std::uint16_t start = reader.GetPosition();
    std::int32_t slot = 0;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::KORVTradeID) {
            reader.Get(Tag::KORVTradeID, slot);
            break;
        }
    }
    reader.SetPosition(start);

    const std::string owner = session.Net != nullptr ? session.Net->Login().SelectedServer() : std::string();
    std::optional<TradeRecord> old;
    // Copies the stored trade before it is overwritten below. old stays empty for slot 0, or when
    // the store does not run the callback, and the message is then added as a new trade.
    if (slot != 0)
        session.Trades->ModifyTrade(owner, slot, [&](TradeRecord& stored) { old = stored; });

    TradeRecord trade = MakeEmptyTrade();
    session.Trades->DecodeTradeKey(reader, trade);
    session.Trades->DecodeTrade(reader, trade);
    if (trade.Master == nullptr && session.Contracts != nullptr)
        trade.Master = session.Contracts->FindContract(FieldText(trade.Exchange), FieldText(trade.SecurityID));
    if (old)
        session.Trades->ModifyTrade(owner, slot, [&](TradeRecord& stored) { CopyTradeProper(stored, trade); });
    else
        session.Trades->AddTrade(owner, trade);

    const double price = trade.Price, multiplier = trade.Multiplier;
    const bool usable = std::isfinite(price) && std::isfinite(multiplier);
    if (!usable)
        LogLine("Position history refused, price or multiplier not a number",
                "VRK::KORV::CNetPositionManager::ApplyPositionHistory", __LINE__);
    Locked([&] {
        // The old trade leaves its position whole and the new one enters: a changed side,
        // price or product type is applied as it now stands.
        if (old) {
            // Same side, negative quantity: with multiplier 1, an old buy of 10 at 100 replaced by
            // 10 at 105 first lowers BuyQty by 10 and BuyAmount by 1000, then raises them by 10
            // and 1050. Turning the side around instead would leave both trades in the bought and
            // sold amounts.
            TradeRecord reversal = *old;
            reversal.Quantity = -old->Quantity;
            OnTradeLocked(reversal, kViewDay);
        }
        if (usable)
            OnTradeLocked(trade, kViewDay);
        PendingNotice changed;
        changed.PositionsChanged = true;
        m_pending.push_back(changed);
    });
}

// ---- prices ---------------------------------------------------------------------------------

void CNetPositionManager::OnPriceTick(const ContractKey& contract, double ltp, double bid, double ask, double close)
{
    std::lock_guard guard(m_lock);
    const auto found = Subscriptions.find(contract);
    if (found == Subscriptions.end())
        return;
    ReadSettings();
    ltp = Finite(ltp);
    bid = Finite(bid);
    ask = Finite(ask);
    close = Finite(close);
    for (auto& [view, records] : found->second) {
        for (auto& [key, record] : records)
            PriceRecord(*record, view, ltp, bid, ask, close);
    }
}

void CNetPositionManager::OnWatchRecord(const VRK::Net::BroadCastRecord& record)
{
    OnPriceTick(record.Key, record.LTP, record.Bid[0].Price, record.Ask[0].Price, record.Close);
}

void CNetPositionManager::OnDepthRecord(const VRK::Net::BroadCastRecord& record)
{
    OnPriceTick(record.Key, record.LTP, record.Bid[0].Price, record.Ask[0].Price, record.Close);
}

void CNetPositionManager::PriceRecord(NetPositionRecord& r, std::int32_t view, double ltp, double bid, double ask,
                                      double close)
{
    // Chooses the price to value at. With ltp 100, bid 99 and ask 101, a long position is valued
    // at 99 and a short one at 101, unless the setting asks for the ltp; a flat one uses the ltp.
    // When the ltp is about 0, the close takes its place.
    double rate = ltp;
    if (!m_m2mFromLtp && r.NetQty != 0 && !IsApproxZero(ltp)) {
        // An empty book side (0 or less) is no price: valuing at it would show the
        // position lost and set off the risk check.
        const double side = r.NetQty > 0 ? bid : ask;
        rate = side > 0 ? side : ltp;
    }
    if (IsApproxZero(ltp))
        rate = close;
    const double previous = r.LTP;
    if (rate == previous)
        return;
    // Kept before the recalculation so that the totals move by the difference only: 6 held with
    // NetAmount -560 and multiplier 1 go from 100 to 130 when the price rises from 110 to 115, and
    // 30 is added.
    const double old = r.MTM;
    r.LTP = rate;
    if (r.NetQty == 0) {
        r.NetAvg = 0;
        r.NetAmount = r.SellAmount - r.BuyAmount;
        r.MTM = r.NetAmount;
    } else {
        if (r.Multiplier == 0.0 && r.Master != nullptr) {
            const MasterRecord master = MasterRecordGuard::Read(r.Master);
            r.Multiplier = master.Multiplier;
            r.TradingUnitFactor = master.QtyMultiplier;
            r.MasterValue = master.TickSize;
            CopyField(r.AltSymbol, master.SecondSymbol);
        }
        r.NetAmount = r.SellAmount - r.BuyAmount;
        r.MTM = r.NetQty * rate * r.Multiplier + r.NetAmount;
        r.NetAvg = PositionAverage(r.NetAmount, -static_cast<double>(r.NetQty), r.Multiplier);
        NetPositionRecord::UpdateExpenseM2M(r, m_mergeExpiry);
    }
    const double change = r.MTM - old;
    if (view == kViewDay)
        m_totals.DayMTM += change;
    if (view == kViewDay || view == kViewEndOfDay)
        m_totals.TotalMTM += change;
    if (m_mergeExpiry)
        r.TM2M = r.TQty != 0 ? r.TQty * r.LTP * r.Multiplier + r.TNetAmount : r.TNetAmount;
}

// ---- expenses -------------------------------------------------------------------------------

std::int32_t CNetPositionManager::ApplyExpenseFactors(std::string_view clientId, const MasterRecord* master,
                                                      NetPositionRecord& record)
{
    return Locked([&] { return ApplyExpenseFactorsLocked(clientId, master, record); });
}

std::int32_t CNetPositionManager::ApplyExpenseFactorsLocked(std::string_view clientId, const MasterRecord* master,
                                                            NetPositionRecord& record)
{
    const std::int32_t group = m_expenseRules.FindGroup(clientId, master);
    if (group == 0)
        return 0;
    const std::vector<ExpenseRule> rules = m_expenseRules.CopyRules(clientId, group);
    if (rules.empty())
        return 0;
    // With kind 1, a value of 0.001 gives 1.001 for a buy and 0.999 for a sale, so it raises the
    // one and lowers the other. Kinds 2 and 3 pass the value on as it stands, and any other kind
    // gives 1.
    const auto factor = [](std::int32_t kind, double value, bool buy) {
        if (kind == 1)
            return buy ? 1.0 + value : 1.0 - value;
        if (kind == 2 || kind == 3)
            return value;
        return 1.0;
    };
    // The loop does not stop at a match: if two rules name the same product type, the later one
    // stands. The group is returned even when no rule matched.
    for (const ExpenseRule& rule : rules) {
        if (rule.ProductType != record.ProductType)
            continue;
        record.BuyExpenseKind = rule.BuyKind;
        record.BuyExpenseFactor = factor(rule.BuyKind, rule.BuyValue, true);
        record.SellExpenseKind = rule.SellKind;
        record.SellExpenseFactor = factor(rule.SellKind, rule.SellValue, false);
    }
    return group;
}

std::int32_t CNetPositionManager::FindExpenseGroup(std::string_view clientId, const MasterRecord* master)
{
    return Locked([&] { return m_expenseRules.FindGroup(clientId, master); });
}

std::vector<ExpenseRule> CNetPositionManager::CopyExpenseRules(std::string_view clientId, std::int32_t group)
{
    return Locked([&] { return m_expenseRules.CopyRules(clientId, group); });
}

void CNetPositionManager::ReplaceExpenseRules(std::string_view clientId, ClientExpenseRules rules)
{
    Locked([&] { m_expenseRules.ReplaceClient(clientId, std::move(rules)); });
}

// ---- names ----------------------------------------------------------------------------------

void CNetPositionManager::RegisterPositionNames(const NetPositionRecord& record, std::int32_t view, bool skipIds)
{
    Locked([&] { RegisterPositionNamesLocked(record, view, skipIds); });
}

void CNetPositionManager::RegisterPositionNamesLocked(const NetPositionRecord& r, std::int32_t view, bool skipIds)
{
    // Views 1 to 3 fill the slots of m_names, so the bounds guard the index; the client set below
    // is kept for any view.
    if (view >= kViewDay && view <= kViewLocal) {
        PositionNames& names = m_names[view - 1];
        if (!skipIds) {
            names.Ids.insert(Prefix(r.ManagerID, kIdChars));
            names.Ids.insert(Prefix(r.ClientID, kIdChars));
        }
        if (r.StrategyName[0] != 0)
            names.Strategies.insert(Prefix(r.StrategyName, kNameChars));
        if (r.PluginID[0] != 0)
            names.Plugins.insert(Prefix(r.PluginID, kNameChars));
    }
    m_clientSets[view].insert(Prefix(r.ClientID, kIdChars));
}

bool CNetPositionManager::GetSingleClientId(std::int32_t view, char (&out)[21]) const
{
    std::lock_guard guard(m_lock);
    // For the end-of-day view the day view's set fits as well. The first fitting set decides by
    // itself: with one client its ID is given, with none or several the answer is false, and no
    // further set is looked at.
    for (const auto& [setView, clients] : m_clientSets) {
        if (setView != view && !(view == kViewEndOfDay && setView == kViewDay))
            continue;
        if (clients.size() != 1)
            return false;
        SetFieldText(out, *clients.begin());
        return true;
    }
    return false;
}

PositionNames CNetPositionManager::CopyNames(std::int32_t view) const
{
    std::lock_guard guard(m_lock);
    return view >= kViewDay && view <= kViewLocal ? m_names[view - 1] : PositionNames{};
}

// ---- reads ----------------------------------------------------------------------------------

PositionTotals CNetPositionManager::Totals() const
{
    std::lock_guard guard(m_lock);
    PositionTotals totals = m_totals;
    totals.DownloadActive = DownloadActive();
    return totals;
}

double CNetPositionManager::MenuBarM2M() const
{
    std::lock_guard guard(m_lock);
    // The expiry choice gives the sum over the day and end-of-day views; any other choice, or no
    // settings, gives the day view's alone.
    const bool expiry = m_settings != nullptr && m_settings->NetQtyShow() == kNetQtyShowExpiry;
    return expiry ? m_totals.TotalMTM : m_totals.DayMTM;
}

std::vector<NetPositionRecord> CNetPositionManager::CopyView(std::int32_t view) const
{
    std::lock_guard guard(m_lock);
    std::vector<NetPositionRecord> rows;
    const auto found = Views.find(view);
    if (found != Views.end()) {
        rows.reserve(found->second.size());
        for (const auto& [key, entry] : found->second)
            rows.push_back(entry.Record);
    }
    return rows;
}

bool CNetPositionManager::FindPosition(const TradeRecord& key, std::int32_t view, NetPositionEntry& out) const
{
    std::lock_guard guard(m_lock);
    const auto positions = Views.find(view);
    if (positions == Views.end())
        return false;
    const auto found = positions->second.find(key);
    if (found == positions->second.end())
        return false;
    // A copy is handed out, so the caller can read it after the lock is released; out is left
    // untouched when nothing is found.
    out = found->second;
    return true;
}

CNetPositionManager::ContractPositionMap CNetPositionManager::CopyContractPositions() const
{
    std::lock_guard guard(m_lock);
    return ContractPositions.Ordered();
}

std::map<std::int32_t, std::size_t> CNetPositionManager::SubscribedViews(const ContractKey& contract) const
{
    std::lock_guard guard(m_lock);
    std::map<std::int32_t, std::size_t> views;
    const auto found = Subscriptions.find(contract);
    if (found != Subscriptions.end()) {
        for (const auto& [view, records] : found->second)
            views[view] = records.size();
    }
    return views;
}

std::map<std::int32_t, std::string> CNetPositionManager::CopyCsvColumns() const
{
    std::lock_guard guard(m_lock);
    return CsvColumns;
}

}  // namespace VRK::KORV
