#include "app/settings/settings_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/manual_trade_program.h"
#include "ui/host_api_table.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;
using VRK::UI::CPropertyValue;
using VRK::UI::CVRKPProp;

namespace {

struct Box {
    std::string caption, text;
    int buttons, icon;
    std::string first, second;
};

class FakeHost : public ISettingsApplyHost {
public:
    int ShowMessageBox(const std::string& caption, const std::string& text, int buttonKind, int iconKind,
                       const std::string& first, const std::string& second) override
    {
        boxes.push_back({caption, text, buttonKind, iconKind, first, second});
        return answer;
    }
    bool UpdateRtdRegistration(bool, std::int32_t) override
    {
        ++rtdCalls;
        return refuseRtd;
    }
    PositionTotals GetRiskFigures() override { return figures; }
    void SetFrameFont(const LOGFONTW& font) override { fonts.push_back(font); }
    bool CloseMainFrame() override
    {
        ++closes;
        return closeGoesThrough;
    }
    void RestartApplication() override { ++restarts; }
    void SwitchLocalTrade(bool on) override { localTrade.push_back(on); }
    void SendPropertyChanged(const std::u16string& caption) override { told.push_back(caption); }

    std::vector<Box> boxes;
    int answer = 1;
    bool refuseRtd = false;
    int rtdCalls = 0;
    PositionTotals figures;
    std::vector<LOGFONTW> fonts;
    bool closeGoesThrough = true;
    int closes = 0;
    int restarts = 0;
    std::vector<std::u16string> told;
    std::vector<bool> localTrade;
};

class SettingsListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override { VRK::UI::CVRKPXMLSettings::ResetTrees(); }

    void Create(std::int32_t userType = 3)
    {
        CreateSettingsEntries(store, settings, risk, userType);
        store.FillPropertyList(kGlobalPropertySection, list);
    }
    // The user types a value into the item of that caption.
    void Edit(const std::u16string& caption, const CPropertyValue& value)
    {
        CVRKPProp* item = list.FindItemByName(caption);
        ASSERT_NE(item, nullptr);
        item->SetValue(value);
        apply.OnSettingsPropertyChanged(item);
    }
    CPropertyValue Stored(const std::u16string& group, const std::u16string& caption)
    {
        // A second store over the same tree reads what the next start would.
        VRK::UI::CHostApiTable none;
        VRK::UI::CSettingPropertyStore next(&none);
        AppSettings s;
        UserRiskState r;
        CreateSettingsEntries(next, s, r, 3);
        CPropertyValue value;
        next.FindValue(kGlobalPropertySection, group, caption, value);
        return value;
    }
    CPropertyValue Shown(const std::u16string& caption) { return list.FindItemByName(caption)->GetValue(); }

    VRK::UI::CHostApiTable exports;
    VRK::UI::CSettingPropertyStore store{&exports};
    AppSettings settings;
    UserRiskState risk;
    FakeHost host;
    VRK::UI::CVRKPPropList list;
    SettingsApply apply{store, settings, risk, host};
};

TEST_F(SettingsListTest, FirstRunDefaultsAndClientPendingConfirmation)
{
    Create(3);
    EXPECT_TRUE(settings.m_bPendingConfirmation);
    EXPECT_EQ(settings.m_nLockWorkSpaceMinutes, 30);
    EXPECT_EQ(settings.m_nPort, 14005);
    EXPECT_EQ(settings.m_crBuyColor, 0xFF0000u);
    EXPECT_EQ(risk.m_strRiskBasis, u"Expiry");
    EXPECT_TRUE(settings.m_bExcludeExpiryDifference);
    EXPECT_EQ(list.GetItems().size(), 13u);  // the distinct groups
    AppSettings dealer;
    UserRiskState dealerRisk;
    VRK::UI::CSettingPropertyStore other(&exports);
    CreateSettingsEntries(other, dealer, dealerRisk, 13);
    EXPECT_FALSE(dealer.m_bPendingConfirmation);
}

TEST_F(SettingsListTest, ZeroLockMinutesRefusedAndKept)
{
    Create();
    Edit(u"LockWorkSpaceMinutes", CPropertyValue::Int(0));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Zero Not Valid !!!!");
    EXPECT_EQ(host.boxes[0].caption, "LockWorkSpaceMinutes");
    EXPECT_EQ(host.boxes[0].icon, 6);
    EXPECT_EQ(Shown(u"LockWorkSpaceMinutes").GetInt(), 30);
    EXPECT_EQ(settings.m_nLockWorkSpaceMinutes, 30);
    EXPECT_EQ(Stored(u"WorkSpace", u"LockWorkSpaceMinutes").GetInt(), 30);
    EXPECT_EQ(host.told, std::vector<std::u16string>{u"LockWorkSpaceMinutes"});
}

TEST_F(SettingsListTest, NegativeLogDaysSilentlyReverted)
{
    Create();
    Edit(u"Delete Log Days", CPropertyValue::Int(7));
    Edit(u"Delete Log Days", CPropertyValue::Int(-5));
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(Shown(u"Delete Log Days").GetInt(), 7);
    EXPECT_EQ(Stored(u"Common", u"Delete Log Days").GetInt(), 7);
}

TEST_F(SettingsListTest, UserRiskChecks)
{
    Create();
    host.figures.TotalMTM = -1500;
    Edit(u"M2M", CPropertyValue::Double(1000));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "User Risk");
    EXPECT_EQ(host.boxes[0].text, "Entered M2M: 1000.00 is less than Current Expiry M2M: -1500.00");
    EXPECT_FALSE(risk.m_bM2MRiskArmed);
    EXPECT_EQ(Shown(u"M2M").GetDouble(), 0.0);
    Edit(u"M2M", CPropertyValue::Double(2000));
    EXPECT_TRUE(risk.m_bM2MRiskArmed);
    EXPECT_EQ(risk.m_dM2MLimit, 2000);

    Edit(u"M2M", CPropertyValue::Double(-1));
    EXPECT_EQ(host.boxes.back().text, "Negative Value is Not Valid !!!!");
    EXPECT_EQ(Shown(u"M2M").GetDouble(), 2000);

    Edit(u"Qty", CPropertyValue::Int(50));
    EXPECT_TRUE(risk.m_bQtyRiskArmed);
    Edit(u"Qty", CPropertyValue::Int(0));
    EXPECT_FALSE(risk.m_bQtyRiskArmed);
    EXPECT_EQ(risk.m_nQtyLimit, 0);

    Edit(u"Position", CPropertyValue::String(u"Day"));
    EXPECT_EQ(risk.m_bRiskEdited, 0);
    host.figures.DayTradedQty = 100;
    Edit(u"Qty", CPropertyValue::Int(40));
    EXPECT_EQ(host.boxes.back().text, "Entered Qty: 40.00 is less than Current Day Qty: 100.00");

    host.figures.DayTurnover = -300;
    Edit(u"NetValue", CPropertyValue::Double(200));
    EXPECT_EQ(host.boxes.back().text, "Entered NetValue: 200.00 is less than Current Day NetValue: -300.00");
    EXPECT_FALSE(risk.m_bNetValueRiskArmed);
    Edit(u"Position", CPropertyValue::String(u"Expiry"));
    host.figures.EODTurnover = 100;
    Edit(u"NetValue", CPropertyValue::Double(250));
    EXPECT_TRUE(risk.m_bNetValueRiskArmed);  // |-300 + 100| = 200
}

// The limits at their edges, on either basis: a profit never holds an M2M limit back, a
// loss holds back only a limit below its size, and a quantity limit equal to the quantity
// traded is taken (the breach check then fires at once: at least the limit).
TEST_F(SettingsListTest, UserRiskLimitsAtTheirEdges)
{
    struct Case {
        const char16_t* basis;
        const char16_t* caption;  // M2M or Qty
        double current;           // the basis's M2M, or its traded quantity
        double entered;
        bool armed;
        const char* message;  // "" for none
    };
    const Case cases[] = {
        {u"Day", u"M2M", 300, 100, true, ""},  // a profit larger than the limit
        {u"Expiry", u"M2M", 300, 100, true, ""},
        {u"Day", u"M2M", -1500, 1500, true, ""},  // as large as the loss
        {u"Expiry", u"M2M", -1500, 1499, false, "Entered M2M: 1499.00 is less than Current Expiry M2M: -1500.00"},
        {u"Day", u"Qty", 100, 100, true, ""},  // the quantity traded exactly
        {u"Expiry", u"Qty", 60, 60, true, ""},
        {u"Day", u"Qty", 100, 99, false, "Entered Qty: 99.00 is less than Current Day Qty: 100.00"},
        {u"Expiry", u"Qty", 60, 59, false, "Entered Qty: 59.00 is less than Current Expiry Qty: 60.00"},
    };
    Create();
    for (const Case& c : cases) {
        const bool m2m = std::u16string(c.caption) == u"M2M";
        SCOPED_TRACE(std::string(m2m ? "M2M " : "Qty ") + (std::u16string(c.basis) == u"Day" ? "Day " : "Expiry ") +
                     std::to_string(c.current) + " " + std::to_string(c.entered));
        risk = UserRiskState{};
        host.figures = PositionTotals{};
        host.boxes.clear();
        Edit(u"Position", CPropertyValue::String(c.basis));
        const bool day = std::u16string(c.basis) == u"Day";
        if (m2m)
            (day ? host.figures.DayMTM : host.figures.TotalMTM) = c.current;
        else
            (day ? host.figures.DayTradedQty : host.figures.TradedQty) = static_cast<std::int32_t>(c.current);
        Edit(c.caption, m2m ? CPropertyValue::Double(c.entered) : CPropertyValue::Int(static_cast<int>(c.entered)));
        EXPECT_EQ(m2m ? risk.m_bM2MRiskArmed : risk.m_bQtyRiskArmed, c.armed);
        EXPECT_EQ(m2m ? risk.m_dM2MLimit : risk.m_nQtyLimit, c.armed ? c.entered : 0.0);
        EXPECT_EQ(host.boxes.empty() ? std::string() : host.boxes.back().text, c.message);
    }
}

TEST_F(SettingsListTest, QtyLotCancelKeepsQtyEverywhere)
{
    Create();
    host.answer = 2;
    Edit(u"Qty / Lot", CPropertyValue::String(u"Lot"));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text,
              "Press Restart to set from Qty to Lot ,press Cancel to go back.Changes apply in "
              "OrderBook, TradeBook, Watch and Netposition");
    EXPECT_EQ(host.boxes[0].buttons, 7);
    EXPECT_EQ(host.boxes[0].icon, 2);
    EXPECT_EQ(host.boxes[0].first, "Restart");
    EXPECT_EQ(host.boxes[0].second, "Cancel");
    EXPECT_EQ(Shown(u"Qty / Lot").GetString(), u"Qty");
    EXPECT_EQ(settings.m_strQtyLot.Get(), "Qty");
    EXPECT_EQ(Stored(u"Common", u"Qty / Lot").GetString(), u"Qty");
    EXPECT_EQ(host.told.back(), u"Qty / Lot");
}

TEST_F(SettingsListTest, RestartEndsWithoutTellingPlugins)
{
    Create();
    host.answer = kRestartButtonId;
    Edit(u"Expiry Difference", CPropertyValue::String(u"Include"));
    EXPECT_EQ(host.boxes[0].text,
              "Press Restart to set Expiry Difference from Exclude to Include ,press Cancel to go back.");
    EXPECT_EQ(host.restarts, 1);
    EXPECT_TRUE(host.told.empty());
    EXPECT_FALSE(settings.m_bExcludeExpiryDifference);
    EXPECT_EQ(Stored(u"Common", u"Expiry Difference").GetString(), u"Include");

    host.closeGoesThrough = false;
    Edit(u"NetQty Show", CPropertyValue::String(u"Expiry"));
    EXPECT_EQ(host.boxes.back().text,
              "Press Restart to set from Day to Expiry ,press Cancel to go back.Changes apply.");
    EXPECT_EQ(Shown(u"NetQty Show").GetString(), u"Day");
    EXPECT_EQ(host.restarts, 1);
}

TEST_F(SettingsListTest, LargeFontSavedButNotApplied)
{
    Create();
    LOGFONTW font = DefaultSettingsFont();
    font.lfHeight = -20;
    Edit(u"Font", CPropertyValue::Font(font));
    EXPECT_TRUE(host.fonts.empty());
    EXPECT_EQ(Stored(u"Font", u"Font").GetFont().lfHeight, -20);
    font.lfHeight = -12;
    Edit(u"Font", CPropertyValue::Font(font));
    ASSERT_EQ(host.fonts.size(), 1u);
    EXPECT_EQ(settings.m_Font.Get().lfHeight, -12);
}

TEST_F(SettingsListTest, RestartNoticeRtdAndDerivedFlags)
{
    Create();
    Edit(u"M2M Calculation", CPropertyValue::String(u"BID/ASK"));
    EXPECT_FALSE(settings.m_bM2MFromLTP);
    EXPECT_EQ(host.told.back(), u"M2M Calculation");
    Edit(u"Merge Expiry", CPropertyValue::Bool(true));
    EXPECT_TRUE(settings.m_bMergeExpiry);
    EXPECT_EQ(host.boxes.back().text, "Changes made will be reflected after KORVU is restarted.");
    EXPECT_EQ(host.boxes.back().caption, "KORVU");
    host.refuseRtd = true;
    Edit(u"Enable RTD", CPropertyValue::Bool(true));
    EXPECT_FALSE(settings.m_bEnableRTD);
    EXPECT_FALSE(Shown(u"Enable RTD").GetBool());
    EXPECT_FALSE(Stored(u"API", u"Enable RTD").GetBool());
}

TEST_F(SettingsListTest, UnknownItemStillTellsPlugins)
{
    Create();
    CVRKPProp loose(u"Nothing", 99, CPropertyValue::Int(1), u"");
    apply.OnSettingsPropertyChanged(&loose);
    EXPECT_EQ(host.told, std::vector<std::u16string>{u"Nothing"});
}

}  // namespace

// "LocalTrade" is taken at once by the switch's owner (which puts the settings in step); no
// restart is asked for, and the plug-ins hear of it as of any setting.
TEST_F(SettingsListTest, LocalTradeGoesToItsOwnerWithoutARestart)
{
    Create();
    Edit(u"LocalTrade", CPropertyValue::Bool(true));
    Edit(u"LocalTrade", CPropertyValue::Bool(false));
    EXPECT_EQ(host.localTrade, (std::vector<bool>{true, false}));
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(host.told, (std::vector<std::u16string>{u"LocalTrade", u"LocalTrade"}));
    EXPECT_EQ(ReadStoredLocalTrade(), std::optional<std::int32_t>(0)) << "stored for the next start";
}
