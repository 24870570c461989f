#pragma once
// The position key (a 1,128-byte trade record), its order, the stored value per key and
// the numbered views with the stored views each request combines.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/records/trade_record.h"
#include "positions/net_position_record.h"

namespace VRK::KORV {

// Orders keys by SecurityID, ManagerID, ClientID, MemberID, Exchange, ProductType,
// OpenClose, StrategyName, PluginID and State; the first difference decides. Texts compare
// as unsigned bytes up to the first terminator of either side, never past the field's end
// (a plug-in's record may fill a field to its last byte).
struct NetPositionKeyLess {
    bool operator()(const TradeRecord& a, const TradeRecord& b) const;
};

// Hash and equality that agree with NetPositionKeyLess (the same fields, the same bounds).
struct NetPositionKeyHash {
    std::size_t operator()(const TradeRecord& key) const;
};
struct NetPositionKeyEqual {
    bool operator()(const TradeRecord& a, const TradeRecord& b) const;
};

// The state word behind the trade proper (tag 20179); part of the key.
std::int32_t KeyState(const TradeRecord& key);

// A key from a record: an all-zero trade record with the record's identity (State 0).
TradeRecord MakePositionKey(const NetPositionRecord& record);

// The stored value of one key: thirteen display texts and the position row.
struct NetPositionEntry {
    static constexpr std::size_t kTextCount = 13;
    std::array<std::u16string, kTextCount> Texts;
    NetPositionRecord Record = MakeEmptyPosition();

    // Texts from the record: 1 ClientID, 2 ManagerID, 3 empty, 4 Exchange, 5 StrategyName,
    // 6 PluginID, 7 MemberID, 8 SecurityType, 9 Symbol, 10 ExpiryDate, 11 OptionType,
    // 12 StrikePrice ("%.2lf"), 13 empty.
    void RefreshTexts();
};

// View numbers of the position sets.
inline constexpr std::int32_t kViewDay = 1;
inline constexpr std::int32_t kViewEndOfDay = 2;
inline constexpr std::int32_t kViewLocal = 3;
inline constexpr std::int32_t kViewOpening = 4;
inline constexpr std::int32_t kViewPluginFive = 5;
inline constexpr std::int32_t kViewEndOfDayAtReference = 6;

// The stored views a requested view combines, per query kind.
enum class ViewQuery {
    Positions,  // GetNetPositions and GetNetPositionsOA over Views
    Combo,      // GetNetPositionCombo
    Branch,     // GetNetPositionsOA's branch pass over BranchViews
};
struct ViewCombination {
    std::int32_t Requested;
    std::array<std::int32_t, 3> Positions;  // 0 ends a list
    std::array<std::int32_t, 3> Combo;
    std::array<std::int32_t, 3> Branch;
};
// The rows of requested views 1 to 6; any other view n stands for itself alone.
std::span<const ViewCombination> ViewCombinations();
// The stored views of a request (never empty; a view outside the table gives itself).
std::array<std::int32_t, 3> StoredViewsFor(std::int32_t requested, ViewQuery query);

}  // namespace VRK::KORV
