#pragma once
// The plug-in message dispatcher's vocabulary: the codes the host serves itself (with
// whether each is offered to the plug-in handlers afterwards), the request tables of
// expense rules and contract patterns that plug-ins stage before committing them,
// and the docking-bar id table that plug-ins keep their windows' ids in.

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "positions/expense_rules.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::Plugins {

inline constexpr std::uint16_t kCodeDerivativeChain = 7009;         // PLG_DERIVATIVE_CHAIN
inline constexpr std::uint16_t kCodeMasterRecord = 7010;            // PLG_MASTER_RECORD
inline constexpr std::uint16_t kCodeMasterEnd = 7011;               // PLG_MASTER_END
inline constexpr std::uint16_t kCodeLogout = 30023;                 // the application logs out
inline constexpr std::uint16_t kCodeStartup = 30025;                // PLG_STARTUP
inline constexpr std::uint16_t kCodeTradeToPositions = 30028;       // PLG_TRADE_TO_POSITIONS
inline constexpr std::uint16_t kCodePropertySheet = 32003;          // PLG_PROPERTY_SHEET
inline constexpr std::uint16_t kCodeShowProperties = 32004;         // PLG_SHOW_PROPERTIES
inline constexpr std::uint16_t kCodeSetTimer = 32005;               // PLG_SET_TIMER
inline constexpr std::uint16_t kCodeSaveSettingsFile = 32013;       // PLG_SAVE_SETTINGS_FILE
inline constexpr std::uint16_t kCodeDepthFeed = 32019;              // PLG_DEPTH_FEED
inline constexpr std::uint16_t kCodeReleaseSubscription = 32020;    // PLG_RELEASE_SUBSCRIPTION
inline constexpr std::uint16_t kCodeRegisterWindow = 32021;         // PLG_REGISTER_WINDOW
inline constexpr std::uint16_t kCodeSelectedScriptRequest = 32022;  // PLG_SELECTED_SCRIPT_REQUEST
inline constexpr std::uint16_t kCodeSelectedScriptReply = 32023;    // PLG_SELECTED_SCRIPT_REPLY
inline constexpr std::uint16_t kCodeRowUpdate = 32024;              // PLG_ROW_UPDATE
inline constexpr std::uint16_t kCodeAddScripts = 32033;             // PLG_ADD_SCRIPTS
inline constexpr std::uint16_t kCodeWindowMessage = 32065;          // a window-addressed message
inline constexpr std::uint16_t kCodeNewVirtualTrade = 32051;        // PLG_NEW_VIRTUAL_TRADE
inline constexpr std::uint16_t kCodeChatBadge = 32062;              // PLG_CHAT_BADGE
inline constexpr std::uint16_t kCodePropertyChanged = 32074;        // PLG_PROPERTY_CHANGED
inline constexpr std::uint16_t kCodePositionQuery = 32075;          // PLG_POSITION_QUERY
inline constexpr std::uint16_t kCodeHostMenuItems = 32077;          // PLG_HOST_MENU_ITEMS
inline constexpr std::uint16_t kCodeUpdateAccelerators = 32078;     // PLG_UPDATE_ACCELERATORS
inline constexpr std::uint16_t kCodeActivateBar = 32086;            // PLG_ACTIVATE_BAR
inline constexpr std::uint16_t kCodeHostEvent = 32087;              // PLG_HOST_EVENT
inline constexpr std::uint16_t kCodeExpenseCommit = 32088;          // PLG_EXPENSE_COMMIT
inline constexpr std::uint16_t kCodeExpenseSpec = 32089;            // PLG_EXPENSE_SPEC
inline constexpr std::uint16_t kCodeExpenseRule = 32090;            // PLG_EXPENSE_RULE
inline constexpr std::uint16_t kCodeRefreshPositions = 32095;       // PLG_REFRESH_POSITIONS
inline constexpr std::uint16_t kCodePing = 32096;                   // PLG_PING
inline constexpr std::uint16_t kCodePingReply = 32097;              // PLG_PING_REPLY
inline constexpr std::uint16_t kCodePositionsChanged = 32100;       // PLG_POSITIONS_CHANGED
inline constexpr std::uint16_t kCodeAddTrade = 32101;               // PLG_ADD_TRADE
inline constexpr std::uint16_t kCodeRefreshTradeBook = 32102;       // PLG_REFRESH_TRADE_BOOK
inline constexpr std::uint16_t kCodeModifyVirtualTrade = 32103;     // PLG_MODIFY_VIRTUAL_TRADE
inline constexpr std::uint16_t kCodeSetTradeState = 32104;          // PLG_SET_TRADE_STATE
inline constexpr std::uint16_t kCodeContractQuery = 32107;          // PLG_CONTRACT_QUERY
inline constexpr std::uint16_t kCodeBonusSplit = 32132;             // PLG_BONUS_SPLIT
// Offered, not served: the corporate-action dialog's answer to a settlement request.
inline constexpr std::uint16_t kCodeSettlementActionResult = 32133;  // PLG_SETTLEMENT_CORPORATE_ACTION_RESULT
inline constexpr std::uint16_t kCodeUnderlyingRequest = 60112;       // PLG_UNDERLYING_REQUEST
inline constexpr std::uint16_t kCodeUnderlyingRecord = 60113;        // PLG_UNDERLYING_RECORD
inline constexpr std::uint16_t kCodeUnderlyingEnd = 60114;           // PLG_UNDERLYING_END

// First id of the timers plug-ins set (32005): above the frame's own.
inline constexpr int kFirstPluginTimerId = 50;
// A price sent in units of 10^-7 when its flag is 1 (32090).
inline constexpr double kExpensePriceScale = 10'000'000.0;

// How the dispatcher treats one code: served by the host, then offered or not; served only
// on the UI thread (posted there from other threads).
struct ServedCode {
    bool Served = false;
    bool Offered = true;
    bool NeedsUiThread = false;
};
ServedCode ServedCodeOf(std::uint16_t code);
// Every code the host serves, ascending, with how it is served (fuzzing and tests walk it).
struct ServedCodeEntry {
    std::uint16_t Code = 0;
    ServedCode Served;
};
std::span<const ServedCodeEntry> ServedCodes();

// One staged expense rule (32090): the rule and the byte that rides with it.
struct StagedExpenseRule {
    std::int32_t RowNumber = 0;
    VRK::KORV::ExpenseRule Rule;
    std::uint8_t RowKind = 0;
};

// The request tables 32089 and 32090 fill and 32088 commits. Thread: the dispatcher's
// caller; CPluginDispatcher guards them with its request lock.
struct PluginRequestTables {
    // table number -> row number -> rule
    std::map<std::int32_t, std::map<std::int32_t, StagedExpenseRule>> Rules;
    // table number -> the contract patterns, in arrival order
    std::map<std::int32_t, std::vector<VRK::KORV::ExpenseSpec>> Specs;

    // The staged tables as one client's rules (table number = group).
    VRK::KORV::ClientExpenseRules Staged() const;
    void Clear();
};

// Reads one 32090 row into the tables; false (tables unchanged) when the row has no table.
bool ParseExpenseRuleRow(VRK::Base::CTagValueReader& reader, PluginRequestTables& tables);
// Reads one 32089 row; false (tables unchanged) when the row has no table.
bool ParseExpenseSpecRow(VRK::Base::CTagValueReader& reader, PluginRequestTables& tables);

// What 32088 does with the staged tables for a client: flag 0 replaces the client's rules
// with none, a flag with a name with the staged ones, a flag without a name keeps them.
enum class ExpenseCommit { Clear, Replace, Keep };
ExpenseCommit ExpenseCommitOf(std::uint8_t flag, std::string_view ruleSetName);

// The docking-bar ids of plug-in windows: plug-in name (blanks removed) -> bar name -> id,
// the ids released for reuse and the last id handed out. Thread: the owner's; the exports
// guard it with one lock.
struct PluginBarIdTable {
    std::map<std::string, std::map<std::string, std::int32_t>>* Bars = nullptr;
    std::set<std::int32_t>* FreeIds = nullptr;
    std::atomic<std::int32_t>* LastId = nullptr;

    std::int32_t GetPluginBarID(std::string_view pluginName, const std::string& barName);
    void SetPluginBarName(std::int32_t id, std::string_view pluginName, const std::string& barName);
    void PluginRemoveBarID(std::int32_t id, std::string_view pluginName);
};
std::string WithoutBlanks(std::string_view text);

// Copies a framed plug-in message field by field into a builder of the host's (code first),
// so it can be sent the host's way. False when a field could not be read whole.
bool CopyPluginMessage(VRK::Base::CTagValueReader& reader, VRK::Base::CTagValueMessage& message);

}  // namespace VRK::Plugins
