// Position queries: the filter table, the client rule and the merging walk over the views,
// members of CNetPositionManager. Each query copies its rows under the engine's lock.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "positions/net_position_manager.h"
#include "positions/net_position_manager_locked.h"
#include "positions/position_notices.h"

namespace VRK::KORV {

namespace {

constexpr std::string_view kAll = "All";
constexpr std::string_view kCumulative = "Cumulative";
// Both product values let every row pass. The first keeps the products as separate rows; the
// second sets the row's product to 0, so that rows differing only there merge.
constexpr std::int32_t kAnyProduct = -1;
constexpr std::int32_t kMergedProduct = -2;
// Compared with ApproxEqual, as strikes are, so a filter value within its tolerance also means any
// strike.
constexpr double kAnyStrike = 999999.0;
constexpr std::int32_t kAnyState = 2;
constexpr std::size_t kIdWidth = 20;
constexpr std::size_t kNameWidth = 32;
constexpr std::size_t kContractWidth = 48;
constexpr std::size_t kTypeWidth = 16;
constexpr const char* kAltSymbolExchanges[] = {"CQG", "IB", "TTF", "TTN"};

template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return FieldText(field);
}

// The filter value and the row field compared over at most width characters.
bool Same(const char* a, const char* b, std::size_t width) { return std::strncmp(a, b, width) == 0; }

// Clears the whole array and not just its first character, so no remains of the old text stay in
// the row.
template <std::size_t N>
void Blank(char (&field)[N])
{
    std::memset(field, 0, N);
}

enum class TextRule { Tested, Blanked, Skipped };

// A field of the filter table: "All" tests nothing, "Cumulative" blanks where the column
// merges, any other value must be equal.
template <std::size_t N, std::size_t M>
bool PassText(const char (&filter)[N], char (&row)[M], std::size_t width, bool cumulativeBlanks)
{
    // Only the caller's copy of the row is blanked. Where cumulativeBlanks is false, "Cumulative"
    // is an ordinary text and must equal the field.
    const std::string_view value = Text(filter);
    if (value == kAll)
        return true;
    if (cumulativeBlanks && value == kCumulative) {
        Blank(row);
        return true;
    }
    return Same(filter, row, width);
}

// Tests the client and manager filters together, because an id may stand in either column of a
// row. Blanks the column that is to be merged. A client of "All" passes every row without looking
// at the manager filter.
bool PassClient(const TradeRecord& filter, NetPositionRecord& row)
{
    const std::string_view client = Text(filter.ClientID), manager = Text(filter.ManagerID);
    if (client == kAll)
        return true;
    if (client == kCumulative) {
        Blank(row.ClientID);
        Blank(row.ManagerID);
        return true;
    }
    // Without a definite manager, the client filter is tried in both roles. For X, a row with
    // client X loses its manager, so X's rows under several managers merge; a row with manager X
    // loses its client, so the clients under X merge.
    if (manager.empty() || manager == kCumulative) {
        if (Same(filter.ClientID, row.ClientID, kIdWidth)) {
            Blank(row.ManagerID);
            return true;
        }
        if (Same(filter.ClientID, row.ManagerID, kIdWidth)) {
            Blank(row.ClientID);
            return true;
        }
        return false;
    }
    // Either role passes here as well, but nothing is blanked, so the rows stay apart.
    if (manager == kAll)
        return Same(filter.ClientID, row.ClientID, kIdWidth) || Same(filter.ClientID, row.ManagerID, kIdWidth);
    // Both filters must fit; an empty client leaves the test to the manager alone.
    if (!client.empty() && !Same(filter.ClientID, row.ClientID, kIdWidth))
        return false;
    return Same(filter.ManagerID, row.ManagerID, kIdWidth);
}

// Compares the start of the exchange's name, so "TTN1" counts as "TTN". A name shorter than a
// prefix does not match it.
bool AltSymbolExchange(const NetPositionRecord& row)
{
    const std::string_view exchange = Text(row.Exchange);
    return std::any_of(std::begin(kAltSymbolExchanges), std::end(kAltSymbolExchanges),
                       [&](const char* prefix) { return exchange.substr(0, std::strlen(prefix)) == prefix; });
}

}  // namespace

// Copies each stored position, filters the copy, blanks the merged columns and adds it to rows
// under the key that remains. Results gather in rows, so a second call with other views merges
// into the first one's. The caller holds the lock.
void CNetPositionManager::WalkQuery(const ViewMap& views, std::array<std::int32_t, 3> stored, const TradeRecord& filter,
                                    QueryKind kind, bool branchPass,
                                    std::map<TradeRecord, NetPositionRecord, NetPositionKeyLess>& rows,
                                    ComboSets* comboSets) const
{
    // Views are walked in ascending order, whatever order they came in. The first row under a key
    // is the one later rows are added to. A 0 is an unused slot.
    std::sort(stored.begin(), stored.end());
    const std::int32_t filterState = KeyState(filter);
    const std::int32_t product = filter.ProductType;
    const double strike = filter.StrikePrice;
    // An OpenClose filter of 0 merges opening and closing rows, but not for the combo lists or the
    // branch pass.
    const bool mergeOpenClose = filter.OpenClose == 0 && kind != QueryKind::Combo && !branchPass;
    for (const std::int32_t view : stored) {
        if (view == 0)
            continue;
        const auto positions = views.find(view);
        if (positions == views.end())
            continue;
        for (const auto& [key, entry] : positions->second) {
            // Runs before any filter, so the lists also offer values the present filter shuts out.
            // Kind 1 joins the first two texts, kinds 2 to 11 take the text of their own number,
            // and other kinds get nothing.
            if (comboSets != nullptr) {
                for (auto& [comboKind, texts] : *comboSets) {
                    if (comboKind == 1) {
                        texts.insert(entry.Texts[0]);
                        texts.insert(entry.Texts[1]);
                    } else if (comboKind >= 2 && comboKind <= 11) {
                        texts.insert(entry.Texts[static_cast<std::size_t>(comboKind)]);
                    }
                }
            }
            // Must be a copy: the filters blank fields, and the stored position has to stay whole.
            NetPositionRecord row = entry.Record;
            if (!PassClient(filter, row))
                continue;
            if (!PassText(filter.StrategyName, row.StrategyName, kNameWidth, true) ||
                !PassText(filter.PluginID, row.PluginID, kNameWidth, true) ||
                !PassText(filter.MemberID, row.MemberID, kIdWidth, true) ||
                !PassText(filter.Exchange, row.Exchange, kContractWidth, false) ||
                !PassText(filter.SecurityID, row.SecurityID, kContractWidth, false) ||
                !PassText(filter.SecurityType, row.SecurityType, kTypeWidth, false) ||
                !PassText(filter.ExpiryDate, row.ExpiryDate, kNameWidth, false) ||
                !PassText(filter.OptionType, row.OptionType, kTypeWidth, false))
                continue;
            const std::string_view symbol = Text(filter.Symbol);
            if (symbol != kAll) {
                // For these exchanges the second symbol is accepted too, but only in the OA query.
                if (kind == QueryKind::PositionsOA && AltSymbolExchange(row)) {
                    if (Text(row.Symbol) != symbol && Text(row.AltSymbol) != symbol)
                        continue;
                } else if (!Same(filter.Symbol, row.Symbol, kNameWidth)) {
                    continue;
                }
            }
            if (product == kMergedProduct)
                row.ProductType = 0;
            else if (product != kAnyProduct && product != row.ProductType)
                continue;
            if (!ApproxEqual(strike, kAnyStrike) && !ApproxEqual(strike, row.StrikePrice))
                continue;
            if (mergeOpenClose)
                row.OpenClose = 0;
            // The state is read from the stored key, which the blanking above has not touched.
            if (filterState != kAnyState && filterState != KeyState(key))
                continue;
            if (branchPass)
                Blank(row.ClientID);
            // Made after all blanking. With a cumulative strategy filter, rows for S1 and S2 that
            // agree in the rest of the key get the same key here and end as one row.
            const TradeRecord reduced = MakePositionKey(row);
            const auto found = rows.find(reduced);
            if (found == rows.end())
                rows.emplace(reduced, row);
            else
                NetPositionRecord::AddTo(row, found->second, m_mergeExpiry);
        }
    }
}

void CNetPositionManager::GetNetPositions(const TradeRecord& filter, std::int32_t view,
                                          std::vector<NetPositionRecord>& list) const
{
    // The map gives the output its key order. Rows are appended, so what the list already holds
    // stays.
    std::map<TradeRecord, NetPositionRecord, NetPositionKeyLess> rows;
    std::lock_guard guard(m_lock);
    WalkQuery(Views, StoredViewsFor(view, ViewQuery::Positions), filter, QueryKind::Positions, false, rows, nullptr);
    for (auto& [key, row] : rows) {
        // A row without a carried quantity shows no carried amount or average, whatever the
        // merging left there.
        if (row.PreQty == 0) {
            row.PrevNetAmount = 0;
            row.PreNetAvg = 0;
        }
        if (IsApproxZero(row.LTP)) {
            row.MTM = row.NetQty * row.LTP * row.Multiplier + row.NetAmount;
            if (m_mergeExpiry)
                row.TM2M = row.TQty * row.LTP * row.Multiplier + row.TNetAmount;
        }
        list.push_back(row);
    }
}

void CNetPositionManager::GetNetPositionsOA(const TradeRecord& filter, std::int32_t view,
                                            std::vector<NetPositionRecord>& list, std::int32_t branchFlag) const
{
    std::map<TradeRecord, NetPositionRecord, NetPositionKeyLess> rows;
    std::lock_guard guard(m_lock);
    WalkQuery(Views, StoredViewsFor(view, ViewQuery::Positions), filter, QueryKind::PositionsOA, false, rows, nullptr);
    const bool branchUser = m_session.UserType && m_session.UserType() == kBranchUserType;
    // The branch rows repeat trades at higher levels, so they are left out where the client filter
    // is cumulative; merged over all clients they would count again. Otherwise they join the same
    // rows map.
    if (branchFlag != 0 && Text(filter.ClientID) != kCumulative && branchUser)
        WalkQuery(BranchViews, StoredViewsFor(view, ViewQuery::Branch), filter, QueryKind::PositionsOA, true, rows,
                  nullptr);
    for (auto& [key, row] : rows) {
        if (row.PreQty == 0) {
            row.PrevNetAmount = 0;
            row.PreNetAvg = 0;
        }
        if (IsApproxZero(row.LTP)) {
            row.MTM = row.NetQty * row.LTP * row.Multiplier + row.NetAmount;
            if (m_mergeExpiry)
                row.TM2M = row.TQty * row.LTP * row.Multiplier + row.TNetAmount;
        }
        list.push_back(row);
    }
}

void CNetPositionManager::GetNetPositionCombo(const TradeRecord& filter, std::int32_t view,
                                              std::vector<NetPositionRecord>& list, ComboSets& comboSets) const
{
    std::map<TradeRecord, NetPositionRecord, NetPositionKeyLess> rows;
    std::lock_guard guard(m_lock);
    WalkQuery(Views, StoredViewsFor(view, ViewQuery::Combo), filter, QueryKind::Combo, false, rows, &comboSets);
    for (const auto& [key, row] : rows) {
        // A row without purchases, sales or a carry is left out, though its texts are already in
        // the combo sets.
        if (row.BuyQty != 0 || row.SellQty != 0 || row.PreQty != 0)
            list.push_back(row);
    }
}

void CNetPositionManager::ReplyContractPosition(const VRK::Net::ContractKey& contract)
{
    Locked([&] {
        const auto found = ContractPositions.find(contract);
        // A contract without a position gets no reply.
        if (found == ContractPositions.end())
            return;
        const ContractPosition& p = found->second;
        PendingNotice notice;
        notice.Contract = contract;
        // Long 10 and short 4 gives 6. Only the average's magnitude is sent, as the sign of the
        // quantity tells the side; a flat contract sends 0.
        notice.NetQty = p.LongPart - p.ShortPart;
        notice.NetAverage =
            notice.NetQty == 0 ? 0.0 : std::fabs(PositionAverage(p.NetAmount, notice.NetQty, p.Multiplier));
        m_pending.push_back(notice);
    });
}

bool CNetPositionManager::HasEODPositions(std::string_view id) const
{
    // The view need not end in a zero, which Same relies on for shorter ids, so the id is copied
    // into a zeroed buffer. Longer ids are cut to the width compared.
    char wanted[kIdWidth + 1] = {};
    std::memcpy(wanted, id.data(), std::min(id.size(), kIdWidth));
    std::lock_guard guard(m_lock);
    const auto positions = Views.find(kViewEndOfDay);
    if (positions == Views.end())
        return false;
    for (const auto& [key, entry] : positions->second) {
        // The id may be the client or the manager of a carried position; an empty id matches a row
        // where either is blank.
        if (Same(wanted, entry.Record.ClientID, kIdWidth) || Same(wanted, entry.Record.ManagerID, kIdWidth))
            return true;
    }
    return false;
}

}  // namespace VRK::KORV
