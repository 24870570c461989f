/*
 * Checks the customise rules in two settings: over a fake host of plain records, and over
 * CFrameToolbarHost on a real QMainWindow with the dialog on top. The first group pins the answer
 * to each request and that a refused one leaves the host uncalled. The second drives the dialog's
 * handlers, reads the outcome from the frame's QToolBars and carries a user bar through the
 * settings into another frame. The settings trees are shared between settings objects, so the
 * fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QTabWidget>
#include <cstdlib>
#include <map>

#include "toolbars_test_support.h"
#include "ui/toolbars/frame_toolbar_host.h"
#include "ui/toolbars/toolbar_customize_dialog.h"
#include "ui/toolbars/toolbar_customize_rules.h"

namespace VRK::UI {
namespace {

// A host that keeps bars as plain records and counts what it was asked to do.
class FakeHost : public IToolbarHost {
public:
    // The separator (0) in the middle gives bar 538 three entries, with valid indexes 0 to 2; the
    // tests count on this.
    std::vector<CustomizeBar> bars{{538, "Insert Script", true, {34142, 0, 34143}, {}}};
    // Counts the changing requests only. Bars() is left out because the rules may read the bars
    // even for a request they refuse.
    int calls = 0;
    std::vector<CustomizeBar> Bars() const override { return bars; }
    void ShowBar(int id, bool show) override { ++calls, Find(id).visible = show; }
    void CreateUserBar(int id, const std::string& name) override { ++calls, bars.push_back({id, name, true, {}, {}}); }
    void RenameBar(int id, const std::string& name) override { ++calls, Find(id).name = name; }
    void DeleteBar(int id) override
    {
        ++calls;
        std::erase_if(bars, [id](const CustomizeBar& bar) { return bar.id == id; });
    }
    void AppendButton(int barId, const CustomizeCommand& command) override
    {
        ++calls, Find(barId).buttons.push_back(command.id);
    }
    void RemoveButton(int barId, int index) override
    {
        ++calls;
        auto& buttons = Find(barId).buttons;
        // There is no range check: erasing past the end is undefined, so the rules must have
        // refused a bad index before calling.
        buttons.erase(buttons.begin() + index);
    }
    CustomizeBar& Find(int id)
    {
        for (CustomizeBar& bar : bars)
            if (bar.id == id)
                return bar;
        // An unknown id throws, where CFrameToolbarHost quietly ignores it, so a request the rules
        // should have stopped fails the test loudly.
        throw std::out_of_range("bar");
    }
};

const std::vector<CustomizeCommand> kCommands = {
    {32989, "Save WorkSpace"}, {33145, "CancelAll"}, {35000, "Customize..."}};

TEST(ToolbarCustomizeRules, RequestsAndTheirAnswers)
{
    FakeHost host;
    CToolbarCustomizeRules rules(host, kCommands);
    int id = 0;
    EXPECT_EQ(rules.SuggestedName(), "Custom 1");
    // The spaces around the name are trimmed before it is stored; that is why the next suggestion
    // moves on to "Custom 2".
    EXPECT_EQ(rules.NewBar("  Custom 1 ", id), CustomizeResult::Done);
    EXPECT_EQ(id, kFirstUserToolbarId);
    EXPECT_EQ(host.bars.back().name, "Custom 1");
    EXPECT_EQ(rules.SuggestedName(), "Custom 2");

    struct Case {
        const char* name;
        std::function<CustomizeResult()> call;
        CustomizeResult expected;
    };
    // The cases run in order on one host, which by now holds bar 538 and user bar 59432 named
    // "Custom 1". A new bar called "custom 1" is refused because case is ignored, yet bar 59432
    // may become "CUSTOM 1", since a bar's own name does not count as taken.
    const Case cases[] = {
        {"empty name", [&] { return rules.NewBar("   ", id); }, CustomizeResult::EmptyName},
        {"name taken, any case", [&] { return rules.NewBar("custom 1", id); }, CustomizeResult::NameTaken},
        {"name of a built bar", [&] { return rules.NewBar("Insert Script", id); }, CustomizeResult::NameTaken},
        {"rename bar 538", [&] { return rules.Rename(538, "Mine"); }, CustomizeResult::NotUserBar},
        {"delete bar 538", [&] { return rules.Delete(538); }, CustomizeResult::NotUserBar},
        {"rename to itself", [&] { return rules.Rename(59432, "CUSTOM 1"); }, CustomizeResult::Done},
        {"rename to empty", [&] { return rules.Rename(59432, ""); }, CustomizeResult::EmptyName},
        {"rename unknown", [&] { return rules.Rename(59433, "x"); }, CustomizeResult::NoSuchBar},
        {"command not in the table", [&] { return rules.AddCommand(59432, 12345); }, CustomizeResult::NoSuchCommand},
        {"command to no bar", [&] { return rules.AddCommand(1, 32989); }, CustomizeResult::NoSuchBar},
        {"remove past the end", [&] { return rules.RemoveButton(538, 3); }, CustomizeResult::NoSuchButton},
        {"remove before the start", [&] { return rules.RemoveButton(538, -1); }, CustomizeResult::NoSuchButton},
        {"hide unknown", [&] { return rules.SetVisible(7, false); }, CustomizeResult::NoSuchBar},
    };
    for (const Case& c : cases) {
        const int before = host.calls;
        const CustomizeResult result = c.call();
        EXPECT_EQ(result, c.expected) << c.name;
        // A request that is done may change the host, so the call count is compared for refusals
        // only.
        if (result != CustomizeResult::Done) {
            EXPECT_EQ(host.calls, before) << c.name << ": a refused request changed a bar";
        }
    }
}

TEST(ToolbarCustomizeRules, TenUserBarsAtMostAndAFreedIdIsTakenAgain)
{
    FakeHost host;
    CToolbarCustomizeRules rules(host, kCommands);
    int id = 0;
    for (int n = 0; n < 10; ++n) {
        // The name has to differ each round, because NewBar refuses one in use; SuggestedName
        // supplies a free one.
        ASSERT_EQ(rules.NewBar(rules.SuggestedName(), id), CustomizeResult::Done);
        // Ids are handed out upwards without gaps, from 59432 for n = 0 to 59441 for n = 9.
        EXPECT_EQ(id, kFirstUserToolbarId + n);
    }
    EXPECT_EQ(rules.NewBar("eleventh", id), CustomizeResult::NoRoom);
    // A refusal sets the id to 0, so the caller is not left with the id of the tenth bar.
    EXPECT_EQ(id, 0);
    // 59435 is the fourth bar, in the middle of the range. Once deleted it is the only free id, so
    // the next bar must fill the gap.
    ASSERT_EQ(rules.Delete(59435), CustomizeResult::Done);
    ASSERT_EQ(rules.NewBar("again", id), CustomizeResult::Done);
    EXPECT_EQ(id, 59435);
    // Ten user bars and bar 538.
    EXPECT_EQ(host.bars.size(), 11U);
}

TEST(ToolbarCustomizeRules, ButtonsGoOnAndComeOff)
{
    FakeHost host;
    CToolbarCustomizeRules rules(host, kCommands);
    ASSERT_EQ(rules.AddCommand(538, 33145), CustomizeResult::Done);
    EXPECT_EQ(host.bars[0].buttons, (std::vector<int>{34142, 0, 34143, 33145}));
    // Index 1 is the separator: it counts as a button and is removed like one, and the entries
    // after it move down.
    ASSERT_EQ(rules.RemoveButton(538, 1), CustomizeResult::Done);
    EXPECT_EQ(host.bars[0].buttons, (std::vector<int>{34142, 34143, 33145}));
    ASSERT_EQ(rules.SetVisible(538, false), CustomizeResult::Done);
    EXPECT_FALSE(host.bars[0].visible);
}

TEST(ToolbarCustomizeRules, HowTheSheetListsAButton)
{
    FakeHost host;
    CToolbarCustomizeRules rules(host, kCommands);
    // Buttons and captions are matched by index. Command 0 occurs twice: without a caption (index
    // 1) it is a separator, with the caption "Filter" (index 5) it is a control. Command 33145
    // also occurs twice, once without a caption and once with "Cancel All", to show which text
    // wins over the table's "CancelAll".
    const CustomizeBar bar{538,
                           "Insert Script",
                           true,
                           {34142, 0, 33145, 33145, 99999, 0},
                           {"Exchange", "", "", "Cancel All", "", "Filter"}};
    struct Case {
        std::size_t index;
        const char* shown;
    };
    const Case cases[] = {
        {0, "Exchange"},    // a box no menu offers: its caption on the bar
        {1, "----------"},  // a separator
        {2, "CancelAll"},   // no caption of its own: the menu table's
        {3, "Cancel All"},  // its caption on the bar before the menu's
        {4, "(99999)"},     // neither: its id
        {5, "Filter"},      // a control without a command keeps its caption
        {6, "----------"},  // past the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.ButtonCaption(bar, c.index), c.shown) << c.index;
}

// Gives each test a frame with one built-in bar, 538, that has a single action. The frame is not
// shown unless a test does so.
class CustomizeOnAFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
        auto* selector = frame.addToolBar("Insert Script");
        // A plain QToolBar has no control id of its own; the property supplies the one the host
        // looks for, and the action gets its command id the same way.
        selector->setProperty(kControlIdProperty, 538);
        selector->addAction("Exchange")->setProperty(kCommandIdProperty, 34142);
    }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }
    QApplication& app = VRK::UI::Test::App();  // before any widget
    QMainWindow frame;
    // Command ids that arrived through the host's callback, in order.
    std::vector<int> ran;
};

TEST_F(CustomizeOnAFrame, AUserBarMadeInTheDialogRunsItsCommandAndSurvivesTheWorkspace)
{
    CFrameToolbarHost host(frame, [this](int id) { ran.push_back(id); });
    CToolbarCustomizeRules rules(host, kCommands);
    CToolbarCustomizeDialog dialog(rules, &frame);
    // Stands in for the question to the user and accepts the proposed name, so the new bar becomes
    // "Custom 1".
    dialog.SetNameAsker([](const std::string&, const std::string& proposed) { return proposed; });
    ASSERT_EQ(dialog.BarList()->count(), 1);
    EXPECT_EQ(dialog.Pages()->count(), 2);

    dialog.OnNewBar();
    ASSERT_EQ(dialog.BarList()->count(), 2);
    ASSERT_NE(host.Bar(59432), nullptr);
    EXPECT_EQ(host.Bar(59432)->windowTitle(), "Custom 1");
    // The new bar is now the target, so the commands added below go to 59432 and not to 538.
    EXPECT_EQ(dialog.TargetBar()->currentData().toInt(), 59432);
    // Rows follow kCommands: row 0 is 32989 and row 1 is 33145, which is why triggering action 1
    // below reports 33145.
    for (int row : {0, 1}) {
        dialog.CommandList()->setCurrentRow(row);
        dialog.OnAddCommand();
    }
    EXPECT_EQ(dialog.ButtonList()->count(), 2);
    host.Bar(59432)->actions().at(1)->trigger();
    EXPECT_EQ(ran, std::vector<int>{33145});

    // Hiding by the check, then the workspace round trip into a fresh frame.
    dialog.BarList()->item(0)->setCheckState(Qt::Unchecked);
    // Row 0 is bar 538, the lowest id. The check alone must reach the frame, with no further call
    // on the dialog.
    EXPECT_TRUE(host.Bar(538)->isHidden());
    CVRKPXMLSettings store;
    // Only the user ids are saved; 538 lies outside their range, so the load below counts one bar.
    host.SaveUserToolbars(store);

    // A frame without bars is needed here, because the loader skips an id that already has one.
    QMainWindow fresh;
    std::vector<int> freshRan;
    // A separate callback and list prove that the loaded button runs through the new host and not
    // the first one.
    CFrameToolbarHost freshHost(fresh, [&](int id) { freshRan.push_back(id); });
    EXPECT_EQ(freshHost.LoadUserToolbars(store), 1);
    QToolBar* bar = freshHost.Bar(59432);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->windowTitle(), "Custom 1");
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions().at(0)->text(), "Save WorkSpace");
    bar->actions().at(0)->trigger();
    EXPECT_EQ(freshRan, std::vector<int>{32989});

    // A deleted bar's key goes with the next save.
    dialog.BarList()->setCurrentRow(1);
    // The current row picks the bar to delete. Row 1 is the user bar; for row 0, bar 538, the
    // rules would refuse.
    dialog.OnDeleteBar();
    EXPECT_EQ(host.Bar(59432), nullptr);
    host.SaveUserToolbars(store);
    QMainWindow third;
    // No bar is expected and no button is triggered, so an empty callback will do.
    CFrameToolbarHost thirdHost(third, {});
    EXPECT_EQ(thirdHost.LoadUserToolbars(store), 0);
}

TEST_F(CustomizeOnAFrame, ARefusalIsShownAndChangesNothing)
{
    CFrameToolbarHost host(frame, {});
    CToolbarCustomizeRules rules(host, kCommands);
    CToolbarCustomizeDialog dialog(rules, &frame);
    // The answer is the name of the built-in bar, so the rules reply NameTaken and the dialog has
    // a refusal to show.
    dialog.SetNameAsker([](const std::string&, const std::string&) { return std::string("Insert Script"); });
    dialog.OnNewBar();
    EXPECT_EQ(dialog.Message()->text(), "A tool bar of this name already exists.");
    EXPECT_EQ(dialog.BarList()->count(), 1);
    // No button was picked in this test, so the request must leave the bar's one action in place.
    dialog.OnRemoveButton();
    EXPECT_EQ(host.Bar(538)->actions().size(), 1);
}

// Captures for a look at the dialog and a user bar on a frame (set KORVU_SHOTS to a folder).
TEST_F(CustomizeOnAFrame, Captures)
{
    // Without the variable the test is skipped, so an ordinary run writes no pictures.
    const char* folder = std::getenv("KORVU_SHOTS");
    if (folder == nullptr)
        GTEST_SKIP() << "KORVU_SHOTS not set";
    CFrameToolbarHost host(frame, {});
    CToolbarCustomizeRules rules(host, {{32989, "Save WorkSpace"},
                                        {33145, "CancelAll"},
                                        {33094, "StopAll"},
                                        {32920, "Application Theme"},
                                        {35044, "Access Property"},
                                        {35077, "Error Report"}});
    CToolbarCustomizeDialog dialog(rules, &frame);
    dialog.SetNameAsker([](const std::string&, const std::string&) { return std::string("My Orders"); });
    dialog.OnNewBar();
    // The order differs from the table's on purpose of the picture: the bar gets CancelAll,
    // StopAll and then Save WorkSpace.
    for (int row : {1, 2, 0}) {
        dialog.CommandList()->setCurrentRow(row);
        dialog.OnAddCommand();
    }
    frame.resize(700, 300);
    frame.show();
    dialog.show();
    // Lets pending layout and paint events run before the grab; the same is done again after the
    // page changes.
    QApplication::processEvents();
    dialog.grab().save(QString::fromLatin1(folder) + "/customize_toolbars.png");
    dialog.Pages()->setCurrentIndex(1);
    QApplication::processEvents();
    dialog.grab().save(QString::fromLatin1(folder) + "/customize_commands.png");
    frame.grab().save(QString::fromLatin1(folder) + "/user_toolbar.png");
}

}  // namespace
}  // namespace VRK::UI
