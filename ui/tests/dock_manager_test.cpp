// The dock manager on a real main window, offscreen: auto-hidden panes on their strips,
// sliding out over the centre and pinned back; floating panes maximised; the layout saved
// under "DockManager" and rebuilt in a second window; another format left as built.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLabel>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "ui/docking/dock_manager_xml.h"
#include "ui/docking_control_bar.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::UI;

namespace {

// Each test builds a Window, drives its CVRKPDockManagerXML and reads the outcome back from the Qt
// widgets. The layout tests save from a Window in an inner scope, let it be destroyed, then load
// into a second one, so the layout has to travel through the settings trees. Loading has two
// steps: LoadState reads the record and RestoreDockState places the panes. This constant screen
// list stands in for the real display, so maximised and off-screen rectangles come out the same on
// any machine.
const QVector<QRect> kScreens = {QRect(0, 0, 1600, 900)};

// A window with a centre and four panes: 11 and 12 left, 13 right, 14 bottom.
struct Window {
    QMainWindow frame;
    CVRKPDockManagerXML* manager;
    // The panes have the frame as their Qt parent and die with it, so these pointers are only for
    // lookup and must not be deleted.
    std::map<int, QDockWidget*> panes;

    Window()
    {
        frame.setCentralWidget(new QLabel(QStringLiteral("centre")));
        frame.resize(1000, 700);
        manager = new CVRKPDockManagerXML(frame);
        manager->SetScreenAreas([] { return kScreens; });
        const std::pair<int, Qt::DockWidgetArea> places[] = {{11, Qt::LeftDockWidgetArea},
                                                             {12, Qt::LeftDockWidgetArea},
                                                             {13, Qt::RightDockWidgetArea},
                                                             {14, Qt::BottomDockWidgetArea}};
        for (const auto& [id, area] : places) {
            auto* pane = new CKORVUDockingControlBar(&frame);
            pane->setWindowTitle(QStringLiteral("Pane %1").arg(id));
            pane->setWidget(new QLabel(QStringLiteral("content %1").arg(id)));
            pane->SetDlgCtrlID(id);
            frame.addDockWidget(area, pane);
            manager->RegisterPane(pane, id);
            panes[id] = pane;
        }
        frame.show();
        // Lets the pending show and layout events run, because the tests read the geometry of the
        // centre and of the panes.
        VRK::UI::Test::Pump();
    }
};

// The trees are emptied on both sides of a test, so a layout saved by one test is not there for
// the next. The application object comes first because no widget can be built without it.
class DockManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }
};

// A plug-in's bar as the host meets it: a plain dock that does not derive from the host's
// docking bar, with the state calls by name, keeping its "Profile" section in the workspace.
class ForeignPane : public QDockWidget {
    Q_OBJECT
public:
    using QDockWidget::QDockWidget;
    // Q_INVOKABLE puts the method in the meta-object, which is how it can be called by name
    // without a cast to this class. The call is logged before any work, so a test sees the exact
    // profile string and the number of calls even if the write fails.
    Q_INVOKABLE bool SaveState(const QString& profile, int, int)
    {
        Profiles.push_back("save " + profile.toStdString());
        // The second constructor argument is false wherever this file writes and true where it
        // only reads.
        CVRKPXMLSettings registry(false, false);
        return registry.CreateKey(kSection) && registry.Write("WatchName", std::string_view(Name));
    }
    Q_INVOKABLE bool LoadState(const QString& profile, int, int)
    {
        Profiles.push_back("load " + profile.toStdString());
        CVRKPXMLSettings registry(false, true);
        std::string name;
        // The value is read into a local and copied only on success, so a missing section or value
        // leaves Name as it was. The method still returns true then.
        if (registry.Open(kSection) && registry.Read("WatchName", name))
            Name = name;
        return true;
    }
    // The section does not depend on the profile passed in, so it lies outside the "DockManager"
    // key.
    static constexpr const char* kSection = "PLUGINDLLS\\Quotix\\Watch-26601\\Profile";
    std::string Name;
    std::vector<std::string> Profiles;
};

// Sends the enter event straight to the widget, since no real pointer moves in an offscreen run.
// sendEvent delivers it before returning, so the caller can check the result at once.
void Hover(QWidget* widget)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &enter);
}

}  // namespace

TEST_F(DockManager, PanesAreNamedByTheirIds)
{
    Window w;
    // QMainWindow matches docks by object name when it restores a state, so a name made from the
    // id lets a saved state find the same pane in another window.
    EXPECT_EQ(w.panes[13]->objectName(), QStringLiteral("13"));
    EXPECT_EQ(w.manager->FindBarByID(13), w.panes[13]);
    EXPECT_EQ(w.manager->FindBarByID(99), nullptr);
    EXPECT_EQ(PaneControlId(w.panes[12]), 12);
}

TEST_F(DockManager, AutoHiddenPaneSlidesOutOverTheCentreAndDocksBackWhenPinned)
{
    Window w;
    DockingSwitches switches;
    // Without animation the panel can be checked for its final geometry right after the hover,
    // with no waiting.
    switches.animation = false;
    w.manager->ApplySwitches(switches);
    CAutoHideStrips& strips = w.manager->AutoHide();
    // Taken before the pane is hidden, because the content moves into the sliding panel. The same
    // pointer must be back in the pane after pinning.
    QWidget* content = w.panes[13]->widget();
    strips.SetAutoHide(w.panes[13], w.frame.dockWidgetArea(w.panes[13]));
    VRK::UI::Test::Pump();
    EXPECT_TRUE(strips.IsAutoHidden(w.panes[13]));
    EXPECT_EQ(strips.SideOf(w.panes[13]), Qt::RightDockWidgetArea);
    EXPECT_TRUE(strips.Strip(Qt::RightDockWidgetArea)->isVisible());
    EXPECT_FALSE(strips.Strip(Qt::LeftDockWidgetArea)->isVisible());
    EXPECT_FALSE(w.panes[13]->isVisible());

    // Hover slides it out at the right edge of the centre, its content in the panel.
    Hover(strips.Button(w.panes[13]));
    EXPECT_EQ(strips.SlidOut(), w.panes[13]);
    EXPECT_TRUE(strips.Panel()->isVisible());
    EXPECT_TRUE(strips.Panel()->isAncestorOf(content));
    const QRect centre = w.frame.centralWidget()->geometry();
    EXPECT_EQ(strips.Panel()->geometry().right(), centre.right());
    EXPECT_EQ(strips.Panel()->geometry().height(), centre.height());

    // The pin docks it back with its content, and the strip empties.
    ASSERT_TRUE(strips.Pin(w.panes[13]));
    VRK::UI::Test::Pump();
    EXPECT_FALSE(strips.IsAutoHidden(w.panes[13]));
    EXPECT_FALSE(strips.Panel()->isVisible());
    EXPECT_EQ(w.panes[13]->widget(), content);
    EXPECT_EQ(w.frame.dockWidgetArea(w.panes[13]), Qt::RightDockWidgetArea);
    EXPECT_TRUE(w.panes[13]->isVisible());
    EXPECT_FALSE(strips.Strip(Qt::RightDockWidgetArea)->isVisible());
}

TEST_F(DockManager, ClickOnlySwitchIgnoresHover)
{
    Window w;
    DockingSwitches switches;
    switches.animation = false;
    switches.showOnClick = true;
    w.manager->ApplySwitches(switches);
    CAutoHideStrips& strips = w.manager->AutoHide();
    strips.SetAutoHide(w.panes[14], Qt::BottomDockWidgetArea);
    // The hover comes first and must leave nothing slid out, so the slide-out seen afterwards is
    // due to the click alone. The second click on the same button slides the pane in again.
    Hover(strips.Button(w.panes[14]));
    EXPECT_EQ(strips.SlidOut(), nullptr);
    strips.Button(w.panes[14])->click();
    EXPECT_EQ(strips.SlidOut(), w.panes[14]);
    EXPECT_EQ(strips.Panel()->geometry().bottom(), w.frame.centralWidget()->geometry().bottom());
    strips.Button(w.panes[14])->click();
    EXPECT_EQ(strips.SlidOut(), nullptr);
}

TEST_F(DockManager, FloatingPaneMaximisesOnlyWithItsSwitches)
{
    Window w;
    QDockWidget* pane = w.panes[11];
    pane->setFloating(true);
    // Set after floating, since this is the rectangle that the double-click must bring back once
    // the pane has been maximised.
    pane->setGeometry(200, 150, 300, 200);
    auto* title = pane->titleBarWidget();
    ASSERT_NE(title, nullptr);
    auto* maximise = title->findChild<QToolButton*>(QStringLiteral("Maximize"));
    ASSERT_NE(maximise, nullptr);
    // isHidden tells the button's own state, whether or not its parents are on screen. The button
    // exists from the start and is only shown when the switches allow it.
    EXPECT_TRUE(maximise->isHidden());

    DockingSwitches switches;
    switches.maximizeUndocked = true;
    switches.doubleClickMaximizes = true;
    // The pane is already floating here, so applying switches has to update existing captions too,
    // not just those of panes floated later.
    w.manager->ApplySwitches(switches);
    EXPECT_FALSE(maximise->isHidden());
    maximise->click();
    EXPECT_TRUE(w.manager->IsMaximised(pane));
    EXPECT_EQ(pane->geometry(), kScreens[0]);
    // A double-click on the caption gives the pane its own rectangle back.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(title, &click);
    EXPECT_FALSE(w.manager->IsMaximised(pane));
    EXPECT_EQ(pane->geometry(), QRect(200, 150, 300, 200));
    EXPECT_TRUE(pane->isFloating());
}

TEST_F(DockManager, SavedLayoutComesBackInAFreshWindow)
{
    QRect floatingRect;
    {
        Window w;
        DockingSwitches switches;
        switches.animation = false;
        w.manager->ApplySwitches(switches);
        w.frame.tabifyDockWidget(w.panes[11], w.panes[12]);
        w.panes[13]->setFloating(true);
        w.panes[13]->setGeometry(300, 200, 320, 240);
        // Read back instead of repeating the numbers, as the window system may adjust a requested
        // geometry.
        floatingRect = w.panes[13]->geometry();
        w.manager->AutoHide().SetAutoHide(w.panes[14], Qt::BottomDockWidgetArea);
        // Pane 12 is both in a tab group with 11 and hidden as tabbed. The two facts must survive
        // independently: after loading it is still in the group, yet not shown.
        w.manager->SetHiddenTabbed(w.panes[12], true);
        VRK::UI::Test::Pump();
        ASSERT_TRUE(w.manager->SaveState());
    }
    // Every pane also wrote its own section's key under the profile it was given.
    Window w;
    ASSERT_TRUE(w.manager->LoadState());
    w.manager->RestoreDockState();
    VRK::UI::Test::Pump();
    // tabifiedDockWidgets leaves out the pane it is asked about, so a group of 11 and 12 gives
    // just 12.
    EXPECT_EQ(w.frame.tabifiedDockWidgets(w.panes[11]), QList<QDockWidget*>{w.panes[12]});
    EXPECT_TRUE(w.panes[13]->isFloating());
    EXPECT_EQ(w.panes[13]->geometry(), floatingRect);
    EXPECT_TRUE(w.manager->AutoHide().IsAutoHidden(w.panes[14]));
    EXPECT_EQ(w.manager->AutoHide().SideOf(w.panes[14]), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(w.manager->IsHiddenTabbed(w.panes[12]));
    EXPECT_TRUE(w.panes[12]->isHidden());
}

TEST_F(DockManager, PaneMadeLaterIsPlacedWhenItArrives)
{
    {
        Window w;
        auto* late = new CKORVUDockingControlBar(&w.frame);
        late->setWindowTitle(QStringLiteral("Plug-in pane"));
        late->setWidget(new QLabel(QStringLiteral("plug-in")));
        w.frame.addDockWidget(Qt::LeftDockWidgetArea, late);
        w.manager->RegisterPane(late, 26600);
        w.manager->AutoHide().SetAutoHide(late, Qt::TopDockWidgetArea);
        ASSERT_TRUE(w.manager->SaveState());
    }
    Window w;
    ASSERT_TRUE(w.manager->LoadState());
    // Pane 26600 does not exist in this window yet, so its saved place has to be kept until
    // RegisterPane is called for it below.
    w.manager->RestoreDockState();
    auto* late = new CKORVUDockingControlBar(&w.frame);
    late->setWidget(new QLabel(QStringLiteral("plug-in")));
    // Docked left on purpose: ending up auto-hidden at the top shows that the saved record
    // overrides the area given here.
    w.frame.addDockWidget(Qt::LeftDockWidgetArea, late);
    w.manager->RegisterPane(late, 26600);
    EXPECT_TRUE(w.manager->AutoHide().IsAutoHidden(late));
    EXPECT_EQ(w.manager->AutoHide().SideOf(late), Qt::TopDockWidgetArea);
}

TEST_F(DockManager, OffScreenFloatingPaneAndAnotherFormat)
{
    {
        Window w;
        w.panes[11]->setFloating(true);
        w.panes[11]->setGeometry(100, 100, 300, 200);
        ASSERT_TRUE(w.manager->SaveState());
    }
    // The workspace moved to a machine whose screen lies elsewhere.
    CVRKPXMLSettings edit(false, false);
    ASSERT_TRUE(edit.Open("DockManager\\MiniFrame-0"));
    // The four values are left, top, right and bottom, so this is a pane of 300 by 200 that misses
    // the 1600 by 900 screen entirely. It must come back with its size kept and its corner at (0,
    // 0).
    ASSERT_TRUE(edit.Write("rect", SettingsRect{4000, 3000, 4300, 3200}));
    {
        Window w;
        ASSERT_TRUE(w.manager->LoadState());
        w.manager->RestoreDockState();
        EXPECT_TRUE(w.panes[11]->isFloating());
        EXPECT_EQ(w.panes[11]->geometry(), QRect(0, 0, 300, 200));
    }
    ASSERT_TRUE(edit.Open("DockManager"));
    ASSERT_TRUE(edit.Write("FormatVersion", std::int32_t{7}));
    Window w;
    // The tree still holds the floating record of pane 11, but the version does not match, so
    // LoadState refuses it. RestoreDockState must then place nothing.
    EXPECT_FALSE(w.manager->LoadState());
    w.manager->RestoreDockState();
    EXPECT_FALSE(w.panes[11]->isFloating());  // the layout as built
}

TEST_F(DockManager, TheLoadedLayoutTellsWhetherItHoldsAPaneAndShowsIt)
{
    {
        Window w;
        // 11 docked and shown, 12 docked and closed, 13 floating and closed, 14 auto-hidden,
        // 15 (made after the others) hidden as a tabbed document.
        w.panes[12]->close();
        w.panes[13]->setFloating(true);
        // Closed while floating: the record knows the pane, but the layout counts as hiding it.
        w.panes[13]->close();
        w.manager->AutoHide().SetAutoHide(w.panes[14], Qt::BottomDockWidgetArea);
        auto* tabbed = new CKORVUDockingControlBar(&w.frame);
        tabbed->setWidget(new QLabel(QStringLiteral("tabbed")));
        w.frame.addDockWidget(Qt::LeftDockWidgetArea, tabbed);
        w.manager->RegisterPane(tabbed, 15);
        // Hidden as a dock but marked as tabbed, which counts as shown, unlike the closed panes 12
        // and 13.
        tabbed->hide();
        w.manager->SetHiddenTabbed(tabbed, true);
        VRK::UI::Test::Pump();
        ASSERT_TRUE(w.manager->SaveState());
    }
    Window w;
    // Before any LoadState the answer is NotLoaded, which is distinct from Lacks, the answer for a
    // pane that a loaded layout does not hold.
    EXPECT_EQ(w.manager->LoadedLayoutState(11), LayoutPaneState::NotLoaded);
    ASSERT_TRUE(w.manager->LoadState());
    // Pane 15 is never registered in this window, so its answer can only come from the loaded
    // record and not from the live panes.
    const std::pair<int, LayoutPaneState> cases[] = {
        {11, LayoutPaneState::Shows}, {12, LayoutPaneState::Hides}, {13, LayoutPaneState::Hides},
        {14, LayoutPaneState::Shows}, {15, LayoutPaneState::Shows}, {99, LayoutPaneState::Lacks},
        {-1, LayoutPaneState::Lacks}, {11, LayoutPaneState::Shows},  // asking again answers the same
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(w.manager->LoadedLayoutState(id), expected) << "pane " << id;
    w.manager->RestoreDockState();
    EXPECT_EQ(w.manager->LoadedLayoutState(12), LayoutPaneState::Hides) << "the same after the placing";
    EXPECT_EQ(w.manager->LoadedLayoutState(11), LayoutPaneState::Shows);

    // A workspace without a layout: loaded, and it holds nothing.
    CVRKPXMLSettings::ResetTrees();
    // LoadState returns false here but still replaces what was loaded before: pane 11 goes from
    // Shows to Lacks, not back to NotLoaded.
    EXPECT_FALSE(w.manager->LoadState());
    EXPECT_EQ(w.manager->LoadedLayoutState(11), LayoutPaneState::Lacks);
}

TEST_F(DockManager, APaneTheCastDoesNotKnowKeepsItsOwnSectionThroughSaveAndLoad)
{
    {
        Window w;
        auto* foreign = new ForeignPane(QStringLiteral("Watch"), &w.frame);
        foreign->setWidget(new QLabel(QStringLiteral("rows")));
        // This class has no SetDlgCtrlID, so it carries its id as a Qt property.
        foreign->setProperty("controlId", 26601);
        w.frame.addDockWidget(Qt::RightDockWidgetArea, foreign);
        w.manager->RegisterPane(foreign, 26601);
        foreign->Name = "Nifty Futures";
        // A section left from an earlier save goes with the rest of "PLUGINDLLS\".
        CVRKPXMLSettings stale(false, false);
        // Created before the save, beside the section the pane is about to write. The save has to
        // clear old sections before the panes write theirs, or the new one would be lost as well.
        ASSERT_TRUE(stale.CreateKey("PLUGINDLLS\\Quotix\\Watch-9\\Profile"));
        ASSERT_TRUE(w.manager->SaveState());
        EXPECT_EQ(foreign->Profiles, std::vector<std::string>{"save DockManager\\"});
    }
    CVRKPXMLSettings check(false, true);
    EXPECT_TRUE(check.Open(ForeignPane::kSection)) << "the plug-in pane's section survived the save";
    EXPECT_FALSE(check.Open("PLUGINDLLS\\Quotix\\Watch-9\\Profile"));

    Window w;
    auto* foreign = new ForeignPane(QStringLiteral("Watch"), &w.frame);
    foreign->setWidget(new QLabel(QStringLiteral("rows")));
    foreign->setProperty("controlId", 26601);
    w.frame.addDockWidget(Qt::RightDockWidgetArea, foreign);
    w.manager->RegisterPane(foreign, 26601);
    // The pane is registered first because LoadState itself calls the pane's own LoadState; no
    // RestoreDockState is needed for that.
    ASSERT_TRUE(w.manager->LoadState());
    EXPECT_EQ(foreign->Profiles, std::vector<std::string>{"load DockManager\\"});
    // Name starts empty in the new pane, so this text can only have come from the saved section.
    EXPECT_EQ(foreign->Name, "Nifty Futures");
}

#include "dock_manager_test.moc"
