// A watch's page in the real Property pane: filled through the host's list functions as a
// plug-in calls them, and edits in the tree read back through them into the one watch whose
// page it is. Set WATCH_PROPERTY_SHOT to a file name to capture the pane with a choice open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>

#include "app/frame/layout/property_bar.h"
#include "exports_test_support.h"
#include "quotix/grid/host_property_list.h"
#include "ui/host_api_table.h"
#include "ui/settings/prop_list.h"

extern "C" {
// Fills a real property pane with one watch's page through the host's C functions, then edits
// items and checks which settings changed. Resolve supplies the function addresses that the host
// table binds, and the list wrapper writes the page through that table. On an edit the pane calls
// Changed with the context it was given, and Changed reads the property back through the same
// table before deciding the setting. g_watches links that callback to the test's data, so it has
// to be set before the first edit.
std::int32_t KorvuPropertyClear(void* list);
std::int32_t KorvuPropertyAddGroup(void* list, const char16_t* name);
std::int32_t KorvuPropertyAddItem(void* list, const KorvuPropertyItem* item);
std::int32_t KorvuPropertySetValue(void* list, std::uint32_t id, const KorvuPropertyValue* value);
std::int32_t KorvuPropertyRead(void* property, std::uint32_t* id, KorvuPropertyValue* value);
}

namespace VRK::KORV::Exports {
namespace {

using Quotix::WatchPropValue;

// Two watches' settings; the pane's context names one of them.
struct Watches {
    Quotix::WatchSettings Settings[2];
    Quotix::GlobalWatchOptions Options;
    UI::CHostApiTable* Host = nullptr;
};
// Changed is a plain function and finds the test's watches only through this pointer; while it is
// null, Changed returns without touching a setting.
Watches* g_watches = nullptr;

// The context is the index into Settings, so anything above 1 is turned away before it can index
// past the two watches. A failed read also leaves the settings as they were.
void Changed(UI::CVRKPProp* property, std::uint64_t context)
{
    int id = -1;
    WatchPropValue value;
    if (g_watches == nullptr || context > 1 || !Quotix::ReadHostProperty(*g_watches->Host, property, id, value))
        return;
    Quotix::DecideWatchProperty(id, value, g_watches->Settings[context], g_watches->Options);
}

// Looks the name up by exact text and gives null for a name outside the table, so a newly needed
// host function has to be added here too.
void* Resolve(const char* name)
{
    static const std::pair<const char*, void*> functions[] = {
        {"KorvuPropertyClear", reinterpret_cast<void*>(&KorvuPropertyClear)},
        {"KorvuPropertyAddGroup", reinterpret_cast<void*>(&KorvuPropertyAddGroup)},
        {"KorvuPropertyAddItem", reinterpret_cast<void*>(&KorvuPropertyAddItem)},
        {"KorvuPropertySetValue", reinterpret_cast<void*>(&KorvuPropertySetValue)},
        {"KorvuPropertyRead", reinterpret_cast<void*>(&KorvuPropertyRead)},
    };
    for (const auto& [known, address] : functions)
        if (std::strcmp(known, name) == 0)
            return address;
    return nullptr;
}

TEST(WatchPropertyPane, FillsThroughTheHostCallsAndEditsReachTheirWatchOnly)
{
    Testing::TestApp();
    UI::CHostApiTable host;
    host.Bind(&Resolve);
    Watches watches;
    watches.Host = &host;
    g_watches = &watches;

    CPropertyBar bar;
    bar.resize(380, 720);
    bar.SetSourceTitle("Quotix", true);
    // Context 1 ties the page to Settings[1]; Settings[0] stays at its defaults as the control for
    // the checks below.
    bar.SetPluginCallback(&Changed, 1);
    // Differs from the default 0xFF0000, so the checks can tell the watch's own colour from the
    // automatic one.
    watches.Settings[1].BuyColor = 0x00AA00;
    Quotix::CHostPropertyList list(host, &bar.GetList().GetList());
    Quotix::WatchPageSource source;
    source.PresentBackColor = 0x000000;
    source.PresentTextColor = 0xFFFFFF;
    Quotix::FillWatchPropertyPage(list, watches.Settings[1], watches.Options, source);

    UI::CVRKPPropList& pane = bar.GetList().GetList();
    EXPECT_EQ(pane.GetItems().size(), 7u);
    UI::CVRKPProp* buy = pane.FindItemByName(u"Buy Color");
    ASSERT_NE(buy, nullptr);
    EXPECT_EQ(buy->GetValue().GetColor(), 0x00AA00u);
    EXPECT_EQ(static_cast<UI::CVRKColorProperty*>(buy)->GetAutomaticColor(), 0xFF0000u);
    EXPECT_EQ(pane.FindItemByName(u"Gamma")->GetDescription(), u"Gammma");
    EXPECT_EQ(pane.FindItemByName(u"Gamma")->GetValue().GetString(), u"4");
    UI::CVRKPProp* insert = pane.FindItemByName(u"Script Insert");
    ASSERT_NE(insert, nullptr);
    EXPECT_FALSE(insert->IsAllowEdit());

    // A colour chosen in the tree reaches watch 1 and leaves watch 0 alone.
    bar.GetList().ChooseColor = [](std::uint32_t& color) {
        // Takes the place of a colour dialog: the choice is made at once, and true reports that a
        // colour was picked.
        color = 0x3366CC;
        return true;
    };
    bar.GetList().CreateInPlaceEdit(buy);
    EXPECT_EQ(watches.Settings[1].BuyColor, 0x3366CC);
    EXPECT_EQ(watches.Settings[0].BuyColor, 0xFF0000);
    pane.CommitEdit(pane.FindItemByName(u"No. of Frozen Columns"), UI::CPropertyValue::Int(4));
    EXPECT_EQ(watches.Settings[1].FrozenColumns, 0) << "the grid freezes; the setting follows from it";
    // The decimals are edited as text, so the string 6 must arrive as the number 6 in watch 1
    // while watch 0 keeps its 2.
    pane.CommitEdit(pane.FindItemByName(u"Delta"), UI::CPropertyValue::String(u"6"));
    EXPECT_EQ(watches.Settings[1].DeltaDecimals, 6);
    EXPECT_EQ(watches.Settings[0].DeltaDecimals, 2);

    // The choice of insert position open over the pane.
    bar.show();
    // Runs the pending show and layout events so that the editor opens over a pane already laid
    // out.
    QApplication::processEvents();
    QWidget* editor = bar.GetList().CreateInPlaceEdit(insert);
    ASSERT_NE(editor, nullptr);
    auto* combo = qobject_cast<QComboBox*>(editor);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    // The popup is closed again after the capture, so the steps below start from the same state
    // with or without it.
    if (const char* shot = std::getenv("WATCH_PROPERTY_SHOT")) {
        combo->showPopup();
        QApplication::processEvents();
        bar.grab().save(QString::fromLocal8Bit(shot));
        combo->hidePopup();
    }
    combo->setCurrentIndex(1);
    // After the commit the position's text and its flag must agree: After goes with InsertBefore
    // being false.
    ASSERT_TRUE(bar.GetList().CommitOpenEditor());
    EXPECT_EQ(watches.Options.InsertPosition, "After");
    EXPECT_FALSE(watches.Options.InsertBefore);
    // The pointer names a local of this test, so it is dropped before that local goes away.
    g_watches = nullptr;
}

}  // namespace
}  // namespace VRK::KORV::Exports
