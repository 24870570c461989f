// The widgets offscreen: the toast, the host of a window, window texts and the box's Esc.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/docking_control_bar.h"
#include "ui/focus_history.h"
#include "ui/message_box_xml.h"
#include "ui/popup_window.h"
#include "ui/window_helpers.h"
#include "ui_test_support.h"

using namespace VRK::UI;

namespace {

// The binary's one application: a second one would take over Qt's globals from the first,
// whose colour map and palettes are then lost.
QApplication& App() { return VRK::UI::Test::App(); }

// Runs the event loop until the condition holds or a generous bound passes.
template <class Condition>
bool SpinUntil(Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 5000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(Toast, ClosesItselfAfterItsTime)
{
    App();
    QPointer<CVRKPPopupWindow> toast = ShowPopupNotification(1, "Please Select CSV file");
    ASSERT_FALSE(toast.isNull());
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->Text(), QStringLiteral("Please Select CSV file"));
    EXPECT_NEAR(toast->windowOpacity(), 200.0 / 255.0, 0.01);
    EXPECT_TRUE(toast->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(SpinUntil([&] { return toast.isNull(); }));  // closed and deleted itself
}

TEST(Toast, KeepsItsDisplayTime)
{
    App();
    QPointer<CVRKPPopupWindow> toast = ShowPopupNotification(5000, "x");
    EXPECT_EQ(toast->CloseTimer().interval(), 5000);
    EXPECT_TRUE(toast->CloseTimer().isActive());
    toast->close();
    EXPECT_TRUE(SpinUntil([&] { return toast.isNull(); }));
}

TEST(FindHostContainer, PrefersABarToADialog)
{
    App();
    QMainWindow frame;
    auto* bar = new QDockWidget(&frame);
    auto* dialog = new QDialog(bar);
    auto* grid = new QTableView(dialog);
    EXPECT_EQ(FindHostContainer(grid, &frame), bar);
    EXPECT_EQ(FindHostContainer(dialog, &frame), bar);

    QDialog freeDialog;
    auto* edit = new QLineEdit(&freeDialog);
    EXPECT_EQ(FindHostContainer(edit), &freeDialog);
    EXPECT_EQ(FindHostContainer(&freeDialog), &freeDialog);

    auto* tools = new QToolBar(&frame);
    auto* combo = new QComboBox(tools);
    EXPECT_EQ(FindHostContainer(combo, &frame), tools);
    auto* central = new QLabel(&frame);
    EXPECT_EQ(FindHostContainer(central, &frame), nullptr);
    EXPECT_EQ(FindHostContainer(&frame, &frame), nullptr);
    EXPECT_EQ(FindHostContainer(nullptr), nullptr);
}

// A bar shown as a tab lends its content to the tab's page and hides: the content still
// belongs to the bar, for the plug-in messages addressed to it and for the focus history.
TEST(FindHostContainer, AWindowInATabbedBarsPageBelongsToTheBar)
{
    App();
    QMainWindow frame;
    auto* bar = new VRK::UI::CKORVUDockingControlBar(&frame);
    bar->SetDlgCtrlID(4711);
    auto* page = new VRK::UI::CKORVMDIChildWnd(&frame);
    page->SetTabbedBar(bar);
    auto* grid = new QTableView(new QWidget(page));
    EXPECT_EQ(FindHostContainer(grid, &frame), bar);
    EXPECT_EQ(VRK::UI::TabbedBarOfPage(page), bar);
    EXPECT_EQ(VRK::UI::TabbedBarOfPage(grid), nullptr);
    EXPECT_TRUE(VRK::UI::FocusHistory::Qualifies(grid));
    EXPECT_EQ(VRK::UI::FocusHistory::ControlIdOf(grid), 4711);

    // A page that holds no bar is no container.
    auto* emptyPage = new VRK::UI::CKORVMDIChildWnd(&frame);
    auto* label = new QLabel(emptyPage);
    EXPECT_EQ(FindHostContainer(label, &frame), nullptr);
    EXPECT_FALSE(VRK::UI::FocusHistory::Qualifies(label));
}

TEST(WindowText, EditsCombosAndLabels)
{
    App();
    QLineEdit edit(QStringLiteral("12abc"));
    QComboBox combo;
    combo.addItems({QStringLiteral("1.25"), QStringLiteral("x")});
    QLabel label(QStringLiteral("-7"));
    EXPECT_EQ(GetWindowTextInt(&edit), 12);
    EXPECT_DOUBLE_EQ(GetWindowTextDouble(&combo), 1.25);
    EXPECT_EQ(GetWindowTextString(&label), u"-7");
    EXPECT_EQ(GetWindowTextStdString(&edit), "12abc");
    EXPECT_EQ(GetWindowTextStdString(nullptr), "");
}

// Presses a key in the box once it runs, then, as a fallback, the last button.
int RunWithKey(const MessageBoxRequest& request, int key, bool pressAfter)
{
    CVRKPMessageBoxXML box(request, nullptr);
    QTimer::singleShot(0, &box, [&box, key, pressAfter] {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&box, &press);
        if (pressAfter && box.isVisible())
            QTimer::singleShot(0, &box, [&box] { box.buttons().last()->click(); });
    });
    return box.Run();
}

TEST(MessageBoxXML, EscapeFollowsTheButtons)
{
    App();
    MessageBoxRequest request;
    request.caption = "KORVU";
    request.text = "Do you want to overwrite RTD key?";
    request.buttonKind = MB_KIND_OKCANCEL;
    EXPECT_EQ(RunWithKey(request, Qt::Key_Escape, false), IDCANCEL);
    request.buttonKind = MB_KIND_OK;
    EXPECT_EQ(RunWithKey(request, Qt::Key_Escape, false), IDOK);
    // Yes / No: Esc does nothing; the box stays until a button is pressed.
    request.buttonKind = MB_KIND_YESNO;
    EXPECT_EQ(RunWithKey(request, Qt::Key_Escape, true), IDNO);
    request.buttonKind = MB_KIND_CUSTOM;
    request.customFirst = "Restart";
    request.customSecond = "Cancel";
    EXPECT_EQ(RunWithKey(request, Qt::Key_Escape, true), kCustomSecondId);
    // A Yes / No question that names No as Esc's answer closes with No on Esc.
    request = {};
    request.caption = "KORVU";
    request.text = "Do you want to Deactive all Strategies?";
    request.buttonKind = MB_KIND_YESNO;
    request.escapeId = IDNO;
    bool closedByEsc = false;
    {
        CVRKPMessageBoxXML box(request, nullptr);
        QTimer::singleShot(0, &box, [&box, &closedByEsc] {
            QTest::keyClick(&box, Qt::Key_Escape);
            closedByEsc = !box.isVisible();
            if (!closedByEsc)
                box.buttons().first()->click();
        });
        EXPECT_EQ(box.Run(), IDNO);
    }
    EXPECT_TRUE(closedByEsc);
}

TEST(MessageBoxXML, CustomButtonsCarryTheirCaptions)
{
    App();
    MessageBoxRequest request;
    request.buttonKind = MB_KIND_CUSTOM;
    request.customFirst = "Restart";
    request.customSecond = "Cancel";
    request.extraStyle = 1;
    CVRKPMessageBoxXML box(request, nullptr);
    ASSERT_EQ(box.buttons().size(), 2);
    QStringList captions;
    for (auto* button : box.buttons())
        captions << button->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("Restart")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Cancel")));
    EXPECT_EQ(box.defaultButton()->text(), QStringLiteral("Cancel"));
}

}  // namespace
