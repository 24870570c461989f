// The "DockManager" record in the workspace tree, and the placing rules of floating panes
// and of a pane's caption.
#include <gtest/gtest.h>

#include "ui/docking/dock_records.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::UI;

namespace {

// The DockRecords tests write through one CVRKPXMLSettings object and read through another, so the
// values must pass through the trees both share and cannot linger in one object. The fixture binds
// and empties those trees before a test and empties them again afterwards. The DockPlacing tests
// need no tree or window: they give rectangles and switches to the placing functions and compare
// the returned values.
class DockRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }
};

DockManagerRecord Sample()
{
    DockManagerRecord record;
    // Includes a zero byte and bytes at both ends of the signed range, so storage that stops at a
    // zero or mishandles the sign would fail the round trip.
    record.mainWindowState = {0x00, 0xFF, 0x10, 0x7F};
    record.autoHidden = {{32980, kAlignRight, 0, 1, {0, 0, 300, 200}, 1, 0, 1},
                         {35053, kAlignRight, 1, 1, {0, 0, 250, 200}, 0, 1, 0},
                         {700, kAlignBottom, 0, 1, {0, 0, 400, 150}, 1, 1, 0}};
    // The second entry has two different rectangles, so swapping them on the way through would be
    // noticed.
    record.floating = {{701, {100, 120, 500, 420}, {100, 120, 500, 420}, 1, 0},
                       {702, {0, 0, 1920, 1040}, {50, 60, 450, 360}, 1, 1}};
    record.hiddenTabbed = {703, 704};  // every one, not the last only
    return record;
}

}  // namespace

TEST_F(DockRecords, RoundTripKeepsEveryPaneAndTheStateBytes)
{
    CVRKPXMLSettings writer(false, false);
    ASSERT_TRUE(WriteDockManagerRecord(writer, Sample()));
    CVRKPXMLSettings reader(false, true);
    DockManagerRecord read;
    ASSERT_TRUE(ReadDockManagerRecord(reader, read));
    EXPECT_EQ(read, Sample());
    // Entries are numbered from 0, so this key holds the second auto-hidden pane, 35053.
    ASSERT_TRUE(reader.Open("DockManager\\inAHCount-1"));
    std::int32_t id = 0;
    ASSERT_TRUE(reader.Read("BarID", id));
    EXPECT_EQ(id, 35053);
}

TEST_F(DockRecords, MissingKeyOrVersionOrValues)
{
    CVRKPXMLSettings reader(false, true);
    DockManagerRecord read;
    EXPECT_FALSE(ReadDockManagerRecord(reader, read));

    // A key of the older layout (no version): read, but marked as another format.
    CVRKPXMLSettings writer(false, false);
    ASSERT_TRUE(writer.CreateKey("DockManager"));
    // Each write goes into the key created last: these two values land in "DockManager" and BarID
    // below in its first entry. AutoHideBars is 1, matching the single entry read back.
    writer.Write("CBCount", std::int32_t{3});
    writer.Write("AutoHideBars", std::int32_t{1});
    ASSERT_TRUE(writer.CreateKey("DockManager\\inAHCount-0"));
    writer.Write("BarID", std::int32_t{42});
    // A missing version does not make the read fail; it gives 0, and the caller has to judge the
    // format. Only a missing key returned false above.
    ASSERT_TRUE(ReadDockManagerRecord(reader, read));
    EXPECT_EQ(read.formatVersion, 0);
    ASSERT_EQ(read.autoHidden.size(), 1u);
    EXPECT_EQ(read.autoHidden[0].barId, 42);
    EXPECT_EQ(read.autoHidden[0].alignment, kAlignLeft);  // missing values keep the defaults
    EXPECT_EQ(read.autoHidden[0].activeInGroup, 1);
    EXPECT_TRUE(read.mainWindowState.empty());
}

TEST(DockPlacing, FloatingPaneOffEveryScreenComesBack)
{
    const QVector<QRect> screens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1000)};
    struct Case {
        const char* name;
        QRect saved;
        QRect expected;
    };
    // A rectangle that touches a screen stays put even if it hangs over the edge. One that touches
    // none goes to the first screen, with each axis handled separately: from (5000, 100) x becomes
    // 0 while y stays 100, and from (300, 3000) only y becomes 0. A size of 3000 by 2000 is cut to
    // 1920 by 1040.
    const Case cases[] = {
        {"on the first screen", {100, 100, 400, 300}, {100, 100, 400, 300}},
        {"partly on a screen stays", {1800, 900, 400, 300}, {1800, 900, 400, 300}},
        {"on the second screen", {2000, 100, 400, 300}, {2000, 100, 400, 300}},
        {"far right of both", {5000, 100, 400, 300}, {0, 100, 400, 300}},
        {"above and left", {-900, -700, 400, 300}, {0, 0, 400, 300}},
        {"below", {300, 3000, 400, 300}, {300, 0, 400, 300}},
        {"larger than the screen", {-5000, 0, 3000, 2000}, {0, 0, 1920, 1040}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BringOnScreen(c.saved, screens), c.expected) << c.name;
    EXPECT_EQ(BringOnScreen(QRect(5000, 0, 10, 10), {}), QRect(5000, 0, 10, 10)) << "no screen known";
}

TEST(DockPlacing, MaximisedOnTheScreenMostOfThePaneIsOn)
{
    const QVector<QRect> screens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1000)};
    EXPECT_EQ(MaximisedRect(QRect(100, 100, 400, 300), screens), screens[0]);
    // The pane covers x from 1800 to 2200: 120 pixels on the first screen and 280 on the second,
    // so the second wins although the left edge is on the first.
    EXPECT_EQ(MaximisedRect(QRect(1800, 100, 400, 300), screens), screens[1]);
}

TEST(DockPlacing, CaptionDoubleClickAndMaximiseButtonFollowTheirSwitches)
{
    struct Case {
        bool floating, maximise, doubleClick;
        CaptionDoubleClick action;
        bool button;
    };
    // A docked pane toggles floating whatever the switches say and has no button. When floating,
    // the maximise switch alone brings the button, but a double-click maximises only with both
    // switches on.
    const Case cases[] = {
        {false, false, false, CaptionDoubleClick::ToggleFloating, false},
        {false, true, true, CaptionDoubleClick::ToggleFloating, false},
        {true, false, true, CaptionDoubleClick::ToggleFloating, false},
        {true, true, false, CaptionDoubleClick::ToggleFloating, true},
        {true, true, true, CaptionDoubleClick::ToggleMaximised, true},
    };
    for (const Case& c : cases) {
        DockingSwitches switches;
        switches.maximizeUndocked = c.maximise;
        switches.doubleClickMaximizes = c.doubleClick;
        EXPECT_EQ(DecideCaptionDoubleClick(c.floating, switches), c.action)
            << c.floating << c.maximise << c.doubleClick;
        EXPECT_EQ(ShowsMaximiseButton(c.floating, switches), c.button) << c.floating << c.maximise << c.doubleClick;
    }
}
