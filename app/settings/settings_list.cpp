#include "app/settings/settings_list.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "base/text_util.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

using UI::CPropertyValue;
using UI::CVRKPProp;

namespace {

enum class Kind { Flag, Int, Double, Color, Font, String };

struct EntryRow {
    const char16_t* group;
    const char16_t* caption;
    Kind kind;
    CPropertyValue (*makeDefault)();
    const char16_t* description;
};

const EntryRow kEntries[] = {
    {u"Font", u"Font", Kind::Font, [] { return CPropertyValue::Font(DefaultSettingsFont()); }, u"Change Font"},
    {u"Color", u"Buy Color", Kind::Color, [] { return CPropertyValue::Color(0xFF0000); }, u""},
    {u"Color", u"Sell Color", Kind::Color, [] { return CPropertyValue::Color(0x0000FF); }, u""},
    {u"Grid", u"Whole Row Select", Kind::Flag, [] { return CPropertyValue::Bool(true); }, u""},
    {u"Grid", u"Show Grid Line", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u""},
    {u"Grid", u"Column Freeze", Kind::Int, [] { return CPropertyValue::Int(0); }, u""},
    {u"WorkSpace", u"Password Retain", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u""},
    {u"Grid", u"ShowFilter", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u""},
    {u"Common", u"Interest Rate", Kind::Double, [] { return CPropertyValue::Double(10.0); }, u""},
    {u"Common", u"Merge Expiry", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u""},
    {u"Common", u"Spin ErrorMsg Timer(Sec)", Kind::Int, [] { return CPropertyValue::Int(0); }, u""},
    {u"Common", u"Delete Log Days", Kind::Int, [] { return CPropertyValue::Int(0); }, u""},
    {u"Common", u"Expiry Difference", Kind::String, [] { return CPropertyValue::String(u"Exclude"); }, u""},
    {u"WorkSpace", u"AutoSave", Kind::Flag, [] { return CPropertyValue::Bool(true); }, u""},
    {u"WorkSpace", u"SaveWorkSpaceMsg", Kind::Flag, [] { return CPropertyValue::Bool(true); }, u""},
    {u"WorkSpace", u"LockWorkSpace", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u""},
    {u"WorkSpace", u"LockWorkSpaceMinutes", Kind::Int, [] { return CPropertyValue::Int(30); }, u""},
    {u"API", u"Enable Order Place", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u""},
    {u"API", u"Port", Kind::Int, [] { return CPropertyValue::Int(14005); }, u""},
    {u"API", u"Enable RTD", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u"Enable RTD for Excel"},
    {u"API", u"RTDPort", Kind::Int, [] { return CPropertyValue::Int(14004); }, u""},
    {u"NetPosition", u"M2M Calculation", Kind::String, [] { return CPropertyValue::String(u"LTP"); }, u""},
    {u"NetPosition", u"LocalTrade", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u""},
    {u"NetPosition", u"ExpiryClose", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u""},
    {u"Greek", u"Greek Calculation", Kind::String, [] { return CPropertyValue::String(u"LTP"); }, u""},
    {u"User Risk", u"Position", Kind::String, [] { return CPropertyValue::String(u"Expiry"); },
     u"Set the position type you want\nExpiry: Yesterday close position\nDay: Today's position"},
    {u"User Risk", u"M2M", Kind::Double, [] { return CPropertyValue::Double(0.0); },
     u"Set here maximum loss you want according to your position."},
    {u"User Risk", u"Qty", Kind::Int, [] { return CPropertyValue::Int(0); },
     u"Set here maximum turnover quantity (BuyQty + SellQty) you want according to your position."},
    {u"User Risk", u"NetValue", Kind::Double, [] { return CPropertyValue::Double(0.0); },
     u"Set here maximum NetValue (BuyAmt + SellAmt) you want according to your position."},
    {u"Common", u"Qty / Lot", Kind::String, [] { return CPropertyValue::String(u"Qty"); },
     u"Qty: Display as Qty wise.\n Lot: Display as Lot wise"},
    {u"Common", u"Qty/Lot ToolTip", Kind::Flag, [] { return CPropertyValue::Bool(false); }, u"Show tooltip Lot/Qty"},
    {u"Common", u"M2M Toolbar show", Kind::Flag, [] { return CPropertyValue::Bool(true); }, u"Show M2MToolbar"},
    {u"Currency Rate", u"USD/INR", Kind::Double, [] { return CPropertyValue::Double(0.0); },
     u"Set here USD Price you want according to your position."},
    {u"NQty / M2M Period", u"NetQty Show", Kind::String, [] { return CPropertyValue::String(u"Day"); },
     u"Qty: Display as NetQty/M2M Daily wise.\n or Expriy wise"},
    {u"IV Display", u"IV Display", Kind::String, [] { return CPropertyValue::String(u"Synthetic"); }, u""},
    {u"OrderBook", u"Pending Confirmation", Kind::Flag, [] { return CPropertyValue::Bool(false); },
     u"In the dealer and branch, the pending confirmation is set to false,\nIn client pending confirmation is set "
     u"to true."},
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 36);

std::string Narrow(const std::u16string& text) { return Util::Utf16ToUtf8(text); }

void SetText(CLockedText& member, const CPropertyValue& value) { member.Set(Narrow(value.GetString())); }

// The members that simply take the entry's value, by caption.
using Setter = std::function<void(AppSettings&, const CPropertyValue&)>;
const std::map<std::u16string, Setter>& SimpleMembers()
{
    static const std::map<std::u16string, Setter> members = {
        {u"Buy Color", [](AppSettings& s, const CPropertyValue& v) { s.m_crBuyColor = v.GetColor(); }},
        {u"Sell Color", [](AppSettings& s, const CPropertyValue& v) { s.m_crSellColor = v.GetColor(); }},
        {u"Whole Row Select", [](AppSettings& s, const CPropertyValue& v) { s.m_bWholeRowSelect = v.GetBool(); }},
        {u"Show Grid Line", [](AppSettings& s, const CPropertyValue& v) { s.m_bShowGridLine = v.GetBool(); }},
        {u"Column Freeze", [](AppSettings& s, const CPropertyValue& v) { s.m_nColumnFreeze = v.GetInt(); }},
        {u"Password Retain", [](AppSettings& s, const CPropertyValue& v) { s.m_bPasswordRetain = v.GetBool(); }},
        {u"ShowFilter", [](AppSettings& s, const CPropertyValue& v) { s.m_bShowFilter = v.GetBool(); }},
        {u"AutoSave", [](AppSettings& s, const CPropertyValue& v) { s.m_bAutoSave = v.GetBool(); }},
        {u"SaveWorkSpaceMsg", [](AppSettings& s, const CPropertyValue& v) { s.m_bSaveWorkSpaceMsg = v.GetBool(); }},
        {u"LockWorkSpace", [](AppSettings& s, const CPropertyValue& v) { s.m_bLockWorkSpace = v.GetBool(); }},
        {u"Enable Order Place", [](AppSettings& s, const CPropertyValue& v) { s.m_bEnableOrderPlace = v.GetBool(); }},
        {u"Port", [](AppSettings& s, const CPropertyValue& v) { s.m_nPort = v.GetInt(); }},
        {u"Interest Rate", [](AppSettings& s, const CPropertyValue& v) { s.m_dInterestRate = v.GetDouble(); }},
        {u"Spin ErrorMsg Timer(Sec)",
         [](AppSettings& s, const CPropertyValue& v) { s.m_nSpinErrorMsgSeconds = v.GetInt(); }},
        {u"Pending Confirmation",
         [](AppSettings& s, const CPropertyValue& v) { s.m_bPendingConfirmation = v.GetBool(); }},
        {u"Qty/Lot ToolTip", [](AppSettings& s, const CPropertyValue& v) { s.m_bQtyLotToolTip = v.GetBool(); }},
        {u"USD/INR", [](AppSettings& s, const CPropertyValue& v) { s.m_dUsdInr = v.GetDouble(); }},
    };
    return members;
}

// Members the creation step fills besides the simple ones.
const std::map<std::u16string, Setter>& LoadedMembers()
{
    static const std::map<std::u16string, Setter> members = {
        {u"LockWorkSpaceMinutes",
         [](AppSettings& s, const CPropertyValue& v) { s.m_nLockWorkSpaceMinutes = v.GetInt(); }},
        {u"Delete Log Days", [](AppSettings& s, const CPropertyValue& v) { s.m_nDeleteLogDays = v.GetInt(); }},
        {u"Enable RTD", [](AppSettings& s, const CPropertyValue& v) { s.m_bEnableRTD = v.GetBool(); }},
        {u"RTDPort", [](AppSettings& s, const CPropertyValue& v) { s.m_nRTDPort = v.GetInt(); }},
        {u"Merge Expiry", [](AppSettings& s, const CPropertyValue& v) { s.m_bMergeExpiry = v.GetBool(); }},
        {u"ExpiryClose", [](AppSettings& s, const CPropertyValue& v) { s.m_bExpiryClose = v.GetBool(); }},
        {u"M2M Toolbar show", [](AppSettings& s, const CPropertyValue& v) { s.m_bM2MToolbarShow = v.GetBool(); }},
        {u"M2M Calculation", [](AppSettings& s, const CPropertyValue& v) { SetText(s.m_strM2MCalculation, v); }},
        {u"Greek Calculation", [](AppSettings& s, const CPropertyValue& v) { SetText(s.m_strGreekCalculation, v); }},
        {u"Expiry Difference", [](AppSettings& s, const CPropertyValue& v) { SetText(s.m_strExpiryDifference, v); }},
        {u"Qty / Lot", [](AppSettings& s, const CPropertyValue& v) { SetText(s.m_strQtyLot, v); }},
        {u"NetQty Show", [](AppSettings& s, const CPropertyValue& v) { SetText(s.m_strNetQtyShow, v); }},
        {u"IV Display", [](AppSettings& s, const CPropertyValue& v) { SetText(s.m_strIVDisplay, v); }},
    };
    return members;
}

void DeriveFlags(AppSettings& settings)
{
    const std::string m2m = settings.m_strM2MCalculation.Get();
    if (m2m == "LTP")
        settings.m_bM2MFromLTP = true;
    else if (m2m == "BID/ASK")
        settings.m_bM2MFromLTP = false;
    const std::string greek = settings.m_strGreekCalculation.Get();
    if (greek == "LTP")
        settings.m_bGreekFromLTP = true;
    else if (greek == "BID/ASK")
        settings.m_bGreekFromLTP = false;
    const std::string expiry = settings.m_strExpiryDifference.Get();
    if (expiry == "Exclude")
        settings.m_bExcludeExpiryDifference = true;
    else if (expiry == "Include")
        settings.m_bExcludeExpiryDifference = false;
}

std::string Money(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2lf", value);
    return buffer;
}

constexpr int kButtonOk = 0;
constexpr int kButtonCustom = 7;
constexpr int kIconInfo = 6;
constexpr int kIconQuestion = 2;

}  // namespace

void CreateSettingsEntries(UI::CSettingPropertyStore& store, AppSettings& settings, UserRiskState& risk,
                           std::int32_t userType)
{
    const std::u16string section = kGlobalPropertySection;
    store.SetBasePath(section);
    for (const EntryRow& row : kEntries) {
        const CPropertyValue value = row.makeDefault();
        switch (row.kind) {
        case Kind::Flag:
            store.AddBool(section, row.group, row.caption, row.description, value);
            break;
        case Kind::Int:
            store.AddInt(section, row.group, row.caption, row.description, value);
            break;
        case Kind::Double:
            store.AddDouble(section, row.group, row.caption, row.description, value);
            break;
        case Kind::Color:
            store.AddColor(section, row.group, row.caption, row.description, value);
            break;
        case Kind::Font:
            store.AddFont(section, row.group, row.caption, row.description, value);
            break;
        case Kind::String:
            store.AddString(section, row.group, row.caption, row.description, value);
            break;
        }
    }
    store.LoadFromRegistry();

    // The entry shows the switch as its owner read it.
    if (UI::SettingEntry* entry = store.FindEntry(section, u"NetPosition", u"LocalTrade"))
        entry->currentValue = CPropertyValue::Bool(settings.m_bLocalTrade);
    for (const EntryRow& row : kEntries) {
        if (row.kind == Kind::Font)
            continue;
        CPropertyValue value;
        if (!store.FindValue(section, row.group, row.caption, value))
            continue;
        const std::u16string caption = row.caption;
        if (auto simple = SimpleMembers().find(caption); simple != SimpleMembers().end())
            simple->second(settings, value);
        else if (auto loaded = LoadedMembers().find(caption); loaded != LoadedMembers().end())
            loaded->second(settings, value);
        else if (caption == u"Position")
            risk.m_strRiskBasis = value.GetString();
        else if (caption == u"M2M")
            risk.m_dM2MLimit = value.GetDouble();
        else if (caption == u"Qty")
            risk.m_nQtyLimit = value.GetInt();
        else if (caption == u"NetValue")
            risk.m_dNetValueLimit = value.GetDouble();
    }
    risk.m_bM2MRiskArmed = false;
    risk.m_bQtyRiskArmed = false;
    risk.m_bNetValueRiskArmed = false;

    UI::CVRKPRegistrySP holder;
    UI::CVRKPRegistry& registry = holder.Create(true, false);
    if (!registry.Open("GlobalProperty") && userType == 3) {
        // A client's first run confirms pending orders.
        settings.m_bPendingConfirmation = true;
    }
    DeriveFlags(settings);
}

void SettingsApply::Info(const std::string& caption, const std::string& text)
{
    m_host.ShowMessageBox(caption, text, kButtonOk, kIconInfo);
}

void SettingsApply::Revert(CVRKPProp* item, const CPropertyValue& previous)
{
    item->SetValue(previous);
    std::u16string key, caption;
    CPropertyValue stored;
    m_store.SaveChangedProperty(kGlobalPropertySection, key, caption, stored, item);
}

void SettingsApply::OnSettingsPropertyChanged(CVRKPProp* item)
{
    if (item == nullptr)
        return;
    std::u16string key, caption;
    CPropertyValue value;
    const bool saved = m_store.SaveChangedProperty(kGlobalPropertySection, key, caption, value, item);
    if (!saved)
        caption = item->GetName();
    if (saved) {
        if (caption == u"Font") {
            const LOGFONTW font = value.GetFont();
            if (std::abs(font.lfHeight) <= 16) {
                m_host.SetFrameFont(font);
                m_settings.m_Font.Set(font);
            }
        } else if (auto simple = SimpleMembers().find(caption); simple != SimpleMembers().end()) {
            simple->second(m_settings, value);
        } else if (caption == u"LockWorkSpaceMinutes") {
            if (value.GetInt() > 0) {
                m_settings.m_nLockWorkSpaceMinutes = value.GetInt();
            } else {
                Info("LockWorkSpaceMinutes", "Zero Not Valid !!!!");
                Revert(item, CPropertyValue::Int(m_settings.m_nLockWorkSpaceMinutes));
            }
        } else if (caption == u"Delete Log Days") {
            if (value.GetInt() > 0)
                m_settings.m_nDeleteLogDays = value.GetInt();
            else
                Revert(item, CPropertyValue::Int(m_settings.m_nDeleteLogDays));
        } else if (caption == u"Enable RTD") {
            m_settings.m_bEnableRTD = value.GetBool();
            if (m_host.UpdateRtdRegistration(m_settings.m_bEnableRTD, m_settings.m_nRTDPort)) {
                // Refused: off in memory, on screen and in the file, so the next start agrees.
                m_settings.m_bEnableRTD = false;
                Revert(item, CPropertyValue::Bool(false));
            }
        } else if (caption == u"RTDPort") {
            m_settings.m_nRTDPort = value.GetInt();
            m_host.UpdateRtdRegistration(m_settings.m_bEnableRTD, m_settings.m_nRTDPort);
        } else if (caption == u"LocalTrade") {
            m_host.SwitchLocalTrade(value.GetBool());
        } else if (caption == u"Merge Expiry" || caption == u"ExpiryClose" || caption == u"M2M Toolbar show") {
            LoadedMembers().at(caption)(m_settings, value);
            Info("KORVU", "Changes made will be reflected after KORVU is restarted.");
        } else if (caption == u"M2M Calculation" || caption == u"Greek Calculation") {
            LoadedMembers().at(caption)(m_settings, value);
            DeriveFlags(m_settings);
        } else if (caption == u"Position") {
            m_risk.m_strRiskBasis = value.GetString();
            if (m_risk.m_strRiskBasis == u"Expiry")
                m_risk.m_bRiskEdited = 1;
            else if (m_risk.m_strRiskBasis == u"Day")
                m_risk.m_bRiskEdited = 0;
        } else if (caption == u"M2M") {
            CheckM2M(item, value);
        } else if (caption == u"Qty") {
            CheckQty(item, value);
        } else if (caption == u"NetValue") {
            CheckNetValue(item, value);
        } else if (caption == u"Expiry Difference" || caption == u"Qty / Lot" || caption == u"NetQty Show" ||
                   caption == u"IV Display") {
            if (RestartPrompt(item, caption, value))
                return;
        }
    }
    m_host.SendPropertyChanged(caption);
}

void SettingsApply::CheckM2M(CVRKPProp* item, const CPropertyValue& value)
{
    if (value.GetTag() != UI::kPropDouble || value.GetDouble() == 0.0) {
        m_risk.m_dM2MLimit = 0.0;
        m_risk.m_bM2MRiskArmed = false;
        return;
    }
    const double entered = value.GetDouble();
    if (entered < 0) {
        Info("User Risk", "Negative Value is Not Valid !!!!");
        Revert(item, CPropertyValue::Double(m_risk.m_dM2MLimit));
        return;
    }
    const PositionTotals figures = m_host.GetRiskFigures();
    double current = 0.0;
    std::string against;
    if (m_risk.m_strRiskBasis == u"Expiry") {
        current = figures.TotalMTM;
        against = " is less than Current Expiry M2M: ";
    } else if (m_risk.m_strRiskBasis == u"Day") {
        current = figures.DayMTM;
        against = " is less than Current Day M2M: ";
    } else {
        return;
    }
    if (current < 0 && entered < std::fabs(current)) {
        Revert(item, CPropertyValue::Double(m_risk.m_dM2MLimit));
        Info("User Risk", "Entered M2M: " + Money(entered) + against + Money(current));
        return;
    }
    m_risk.m_dM2MLimit = entered;
    m_risk.m_bM2MRiskArmed = true;
}

void SettingsApply::CheckQty(CVRKPProp* item, const CPropertyValue& value)
{
    if (value.GetTag() != UI::kPropInt || value.GetInt() == 0) {
        m_risk.m_nQtyLimit = 0;
        m_risk.m_bQtyRiskArmed = false;
        return;
    }
    const std::int32_t entered = value.GetInt();
    if (entered < 0) {
        Info("User Risk", "Negative Value is Not Valid !!!!");
        Revert(item, CPropertyValue::Int(m_risk.m_nQtyLimit));
        return;
    }
    const PositionTotals figures = m_host.GetRiskFigures();
    double current = 0.0;
    std::string against;
    if (m_risk.m_strRiskBasis == u"Expiry") {
        current = figures.TradedQty;
        against = " is less than Current Expiry Qty: ";
    } else if (m_risk.m_strRiskBasis == u"Day") {
        current = figures.DayTradedQty;
        against = " is less than Current Day Qty: ";
    } else {
        return;
    }
    if (entered < current) {
        Revert(item, CPropertyValue::Int(m_risk.m_nQtyLimit));
        Info("User Risk", "Entered Qty: " + Money(entered) + against + Money(current));
        return;
    }
    m_risk.m_nQtyLimit = entered;
    m_risk.m_bQtyRiskArmed = true;
}

void SettingsApply::CheckNetValue(CVRKPProp* item, const CPropertyValue& value)
{
    if (value.GetTag() != UI::kPropDouble || value.GetDouble() == 0.0) {
        m_risk.m_dNetValueLimit = 0.0;
        m_risk.m_bNetValueRiskArmed = false;
        return;
    }
    const double entered = value.GetDouble();
    if (entered < 0) {
        Info("User Risk", "Negative Value is Not Valid !!!!");
        Revert(item, CPropertyValue::Double(m_risk.m_dNetValueLimit));
        return;
    }
    const PositionTotals figures = m_host.GetRiskFigures();
    double current = 0.0;
    std::string against;
    if (m_risk.m_strRiskBasis == u"Expiry") {
        current = figures.DayTurnover + figures.EODTurnover;
        against = " is less than Current Expiry NetValue: ";
    } else if (m_risk.m_strRiskBasis == u"Day") {
        current = figures.DayTurnover;
        against = " is less than Current Day NetValue: ";
    } else {
        return;
    }
    if (entered < std::fabs(current)) {
        Revert(item, CPropertyValue::Double(m_risk.m_dNetValueLimit));
        Info("User Risk", "Entered NetValue: " + Money(entered) + against + Money(current));
        return;
    }
    m_risk.m_dNetValueLimit = entered;
    m_risk.m_bNetValueRiskArmed = true;
}

bool SettingsApply::RestartPrompt(CVRKPProp* item, const std::u16string& caption, const CPropertyValue& value)
{
    const std::u16string next = value.GetString();
    std::string text;
    std::u16string previous;
    CLockedText* member = nullptr;
    std::string memberBefore;
    if (caption == u"Expiry Difference") {
        text = std::string("Press Restart to set Expiry Difference from ") +
               (next != u"Include" ? "Include to Exclude " : "Exclude to Include ") + ",press Cancel to go back.";
        previous = next != u"Include" ? u"Include" : u"Exclude";
        member = &m_settings.m_strExpiryDifference;
        m_settings.m_strExpiryDifference.Set(Narrow(next));
        DeriveFlags(m_settings);
    } else if (caption == u"Qty / Lot") {
        text = std::string("Press Restart to set from ") + (next != u"Lot" ? "Lot to Qty " : "Qty to Lot ") +
               ",press Cancel to go back." + "Changes apply in OrderBook, TradeBook, Watch and Netposition";
        previous = next != u"Lot" ? u"Lot" : u"Qty";
        member = &m_settings.m_strQtyLot;
    } else if (caption == u"NetQty Show") {
        text = std::string("Press Restart to set from ") + (next != u"Day" ? "Day to Expiry " : "Expiry to Day ") +
               ",press Cancel to go back." + "Changes apply.";
        previous = next != u"Day" ? u"Day" : u"Expiry";
        member = &m_settings.m_strNetQtyShow;
    } else {
        text = "Press Restart to set IV Display or press Cancel to go back.";
        memberBefore = m_settings.m_strIVDisplay.Get();
        const std::u16string before = Util::Utf8ToUtf16(memberBefore);
        if (before == u"Synthetic" || before == u"Future" || before == u"Index/Equity")
            previous = before;
        member = &m_settings.m_strIVDisplay;
        m_settings.m_strIVDisplay.Set(Narrow(next));
    }

    const int answer = m_host.ShowMessageBox("KORVU", text, kButtonCustom, kIconQuestion, "Restart", "Cancel");
    if (answer == kRestartButtonId) {
        if (caption == u"Qty / Lot")
            m_settings.m_strQtyLot.Set(Narrow(next));
        if (m_host.CloseMainFrame()) {
            m_host.RestartApplication();
            return true;
        }
    }
    // Cancelled, or the close did not go through: the previous value everywhere.
    if (!previous.empty()) {
        member->Set(Narrow(previous));
        DeriveFlags(m_settings);
        Revert(item, CPropertyValue::String(previous));
    } else if (caption == u"IV Display") {
        // The previous text was none of the choices: it stays in memory; the item keeps
        // what it shows, as there is no choice to put back.
        member->Set(memberBefore);
    }
    return false;
}

}  // namespace VRK::KORV
