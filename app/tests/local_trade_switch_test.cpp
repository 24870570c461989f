// The "LocalTrade" switch over a run as the program orders it: the owner reads the stored
// value, the frame makes the settings entries, the log-in loads the manual-trade store. A
// switch stored on by an earlier run opens the trade file at the next start; the settings
// sheet's change reaches every copy at once and opens the file in the run.

#include "app/local_trade_switch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "app/manual_trade_program.h"
#include "app/settings/app_settings.h"
#include "app/settings/settings_list.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "ui/host_api_table.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

using namespace Testing;

// The frame's side of applying a setting: only the switch is of interest here.
class SwitchingHost final : public ISettingsApplyHost {
public:
    explicit SwitchingHost(CLocalTradeSwitch& owner) : m_owner(owner) {}
    int ShowMessageBox(const std::string& caption, const std::string& text, int, int, const std::string&,
                       const std::string&) override
    {
        boxes.push_back(caption + ": " + text);
        return 1;
    }
    bool UpdateRtdRegistration(bool, std::int32_t) override { return false; }
    PositionTotals GetRiskFigures() override { return {}; }
    void SetFrameFont(const LOGFONTW&) override {}
    bool CloseMainFrame() override { return false; }
    void RestartApplication() override {}
    void SwitchLocalTrade(bool on) override { m_owner.Switch(on); }
    void SendPropertyChanged(const std::u16string&) override {}

    std::vector<std::string> boxes;

private:
    CLocalTradeSwitch& m_owner;
};

void StoreSwitch(std::int32_t value)
{
    VRK::UI::CVRKPRegistrySP holder;
    VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
    ASSERT_TRUE(registry.CreateKey("GlobalProperty"));
    ASSERT_TRUE(registry.Write("NetPosition-LocalTrade", value));
}

// One start of the program over the application folder and the settings tree; the program's
// part reads the real stored value and counts the switch-ons it stores.
struct ProgramStart : ILocalTradeSwitchProgram {
    ProgramStart(const std::string& folder, std::int32_t userType) : type(userType)
    {
        settings.ResetDefaults();
        CLocalTradeSwitch::Parts parts;
        parts.Settings = &settings;
        parts.SessionFlag = &sessionFlag;
        parts.Store = &store;
        parts.Program = this;
        owner.emplace(std::move(parts));
        store.SetRootFolder(folder);
        // The program's order: the switch first, then the frame's settings entries, then the
        // log-in's load.
        owner->ReadStored();
        store.SetLocalTradeSwitch(owner->StoreSwitch());
        CreateSettingsEntries(sheet, settings, risk, type);
        loaded = store.Load("ManualTrade");
    }
    std::int32_t LoggedInUserType() override { return type; }
    std::optional<std::int32_t> ReadStoredValue() override { return ReadStoredLocalTrade(); }
    void StoreSwitchedOnValue() override
    {
        ++storedOn;
        StoreSwitch(1);
    }
    bool SheetShowsOn() const
    {
        VRK::UI::CPropertyValue value;
        return sheet.FindValue(kGlobalPropertySection, u"NetPosition", u"LocalTrade", value) && value.GetBool();
    }

    std::int32_t type;
    AppSettings settings;
    UserRiskState risk;
    std::atomic<bool> sessionFlag{false};
    CRecordingEngine engine;
    CManualTradeProfile store{&engine, FixedNowNs};
    std::optional<CLocalTradeSwitch> owner;
    VRK::UI::CHostApiTable exports;
    VRK::UI::CSettingPropertyStore sheet{&exports};
    int storedOn = 0;
    bool loaded = false;
};

class LocalTradeSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        WriteSlots(folder.StoreFile(), {MakeTrade("T1", 1, 10), MakeTrade("T2", 2, 4)});
    }
    void TearDown() override { VRK::UI::CVRKPXMLSettings::ResetTrees(); }

    ManualTradeFolder folder;
};

TEST_F(LocalTradeSwitchTest, TheStoredSwitchIsInForceBeforeTheStoreLoads)
{
    struct Case {
        const char* Name;
        std::optional<std::int32_t> Stored;
        std::int32_t UserType;
        bool On;
        int StoredOn;  // the load stored the switch on for the user's type
    };
    const Case cases[] = {
        {"first start of a client", std::nullopt, 3, true, 1},
        {"first start of a dealer", std::nullopt, 1, false, 0},
        {"next start of a client", 1, 3, true, 0},
        {"a dealer who switched it on", 1, 1, true, 0},
        {"a client who switched it off", 0, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        if (c.Stored)
            StoreSwitch(*c.Stored);
        ProgramStart start(folder.Path, c.UserType);
        EXPECT_TRUE(start.loaded);
        EXPECT_EQ(start.sessionFlag.load(), c.On);
        EXPECT_EQ(start.settings.m_bLocalTrade.load(), c.On);
        EXPECT_EQ(start.store.IsOpen(), c.On);
        EXPECT_EQ(start.store.TradeCount(), c.On ? 2u : 0u);
        EXPECT_EQ(start.engine.Fed.size(), c.On ? 2u : 0u);
        EXPECT_EQ(start.storedOn, c.StoredOn);
        EXPECT_TRUE(start.settings.m_bLocalTradeStored.load() || !c.On);
        start.store.Close();
    }
}

// Two starts of a client: the first stores the switch at its load, the second reads it
// before anything else and finds the trades.
TEST_F(LocalTradeSwitchTest, ASecondStartOpensTheTradeFileTheFirstStartSwitchedOn)
{
    {
        ProgramStart first(folder.Path, 3);
        ASSERT_EQ(first.storedOn, 1);
        ASSERT_EQ(first.store.TradeCount(), 2u);
    }
    ProgramStart second(folder.Path, 3);
    EXPECT_EQ(second.storedOn, 0);
    EXPECT_TRUE(second.sessionFlag.load());
    EXPECT_TRUE(second.SheetShowsOn());
    EXPECT_EQ(second.store.TradeCount(), 2u);
    EXPECT_EQ(second.engine.Quantities(), (std::vector<std::int32_t>{10, 4}));
}

TEST_F(LocalTradeSwitchTest, TheSettingsSheetsChangeReachesEveryCopyAndOpensTheFileInTheRun)
{
    StoreSwitch(0);
    ProgramStart start(folder.Path, 3);
    ASSERT_FALSE(start.store.IsOpen());
    SwitchingHost host(*start.owner);
    SettingsApply apply(start.sheet, start.settings, start.risk, host);
    VRK::UI::CVRKPPropList list;
    start.sheet.FillPropertyList(kGlobalPropertySection, list);
    VRK::UI::CVRKPProp* item = list.FindItemByName(u"LocalTrade");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->GetValue().GetBool());

    item->SetValue(VRK::UI::CPropertyValue::Bool(true));
    apply.OnSettingsPropertyChanged(item);
    EXPECT_TRUE(start.sessionFlag.load());
    EXPECT_TRUE(start.settings.m_bLocalTrade.load());
    EXPECT_TRUE(start.store.IsOpen());
    EXPECT_EQ(start.store.TradeCount(), 2u);
    EXPECT_EQ(start.engine.Fed.size(), 2u);
    EXPECT_TRUE(host.boxes.empty()) << "no restart is asked for: " << host.boxes.front();
    EXPECT_EQ(ReadStoredLocalTrade(), std::optional<std::int32_t>(1));

    item->SetValue(VRK::UI::CPropertyValue::Bool(false));
    apply.OnSettingsPropertyChanged(item);
    EXPECT_FALSE(start.sessionFlag.load());
    EXPECT_FALSE(start.settings.m_bLocalTrade.load());
    EXPECT_EQ(start.store.TradeCount(), 2u) << "what the store holds stays for the run";
    EXPECT_EQ(ReadStoredLocalTrade(), std::optional<std::int32_t>(0));
}

}  // namespace
}  // namespace VRK::KORV
