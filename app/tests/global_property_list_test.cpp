#include "app/settings/global_property_list.h"

#include <gtest/gtest.h>

#include "ui/host_api_table.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;
using VRK::UI::CPropertyValue;
using VRK::UI::CVRKPProp;

namespace {

int WatchShown() { return 1; }

class GlobalList : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        CreateSettingsEntries(store, settings, risk, 3);
    }
    void TearDown() override { VRK::UI::CVRKPXMLSettings::ResetTrees(); }

    const CVRKPProp* Group(const std::u16string& name)
    {
        for (const auto& item : list.GetItems())
            if (item->GetName() == name)
                return item.get();
        return nullptr;
    }

    VRK::UI::CHostApiTable exports;
    VRK::UI::CSettingPropertyStore store{&exports};
    AppSettings settings;
    UserRiskState risk;
    VRK::UI::CVRKPPropList list;
};

TEST_F(GlobalList, OptionListsAreChoicesOnly)
{
    FillGlobalPropertyList(store, list, settings, risk, 3, exports);
    const struct {
        std::u16string name;
        std::vector<std::u16string> options;
    } cases[] = {
        {u"M2M Calculation", {u"LTP", u"BID/ASK"}},
        {u"Greek Calculation", {u"LTP", u"BID/ASK"}},
        {u"Expiry Difference", {u"Exclude", u"Include"}},
        {u"IV Display", {u"Synthetic", u"Future", u"Index/Equity"}},
        {u"Qty / Lot", {u"Qty", u"Lot"}},
        {u"NetQty Show", {u"Day", u"Expiry"}},
        {u"Position", {u"Expiry", u"Day"}},
    };
    for (const auto& c : cases) {
        CVRKPProp* item = list.FindItemByName(c.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetOptions(), c.options);
        EXPECT_FALSE(item->IsAllowEdit());
    }
    EXPECT_TRUE(list.FindItemByName(u"Interest Rate")->IsAllowEdit());
}

TEST_F(GlobalList, ClientWithWatchShownTakesRiskMembersAndSavesThem)
{
    exports.DefaultwatchShow = &WatchShown;
    risk.m_strRiskBasis = u"Day";
    risk.m_dM2MLimit = 5000;
    risk.m_nQtyLimit = 200;
    risk.m_dNetValueLimit = 1e6;
    settings.m_bPendingConfirmation = true;
    FillGlobalPropertyList(store, list, settings, risk, 3, exports);
    EXPECT_TRUE(Group(u"User Risk")->IsVisible());
    EXPECT_EQ(list.FindItemByName(u"Position")->GetValue().GetString(), u"Day");
    EXPECT_EQ(list.FindItemByName(u"M2M")->GetValue().GetDouble(), 5000);
    EXPECT_EQ(list.FindItemByName(u"Qty")->GetValue().GetInt(), 200);
    EXPECT_EQ(list.FindItemByName(u"NetValue")->GetValue().GetDouble(), 1e6);
    EXPECT_TRUE(list.FindItemByName(u"Pending Confirmation")->GetValue().GetBool());
    std::int32_t qty = 0;
    ASSERT_TRUE(store.GetInt(kGlobalPropertySection, u"User Risk", u"Qty", qty));
    EXPECT_EQ(qty, 200);
    std::u16string basis;
    ASSERT_TRUE(store.GetString(kGlobalPropertySection, u"User Risk", u"Position", basis));
    EXPECT_EQ(basis, u"Day");
}

TEST_F(GlobalList, OtherUserTypeHidesUserRisk)
{
    exports.DefaultwatchShow = &WatchShown;
    risk.m_nQtyLimit = 200;
    settings.m_bPendingConfirmation = false;
    FillGlobalPropertyList(store, list, settings, risk, 13, exports);
    EXPECT_FALSE(Group(u"User Risk")->IsVisible());
    EXPECT_TRUE(Group(u"Common")->IsVisible());
    std::int32_t qty = -1;
    ASSERT_TRUE(store.GetInt(kGlobalPropertySection, u"User Risk", u"Qty", qty));
    EXPECT_EQ(qty, 0);
    // Pending confirmation always shows the flag in force.
    EXPECT_FALSE(list.FindItemByName(u"Pending Confirmation")->GetValue().GetBool());
}

TEST_F(GlobalList, WithoutTheWatchExportRiskItemsKeepTheirEntries)
{
    risk.m_nQtyLimit = 200;
    FillGlobalPropertyList(store, list, settings, risk, 3, exports);
    EXPECT_EQ(list.FindItemByName(u"Qty")->GetValue().GetInt(), 0);
    EXPECT_EQ(list.FindItemByName(u"Position")->GetOptions().size(), 2u);
}

}  // namespace
