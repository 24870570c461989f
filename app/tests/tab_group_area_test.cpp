// The documents' tab groups: the tab menus and what a tab's place allows, the close rule,
// panes as tabbed documents and back, tabs moved between groups with their colours, and
// the "MDIDock" record (defaults, a group whose panes are all missing).
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

#include "app/frame/layout/dock_state.h"
#include "app/frame/main_frame.h"
#include "app/frame/layout/tab_group_area.h"
#include "ui/docking/tab_wnd.h"
#include "ui/docking_control_bar.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;
using VRK::UI::CKORVUDockingControlBar;
using VRK::UI::CVRKPXMLSettings;

namespace {

// Reduces a menu to its ids so that a table row can check order and separators in one comparison.
// The zeros in the rows stand between the runs of commands.
std::vector<int> Ids(const std::vector<TabMenuItem>& items)
{
    std::vector<int> ids;
    for (const TabMenuItem& item : items)
        ids.push_back(item.id);
    return ids;
}

// A pane that closes itself from its tab, as the trade book does.
class SelfClosingBar : public CKORVUDockingControlBar {
public:
    using CKORVUDockingControlBar::CKORVUDockingControlBar;
    // Returning true tells the area that the pane dealt with the click. Nothing is closed or
    // hidden here, so a page that disappears after the click would have been removed by the area
    // itself.
    bool OnTabCloseButton() override
    {
        ++closes;
        return true;
    }
    int closes = 0;
};

// A main window with the tab area in its centre and four panes docked at the left. The window owns
// the area and the panes through Qt's parent links, so the raw pointers here must not be deleted
// and are dead once the Area goes.
struct Area {
    // Members are initialised in the order they are declared, and Qt needs its application object
    // before the first widget. This member must therefore stay above frame; its value is just a
    // carrier for the call.
    bool appMade = (VRK::UI::Test::App(), true);
    QMainWindow frame;
    CTabGroupArea* area = new CTabGroupArea;
    std::map<int, CKORVUDockingControlBar*> panes;
    Area()
    {
        frame.setCentralWidget(area);
        for (int id : {21, 22, 23, 24}) {
            // Pane 24 is the one that handles its own close button. A test that casts panes[24] to
            // SelfClosingBar depends on this choice.
            auto* pane = id == 24 ? new SelfClosingBar(&frame) : new CKORVUDockingControlBar(&frame);
            pane->setWindowTitle(QStringLiteral("Pane %1").arg(id));
            pane->setWidget(new QLabel(QStringLiteral("content %1").arg(id)));
            pane->SetDlgCtrlID(id);
            pane->setObjectName(QString::number(id));
            frame.addDockWidget(Qt::LeftDockWidgetArea, pane);
            panes[id] = pane;
        }
        frame.resize(900, 600);
    }
    // Answers the id lookups of LoadMDIState. An unknown id such as 901 gives null and adds
    // nothing to the map, as operator[] would.
    QDockWidget* Find(int id) const
    {
        auto it = panes.find(id);
        return it != panes.end() ? it->second : nullptr;
    }
};

}  // namespace

TEST(TabGroupMenus, ItemsFollowTheAllowedBits)
{
    const int all =
        kTabMenuNewVertical | kTabMenuNewHorizontal | kTabMenuMoveNext | kTabMenuMovePrevious | kTabMenuTabbedDocument;
    struct Case {
        const char* name;
        bool drop;
        int allowed;
        std::vector<int> ids;
    };
    // The flag picks the menu: false gives 177, which starts with 57603 and 57602 whatever is
    // allowed; true gives 178, which ends with Cancel (id 2). A zero appears between two runs that
    // are both present, so 178 with nothing allowed is {2} and with a new vertical group {32965,
    // 0, 2}.
    const Case cases[] = {
        {"177 whole", false, all, {57603, 57602, 32976, 0, 32966, 32965, 0, 32969, 32967}},
        {"177 for a document alone", false, 0, {57603, 57602}},
        {"177 moves only", false, kTabMenuMoveNext, {57603, 57602, 0, 32969}},
        {"178 whole", true, all, {32966, 32965, 0, 32969, 32967, 0, 2}},
        {"178 nothing allowed", true, 0, {2}},
        {"178 new groups", true, kTabMenuNewVertical, {32965, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ids(TabMenuItems(c.drop, c.allowed)), c.ids) << c.name;
    EXPECT_EQ(TabMenuItems(true, 0).back().text, "&Cancel");
}

TEST(TabGroupMenus, WhatATabsPlaceAllows)
{
    struct Case {
        const char* name;
        int group, groups, tabs;
        bool vertical, pane;
        int bits;
    };
    // A new group needs at least two tabs in the old one, and once there are several groups it may
    // run in their direction alone. Next and previous need a neighbour on that side. Group 1 of 2
    // horizontal groups, with three tabs and a pane, thus gives new horizontal, previous and
    // tabbed document.
    const Case cases[] = {
        {"alone in the only group", 0, 1, 1, true, false, 0},
        {"two tabs, one group", 0, 1, 2, true, false, kTabMenuNewVertical | kTabMenuNewHorizontal},
        {"first of vertical groups", 0, 2, 2, true, false, kTabMenuNewVertical | kTabMenuMoveNext},
        {"last of horizontal groups", 1, 2, 3, false, true,
         kTabMenuNewHorizontal | kTabMenuMovePrevious | kTabMenuTabbedDocument},
        {"middle group, alone", 1, 3, 1, true, false, kTabMenuMoveNext | kTabMenuMovePrevious},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AllowedTabMenuItems(c.group, c.groups, c.tabs, c.vertical, c.pane), c.bits) << c.name;
}

TEST(TabGroupArea, CloseButtonClosesPaneTabsOnly)
{
    // The first argument says whether the tab holds a pane, the second whether the pane handled
    // the click itself. The three outcomes are then played through on real pages below.
    EXPECT_EQ(DecideTabClose(false, false), TabCloseAction::Ignore);
    EXPECT_EQ(DecideTabClose(true, false), TabCloseAction::ClosePaneTab);
    EXPECT_EQ(DecideTabClose(true, true), TabCloseAction::Handled);

    Area a;
    auto* document = new QPlainTextEdit;
    a.area->AddPage(document, QStringLiteral("notes.txt"));
    QWidget* page = a.area->ControlBarToTabbedDocument(a.panes[21]);
    QWidget* self = a.area->ControlBarToTabbedDocument(a.panes[24]);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(a.area->PageCount(), 3);
    a.area->OnTabClose(document);
    EXPECT_EQ(a.area->PageCount(), 3) << "a document's tab does not close";
    a.area->OnTabClose(self);
    EXPECT_EQ(static_cast<SelfClosingBar*>(a.panes[24])->closes, 1);
    EXPECT_EQ(a.area->PageCount(), 3) << "the pane closed itself";
    // The content is looked up while it still sits in the page. Closing moves it back into the
    // pane, so the pointer has to be taken first to prove that the same widget returned.
    QWidget* content = page->findChild<QLabel*>();
    a.area->OnTabClose(page);
    EXPECT_EQ(a.area->PageCount(), 2);
    EXPECT_EQ(a.panes[21]->widget(), content) << "the content went back into the pane";
    EXPECT_TRUE(a.panes[21]->isHidden());
}

// A plug-in's bar as the host meets it: a plain dock the cast to the host's bar does not know,
// whose close event is its whole close path (Cancel ignores it).
class ForeignBar : public QDockWidget {
public:
    using QDockWidget::QDockWidget;
    // Counts the close events, so that the test notices a click that never reaches the bar as well
    // as one that closes it twice.
    int closeEvents = 0;
    // Plays the user's Cancel: an ignored close event makes QWidget::close fail and leaves the
    // widget open.
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeEvents;
        if (refuse)
            event->ignore();
        else
            QDockWidget::closeEvent(event);
    }
};

TEST(TabGroupArea, ATabsCloseButtonClosesAPaneTheCastDoesNotKnow)
{
    struct Case {
        const char* name;
        bool refuse;
        bool deleteOnClose;
    };
    for (const Case& c :
         {Case{"Cancel", true, false}, Case{"closed", false, false}, Case{"closed and deleted", false, true}}) {
        SCOPED_TRACE(c.name);
        Area a;
        auto* bar = new ForeignBar(QStringLiteral("Watch 1"), &a.frame);
        auto* content = new QLabel(QStringLiteral("rows"));
        bar->setWidget(content);
        bar->refuse = c.refuse;
        // With this attribute Qt deletes the bar after an accepted close. The area must therefore
        // put the content back and drop its page without relying on the bar living on.
        bar->setAttribute(Qt::WA_DeleteOnClose, c.deleteOnClose);
        a.frame.addDockWidget(Qt::RightDockWidgetArea, bar);
        // A QPointer turns null when its object is deleted, so the test can ask whether the bar is
        // gone without touching freed memory.
        QPointer<ForeignBar> alive(bar);
        QWidget* page = a.area->ControlBarToTabbedDocument(bar);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(a.area->PageCount(), 1);
        a.area->OnTabClose(page);
        // Even the bar marked for deletion is still here at this point, because Qt deletes it
        // through a posted event. The checks on bar below depend on that.
        ASSERT_FALSE(alive.isNull());
        EXPECT_EQ(bar->closeEvents, 1);
        if (c.refuse) {
            EXPECT_EQ(a.area->PageOfPane(bar), page) << "a refused close leaves the tab as it was";
            EXPECT_TRUE(page->isAncestorOf(content));
            continue;
        }
        EXPECT_EQ(a.area->PageCount(), 0);
        EXPECT_EQ(a.area->PageOfPane(bar), nullptr);
        EXPECT_EQ(bar->widget(), content) << "the content went back into the closed pane";
        EXPECT_TRUE(bar->isHidden());
        // No event loop runs here, so the deferred deletion has to be delivered by hand. After
        // this call bar and content may be gone, and alive is the one pointer that may be asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(alive.isNull(), c.deleteOnClose);
    }
}

TEST(TabGroupArea, TabsMoveBetweenGroupsWithTheirColours)
{
    Area a;
    QWidget* first = a.area->ControlBarToTabbedDocument(a.panes[21]);
    QWidget* second = a.area->ControlBarToTabbedDocument(a.panes[22]);
    QWidget* third = a.area->ControlBarToTabbedDocument(a.panes[23]);
    auto* group0 = a.area->TabWnd(0);
    // The tab's index is looked up again for each colour call, since it belongs to a group and
    // changes as tabs move.
    group0->SetTabColour(group0->indexOf(second), QColor(200, 40, 40));
    EXPECT_FALSE(a.area->MoveToNeighbourGroup(second, true)) << "no next group";
    // The false asks for a horizontal split. Group 0 keeps first and third, and second goes to a
    // new group 1; from then on a vertical split is refused.
    ASSERT_TRUE(a.area->MoveToNewGroup(second, false));
    EXPECT_EQ(a.area->GroupCount(), 2);
    EXPECT_FALSE(a.area->VerticalGroups());
    EXPECT_FALSE(a.area->MoveToNewGroup(third, true)) << "groups run one way";
    auto* group1 = a.area->TabWnd(1);
    // The colour has to travel with the page. If it stayed with the old index, third, which moves
    // up into that place in group 0, would take it over.
    EXPECT_EQ(group1->StoredTabColour(group1->indexOf(second)), QColor(200, 40, 40));
    ASSERT_TRUE(a.area->MoveToNeighbourGroup(third, true));
    EXPECT_EQ(a.area->GroupOf(third), group1);
    // This takes the last tab out of group 0, so that group is removed and all three pages end up
    // in the other one.
    ASSERT_TRUE(a.area->MoveToNeighbourGroup(first, true));
    EXPECT_EQ(a.area->GroupCount(), 1) << "the emptied group went";
    EXPECT_EQ(a.area->PageCount(), 3);
    // The dropped tab's menu is 178 with what its place allows.
    QMenu* menu = a.area->BuildTabMenu(first, true);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("178"));
    EXPECT_EQ(menu->actions().back()->text(), QStringLiteral("&Cancel"));
    // The caller owns the menu BuildTabMenu returns.
    delete menu;
    // "Tabbed Document" on a pane's tab gives the pane back, floating.
    ASSERT_TRUE(a.area->OnTabCommand(kCommandTabbedDocument, first));
    EXPECT_TRUE(a.panes[21]->isFloating());
    EXPECT_NE(a.panes[21]->widget(), nullptr);
}

TEST(TabGroupArea, AutomaticAndStoredColours)
{
    Area a;
    a.area->ControlBarToTabbedDocument(a.panes[21]);
    a.area->ControlBarToTabbedDocument(a.panes[22]);
    auto* bar = a.area->TabWnd(0)->ColourBar();
    // With automatic colours off and none stored, the answer is an invalid QColor, which serves as
    // "no colour".
    EXPECT_FALSE(bar->TabColour(0).isValid());
    bar->EnableAutoColor(true);
    bar->SetAutoColors({0x112233, 0x445566});
    // The palette is taken by tab index and its numbers are read as red, green, blue. The colours
    // in the saved record run the other way, with red in the low byte.
    EXPECT_EQ(bar->TabColour(1), QColor::fromRgb(0x445566));
    // A colour set by hand wins over the automatic one, even while automatic colours stay on.
    bar->SetTabColour(1, QColor(1, 2, 3));
    EXPECT_EQ(bar->TabColour(1), QColor(1, 2, 3));
}

namespace {

// Gives each test empty settings trees. What one settings object writes can be read by another one
// later, so without the reset before and after, a record saved by one test would be loaded by the
// next.
class MDIState : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }
};

}  // namespace

TEST_F(MDIState, RoundTripOfGroupsTabsColoursAndSplitter)
{
    // Declared outside the block so that it outlives the first Area. The second Area can then get
    // its layout from the saved settings alone and is compared with this copy at the end.
    MDIStateRecord saved;
    {
        Area a;
        a.frame.show();
        a.area->ControlBarToTabbedDocument(a.panes[21]);
        QWidget* second = a.area->ControlBarToTabbedDocument(a.panes[22]);
        a.area->ControlBarToTabbedDocument(a.panes[23]);
        a.area->AddPage(new QPlainTextEdit, QStringLiteral("notes.txt"));  // documents carry nothing
        // Group 0 now holds Pane 21, Pane 23 and notes.txt, group 1 holds Pane 22. The record
        // keeps two tabs for group 0, because a document is not saved.
        ASSERT_TRUE(a.area->MoveToNewGroup(second, true));
        a.area->TabWnd(0)->SetTabColour(0, QColor(10, 20, 30));
        a.area->TabWnd(1)->SetTabColour(0, QColor(200, 100, 0));
        // Index 1 is Pane 23. The document stands behind it, so leaving the document out of the
        // record does not shift the index.
        a.area->TabWnd(0)->setCurrentIndex(1);
        a.area->setSizes({600, 300});
        VRK::UI::Test::Pump();
        a.area->SetActiveGroup(a.area->TabWnd(1));
        ASSERT_TRUE(CVRKPMainClientAreaWndXML::SaveMDIState(*a.area));
        saved = CVRKPMainClientAreaWndXML::Capture(*a.area);
    }
    ASSERT_EQ(saved.groups.size(), 2u);
    ASSERT_EQ(saved.groups[0].tabs.size(), 2u);
    // QColor(10, 20, 30) is 0A, 14 and 1E in hex; with blue on top that makes 1E140A. A tab
    // without a colour is stored as all ones, as the next check shows.
    EXPECT_EQ(saved.groups[0].tabs[0].clrTab, 0x1E140Au);  // red in the low byte
    EXPECT_EQ(saved.groups[0].tabs[1].clrTab, 0xFFFFFFFFu);

    Area b;
    b.frame.show();
    ASSERT_TRUE(CVRKPMainClientAreaWndXML::LoadMDIState(*b.area, [&b](int id) { return b.Find(id); }));
    VRK::UI::Test::Pump();
    ASSERT_EQ(b.area->GroupCount(), 2);
    EXPECT_EQ(b.area->TabWnd(0)->count(), 2);
    EXPECT_EQ(b.area->TabWnd(0)->tabText(1), QStringLiteral("Pane 23"));
    EXPECT_EQ(b.area->TabWnd(0)->StoredTabColour(0), QColor(10, 20, 30));
    EXPECT_EQ(b.area->TabWnd(1)->StoredTabColour(0), QColor(200, 100, 0));
    EXPECT_EQ(b.area->TabWnd(0)->currentIndex(), 1);
    EXPECT_EQ(b.area->ActiveGroup(), b.area->TabWnd(1));
    // The lookup must have returned the new window's own pane for the saved id.
    EXPECT_EQ(CTabGroupArea::PaneOf(b.area->TabWnd(1)->widget(0)), b.panes[22]);
    // Capturing the restored area again compares the whole record in one go, including the parts
    // that have no check of their own above.
    EXPECT_EQ(CVRKPMainClientAreaWndXML::Capture(*b.area), saved);
    EXPECT_TRUE(CVRKPMainClientAreaWndXML::FocusFirstMDIChildContent(*b.area));
}

TEST_F(MDIState, GroupWhosePanesAreAllMissingIsDropped)
{
    // Three groups are written, but ids 901, 902 and 903 have no pane. Group 1 loses both its tabs
    // and is dropped; group 2 keeps Pane 22 and moves up to index 1. The record still has three
    // splitter sizes for the two groups that remain.
    MDIStateRecord record;
    record.groups.resize(3);
    record.groups[0].tabs = {{"Pane 21", 1, 0xFFFFFFFF, 21}};
    record.groups[1].tabs = {{"Gone", 1, 0xFFFFFFFF, 901}, {"Gone too", 1, 0xFFFFFFFF, 902}};
    record.groups[2].tabs = {{"Pane 22", 1, 0x0000FF, 22}, {"Gone", 1, 0xFFFFFFFF, 903}};
    record.splitterSizes = {300, 300, 300};
    CVRKPXMLSettings writer(false, false);
    ASSERT_TRUE(WriteMDIStateRecord(writer, record));
    Area a;
    ASSERT_TRUE(CVRKPMainClientAreaWndXML::LoadMDIState(*a.area, [&a](int id) { return a.Find(id); }));
    ASSERT_EQ(a.area->GroupCount(), 2);
    EXPECT_EQ(a.area->TabWnd(1)->count(), 1);
    // The stored 0x0000FF has its set byte in the lowest place, which is red.
    EXPECT_EQ(a.area->TabWnd(1)->StoredTabColour(0), QColor(255, 0, 0));
}

TEST_F(MDIState, MissingKeyValuesAndAnotherFormat)
{
    Area a;
    // SetUp emptied the trees, so there is no record to find. The load reports false and the area
    // keeps the single group it was built with.
    EXPECT_FALSE(CVRKPMainClientAreaWndXML::LoadMDIState(*a.area, {}));
    EXPECT_EQ(a.area->GroupCount(), 1);

    CVRKPXMLSettings writer(false, false);
    // The writes that follow go to the key created last, so the order of CreateKey and Write
    // decides where a value lands.
    ASSERT_TRUE(writer.CreateKey("MDIDock\\GroupCount-0\\TabGroup"));
    writer.Write("TabsNum", std::int32_t{1});
    writer.Write("DocumentsMenu", std::int32_t{1});
    ASSERT_TRUE(writer.CreateKey("MDIDock\\GroupCount-0\\TabGroup\\Tabs-0"));
    writer.Write("BarID", std::int32_t{21});
    // The key already exists through its children. Creating it again succeeds, makes it the
    // current key and keeps the groups written beneath it.
    ASSERT_TRUE(writer.CreateKey("MDIDock"));
    writer.Write("CountTabbedGroups", std::int32_t{1});
    CVRKPXMLSettings reader(false, true);
    MDIStateRecord record;
    ASSERT_TRUE(ReadMDIStateRecord(reader, record));
    // No version was written, so it reads as 0. Reading such a record still succeeds and fills in
    // defaults; it is LoadMDIState that turns it down further on.
    EXPECT_EQ(record.formatVersion, 0);
    ASSERT_EQ(record.groups.size(), 1u);
    EXPECT_EQ(record.groups[0].tabBorderSize, 1);
    EXPECT_EQ(record.groups[0].enableTabSwap, 1) << "swap follows DocumentsMenu";
    EXPECT_EQ(record.groups[0].activeTab, -1);
    EXPECT_EQ(record.groups[0].tabs[0].clrTab, 0xFFFFFFFFu);
    // A record of another format leaves the groups as built.
    EXPECT_FALSE(CVRKPMainClientAreaWndXML::LoadMDIState(*a.area, [&a](int id) { return a.Find(id); }));
    // The lookup could have supplied pane 21, so zero pages shows that the refused record moved no
    // pane into the area.
    EXPECT_EQ(a.area->PageCount(), 0);
}

TEST(TabGroupArea, SubWindowsCascadeInsideTheArea)
{
    struct Case {
        int index, count, width, height;
        SubWindowPlace place;
    };
    // A window takes three quarters of the area and each index shifts it by 28, so index 2 starts
    // at 56. Index 9 would start at 252; with 250 to spare across and 75 down, it wraps to 252 mod
    // 251 = 1 and 252 mod 76 = 24.
    const Case cases[] = {
        {0, 3, 1600, 800, {0, 0, 1200, 600}},
        {2, 3, 1600, 800, {56, 56, 1200, 600}},
        {9, 10, 1000, 300, {1, 24, 750, 225}},  // the cascade starts over at the area's edge
        {0, 1, 300, 150, {0, 0, 300, 150}},       // a small area: the window takes it whole
        {0, 1, 0, 0, {0, 0, 480, 360}},           // not laid out yet: a size every screen has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.count));
        EXPECT_EQ(PlaceSubWindow(c.index, c.count, c.width, c.height), c.place);
    }
    // However many windows, each stays wholly inside.
    for (int index = 0; index < 40; ++index) {
        // Neither the rounding of an odd height nor the wrapping may push a window out. Index 39
        // would be shifted by 1092 without wrapping, far beyond the free space in both directions.
        const SubWindowPlace place = PlaceSubWindow(index, 40, 1004, 533);
        EXPECT_GE(place.x, 0);
        EXPECT_GE(place.y, 0);
        EXPECT_LE(place.x + place.width, 1004) << index;
        EXPECT_LE(place.y + place.height, 533) << index;
    }
}

// "Tabbed Document" off: every page an ordinary sub-window inside the area; on again: the
// groups as they were, tab by tab; a pane closed meanwhile is gone, one made a tabbed
// document meanwhile joins its group.
TEST(TabGroupArea, TabbedDocumentOffThenOnGivesTheSameGroups)
{
    Area a;
    a.frame.show();
    a.area->ControlBarToTabbedDocument(a.panes[21]);
    QWidget* second = a.area->ControlBarToTabbedDocument(a.panes[22]);
    a.area->ControlBarToTabbedDocument(a.panes[23]);
    auto* notes = new QPlainTextEdit;
    a.area->AddPage(notes, QStringLiteral("notes.txt"));
    ASSERT_TRUE(a.area->MoveToNewGroup(second, true));
    a.area->TabWnd(0)->SetTabColour(1, QColor(10, 20, 30));
    a.area->TabWnd(0)->setCurrentIndex(1);
    a.area->SetActiveGroup(a.area->TabWnd(1));
    VRK::UI::Test::Pump();
    // Describes the groups through Tabs and CurrentTab, which answer in both modes, so the same
    // text can be compared before, during and after the switch. A star marks a tab with a colour,
    // and the last entry of a group is its current index.
    const auto layout = [&a] {
        std::vector<std::vector<std::string>> groups;
        for (int g = 0; g < a.area->GroupCount(); ++g) {
            std::vector<std::string> tabs;
            for (const CTabGroupArea::TabEntry& tab : a.area->Tabs(g))
                tabs.push_back(tab.title.toStdString() + (tab.colour.isValid() ? "*" : ""));
            tabs.push_back("current " + std::to_string(a.area->CurrentTab(g)));
            groups.push_back(tabs);
        }
        return groups;
    };
    const std::vector<std::vector<std::string>> before = layout();
    ASSERT_EQ(before, (std::vector<std::vector<std::string>>{{"Pane 21", "Pane 23*", "notes.txt", "current 1"},
                                                             {"Pane 22", "current 0"}}));
    // Taken while the tabs are showing, as the measure for the two later captures.
    const MDIStateRecord saved = CVRKPMainClientAreaWndXML::Capture(*a.area);

    a.area->SetTabbedDocuments(false);
    VRK::UI::Test::Pump();
    EXPECT_FALSE(a.area->TabbedDocuments());
    QMdiArea* subs = a.area->SubWindowArea();
    ASSERT_NE(subs, nullptr);
    EXPECT_TRUE(subs->isVisible());
    // Three panes and the document: pages of both kinds, from both groups, become sub-windows.
    ASSERT_EQ(subs->subWindowList().size(), 4);
    const QRect inside = subs->viewport()->rect();
    for (QMdiSubWindow* sub : subs->subWindowList()) {
        EXPECT_TRUE(sub->isVisible()) << sub->windowTitle().toStdString();
        EXPECT_TRUE(inside.contains(sub->geometry())) << sub->windowTitle().toStdString();
        EXPECT_NE(sub->widget(), nullptr);
    }
    for (int g = 0; g < a.area->GroupCount(); ++g)
        EXPECT_FALSE(a.area->TabWnd(g)->isVisible());
    // The layout is kept while the pages are sub-windows: a save in between loses nothing.
    EXPECT_EQ(layout(), before);
    // The record notes the mode as 0 while still describing the groups, so a workspace saved now
    // can bring both back.
    MDIStateRecord off = CVRKPMainClientAreaWndXML::Capture(*a.area);
    EXPECT_EQ(off.mdiTabbedGroup, 0);
    // (Hidden groups have no window rectangle of their own; the load does not read it.)
    ASSERT_EQ(off.groups.size(), saved.groups.size());
    for (std::size_t g = 0; g < off.groups.size(); ++g)
        off.groups[g].rect = saved.groups[g].rect;
    EXPECT_EQ(off.groups, saved.groups);
    // Panes stay tabbed documents for those who ask.
    EXPECT_NE(a.area->PageOfPane(a.panes[21]), nullptr);
    // The window in front is the current tab of the active group, here group 1. The null test
    // turns a missing active window into a failed comparison instead of a crash.
    EXPECT_EQ(subs->activeSubWindow() != nullptr ? subs->activeSubWindow()->windowTitle() : QString(),
              QStringLiteral("Pane 22"));

    // Off then on: the same groups, tabs, colours and current tabs.
    a.area->SetTabbedDocuments(true);
    VRK::UI::Test::Pump();
    EXPECT_TRUE(a.area->TabbedDocuments());
    EXPECT_EQ(layout(), before);
    // The sub-window area is hidden and emptied but not deleted, so subs stays valid and is used
    // again when the mode goes off a second time.
    EXPECT_FALSE(subs->isVisible());
    EXPECT_TRUE(subs->subWindowList().isEmpty());
    EXPECT_EQ(a.area->ActiveGroup(), a.area->TabWnd(1));
    for (int g = 0; g < a.area->GroupCount(); ++g)
        EXPECT_TRUE(a.area->TabWnd(g)->isVisible());
    // The groups are visible again and have their rectangles back, so the whole record must match
    // without the correction made above.
    EXPECT_EQ(CVRKPMainClientAreaWndXML::Capture(*a.area), saved);

    // While off, a pane closed from its window goes, and a pane made a tabbed document joins
    // the active group.
    a.area->SetTabbedDocuments(false);
    QMdiSubWindow* first = nullptr;
    // Sub-windows are matched by title because their order in the list need not be the order of
    // the tabs.
    for (QMdiSubWindow* sub : subs->subWindowList())
        if (sub->windowTitle() == QStringLiteral("Pane 21"))
            first = sub;
    ASSERT_NE(first, nullptr);
    first->close();
    a.area->ControlBarToTabbedDocument(a.panes[24]);
    VRK::UI::Test::Pump();
    // Four again: Pane 21 left and Pane 24 came in.
    EXPECT_EQ(subs->subWindowList().size(), 4);
    EXPECT_EQ(a.area->PageOfPane(a.panes[21]), nullptr);
    a.area->SetTabbedDocuments(true);
    VRK::UI::Test::Pump();
    // Pane 23 stays the current tab of its group, so its index falls from 1 to 0 when Pane 21 in
    // front of it goes. Pane 24 joined group 1, the active one, and became its current tab.
    EXPECT_EQ(layout(), (std::vector<std::vector<std::string>>{{"Pane 23*", "notes.txt", "current 0"},
                                                               {"Pane 22", "Pane 24", "current 1"}}));
}

// A workspace saved with "Tabbed Document" off comes back with it off, the groups kept.
TEST_F(MDIState, TabbedDocumentOffIsKeptAndTheGroupsWithIt)
{
    {
        Area a;
        a.frame.show();
        a.area->ControlBarToTabbedDocument(a.panes[21]);
        a.area->ControlBarToTabbedDocument(a.panes[22]);
        a.area->SetTabbedDocuments(false);
        ASSERT_TRUE(CVRKPMainClientAreaWndXML::SaveMDIState(*a.area));
    }
    // The first Area is gone by now, so both the mode and the groups have to come from the
    // settings.
    Area b;
    b.frame.show();
    ASSERT_TRUE(CVRKPMainClientAreaWndXML::LoadMDIState(*b.area, [&b](int id) { return b.Find(id); }));
    VRK::UI::Test::Pump();
    EXPECT_FALSE(b.area->TabbedDocuments());
    ASSERT_NE(b.area->SubWindowArea(), nullptr);
    // The load already shows the two panes as sub-windows; their places in the group are checked
    // once the tabs are back on.
    EXPECT_EQ(b.area->SubWindowArea()->subWindowList().size(), 2);
    b.area->SetTabbedDocuments(true);
    ASSERT_EQ(b.area->GroupCount(), 1);
    EXPECT_EQ(b.area->TabWnd(0)->count(), 2);
    EXPECT_EQ(b.area->TabWnd(0)->tabText(1), QStringLiteral("Pane 22"));
}

TEST(TabGroupArea, ThemeSwitchesReachPanesAndGroups)
{
    struct Case {
        const char* name;
        MDITabSettings settings;
        VRK::UI::DockingSwitches switches;
    };
    MDITabSettings oneNote;
    oneNote.oneNoteTabs = true;
    oneNote.dockingTabColours = true;
    oneNote.showHiddenOnClick = true;
    MDITabSettings themed;
    themed.themeNotZero = themed.theme3or6 = themed.flatTheme = true;
    themed.maximizeUndocked = themed.doubleClickMaximizes = themed.autoHideAnimation = true;
    const Case cases[] = {
        {"defaults", MDITabSettings{}, {0, false, false, true, false, false, false, false}},
        {"OneNote, colours, click", oneNote, {4, false, true, true, true, false, false, false}},
        {"themed, flat, maximise, animation", themed, {5, true, false, true, false, true, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DockingSwitchesOf(c.settings), c.switches) << c.name;

    Area a;
    a.area->ControlBarToTabbedDocument(a.panes[21]);
    VRK::UI::DockingSwitches locked;
    locked.tabSwap = false;
    locked.tabStyle = 4;
    a.area->ApplySwitches(locked);
    // The group is made after the switches were applied, so the loop checks two ways of receiving
    // them: group 0 was changed in place, group 1 has to take over the values the area kept.
    a.area->CreateTabGroup();
    for (int g = 0; g < a.area->GroupCount(); ++g) {
        EXPECT_FALSE(a.area->TabWnd(g)->TabSwap()) << g;
        EXPECT_FALSE(a.area->TabWnd(g)->isMovable()) << g;
    }
    EXPECT_EQ(a.area->TabWnd(0)->tabShape(), QTabWidget::Triangular);
    EXPECT_FALSE(a.area->TabWnd(0)->ColourBar()->IsAutoColor());
    locked.tabColours = true;
    // Applying again must reach groups that already exist. The switch for tab colours is what
    // turns on the automatic colouring of their bars.
    a.area->ApplySwitches(locked);
    EXPECT_TRUE(a.area->TabWnd(1)->ColourBar()->IsAutoColor());
}

// The background picture's transparent copy is made on the calling thread; it must be the
// copy Qt's own conversion and mask made, for the picture's usual formats.
TEST(TabGroupArea, ThePicturesWhiteGoesTransparentAsQtsMaskMadeIt)
{
    // The formats cover pictures with and without alpha, premultiplied colour and three bytes a
    // pixel, whose rows are laid out differently from the 32-bit ones.
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888}) {
        QImage picture(5, 3, format);
        picture.fill(Qt::white);
        picture.setPixelColor(0, 0, QColor(10, 20, 30));
        // One step away from white in blue alone: the match has to be exact, so this pixel must
        // not turn transparent.
        picture.setPixelColor(1, 0, QColor(255, 255, 254));
        // These two pixels carry alpha. In the formats without an alpha channel it is lost when
        // the pixel is set, so the half-transparent white is plain white there.
        picture.setPixelColor(2, 1, QColor(255, 255, 255, 128));
        picture.setPixelColor(3, 2, QColor(200, 100, 50, 0));

        QImage expected = picture.convertToFormat(QImage::Format_ARGB32);
        // The reference is built with Qt's own mask, which marks the pixels of the given white as
        // the ones to leave out, and is then set as the alpha channel.
        expected.setAlphaChannel(expected.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskOutColor));
        const QImage made = VRK::UI::WithoutWhite(picture);

        ASSERT_EQ(made.format(), QImage::Format_ARGB32) << format;
        ASSERT_EQ(made.size(), picture.size()) << format;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // The colour of a pixel that is not opaque goes through Qt's premultiplied form
                // and loses precision there: its alpha is compared, an opaque pixel whole.
                const QRgb want = expected.pixel(x, y);
                const QRgb got = made.pixel(x, y);
                EXPECT_EQ(qAlpha(got), qAlpha(want)) << "format " << format << " at " << x << "," << y;
                if (qAlpha(want) == 255) {
                    EXPECT_EQ(got, want) << "format " << format << " at " << x << "," << y;
                }
            }
    }
}
