#pragma once
// What the corporate-action dialog decides without a window: the checks of an action
// before anything is sent, its date, the settlement-date check and the settlement results
// (message 32133) a plug-in's settlement request is answered with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/plugin_dispatch.h"
#include "trades/bonus_split_profile.h"
#include "trades/corporate_action_rules.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::KORV {

inline constexpr const char* kActionCaption = "Bonus/Split";
inline constexpr std::uint16_t kSettlementResultCode = VRK::Plugins::kCodeSettlementActionResult;

// The dialog's controls a refusal puts the focus on.
enum ActionControl : int {
    kControlExchange = 1409,
    kControlSymbol = 1280,
    kControlOperator = 35065,
    kControlFirstRatio = 2071,
    kControlSecondRatio = 2060,
    kControlDividend = 2072,
    kControlClosePrice = 1091,
    kControlIssuePrice = 1274,
    kControlEntitlement = 2102,
    kControlExistingShares = 1090,
};

struct ActionRefusal {
    std::string Message;
    std::string Caption = kActionCaption;
    int Control = 0;
    bool operator==(const ActionRefusal&) const = default;
};

// The first failed check in the dialog's order; none: the action may run. operatorText is
// the operator list's text.
std::optional<ActionRefusal> ValidateAction(const CorporateActionInput& action, std::string_view operatorText);

// A ratio edit's digits as a whole number; 0 (refused by the checks) when it holds anything
// else or does not fit 32 bits.
std::int32_t ParseRatio(std::string_view digits);

// The date control's calendar date as 00:00 UTC of that day, in seconds.
std::int64_t GetActionDate(int year, int month, int day);

// Settlement mode: the message when the action's date is not the settlement date's day
// (the settlement date is a moment; its day is the user's calendar day).
std::optional<std::string> CheckSettlementDate(std::int64_t actionDay, std::int64_t settlementDate);

// The action as a record of the list and the store (RecNo not yet chosen).
CorporateActionRecord MakeActionRecord(const CorporateActionInput& action);
// The record's inputs back (its rights figures included).
CorporateActionInput ActionInputOf(const CorporateActionRecord& record);

// Message 32133 after Process in settlement mode (16 fields).
void EncodeSettlementResult(VRK::Base::CTagValueMessage& message, const CorporateActionRecord& action,
                            std::int64_t settlementDate, bool optionDividend);
// Message 32133 after a revert in settlement mode (10 fields, 5080 = 1).
void EncodeSettlementRevert(VRK::Base::CTagValueMessage& message, const CorporateActionRecord& action,
                            std::int64_t settlementDate);

}  // namespace VRK::KORV
