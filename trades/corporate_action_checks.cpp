#include "trades/corporate_action_checks.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {
namespace {

constexpr const char* kRatioTooSmall = "Ratio must not be less than 1";
constexpr const char* kRightsRatioTooSmall = "RIGHTS Ratio must not be less than 1";

}  // namespace

std::optional<ActionRefusal> ValidateAction(const CorporateActionInput& a, std::string_view operatorText)
{
    auto refuse = [](std::string message, int control) {
        return std::optional<ActionRefusal>(ActionRefusal{std::move(message), kActionCaption, control});
    };
    if (a.Exchange.empty())
        return refuse("Please Insert Exchange..!!", kControlExchange);
    if (a.Symbol.empty())
        return refuse("Please Insert Symbol..!!", kControlSymbol);
    if (operatorText.empty())
        return refuse("Please Insert Operator.", kControlOperator);
    switch (a.Operator) {
    case kActionBonus:
        if (a.FirstRatio <= 0)
            return refuse(kRatioTooSmall, kControlFirstRatio);
        if (a.SecondRatio <= 0)
            return refuse(kRatioTooSmall, kControlSecondRatio);
        break;
    case kActionDividend:
        if (!(a.Dividend > 0))
            return refuse("Dividend must be greater than zero", kControlDividend);
        break;
    case kActionSplit:
        if (a.FirstRatio <= 0)
            return refuse(kRatioTooSmall, kControlFirstRatio);
        if (a.SecondRatio <= 0)
            return refuse(kRatioTooSmall, kControlSecondRatio);
        if (a.FirstRatio < a.SecondRatio)
            return refuse("Ratio value less than bonus value", kControlSecondRatio);
        if (a.FirstRatio == a.SecondRatio)
            return refuse("Ratio value cannot be same", kControlFirstRatio);
        break;
    case kActionRights:
        if (a.FirstRatio <= 0)
            return refuse(kRightsRatioTooSmall, kControlFirstRatio);
        if (a.SecondRatio <= 0)
            return refuse(kRightsRatioTooSmall, kControlSecondRatio);
        if (!(a.ClosePrice > 0))
            return refuse("ClosePrice must be greater than zero", kControlClosePrice);
        if (!(a.IssuePrice > 0))
            return refuse("IssuePrice must be greater than zero", kControlIssuePrice);
        if (!(a.Entitlement > 0))
            return refuse("Entitlement must be greater than zero", kControlEntitlement);
        if (!(a.ExistingShares > 0))
            return refuse("NumberOfExistingShares must be greater than zero", kControlExistingShares);
        break;
    default:
        break;
    }
    if (a.Operator < 0 || a.Operator >= kActionOperators)
        return refuse("Invalid Operator.", kControlOperator);
    return std::nullopt;
}

std::int32_t ParseRatio(std::string_view digits)
{
    std::int32_t value = 0;
    if (digits.empty())
        return 0;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return result.ec == std::errc{} && result.ptr == digits.data() + digits.size() ? value : 0;
}

std::int64_t GetActionDate(int year, int month, int day) { return VRK::Util::MakeUtcTime(year, month, day, 0, 0, 0); }

std::optional<std::string> CheckSettlementDate(std::int64_t actionDay, std::int64_t settlementDate)
{
    if (VRK::Util::FormatTime(settlementDate, "yyyyMMdd", false) == VRK::Util::FormatTime(actionDay, "yyyyMMdd", true))
        return std::nullopt;
    return "SettlmentTrade Date: " + VRK::Util::FormatTime(settlementDate, "dd-MMM-yyyy", false) +
           "\nBonus/Split Date: " + ActionDateText(actionDay) + " are differ. \nPlease select proper date..";
}

CorporateActionRecord MakeActionRecord(const CorporateActionInput& a)
{
    CorporateActionRecord r;
    r.DateText = ActionDateText(a.ActionDay);
    r.Exchange = a.Exchange;
    r.Symbol = a.Symbol;
    r.NewSymbol = a.NewSymbol;
    r.Operator = a.Operator;
    r.FirstRatio = a.FirstRatio;
    r.SecondRatio = a.SecondRatio;
    r.Dividend = a.Dividend;
    r.ClosePrice = a.ClosePrice;
    r.IssuePrice = a.IssuePrice;
    r.Entitlement = a.Entitlement;
    r.ExistingShares = a.ExistingShares;
    return r;
}

CorporateActionInput ActionInputOf(const CorporateActionRecord& r)
{
    CorporateActionInput a;
    a.Operator = r.Operator;
    a.Exchange = r.Exchange;
    a.Symbol = r.Symbol;
    a.NewSymbol = r.NewSymbol;
    a.ActionDay = ActionDayOf(r.DateText);
    a.FirstRatio = r.FirstRatio;
    a.SecondRatio = r.SecondRatio;
    a.Dividend = r.Dividend;
    a.ClosePrice = r.ClosePrice;
    a.IssuePrice = r.IssuePrice;
    a.Entitlement = r.Entitlement;
    a.ExistingShares = r.ExistingShares;
    return a;
}

void EncodeSettlementResult(VRK::Base::CTagValueMessage& m, const CorporateActionRecord& a, std::int64_t settlementDate,
                            bool optionDividend)
{
    m.Add(Tag::MessageCode, kSettlementResultCode);
    m.AddStdString(Tag::Exchange, a.Exchange);
    m.AddStdString(Tag::Symbol, a.Symbol);
    m.Add(Tag::DateTime, settlementDate);
    m.Add(Tag::ActionOperator, a.Operator);
    m.Add(Tag::FirstRatioValue, static_cast<double>(a.FirstRatio));
    m.Add(Tag::SecondRatioValue, static_cast<double>(a.SecondRatio));
    m.Add(Tag::SettlementDividend, a.Dividend);
    m.AddStdString(Tag::SettlementNewSymbol, a.NewSymbol);
    m.Add(Tag::OptionDividend, std::uint8_t{optionDividend ? std::uint8_t{1} : std::uint8_t{0}});
    m.Add(Tag::SettlementFirstRatio, a.FirstRatio);
    m.Add(Tag::SettlementSecondRatio, a.SecondRatio);
    m.AddString(Tag::SettlementSpareText, a.SpareText);
    m.Add(Tag::RightsClosePrice, a.ClosePrice);
    m.Add(Tag::RightsIssuePrice, a.IssuePrice);
    m.Add(Tag::RightsEntitlement, a.Entitlement);
    m.Add(Tag::RightsExistingShares, a.ExistingShares);
}

void EncodeSettlementRevert(VRK::Base::CTagValueMessage& m, const CorporateActionRecord& a, std::int64_t settlementDate)
{
    m.Add(Tag::MessageCode, kSettlementResultCode);
    m.AddStdString(Tag::Exchange, a.Exchange);
    m.AddStdString(Tag::Symbol, a.Symbol);
    m.Add(Tag::DateTime, settlementDate);
    m.Add(Tag::ActionOperator, a.Operator);
    m.AddStdString(Tag::SettlementNewSymbol, TrimRight(a.NewSymbol));
    m.Add(Tag::RightsClosePrice, a.ClosePrice);
    m.Add(Tag::RightsIssuePrice, a.IssuePrice);
    m.Add(Tag::RightsEntitlement, a.Entitlement);
    m.Add(Tag::RightsExistingShares, a.ExistingShares);
    m.Add(Tag::ActionReverted, std::uint8_t{1});
}

}  // namespace VRK::KORV
