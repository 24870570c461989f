#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QTabWidget>
#include <QVBoxLayout>

#include <list>
#include <memory>

#include "ui/docking_control_bar.h"
#include "ui/focus_history.h"
#include "ui/korvu_dialog.h"
#include "ui/xml/xml_settings.h"
#include "ui_test_support.h"

using namespace VRK::UI;

namespace {

// A main window with three docking bars, each holding an edit that takes the focus.
class FocusHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
        main = std::make_unique<QMainWindow>();
        for (int i = 0; i < 3; ++i) {
            auto* bar = new CKORVUDockingControlBar(main.get());
            bar->setWindowTitle(QStringLiteral("Bar %1").arg(i));
            bar->SetDlgCtrlID(101 + i);
            auto* edit = new QLineEdit(bar);
            bar->setWidget(edit);
            main->addDockWidget(Qt::LeftDockWidgetArea, bar);
            bars[i] = bar;
            edits[i] = edit;
        }
        main->show();
        history.SetMainWindow(main.get());
    }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }

    // Which edit the main window would give the keyboard: the window's focus widget.
    QWidget* Focused() const { return main->focusWidget(); }

    std::unique_ptr<QMainWindow> main;
    CKORVUDockingControlBar* bars[3] = {};
    QLineEdit* edits[3] = {};
    FocusHistory history;
};

TEST_F(FocusHistoryTest, APushedAgainMovesToTheEnd)
{
    history.Push(edits[0]);
    history.Push(edits[1]);
    history.Push(edits[0]);
    history.Push(edits[0]);
    EXPECT_EQ(history.Entries(), (std::list<QWidget*>{edits[1], edits[0]}));
}

TEST_F(FocusHistoryTest, ClosingFocusesThePreviousLiveWindow)
{
    history.Push(edits[2]);
    history.Push(edits[1]);
    history.Push(edits[0]);
    history.Remove(edits[0]);
    EXPECT_EQ(Focused(), edits[1]);
    EXPECT_EQ(history.Entries(), (std::list<QWidget*>{edits[2], edits[1]}));

    // B's window destroyed meanwhile: dropped, and the next older live one takes the focus.
    history.Push(edits[0]);
    delete bars[1];
    history.Remove(edits[0]);
    EXPECT_EQ(Focused(), edits[2]);
    EXPECT_EQ(history.Entries(), (std::list<QWidget*>{edits[2]}));
}

TEST_F(FocusHistoryTest, ClosingABarTakesItsInnerWindowsAlong)
{
    history.Push(edits[1]);
    history.Push(edits[0]);
    history.Push(bars[0]);
    history.Remove(bars[0]);
    EXPECT_EQ(history.Entries(), (std::list<QWidget*>{edits[1]}));
    EXPECT_EQ(Focused(), edits[1]);
}

TEST_F(FocusHistoryTest, HiddenLatestIsDroppedByFocusLatest)
{
    history.Push(edits[1]);
    history.Push(edits[0]);
    bars[0]->hide();
    history.FocusLatest();
    EXPECT_EQ(Focused(), edits[1]);
    EXPECT_EQ(history.Entries(), (std::list<QWidget*>{edits[1]}));
}

TEST_F(FocusHistoryTest, OnlyBarsAndOurDialogsAreRecorded)
{
    QWidget plain;
    QLineEdit loose(&plain);
    CKORVUDialog dialog;
    QLineEdit inDialog(&dialog);
    QLineEdit inMain(main.get());
    history.Push(&plain);
    history.Push(&loose);
    history.Push(&inMain);
    history.Push(nullptr);
    EXPECT_TRUE(history.Entries().empty());
    history.Push(&inDialog);
    history.Push(&dialog);
    EXPECT_EQ(history.Entries(), (std::list<QWidget*>{&inDialog, &dialog}));
    // A live window that does not qualify changes nothing when removed.
    history.Remove(&loose);
    EXPECT_EQ(history.Entries().size(), 2u);
}

TEST_F(FocusHistoryTest, PreviousFocus)
{
    history.Push(edits[2]);
    history.Push(edits[1]);
    history.Push(edits[0]);
    bars[0]->hide();
    QWidget plain;
    struct Case {
        QWidget* asked;
        QWidget* expected;
    } cases[] = {
        {nullptr, edits[0]},                                              // the latest live one, even hidden
        {&plain, edits[0]},                                               // not qualifying: as null
        {edits[0], edits[1]}, {edits[1], edits[2]}, {edits[2], nullptr},  // none older
    };
    for (const Case& c : cases)
        EXPECT_EQ(history.GetPrevFocus(c.asked), c.expected);
    delete bars[1];
    EXPECT_EQ(history.GetPrevFocus(edits[0]), edits[2]);  // the dead one is passed over
    EXPECT_EQ(history.Entries().size(), 3u);              // and not removed
}

TEST_F(FocusHistoryTest, LastFocusIdFollowsTheLatestVisibleBar)
{
    EXPECT_EQ(FocusHistory::LoadLastFocusId(), 0);  // nothing saved yet
    history.Push(edits[2]);
    history.SaveLastFocusId();
    EXPECT_EQ(FocusHistory::LoadLastFocusId(), 103);
    history.Push(edits[1]);
    bars[1]->hide();
    history.SaveLastFocusId();
    EXPECT_EQ(FocusHistory::LoadLastFocusId(), 0);
    history.Clear();
    history.SaveLastFocusId();
    EXPECT_EQ(FocusHistory::LoadLastFocusId(), 0);
}

TEST_F(FocusHistoryTest, RestoreFocusesTheBarWithTheId)
{
    bars[2]->hide();
    EXPECT_TRUE(FocusBarWithId(main.get(), 103));
    EXPECT_TRUE(bars[2]->isVisible());
    EXPECT_FALSE(FocusBarWithId(main.get(), 999));
    EXPECT_FALSE(FocusBarWithId(main.get(), 0));
}

// The window that had the focus at the close was shown as a tab: the next start brings its
// tab forward and leaves the hidden bar hidden, so it never shows twice.
TEST_F(FocusHistoryTest, RestoreOfATabbedBarBringsItsTabForward)
{
    auto* tabs = new QTabWidget(main.get());
    tabs->addTab(new QWidget, QStringLiteral("other"));
    auto* page = new CKORVMDIChildWnd;
    page->SetTabbedBar(bars[2]);
    tabs->addTab(page, QStringLiteral("tabbed"));
    bars[2]->hide();
    EXPECT_TRUE(FocusBarWithId(main.get(), 103));
    EXPECT_FALSE(bars[2]->isVisible());
    EXPECT_EQ(tabs->currentWidget(), page);
}

}  // namespace
