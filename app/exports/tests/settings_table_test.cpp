// The program's function table answers the settings lookups from the installed world's
// settings, and the caller's defaults (or the settings' first values) without one.
#include <gtest/gtest.h>

#include "app/exports/settings_table.h"
#include "app/exports/tests/exports_test_support.h"
#include "app/settings/app_settings.h"
#include "ui/host_api_table.h"

namespace VRK::KORV::Exports::Testing {
namespace {

TEST(SettingsTable, AnswersFromTheInstalledSettingsAndDefaultsWithoutThem)
{
    BindSettingsExports();
    auto& table = VRK::UI::g_HostApiTable;
    ASSERT_NE(table.GetDefualtPropertyBool, nullptr);
    ASSERT_NE(table.GetOrderLotQty, nullptr);
    AppSettings settings;
    settings.m_bShowGridLine = true;
    settings.m_strQtyLot.Set("Lot");
    settings.m_bDefaultwatchShow = false;
    {
        ScopedWorld world;
        world.World.Settings = &settings;
        EXPECT_EQ(table.GetDefualtPropertyBool(u"Show Grid Line", 0), 1);
        EXPECT_EQ(table.GetDefualtPropertyBool(u"show grid line", 0), 0);
        EXPECT_EQ(table.GetOrderLotQty(), u"Lot");
        EXPECT_EQ(table.DefaultwatchShow(), 0);
        LOGFONTW out;
        const LOGFONTW fallback = DefaultApplicationFont();
        table.GetDefualtPropertyFont(u"Other", &fallback, &out);
        EXPECT_EQ(out, fallback);
    }
    // No program installed: nothing of the settings above leaks into the answers.
    EXPECT_EQ(table.GetDefualtPropertyBool(u"Show Grid Line", 0), 0);
    EXPECT_EQ(table.GetOrderLotQty(), u"Qty");
    EXPECT_EQ(table.DefaultwatchShow(), 1);
    EXPECT_EQ(table.GetDefualtPropertyInt(u"Column Freeze", 7), 7);
}

}  // namespace
}  // namespace VRK::KORV::Exports::Testing
