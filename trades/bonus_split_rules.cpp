#include "trades/bonus_split_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <tuple>

#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr std::int64_t kDaySeconds = 86'400;
constexpr const char* kSpaceCaption = "BonusSplit";

// A figure as typed: a number, or 0 (which the checks refuse) for anything else.
double ParseFigure(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc{} && result.ptr == end ? value : 0;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string FigureText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

OperatorInputs OperatorInputsOf(std::int32_t op)
{
    OperatorInputs inputs;
    switch (op) {
    case kActionBonus:
    case kActionSplit:
        inputs.Ratios = true;
        inputs.RatioLabel = "Ratio:";
        break;
    case kActionDividend:
        inputs.Dividend = true;
        inputs.RatioLabel = "Ratio:";
        inputs.OptionDividend = true;
        break;
    case kActionRights:
        inputs.Ratios = true;
        inputs.RatioLabel = "Lots - Old:New:";
        inputs.RightsFigures = true;
        break;
    default:  // Symbol Change needs no figures
        break;
    }
    return inputs;
}

CalendarDate LocalDateOf(std::int64_t time)
{
    std::tm fields{};
    if (!VRK::Util::LocalTime64(time, fields))
        return {};
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
}

std::string DateControlText(const CalendarDate& date)
{
    if (!date.Valid())
        return {};
    return VRK::Util::FormatTime(GetActionDate(date.Year, date.Month, date.Day), "dd-MMM-yyyy", true);
}

CorporateActionInput ReadEntry(const BonusSplitEntry& e)
{
    CorporateActionInput a;
    a.Operator = e.OperatorIndex;
    a.Exchange = e.Exchange;
    a.Symbol = e.Symbol;
    a.NewSymbol = TrimRight(e.NewSymbol);
    a.ActionDay = e.Date.Valid() ? GetActionDate(e.Date.Year, e.Date.Month, e.Date.Day) : 0;
    a.FirstRatio = ParseRatio(e.FirstRatio);
    a.SecondRatio = ParseRatio(e.SecondRatio);
    a.Dividend = ParseFigure(e.Dividend);
    a.ClosePrice = ParseFigure(e.ClosePrice);
    a.IssuePrice = ParseFigure(e.IssuePrice);
    a.Entitlement = ParseFigure(e.Entitlement);
    a.ExistingShares = ParseFigure(e.ExistingShares);
    return a;
}

BonusSplitEntry EntryOf(const CorporateActionRecord& r)
{
    BonusSplitEntry e;
    const std::int64_t day = ActionDayOf(r.DateText);
    if (day != 0) {
        std::tm fields{};
        if (VRK::Util::UtcTime64(day, fields))
            e.Date = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
    }
    e.Exchange = r.Exchange;
    e.Symbol = r.Symbol;
    e.NewSymbol = r.NewSymbol;
    e.OperatorIndex = r.Operator;
    e.OperatorText = std::string(ActionOperatorName(r.Operator));
    e.Dividend = FigureText(r.Dividend);
    e.FirstRatio = std::to_string(r.FirstRatio);
    e.SecondRatio = std::to_string(r.SecondRatio);
    e.ClosePrice = FigureText(r.ClosePrice);
    e.IssuePrice = FigureText(r.IssuePrice);
    e.Entitlement = FigureText(r.Entitlement);
    e.ExistingShares = FigureText(r.ExistingShares);
    return e;
}

CBonusSplitRules::CBonusSplitRules(BonusSplitServices services)
    : m_services(std::move(services)),
      m_rules(*m_services.Host, m_services.TradeClock),
      m_list(*m_services.Store, m_rules)
{}

bool CBonusSplitRules::InSettlement() const
{
    return SettlementDate().has_value();
}

CBonusSplitRules::StartState CBonusSplitRules::Start()
{
    m_list.Fill();
    StartState state;
    if (InSettlement()) {
        state.Date = LocalDateOf(*SettlementDate());
        state.DateEnabled = false;
    } else if (m_services.Now) {
        state.Date = LocalDateOf(m_services.Now() - kDaySeconds);
    }
    if (m_services.Sources != nullptr)
        std::tie(state.Exchange, state.Symbol) = m_services.Sources->SelectorContract();
    return state;
}

void CBonusSplitRules::Tell(const std::string& text, const char* caption, int icon)
{
    if (m_services.Box == nullptr)
        return;
    VRK::UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = VRK::UI::MB_KIND_OK;
    request.iconKind = icon;
    m_services.Box->Show(nullptr, request);
}

void CBonusSplitRules::ReportStoreError()
{
    if (auto error = m_list.TakeStoreError())
        Tell("The corporate action was not stored: " + *error, kActionCaption, VRK::UI::MB_ICON_KIND_STOP);
}

CBonusSplitRules::ProcessAnswer CBonusSplitRules::Process(const BonusSplitEntry& entry)
{
    const CorporateActionInput action = ReadEntry(entry);
    CorporateActionList::ProcessResult result;
    const std::optional<std::int64_t> settlement = SettlementDate();
    if (settlement)
        result = m_list.ProcessSettlement(action, entry.OperatorText, *settlement, entry.OptionDividend);
    else
        result = m_list.Process(action, entry.OperatorText);
    if (result.Refusal) {
        Tell(result.Refusal->Message, result.Refusal->Caption.c_str(), VRK::UI::MB_ICON_KIND_OWN);
        return {result.Refusal->Control, false};
    }
    if (settlement)
        m_services.Sources->ClearSettlement();
    ReportStoreError();
    return {0, true};
}

void CBonusSplitRules::RefuseSpace() { Tell("Space not allowed.", kSpaceCaption, VRK::UI::MB_ICON_KIND_NONE); }

int CBonusSplitRules::Master(MasterRequest& request, MasterTextList* list, std::int32_t limit, bool& bound)
{
    const std::optional<int> answer =
        m_services.Sources != nullptr ? m_services.Sources->AskMaster(request, list, limit) : std::nullopt;
    bound = answer.has_value();
    return answer.value_or(1);
}

std::optional<std::int64_t> CBonusSplitRules::SettlementDate() const
{
    return m_services.Sources != nullptr ? m_services.Sources->SettlementDate() : std::nullopt;
}

bool CBonusSplitRules::RefuseSymbolOnTab(const std::string& exchange, const std::string& symbol, bool tab)
{
    MasterRequest request;
    request.Kind = kMasterSymbolContract;
    request.S[kReqSegment] = exchange;
    request.S[kReqSymbol] = symbol;
    bool bound = false;
    Master(request, nullptr, 0, bound);
    const bool found = bound && request.Result != nullptr;
    if (!tab || found || !(m_noSuggestions || symbol.empty()))
        return false;
    Tell("Invalid Symbol ", kActionCaption, VRK::UI::MB_ICON_KIND_NONE);
    return true;
}

bool CBonusSplitRules::RefuseExchangeOnTab(const std::string& exchange, bool tab)
{
    MasterRequest request;
    request.Kind = kMasterHasSegment;
    request.S[kReqSegment] = exchange;
    bool bound = false;
    const int answer = Master(request, nullptr, 0, bound);
    if (!tab || !bound || answer != 1)
        return false;
    Tell("Invalid Exchange ", kActionCaption, VRK::UI::MB_ICON_KIND_NONE);
    return true;
}

CBonusSplitRules::NewSymbolStep CBonusSplitRules::AskNewSymbol(const std::string& newSymbol)
{
    if (newSymbol.empty() || m_services.Box == nullptr)
        return NewSymbolStep::None;
    VRK::UI::MessageBoxRequest request;
    request.caption = kActionCaption;
    request.text = "Do You Want To Change Symbol";
    request.buttonKind = VRK::UI::MB_KIND_YESNO;
    request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
    return m_services.Box->Show(nullptr, request) == VRK::UI::IDYES ? NewSymbolStep::ToOperator
                                                                     : NewSymbolStep::SelectNewSymbol;
}

std::vector<std::string> CBonusSplitRules::Suggest(int control, const std::string& text, const std::string& exchange)
{
    MasterTextList list;
    MasterRequest request;
    request.S[kReqFilter] = Upper(text);
    bool bound = false;
    if (control == kControlExchange) {
        request.Kind = kMasterPermittedSegments;
        Master(request, &list, kMasterAnswerLimit, bound);
    } else if (control == kControlSymbol) {
        request.Kind = kMasterListSymbols;
        request.S[kReqSegment] = exchange;
        const int answer = Master(request, &list, kMasterAnswerLimit, bound);
        if (bound)
            m_noSuggestions = answer != 0;
    }
    if (list.size() > static_cast<std::size_t>(kMasterAnswerLimit))
        list.resize(static_cast<std::size_t>(kMasterAnswerLimit));
    return list;
}

std::optional<std::pair<std::string, std::string>> CBonusSplitRules::Pick(const std::string& exchange,
                                                                          const std::string& symbol)
{
    MasterRequest request;
    request.Kind = kMasterTreeContract;
    request.S[kReqSegment] = exchange;
    request.S[kReqSymbol] = symbol;
    bool bound = false;
    Master(request, nullptr, 0, bound);
    if (!bound || request.Result == nullptr || request.Result == m_lastPicked)
        return std::nullopt;
    m_lastPicked = request.Result;
    return std::pair{std::string(FieldText(m_lastPicked->Exchange)), std::string(FieldText(m_lastPicked->Symbol))};
}

std::pair<std::string, std::string> CBonusSplitRules::Preselect(const MasterRecord& record)
{
    m_lastPicked = &record;
    return {std::string(FieldText(record.Exchange)), std::string(FieldText(record.Symbol))};
}

bool CBonusSplitRules::DeleteRows(const std::vector<std::size_t>& rows)
{
    if (rows.empty() || m_services.Box == nullptr)
        return false;
    VRK::UI::MessageBoxRequest request;
    request.caption = kActionCaption;
    request.text = "Are you sure want to delete?";
    request.buttonKind = VRK::UI::MB_KIND_YESNO;
    request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
    request.extraStyle = VRK::UI::MB_DEFBUTTON2;
    if (m_services.Box->Show(nullptr, request) != VRK::UI::IDYES)
        return false;
    m_list.DeleteRows(rows);
    ReportStoreError();
    return true;
}

CBonusSplitRules::RevertAnswer CBonusSplitRules::RevertRow(std::size_t row)
{
    if (row >= m_list.Rows().size())
        return RevertAnswer::Declined;
    VRK::UI::MessageBoxRequest request;
    request.caption = kActionCaption;
    request.text = "Are you sure want to revert trade";
    request.buttonKind = VRK::UI::MB_KIND_YESNO;
    request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
    request.extraStyle = VRK::UI::MB_DEFBUTTON2;
    if (m_services.Box == nullptr || m_services.Box->Show(nullptr, request) != VRK::UI::IDYES) {
        m_list.ClearRevert(row);
        return RevertAnswer::Declined;
    }
    if (const auto settlement = SettlementDate()) {
        VRK::Base::CTagValueMessage answer(VRK::Base::kTagValueModePlain);
        EncodeSettlementRevert(answer, m_list.Rows()[row].Record, *settlement);
        m_services.Host->SendPluginData(answer);
        m_services.Sources->ClearSettlement();
        return RevertAnswer::CloseDialog;
    }
    m_list.RevertRow(row);
    ReportStoreError();
    return RevertAnswer::Reverted;
}

void CBonusSplitRules::SaveOnClose()
{
    if (m_services.Store != nullptr)
        m_services.Store->WriteLiveActions();
}

}  // namespace VRK::KORV
