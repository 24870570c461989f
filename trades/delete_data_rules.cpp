#include "trades/delete_data_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>

#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr std::int64_t kDaySeconds = 86'400;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsLimit = 100'000'000'000;
constexpr double kStrikeTolerance = 1e-8;
constexpr double kPriceTolerance = 1e-8;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate CivilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

bool ContainsNoCase(const std::string& text, const std::string& part)
{
    if (part.empty())
        return true;
    return Lower(text).find(Lower(part)) != std::string::npos;
}

}  // namespace

std::int64_t DayStartUtc(CivilDate date) { return DaysFromCivil(date.Year, date.Month, date.Day) * kDaySeconds; }

CivilDate CivilDateOfUtc(std::int64_t seconds)
{
    std::int64_t days = seconds / kDaySeconds;
    if (seconds % kDaySeconds < 0)
        --days;
    return CivilFromDays(days);
}

CivilDate TradeDateOf(std::int64_t time)
{
    const std::int64_t seconds = time > kSecondsLimit ? time / kNsPerSecond : time;
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return CivilDateOfUtc(seconds);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string DateKey(CivilDate date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", date.Year, date.Month, date.Day);
    return text;
}

std::string SideKeyOf(const std::string& text)
{
    const std::string lower = Lower(text);
    if (lower == "buy")
        return "Buy";
    if (lower == "sell")
        return "Sell";
    return {};
}

DeleteDataFilter BuildDeleteFilter(const FilterTexts& texts, CivilDate from, CivilDate to)
{
    auto text = [&](FilterField field) -> const std::string& { return texts[static_cast<int>(field)]; };
    DeleteDataFilter filter;
    filter.From = DayStartUtc(from) * kNsPerSecond;
    filter.To = (DayStartUtc(to) + kDaySeconds - 1) * kNsPerSecond;
    filter.Exchange = text(FilterField::Exchange);
    filter.Security = text(FilterField::SecurityType);
    filter.Symbol = text(FilterField::Symbol);
    filter.Expiry = text(FilterField::ExpiryDate);
    filter.Option = text(FilterField::OptionType);
    filter.Strategy = text(FilterField::Strategy);
    filter.Client = text(FilterField::Client);

    std::string keys = ".";
    auto add = [&](const std::string& value, const char* name) {
        if (!value.empty())
            keys += name;
    };
    add(filter.Exchange, "Exchange");
    add(filter.Security, "Security");
    add(filter.Symbol, "Symbol");
    add(filter.Expiry, "Expiry");
    add(filter.Option, "Option");
    const std::string& strike = text(FilterField::Strike);
    if (!strike.empty()) {
        char* end = nullptr;
        const double value = std::strtod(strike.c_str(), &end);
        if (end == strike.c_str() || *end != '\0' || !std::isfinite(value)) {
            // Not a number: a term no trade's strike can meet.
            filter.Strike = std::numeric_limits<double>::quiet_NaN();
            keys += "Strike";
        } else if (std::fabs(value) > kStrikeTolerance) {
            filter.Strike = value;
            keys += "Strike";
        }
    }
    add(filter.Strategy, "Stratergy");
    add(filter.Client, "Client");
    keys += SideKeyOf(text(FilterField::Side));
    filter.List = keys;
    return filter;
}

int SuggestionKind(FilterField field)
{
    const int index = static_cast<int>(field);
    return index < kKeyFieldCount ? 2 + 2 * index : 0;
}

std::vector<std::string> SideSuggestions(const std::string& text)
{
    if (text.empty())
        return {"Buy", "Sell"};
    if (text.find_first_of("Bb") != std::string::npos)
        return {"Buy"};
    if (text.find_first_of("Ss") != std::string::npos)
        return {"Sell"};
    return {};
}

void AppendNameSuggestions(const std::set<std::string>& names, const std::string& search,
                           std::vector<std::string>& list)
{
    for (const std::string& name : names) {
        if (name.empty() || !ContainsNoCase(name, search))
            continue;
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
    }
}

std::optional<DeleteDataControl> TabTarget(DeleteDataControl from, bool shift,
                                           const std::function<bool(DeleteDataControl)>& enabled)
{
    using C = DeleteDataControl;
    auto on = [&](C c) { return !enabled || enabled(c); };
    auto first = [&](std::initializer_list<C> order) -> std::optional<C> {
        for (C c : order)
            if (on(c))
                return c;
        return std::nullopt;
    };
    if (!shift) {
        switch (from) {
        case C::FromDate: return C::ToDate;
        case C::ToDate: return C::KindAll;
        case C::KindAll: return C::KindInternal;
        case C::KindInternal: return C::KindVirtual;
        case C::KindVirtual: return C::KindExternal;
        case C::KindExternal: return C::KindExpired;
        case C::KindExpired: return C::KindCarryForward;
        case C::KindCarryForward: return C::RateSettlement;
        case C::RateSettlement: return C::RateBhavCopy;
        case C::RateBhavCopy: return C::RateTrade;
        case C::RateTrade: return C::Exchange;
        case C::Exchange: return C::SecurityType;
        case C::SecurityType: return C::Symbol;
        case C::Symbol: return C::ExpiryDate;
        case C::ExpiryDate: return on(C::OptionType) ? C::OptionType : C::Strategy;
        case C::OptionType: return C::Strike;
        case C::Strike: return C::Strategy;
        case C::Side: return first({C::View, C::Delete, C::Save, C::Cancel});
        case C::View: return first({C::Delete, C::Save, C::Cancel});
        case C::Save:
            if (on(C::Cancel))
                return C::Cancel;
            return std::nullopt;
        default: return std::nullopt;
        }
    }
    switch (from) {
    case C::ToDate: return C::FromDate;
    case C::KindAll: return C::ToDate;
    case C::KindInternal: return C::KindAll;
    case C::KindVirtual: return C::KindInternal;
    case C::KindExternal: return C::KindVirtual;
    case C::KindExpired: return C::KindExternal;
    case C::KindCarryForward: return C::KindExpired;
    case C::RateSettlement: return C::KindCarryForward;
    case C::RateBhavCopy: return C::RateSettlement;
    case C::RateTrade: return C::RateBhavCopy;
    case C::Exchange: return C::KindCarryForward;
    case C::SecurityType: return C::Exchange;
    case C::Symbol: return C::SecurityType;
    case C::ExpiryDate: return C::Symbol;
    case C::OptionType: return C::ExpiryDate;
    case C::Strike: return C::OptionType;
    case C::Strategy: return on(C::Strike) ? C::Strike : C::ExpiryDate;
    case C::Side: return C::Client;
    case C::View: return C::Side;
    case C::Save:
        if (auto found = first({C::View, C::Delete}))
            return found;
        return C::Side;
    default: return std::nullopt;
    }
}

const char* RateLabel(DeleteDataRate rate)
{
    switch (rate) {
    case DeleteDataRate::SettelmentRate: return "Settelment Rate";
    case DeleteDataRate::BhavCopy: return "Bhav Copy";
    case DeleteDataRate::TradeRate: return "Trade Rate";
    }
    return "";
}

double CarryForwardPrice(const TradeRecord& row, DeleteDataRate rate)
{
    switch (rate) {
    case DeleteDataRate::SettelmentRate: return row.SettelmentRate;
    case DeleteDataRate::BhavCopy: return row.BhavCopy;
    case DeleteDataRate::TradeRate: return row.Price;
    }
    return 0;
}

std::string CarryForwardRowName(const TradeRecord& row)
{
    std::string name;
    auto add = [&](std::string_view part) {
        if (!part.empty())
            name += (name.empty() ? "" : " ") + std::string(part);
    };
    add(FieldText(row.Exchange));
    add(FieldText(row.Symbol));
    add(FieldText(row.ExpiryDate));
    add(FieldText(row.OptionType));
    if (const double strike = row.StrikePrice; strike > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", strike);
        add(text);
    }
    if (const std::string_view client = FieldText(row.ClientID); !client.empty())
        name += ", client " + std::string(client);
    const std::int32_t quantity = row.Quantity;
    name += std::string(": ") + (row.Side == 2 ? "Sell " : "Buy ") + std::to_string(quantity);
    return name;
}

CarryForwardPricing CheckCarryForwardPrices(const std::vector<TradeRecord>& rows, DeleteDataRate rate)
{
    CarryForwardPricing pricing;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A trade rate may be below 0 (a position closed at a gain costs less than nothing);
        // only none at all, or one that is no number, is no price.
        const double price = CarryForwardPrice(rows[i], rate);
        if (!std::isfinite(price) || std::fabs(price) <= kPriceTolerance)
            pricing.Unpriced.push_back(i);
    }
    if (pricing.Unpriced.empty())
        return pricing;
    std::string text = "No " + std::string(RateLabel(rate)) + " for " + std::to_string(pricing.Unpriced.size()) +
                       " of " + std::to_string(rows.size()) + " positions; they would be carried forward at 0:";
    for (std::size_t n = 0; n < pricing.Unpriced.size() && n < kUnpricedRowsShown; ++n)
        text += "\n" + CarryForwardRowName(rows[pricing.Unpriced[n]]);
    if (pricing.Unpriced.size() > kUnpricedRowsShown)
        text += "\n\u2026 and " + std::to_string(pricing.Unpriced.size() - kUnpricedRowsShown) + " more";
    text += "\n\nCarry forward anyway? No deletes nothing and keeps the list, so the rates can be entered first.";
    pricing.Question = std::move(text);
    return pricing;
}

// ---------------------------------------------------------------- the state

CDeleteDataRules::CDeleteDataRules(VRK::UI::IMessageBox* box) : m_box(box) {}

bool CDeleteDataRules::ConfirmCarryForwardPrices(const std::vector<TradeRecord>& rows, void* owner) const
{
    const CarryForwardPricing pricing = CheckCarryForwardPrices(rows, Rate());
    if (pricing.Unpriced.empty())
        return true;
    if (m_box == nullptr)
        return false;
    VRK::UI::MessageBoxRequest request;
    request.caption = kCarryForwardCaption;
    request.text = pricing.Question;
    request.buttonKind = VRK::UI::MB_KIND_YESNO;
    request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
    request.extraStyle = VRK::UI::MB_DEFBUTTON2;  // Enter keeps the trades
    return m_box->Show(owner, request) == VRK::UI::IDYES;
}

bool CDeleteDataRules::KindFlag(DataKind kind) const
{
    switch (kind) {
    case DataKind::All: return m_kinds.AllData;
    case DataKind::Internal: return m_kinds.InternalTrade;
    case DataKind::Virtual: return m_kinds.LocalTrade;
    case DataKind::External: return m_kinds.ExternalTrade;
    case DataKind::Expired: return m_kinds.DeleteExpiredTrade;
    case DataKind::CarryForward: return m_kinds.CarryForward;
    }
    return false;
}

namespace {

void SetKindFlag(DeleteDataKinds& kinds, DataKind kind)
{
    switch (kind) {
    case DataKind::All: kinds.AllData = true; break;
    case DataKind::Internal: kinds.InternalTrade = true; break;
    case DataKind::Virtual: kinds.LocalTrade = true; break;
    case DataKind::External: kinds.ExternalTrade = true; break;
    case DataKind::Expired: kinds.DeleteExpiredTrade = true; break;
    case DataKind::CarryForward: kinds.CarryForward = true; break;
    }
}

const char* KindNameOf(DataKind kind)
{
    switch (kind) {
    case DataKind::All: return "All";
    case DataKind::Internal: return "Internal";
    case DataKind::Virtual: return "Virtual";
    case DataKind::External: return "External";
    case DataKind::Expired: return "Expired";
    case DataKind::CarryForward: return "CarryForward";
    }
    return "";
}

}  // namespace

DeleteDataRate CDeleteDataRules::Rate() const { return m_checkedRate.value_or(DeleteDataRate::TradeRate); }

DeleteDataKinds CDeleteDataRules::ReadDataKind()
{
    if (m_checked) {
        m_kinds = {};
        SetKindFlag(m_kinds, *m_checked);
    }
    return m_kinds;
}

void CDeleteDataRules::HideRates()
{
    m_controls.RateGroupShown = false;
}

KindChoice CDeleteDataRules::ChooseKind(DataKind kind, bool filterBarActive)
{
    KindChoice choice;
    m_checked = kind;
    SetKindFlag(m_kinds, kind);
    if (filterBarActive) {
        choice.Refused = true;
        choice.Back = m_recorded;
        if (m_recorded)
            m_checked = m_recorded;
        ReadDataKind();
        return choice;
    }
    choice.EmptyList = true;
    m_controls.Delete = false;
    m_controls.Save = false;
    m_controls.View = true;
    HideRates();
    m_recorded = kind;
    m_kindName = KindNameOf(kind);
    return choice;
}

bool CDeleteDataRules::ChooseCarryForward()
{
    m_checked = DataKind::CarryForward;
    m_recorded = DataKind::CarryForward;
    m_kindName = KindNameOf(DataKind::CarryForward);
    m_controls.RateGroupShown = true;
    m_checkedRate = DeleteDataRate::SettelmentRate;
    m_rateFlags[static_cast<int>(DeleteDataRate::SettelmentRate)] = true;
    m_controls.View = true;
    m_kinds.CarryForward = true;
    m_controls.Delete = false;
    m_controls.Save = false;
    return true;
}

bool CDeleteDataRules::ChooseRate(DeleteDataRate rate)
{
    m_checkedRate = rate;
    if (!m_kinds.CarryForward)
        return false;
    m_rateFlags = {};
    m_rateFlags[static_cast<int>(rate)] = true;
    return true;
}

CDeleteDataRules::DateChange CDeleteDataRules::FromChanged(CivilDate from, CivilDate to) const
{
    DateChange change;
    if (from > to)
        change.Other = from;
    change.EmptyList = m_kinds.ExternalTrade || m_kinds.AllData;
    return change;
}

CDeleteDataRules::DateChange CDeleteDataRules::ToChanged(CivilDate from, CivilDate to) const
{
    DateChange change;
    if (to < from)
        change.Other = to;
    change.EmptyList = m_kinds.ExternalTrade || m_kinds.AllData;
    return change;
}

bool CDeleteDataRules::FilterChangeEmptiesList(FilterField field, const std::string& text) const
{
    if (!m_kinds.ExternalTrade)
        return false;
    return !(field == FilterField::Strike && text.empty());
}

void CDeleteDataRules::AfterListing(bool rowsListed) { m_controls.Delete = rowsListed; }

bool CDeleteDataRules::AfterCarryForwardListing(bool hasRows, bool rowsListed)
{
    if (!hasRows && !m_kinds.AllData)
        return false;
    m_controls.Save = rowsListed;
    return true;
}

std::string CDeleteDataRules::CheckDelete(CivilDate from, CivilDate to) const
{
    return DateKey(from) > DateKey(to) ? kFromAfterToText : std::string();
}

DeleteLogEntry CDeleteDataRules::LogEntry(const FilterTexts& texts, CivilDate from, CivilDate to) const
{
    auto text = [&](FilterField field) { return texts[static_cast<int>(field)]; };
    DeleteLogEntry entry;
    entry.From = DateKey(from);
    entry.To = DateKey(to);
    entry.Exchange = text(FilterField::Exchange);
    entry.Strategy = text(FilterField::Strategy);
    entry.Symbol = text(FilterField::Symbol);
    entry.Expiry = text(FilterField::ExpiryDate);
    entry.Client = text(FilterField::Client);
    entry.All = m_checked == DataKind::All;
    entry.Internal = m_checked == DataKind::Internal;
    entry.Expired = m_checked == DataKind::Expired;
    entry.External = m_checked == DataKind::External;
    entry.CarryForward = m_checked == DataKind::CarryForward;
    entry.Virtual = m_checked == DataKind::Virtual;
    return entry;
}

void CDeleteDataRules::AfterSave()
{
    m_unsaved = false;
    m_controls.KindEnabled.fill(true);
    m_controls.FieldEnabled.fill(true);
    if (m_checked == DataKind::CarryForward)
        m_checked.reset();
    m_controls.View = false;
    HideRates();
}

bool CDeleteDataRules::CloseAsks() const { return m_kinds.CarryForward && m_unsaved; }

void CDeleteDataRules::FinishClose()
{
    m_unsaved = false;
    m_checked.reset();
    HideRates();
    m_rateFlags = {};
    m_open = false;
}

void CDeleteDataRules::EnableControls()
{
    m_controls.KindEnabled.fill(true);
    m_controls.FieldEnabled.fill(true);
    DisableOptionFields();
    m_controls.View = m_controls.Delete = m_controls.Save = false;
    m_open = true;
}

void CDeleteDataRules::DisableOptionFields()
{
    m_controls.FieldEnabled[static_cast<int>(FilterField::OptionType)] = false;
    m_controls.FieldEnabled[static_cast<int>(FilterField::Strike)] = false;
}

void CDeleteDataRules::SelectExternalTrade()
{
    m_kinds.ExternalTrade = true;
    m_checked = DataKind::External;
    m_controls.View = true;
}

}  // namespace VRK::KORV
