// End-of-day positions, the server's 431 positions, recalculation and reset of the views,
// and the branch hierarchy's roll-up: members of CNetPositionManager.

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/wire/tag_fields.h"
#include "positions/net_position_detail.h"
#include "positions/net_position_manager.h"
#include "positions/net_position_manager_locked.h"

namespace VRK::KORV {

using VRK::Net::ContractKey;
using namespace PositionDetail;

namespace {

// Bounds both the reading of the server's script id and its comparison with the master's, so the
// two are compared over the same length that was read.
constexpr std::size_t kScriptIdChars = 64;

// In ApplyServerPositions: the position record is packed, so its numbers cannot be bound
// to the reader's references; each is read into a local and stored when the whole value
// was there.
#define KORVU_READ_VALUE(field)                          \
    do {                                                 \
        std::remove_cvref_t<decltype(r.field)> value_{}; \
        if (reader.Get(value_))                          \
            r.field = value_;                            \
    } while (0)

// The master-derived texts and figures a carried or server position takes.
void TakeMasterFields(NetPositionRecord& r, const MasterRecord& master)
{
    // Shared by EodRecordOf and ApplyServerPositions. Multiplier, strike and price decimals are
    // left out on purpose of the shared part: a carried position keeps those of its own record,
    // while ApplyServerPositions takes them from the master itself.
    CopyField(r.BaseCurrency, master.BaseCurrency);
    CopyField(r.SettleCurrency, master.SettleCurrency);
    CopyField(r.AltSymbol, master.SecondSymbol);
    r.MasterValue = master.TickSize;
    r.TradingUnitFactor = master.QtyMultiplier;
}

}  // namespace

// ---- end of day -----------------------------------------------------------------------------

NetPositionRecord CNetPositionManager::EodRecordOf(const VRK::Net::EodPositionRecord& p, bool mergeExpiry)
{
    // Starts from an empty position, so whatever has no source below, such as MTM and LTP, keeps
    // its empty value. The merge setting comes in as a parameter; both callers read it inside the
    // lock.
    NetPositionRecord r = MakeEmptyPosition();
    r.RecordNo = p.RecordNumber;
    r.Deleted = p.Deleted;
    CopyField(r.Exchange, p.Exchange);
    CopyField(r.SecurityID, p.SecurityID);
    CopyField(r.SecurityType, p.InstrumentType);
    r.InstrumentClass = p.InstrumentClass;
    CopyField(r.Symbol, p.Symbol);
    CopyField(r.ExpiryDate, p.ExpiryDate);
    CopyField(r.OptionType, p.OptionType);
    r.StrikePrice = p.StrikePrice;
    r.PriceDecimals = p.PriceDecimals;
    CopyField(r.UserID, p.UserID);
    CopyField(r.ClientID, p.ClientID);
    CopyField(r.ManagerID, p.ManagerID);
    CopyField(r.MemberID, p.MemberID);
    CopyField(r.ReferenceText, p.ReferenceText);
    CopyField(r.StrategyName, p.StrategyName);
    CopyField(r.PluginID, p.PluginID);
    r.BuyQty = p.BuyQuantity;
    r.SellQty = p.SellQuantity;
    // The server's own net figures go into NetQty, NetAmount and NetAvg. The record's second set
    // of net figures is used only for the expiry fields at the end.
    r.NetQty = p.ServerNetQuantity;
    r.Multiplier = p.Multiplier;
    r.BuyAmount = p.BuyAmount;
    r.SellAmount = p.SellAmount;
    r.BuyAvg = p.BuyAverage;
    r.SellAvg = p.SellAverage;
    r.NetAmount = p.ServerNetAmount;
    r.NetAvg = p.ServerNetAverage;
    r.DateTime = TradeSeconds(p.Time);
    r.ProductType = p.ProductType;
    r.OpenClose = p.OpenClose;
    // Both sides start at kind 1, as ApplyBranchTrade does for a new row and as
    // ApplyServerPositions does where it finds 0.
    r.BuyExpenseKind = 1;
    r.SellExpenseKind = 1;
    // This text stands only for a position without a master record; TakeMasterFields overwrites it
    // otherwise, so the copy has to come first.
    CopyField(r.AltSymbol, p.SecondSymbol);
    r.Master = p.Master;
    if (p.Master != nullptr) {
        TakeMasterFields(r, MasterRecordGuard::Read(p.Master));
    } else {
        SetFieldText(r.BaseCurrency, kNoMasterCurrency);
        SetFieldText(r.SettleCurrency, kNoMasterCurrency);
    }
    // The previous and the total figures both start at the carried net: a carry of 5 gives PreQty
    // 5 and TQty 5. Without merging these fields stay as MakeEmptyPosition left them.
    if (mergeExpiry) {
        r.PreQty = r.TQty = p.NetQuantity;
        r.PrevNetAmount = r.TNetAmount = p.NetAmount;
        r.PrevBuyAmount = p.BuyAmountCopy;
        r.PrevSellAmount = p.SellAmountCopy;
        r.PreNetAvg = r.TNetAvg = p.NetAveragePrice;
    }
    return r;
}

void CNetPositionManager::OnEOD(const VRK::Net::EodPositionRecord& position, bool flag)
{
    // The conversion runs inside the lock too, because it reads m_mergeExpiry. The flag decides
    // whether the reference view also gets the position.
    Locked([&] { OnEODLocked(EodRecordOf(position, m_mergeExpiry), flag); });
}

double CNetPositionManager::OnEOD(const NetPositionRecord& record, bool alsoView6)
{
    // Returns the end-of-day turnover after this record, or 0 for a branch user.
    return Locked([&] { return OnEODLocked(record, alsoView6); });
}

bool CNetPositionManager::NetQtyShowExpiry() const
{
    // Missing settings count as not showing the expiry quantity, so OnEODLocked then leaves
    // TotalMTM and the contract positions alone.
    return m_settings != nullptr && m_settings->NetQtyShow() == kNetQtyShowExpiry;
}

// Enters one carried position, or takes it back when Deleted is set: first in the end-of-day
// views, then in the totals, then for a branch user in the levels above. The same amounts are
// added on entry and subtracted on deletion, so a deletion must bring the figures the entry came
// with. The caller holds the lock.
double CNetPositionManager::OnEODLocked(const NetPositionRecord& record, bool alsoView6)
{
    AddEODPosition(record, kViewEndOfDay);
    if (alsoView6)
        AddEODPosition(record, kViewEndOfDayAtReference);
    const bool deleted = record.Deleted != 0;
    if (NetQtyShowExpiry()) {
        // A deleted carry leaves the totals as it entered them.
        m_totals.TotalMTM += deleted ? -record.MTM : record.MTM;
        // The amount is sales less purchases, the sign used for NetAmount elsewhere: bought for
        // 1000 and sold for 440 gives -560. The last argument is true to add and false to take
        // back.
        UpdateContractPosition(ContractOf(record), record.NetQty, record.SellAmount - record.BuyAmount,
                               record.Multiplier, !deleted);
    }
    // Gross, not net: 10 bought and 4 sold count as 14 traded, and a deletion of the same record
    // takes 14 off again.
    const std::int32_t quantity = record.SellQty + record.BuyQty;
    const double turnover = record.SellAmount + record.BuyAmount;
    m_totals.TradedQty += deleted ? -quantity : quantity;
    m_totals.EODTurnover += deleted ? -turnover : turnover;
    // The callback may be unset, so it is tested before it is called. A branch user's record goes
    // on to the parent levels, and the caller gets 0 instead of the turnover.
    if (m_session.UserType && m_session.UserType() == kBranchUserType) {
        PropagateEODToBranch(record);
        return 0;
    }
    return m_totals.EODTurnover;
}

// Puts a record into one end-of-day view under its position key. A deletion removes the whole
// entry, a known key is merged into the stored record, and a new key is stored, named and
// subscribed.
void CNetPositionManager::AddEODPosition(const NetPositionRecord& record, std::int32_t view)
{
    const TradeRecord key = MakePositionKey(record);
    if (record.Deleted != 0) {
        // Lookups on this path use find and not the index operator, so deleting an unknown
        // position leaves no empty view or subscription behind.
        const auto views = Views.find(view);
        if (views == Views.end())
            return;
        const auto found = views->second.find(key);
        if (found == views->second.end())
            return;
        // The tick must never reach the erased record through its subscription.
        if (found->second.Record.Master != nullptr) {
            // The contract comes from the stored record, not from the incoming deletion, and only
            // this view's registration goes: another view may hold the same key for the same
            // contract.
            const auto contract = Subscriptions.find(ContractOf(found->second.Record));
            if (contract != Subscriptions.end()) {
                const auto records = contract->second.find(view);
                if (records != contract->second.end())
                    records->second.erase(key);
            }
        }
        views->second.erase(key);
        return;
    }
    PositionMap& positions = Views[view];
    const auto found = positions.find(key);
    // A merge returns early because names, client set and subscription were made when the key was
    // first stored. The expense amounts follow the changed sums, so they are worked out again
    // after AddTo.
    if (found != positions.end()) {
        NetPositionRecord::AddTo(record, found->second.Record, m_mergeExpiry);
        NetPositionRecord::UpdateExpenseAmounts(found->second.Record, m_mergeExpiry);
        return;
    }
    NetPositionEntry entry;
    NetPositionRecord& r = entry.Record;
    r = record;
    // The reference view restates the carry as if it had been opened at the previous close. Short
    // 5 at a close of 20 with multiplier 10 becomes 5 sold for 1000 and nothing bought; long 5
    // becomes 5 bought for 1000 and nothing sold. A flat position keeps its own two sides, and so
    // does one without a master record.
    if (view == kViewEndOfDayAtReference && r.Master != nullptr) {
        const MasterRecord master = MasterRecordGuard::Read(r.Master);
        const double p = master.PrevClose, m = master.Multiplier;
        if (r.NetQty < 0) {
            r.SellQty = -r.NetQty;
            r.SellAvg = p;
            r.SellAmount = -r.NetQty * p * m;
            r.BuyQty = 0;
            r.BuyAvg = 0;
            r.BuyAmount = 0;
        } else if (r.NetQty > 0) {
            r.BuyQty = r.NetQty;
            r.BuyAvg = p;
            r.BuyAmount = r.NetQty * p * m;
            r.SellQty = 0;
            r.SellAvg = 0;
            r.SellAmount = 0;
        }
        // Follows the restated sides: the short above gets 1000, the long -1000. NetQty goes in
        // negated so that it carries the same sign as the amount, and a flat position skips the
        // average, which has no quantity to rest on.
        r.NetAmount = r.SellAmount - r.BuyAmount;
        r.NetAvg = r.NetQty == 0 ? 0.0 : PositionAverage(r.NetAmount, -static_cast<double>(r.NetQty), r.Multiplier);
    }
    // WalkQuery fills the combo lists from these texts, so they must match the record before it is
    // stored.
    entry.RefreshTexts();
    const auto stored = positions.emplace(key, std::move(entry)).first;
    const NetPositionRecord& s = stored->second.Record;
    // Both end-of-day views file their ids under the same name set, the one RecalcTotals clears;
    // the client set is kept for each view apart.
    m_names[kViewEndOfDay - 1].Ids.insert(Prefix(s.ManagerID, kIdChars));
    m_names[kViewEndOfDay - 1].Ids.insert(Prefix(s.ClientID, kIdChars));
    m_clientSets[view].insert(Prefix(s.ClientID, kIdChars));
    // Key and record are handed over as they lie in the map. The local entry has been moved from
    // and ends with this call, so its address must not be used.
    SubscribePosition(stored->first, view, &stored->second.Record);
}

void CNetPositionManager::ProcessPendingEOD(const std::vector<VRK::Net::EodPositionRecord>& records)
{
    // The whole batch is entered under one lock, so no other holder of the lock sees part of it.
    // Each position goes into both end-of-day views.
    Locked([&] {
        for (const VRK::Net::EodPositionRecord& position : records)
            OnEODLocked(EodRecordOf(position, m_mergeExpiry), true);
        // Ends the queueing that RecalcTotals switched on, once every record of the batch is in.
        m_totals.QueueEOD = false;
        PendingNotice changed;
        changed.PositionsChanged = true;
        // Queued and not sent here, since the notice sink must not be called with this lock held.
        // One notice covers the batch, even an empty one.
        m_pending.push_back(changed);
    });
}

// ---- recalculation and reset ----------------------------------------------------------------

void CNetPositionManager::RecalcTotals()
{
    // Drops everything that came from end-of-day positions and rebuilds the shared totals from the
    // day view alone. The carried positions are expected again afterwards, through
    // ProcessPendingEOD. DayMTM and DayTurnover are left as they are, because the day view itself
    // does not change.
    Locked([&] {
        Views.erase(kViewEndOfDay);
        Views.erase(kViewEndOfDayAtReference);
        m_names[kViewEndOfDay - 1].Ids.clear();
        ContractPositions.clear();
        // The subscriptions were given addresses of records in the two views erased above, so
        // those registrations must go within the same locked step. The day view's registrations
        // stay.
        for (auto& [contract, views] : Subscriptions) {
            views.erase(kViewEndOfDay);
            views.erase(kViewEndOfDayAtReference);
        }
        // These sums mix day and carried figures and cannot be split, so they return to zero
        // before the loop adds the day rows back. ContractPositions was cleared for the same
        // reason.
        m_totals.TotalMTM = 0;
        m_totals.TradedQty = 0;
        m_totals.EODTurnover = 0;
        m_totals.LongQty = 0;
        m_totals.ShortQty = 0;
        const auto day = Views.find(kViewDay);
        if (day != Views.end()) {
            for (const auto& [key, entry] : day->second) {
                const NetPositionRecord& r = entry.Record;
                m_totals.TotalMTM += r.MTM;
                UpdateContractPosition(ContractOf(r), r.NetQty, r.SellAmount - r.BuyAmount, r.Multiplier, true);
                // The day's turnover stays in DayTurnover alone: the expiry net value is
                // DayTurnover + EODTurnover, so adding it here too would count every trade
                // before the recalculation twice and every later one once.
                // The traded quantity, as every trade counts it: a signed net would let a
                // flat book switch the Qty limit off.
                m_totals.TradedQty += r.BuyQty + r.SellQty;
            }
        }
        // Set last, under the same lock as the clearing; ProcessPendingEOD sets it back to false.
        m_totals.QueueEOD = true;
    });
}

// Clears the day view in every case, and the given view as well when it is the end-of-day or the
// local one. Any other value drops the day view alone. Totals and contract positions start again
// from nothing.
void CNetPositionManager::ResetViews(std::int32_t view)
{
    Locked([&] {
        const bool dropsView = view == kViewEndOfDay || view == kViewLocal;
        if (dropsView)
            Views.erase(view);
        Views.erase(kViewDay);
        // A reset starts a log-in, whose broadcast line knows none of the contracts the last
        // one asked for: the subscriptions start again, so every position fed in from now on
        // asks for its contract anew. The positions of the views that stay register again
        // (their contracts asked for too), so they keep following quotes.
        Subscriptions.clear();
        // Must run after the erasing above, so that only records which still exist are registered.
        // The entries are taken by reference because the subscription needs the address of the
        // stored record, not of a copy.
        for (auto& [kept, positions] : Views) {
            for (auto& [key, entry] : positions)
                SubscribePosition(key, kept, &entry.Record);
        }
        // The two flags describe the state of the download and not sums of positions, so they are
        // carried over the reset while the rest goes back to its defaults.
        const bool download = m_totals.DownloadActive, queue = m_totals.QueueEOD;
        m_totals = PositionTotals{};
        m_totals.DownloadActive = download;
        m_totals.QueueEOD = queue;
        ContractPositions.clear();
    });
}

// ---- the server's positions (431) -----------------------------------------------------------

void CNetPositionManager::ApplyServerPositions(VRK::Base::CTagValueReader& reader)
{
    using VRK::Net::ReadTextField;
    using VRK::Net::ReadValue;
    // The message is read into a local record before the lock is taken; only the contract lookup,
    // the checks and the storing run under it. Tags not listed are skipped, and a number that
    // cannot be read leaves the empty position's value in place.
    NetPositionRecord r = MakeEmptyPosition();
    std::string scriptId;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ServerRecordNumber:
            KORVU_READ_VALUE(RecordNo);
            break;
        case Tag::Deleted:
            KORVU_READ_VALUE(Deleted);
            break;
        case Tag::BuyQuantity:
            KORVU_READ_VALUE(BuyQty);
            break;
        case Tag::SellQuantity:
            KORVU_READ_VALUE(SellQty);
            break;
        case Tag::NetQuantity:
            KORVU_READ_VALUE(NetQty);
            break;
        case Tag::StrikePrice:
            KORVU_READ_VALUE(StrikePrice);
            break;
        case Tag::Multiplier:
            KORVU_READ_VALUE(Multiplier);
            break;
        case Tag::BuyAmount:
            KORVU_READ_VALUE(BuyAmount);
            break;
        case Tag::SellAmount:
            KORVU_READ_VALUE(SellAmount);
            break;
        case Tag::BuyAverage:
            KORVU_READ_VALUE(BuyAvg);
            break;
        case Tag::SellAverage:
            KORVU_READ_VALUE(SellAvg);
            break;
        case Tag::NetAmount:
            KORVU_READ_VALUE(NetAmount);
            break;
        case Tag::NetAverage:
            KORVU_READ_VALUE(NetAvg);
            break;
        case Tag::DateTime: {
            std::int64_t time = 0;
            ReadValue(reader, time);
            r.DateTime = TradeSeconds(time);
            break;
        }
        case Tag::UserID:
            ReadTextField(reader, r.UserID);
            // An empty user id is replaced by the client id read so far, so this works only when
            // the ClientID tag came earlier in the message.
            if (r.UserID[0] == 0)
                std::memcpy(r.UserID, r.ClientID, sizeof r.UserID);
            break;
        case Tag::Exchange:
            ReadTextField(reader, r.Exchange);
            break;
        case Tag::SecurityID:
            ReadTextField(reader, r.SecurityID);
            break;
        case Tag::SecurityType:
            ReadTextField(reader, r.SecurityType);
            break;
        case Tag::ManagerID:
            ReadTextField(reader, r.ManagerID);
            break;
        case Tag::ClientID:
            ReadTextField(reader, r.ClientID);
            break;
        case Tag::Symbol:
            ReadTextField(reader, r.Symbol);
            break;
        case Tag::OptionType:
            ReadTextField(reader, r.OptionType);
            break;
        case Tag::ReferenceText:
            ReadTextField(reader, r.ReferenceText);
            break;
        case Tag::MemberID:
            ReadTextField(reader, r.MemberID);
            break;
        case Tag::ExpiryDate:
            ReadTextField(reader, r.ExpiryDate);
            break;
        case Tag::StrategyName:
            ReadTextField(reader, r.StrategyName);
            break;
        case Tag::PluginID:
            ReadTextField(reader, r.PluginID);
            break;
        case Tag::ScriptID:
            // The id is kept in a local string as well, for the comparison with the master record
            // below.
            VRK::Net::ReadText(reader, scriptId, kScriptIdChars);
            std::memcpy(r.ScriptID, scriptId.data(), scriptId.size());
            break;
        case Tag::ProductType:
            KORVU_READ_VALUE(ProductType);
            break;
        case Tag::OpenClose:
            KORVU_READ_VALUE(OpenClose);
            break;
        case Tag::ServerValue1:
            KORVU_READ_VALUE(ServerValue1);
            break;
        case Tag::ServerValue2:
            KORVU_READ_VALUE(ServerValue2);
            break;
        case Tag::ServerValue3:
            KORVU_READ_VALUE(ServerValue3);
            break;
        default:
            break;
        }
    }
    Locked([&] {
        const MasterRecord* master =
            m_session.Contracts != nullptr
                ? m_session.Contracts->FindContract(FieldText(r.Exchange), FieldText(r.SecurityID))
                : nullptr;
        // A position whose contract is not known here, or that comes before there is a contract
        // source, is dropped without a log line.
        if (master == nullptr)
            return;
        const MasterRecord m = MasterRecordGuard::Read(master);
        // The same exchange and security id may stand for another instrument than the server
        // meant. A differing script id therefore drops the position before it touches a view or a
        // total. An id missing from the message counts as empty and matches only an empty one.
        if (std::strncmp(m.ScriptID, scriptId.c_str(), kScriptIdChars) != 0) {
            const std::string text =
                "Server position dropped, script id differs: " + std::string(FieldText(r.Exchange)) + " " +
                std::string(FieldText(r.SecurityID));
            LogLine(text.c_str(), "VRK::KORV::CNetPositionManager::ApplyServerPositions", __LINE__);
            return;
        }
        r.Master = master;
        // The contract's terms come from the master and replace what the server sent, so positions
        // fed from different sources describe a contract alike.
        CopyField(r.Symbol, m.Symbol);
        CopyField(r.ExpiryDate, m.ExpiryDate);
        CopyField(r.OptionType, m.OptionType);
        r.StrikePrice = m.StrikePrice;
        r.Multiplier = m.Multiplier;
        r.PriceDecimals = m.PriceDecimals;
        TakeMasterFields(r, m);
        // Taken only after the master's terms are in the record; a key made earlier would be built
        // from the server's texts.
        const TradeRecord key = MakePositionKey(r);
        PositionMap& day = Views[kViewDay];
        const auto found = day.find(key);
        // A position the day view already has keeps its own quantities, amounts and totals. Only
        // the three server values are taken over, so a repeated message counts nothing twice.
        if (found != day.end()) {
            found->second.Record.ServerValue1 = r.ServerValue1;
            found->second.Record.ServerValue2 = r.ServerValue2;
            found->second.Record.ServerValue3 = r.ServerValue3;
            return;
        }
        // The position starts at its own net average: its cost is no loss until a tick
        // says so.
        r.NetQty = r.BuyQty - r.SellQty;
        // The net figures are worked out from the two sides and replace the ones read from the
        // message. Bought 10 for 1000 and sold 4 for 440 gives NetQty 6 and NetAmount -560.
        r.NetAmount = r.SellAmount - r.BuyAmount;
        // A flat position has no average, and its result is final: bought 10 for 1000 and sold 10
        // for 1050 leaves an MTM of 50.
        if (r.NetQty == 0) {
            r.NetAvg = 0;
            r.LTP = 0;
            r.MTM = r.NetAmount;
        } else {
            // NetAmount is negative for a long position, so the quantity goes in negated: -560
            // over -6 in the example, two arguments of the same sign.
            r.NetAvg = PositionAverage(r.NetAmount, -static_cast<double>(r.NetQty), r.Multiplier);
            r.LTP = r.NetAvg;
            r.MTM = 0;
        }
        if (r.BuyExpenseKind == 0)
            r.BuyExpenseKind = 1;
        if (r.SellExpenseKind == 0)
            r.SellExpenseKind = 1;
        NetPositionRecord::UpdateExpenseAmounts(r, m_mergeExpiry);
        // MTM and turnover are added only for a new row, after the early return for a known one.
        m_totals.DayMTM += r.MTM;
        m_totals.TotalMTM += r.MTM;
        m_totals.DayTurnover += r.SellAmount + r.BuyAmount;
        UpdateContractPosition(ContractOf(r), r.NetQty, r.NetAmount, r.Multiplier, true);
        NetPositionEntry entry;
        entry.Record = r;
        entry.RefreshTexts();
        // The entry is moved into the map first and subscribed by its address there, as in
        // AddEODPosition.
        const auto stored = day.emplace(key, std::move(entry)).first;
        SubscribePosition(stored->first, kViewDay, &stored->second.Record);
    });
}

#undef KORVU_READ_VALUE

// ---- the branch hierarchy -------------------------------------------------------------------

std::vector<std::string> CNetPositionManager::BranchParents(const std::string& id) const
{
    // Climbs from an id to its parents, nearest first, and leaves the id itself out. With A under
    // B and B under C the result for A is B, C. Without a ParentUser callback it is empty.
    std::vector<std::string> parents;
    if (!m_session.ParentUser)
        return parents;
    std::set<std::string> met{id};
    std::string current = id;
    for (;;) {
        // The set of ids already met ends the climb when the hierarchy loops: A under B and B
        // under A gives only B, and an id that is its own parent gives nothing. Without it the
        // loop would not end.
        std::string parent = m_session.ParentUser(current);
        if (parent.empty() || !met.insert(parent).second)
            break;
        parents.push_back(parent);
        current = std::move(parent);
    }
    return parents;
}

// Books the trade once for each parent of its manager. The client becomes the trade's manager at
// every level and only the manager changes: for manager M under P and Q the rows are M/P and M/Q.
void CNetPositionManager::PropagateTradeToBranch(const TradeRecord& trade, std::int32_t view)
{
    const std::string manager(FieldText(trade.ManagerID));
    for (const std::string& parent : BranchParents(manager)) {
        TradeRecord level = trade;
        SetFieldText(level.ClientID, manager);
        SetFieldText(level.ManagerID, parent);
        ApplyBranchTrade(level, view);
    }
}

// Applies one level's trade to BranchViews, which are kept apart from Views so that the user's own
// rows stay as they are. The trade itself serves as the key.
void CNetPositionManager::ApplyBranchTrade(const TradeRecord& trade, std::int32_t view)
{
    PositionMap& positions = BranchViews[view];
    const auto found = positions.find(trade);
    if (found != positions.end()) {
        NetPositionRecord& r = found->second.Record;
        ApplyTrade(trade, found->second, view, false, true);
        NetPositionRecord::UpdateExpenseAmounts(r, m_mergeExpiry);
        if (view == kViewLocal)
            r.DateTime = TradeSeconds(trade.ExchangeTradeTime);
        return;
    }
    NetPositionEntry entry;
    NetPositionRecord& r = entry.Record;
    // The master's figures go in before the trade is applied. A trade without a master record
    // leaves them at their defaults.
    if (trade.Master != nullptr) {
        const MasterRecord master = MasterRecordGuard::Read(trade.Master);
        r.Master = trade.Master;
        r.MasterValue = master.TickSize;
        CopyField(r.AltSymbol, master.SecondSymbol);
    }
    r.BuyExpenseKind = 1;
    r.SellExpenseKind = 1;
    ApplyTrade(trade, entry, view, false, true);
    r.NotDayView = view != kViewDay ? 1 : 0;
    RegisterPositionNamesLocked(r, view, true);
    r.DateTime = TradeSeconds(trade.ExchangeTradeTime);
    // The factors come before the amounts, so a new row's expenses already rest on them.
    ApplyExpenseFactorsLocked(FieldText(r.ClientID), r.Master, r);
    NetPositionRecord::UpdateExpenseAmounts(r, m_mergeExpiry);
    // Stored last: r refers to the local entry, which must be complete before it is moved from.
    positions.emplace(trade, std::move(entry));
}

// Does for a carried position what PropagateTradeToBranch does for a trade, with the same client
// and manager at each level. A deletion only removes the row at each level and stores nothing.
void CNetPositionManager::PropagateEODToBranch(const NetPositionRecord& record)
{
    const std::string manager(FieldText(record.ManagerID));
    for (const std::string& parent : BranchParents(manager)) {
        NetPositionRecord level = record;
        SetFieldText(level.ClientID, manager);
        SetFieldText(level.ManagerID, parent);
        // Made from the changed copy; the incoming record's key would name the client's own row
        // and not the branch's.
        const TradeRecord key = MakePositionKey(level);
        PositionMap& positions = BranchViews[kViewEndOfDay];
        positions.erase(key);
        if (record.Deleted != 0)
            continue;
        NetPositionEntry entry;
        entry.Record = level;
        entry.RefreshTexts();
        positions.emplace(key, std::move(entry));
        m_names[kViewEndOfDay - 1].Ids.insert(Prefix(record.ManagerID, kIdChars));
        m_names[kViewEndOfDay - 1].Ids.insert(Prefix(record.ClientID, kIdChars));
        m_clientSets[kViewEndOfDay].insert(Prefix(record.ClientID, kIdChars));
    }
}

}  // namespace VRK::KORV
