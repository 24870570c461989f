#include "app/settings/global_property_list.h"

#include "base/text_util.h"
#include "ui/host_api_table.h"

namespace VRK::KORV {

using UI::CPropertyValue;
using UI::CVRKPProp;

namespace {

void AddOptions(CVRKPProp& item, std::initializer_list<const char16_t*> options)
{
    for (const char16_t* option : options)
        item.AddOption(option);
    item.AllowEdit(false);
}

void Save(UI::CSettingPropertyStore& store, CVRKPProp& item, const CPropertyValue& value)
{
    item.SetValue(value);
    std::u16string key, caption;
    CPropertyValue stored;
    store.SaveChangedProperty(kGlobalPropertySection, key, caption, stored, &item);
}

bool RiskUser(std::int32_t userType) { return userType == 2 || userType == 3; }

}  // namespace

void FillGlobalPropertyList(UI::CSettingPropertyStore& store, UI::CVRKPPropList& list, const AppSettings& settings,
                            const UserRiskState& risk, std::int32_t userType, const UI::CHostApiTable& exports)
{
    store.FillPropertyList(kGlobalPropertySection, list);
    const bool watchBound = exports.DefaultwatchShow != nullptr;
    const bool watchShown = watchBound && exports.DefaultwatchShow() != 0;

    for (const auto& group : list.GetItems()) {
        if (!group->IsGroup())
            continue;
        for (const auto& sub : group->GetSubItems()) {
            CVRKPProp& item = *sub;
            const std::u16string& name = item.GetName();
            if (name == u"M2M Calculation" || name == u"Greek Calculation") {
                AddOptions(item, {u"LTP", u"BID/ASK"});
            } else if (name == u"Expiry Difference") {
                AddOptions(item, {u"Exclude", u"Include"});
            } else if (name == u"IV Display") {
                AddOptions(item, {u"Synthetic", u"Future", u"Index/Equity"});
            } else if (name == u"Qty / Lot") {
                AddOptions(item, {u"Qty", u"Lot"});
            } else if (name == u"NetQty Show") {
                AddOptions(item, {u"Day", u"Expiry"});
                const std::string period = settings.m_strNetQtyShow.Get();
                if (period == "Day" || period == "Expiry")
                    item.SetValue(CPropertyValue::String(Util::Utf8ToUtf16(period)));
            } else if (name == u"Position") {
                if (RiskUser(userType)) {
                    AddOptions(item, {u"Expiry", u"Day"});
                    if (watchShown)
                        Save(store, item, CPropertyValue::String(risk.m_strRiskBasis));
                } else {
                    group->Show(false);
                }
            } else if (name == u"LocalTrade") {
                // Shown as its owner holds it now (the log-in may have switched it on); only
                // the user's change stores it.
                item.SetValue(CPropertyValue::Bool(settings.m_bLocalTrade));
            } else if (name == u"Pending Confirmation") {
                Save(store, item, CPropertyValue::Bool(settings.m_bPendingConfirmation));
            }

            if (name == u"Position" && !watchBound)
                continue;
            if (watchShown && (name == u"NetValue" || name == u"M2M" || name == u"Qty")) {
                if (!RiskUser(userType)) {
                    group->Show(false);
                    continue;
                }
                if (name == u"NetValue")
                    Save(store, item, CPropertyValue::Double(risk.m_dNetValueLimit));
                else if (name == u"M2M")
                    Save(store, item, CPropertyValue::Double(risk.m_dM2MLimit));
                else
                    Save(store, item, CPropertyValue::Int(risk.m_nQtyLimit));
            }
        }
    }
    list.AdjustLayout();
}

}  // namespace VRK::KORV
