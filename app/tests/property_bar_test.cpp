#include "app/frame/layout/property_bar.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMainWindow>

#include "ui/host_api_table.h"
#include "ui/tests/ui_test_support.h"

using namespace VRK::KORV;
using VRK::UI::CPropertyValue;
using VRK::UI::CVRKPProp;
using VRK::UI::CVRKPTimeProp;

namespace {

std::vector<std::pair<void*, int>> g_focus;
void RecordFocus(void* window, int remove) { g_focus.emplace_back(window, remove); }

std::vector<std::uint64_t> g_pluginCalls;
void PluginChanged(CVRKPProp*, std::uint64_t context) { g_pluginCalls.push_back(context); }

class Pane : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_focus.clear();
        g_pluginCalls.clear();
        saved = VRK::UI::g_HostApiTable.ApplicationFocus;
        VRK::UI::g_HostApiTable.ApplicationFocus = &RecordFocus;
        bar.OnSettingsPropertyChanged = [this](CVRKPProp* p) { settingsCalls.push_back(p); };
        bar.SendAccessPropertyChange = [this](CVRKPProp* p) { accessCalls.push_back(p); };
        bar.GetList().GetList().AddProperty(new CVRKPProp(u"Item", 7, CPropertyValue::Int(1), u""));
    }
    void TearDown() override { VRK::UI::g_HostApiTable.ApplicationFocus = saved; }
    CVRKPProp* Item() { return bar.GetList().GetList().FindItemByID(7); }

    QApplication& app = VRK::UI::Test::App();
    CPropertyBar bar;
    std::vector<CVRKPProp*> settingsCalls, accessCalls;
    VRK::UI::CHostApiTable::ApplicationFocusFn saved = nullptr;
};

TEST_F(Pane, RoutesByTheSourceTitle)
{
    EXPECT_FALSE(bar.GetSourceBox().isEnabled());
    bar.SetPluginCallback(&PluginChanged, 99);
    const struct {
        QString title;
        size_t settings, access, plugin;
    } cases[] = {
        {QStringLiteral("KORVU Property"), 1, 0, 0},
        {QStringLiteral("Access Property"), 1, 1, 0},
        {QStringLiteral("Option Chain"), 1, 1, 1},
        {QStringLiteral("KORVU Property"), 2, 1, 1},
    };
    for (const auto& c : cases) {
        bar.SetSourceTitle(c.title, true);
        EXPECT_EQ(bar.GetSourceTitle(), c.title);
        bar.GetList().GetList().CommitEdit(Item(), CPropertyValue::Int(Item()->GetValue().GetInt() + 1));
        EXPECT_EQ(settingsCalls.size(), c.settings) << c.title.toStdString();
        EXPECT_EQ(accessCalls.size(), c.access) << c.title.toStdString();
        EXPECT_EQ(g_pluginCalls.size(), c.plugin) << c.title.toStdString();
    }
    EXPECT_EQ(g_pluginCalls[0], 99u);
}

TEST_F(Pane, EscClosesOnlyAFloatingPane)
{
    QMainWindow frame;
    auto* docked = new CPropertyBar(&frame);
    frame.addDockWidget(Qt::RightDockWidgetArea, docked);
    frame.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(docked, &esc);
    EXPECT_TRUE(docked->isVisible());
    EXPECT_TRUE(g_focus.empty());
    docked->setFloating(true);
    docked->show();
    QCoreApplication::sendEvent(docked, &esc);
    EXPECT_FALSE(docked->isVisible());
    ASSERT_EQ(g_focus.size(), 1u);
    EXPECT_EQ(g_focus[0], std::make_pair(static_cast<void*>(docked), 1));
}

TEST_F(Pane, AccessUpdatesOnlyWhileAccessIsShown)
{
    bar.SetSourceTitle(QStringLiteral("KORVU Property"), true);
    EXPECT_FALSE(OnAccessPropertyChanged(bar, 7, 0, "5", true));
    EXPECT_EQ(Item()->GetValue().GetInt(), 1);
    bar.SetSourceTitle(QStringLiteral("Access Property"), true);
    EXPECT_FALSE(OnAccessPropertyChanged(bar, 8, 0, "5", true));
    EXPECT_TRUE(OnAccessPropertyChanged(bar, 7, 0, "5", false));
    EXPECT_EQ(Item()->GetValue().GetInt(), 5);
    EXPECT_FALSE(Item()->IsVisible());

    bar.GetList().GetList().AddProperty(new CVRKPProp(u"Flag", 9, CPropertyValue::Bool(true), u""));
    EXPECT_TRUE(OnAccessPropertyChanged(bar, 9, 1, "True", true));
    EXPECT_FALSE(bar.GetList().GetList().FindItemByID(9)->GetValue().GetBool());
    EXPECT_TRUE(OnAccessPropertyChanged(bar, 9, 1, "true", true));
    EXPECT_TRUE(bar.GetList().GetList().FindItemByID(9)->GetValue().GetBool());

    // A time goes in as seconds of the day; one written badly shows empty.
    bar.GetList().GetList().AddProperty(new CVRKPTimeProp(u"Time", 10, 0, u""));
    EXPECT_TRUE(OnAccessPropertyChanged(bar, 10, 5, "01/02/2026 10:20:30", true));
    EXPECT_EQ(bar.GetList().GetList().FindItemByID(10)->GetValue().GetInt(), 10 * 3600 + 20 * 60 + 30);
    EXPECT_TRUE(OnAccessPropertyChanged(bar, 10, 5, "10:20", true));
    EXPECT_EQ(bar.GetList().GetList().FindItemByID(10)->GetValue().GetString(), u"");
}

}  // namespace
