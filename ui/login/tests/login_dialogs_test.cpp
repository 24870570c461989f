// The log-in dialogs' widgets offscreen, over their rules with scripted boxes and
// recording fakes: what each control shows, the row order of the login dialog's layouts,
// the keys, the close of the forgotten-password dialog, the focus checks of the
// six-question dialog, and every dialog captured with nothing cut off.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <thread>

#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "login_rules_fakes.h"
#include "login_test_support.h"
#include "platform/tests/recording_target.h"
#include "ui/login/broadcast_status_dialog.h"
#include "ui/login/forgot_password_dialog.h"
#include "ui/login/login_dialog.h"
#include "ui/login/second_factor_dialogs.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"

namespace VRK::UI {
namespace {

using Test::App;
using Test::Capture;
using Test::CutOffChildren;
using Test::FakeLoginDialogSession;
using Test::FakeSecondFactorAnswers;
using Test::KeyClick;
using Test::KeyClicks;
using Test::RecordingStarter;
using Test::SpinUntil;
using Test::VisibleDialog;

// ---- the login dialog ---------------------------------------------------------------------

class LoginDialog : public ::testing::Test {
protected:
    // Prepares a run in which the dialog opens and waits for the user: one starred server,
    // automatic log-in switched on in the file but not armed, and a session day that has not
    // ended.
    void SetUp() override
    {
        // Qt widgets cannot be built without an application object, so this comes before anything
        // else.
        App();
        ASSERT_TRUE(folder.isValid());
        configIni = folder.filePath("config.ini").toStdString();
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before a dialog reads it.
        std::ofstream(configIni) << "[COMMON]\nHostAddress=Main|10.0.0.1:9000;Backup*|10.0.0.2:9000;192.168.1.5:9000\n"
                                    "AutoLogin=true\n";
        // With the flag set, AutoLogin=true could submit the dialog by itself; the tests that want
        // this arm it themselves.
        access.autoLoginArmed = false;
        // Puts the end of the day 1'000 after the fake clock's now, so the date check passes until
        // a test moves the clock.
        access.sessionDayEnd = access.now + 1'000;
    }
    // Hands out pointers to the fixture's members, which outlive the dialogs built inside a test.
    // Several dialogs made in one test thus share the login record and the server list.
    LoginDialogParts Parts()
    {
        LoginDialogParts parts;
        parts.Tables.Access = &access;
        parts.Tables.Login = &login;
        parts.Tables.Session = &session;
        parts.Tables.Starter = &starter;
        parts.Box = &box;
        parts.ConfigIniPath = configIni;
        return parts;
    }
    // The visible rows from top to bottom, by the widgets' places.
    static std::vector<std::string> RowOrder(DlgKORVULogin& dialog)
    {
        // The height comes first in the pair, so the sort orders by place; the name decides only
        // between rows of equal height.
        std::vector<std::pair<int, std::string>> rows;
        const auto add = [&](QWidget* widget, const char* name) {
            // Hidden controls are left out, so the result tells which rows show as well as their
            // order.
            if (widget->isVisible())
                rows.emplace_back(widget->mapTo(&dialog, QPoint(0, 0)).y(), name);
        };
        add(dialog.UserIdEdit(), "user");
        add(dialog.PasswordEdit(), "password");
        add(dialog.NewPasswordEdit(), "new");
        add(dialog.ConfirmEdit(), "confirm");
        add(dialog.ServerCombo(), "server");
        add(dialog.SubmitButton(), "submit");
        // The forgotten-password link stands for the whole row, because the change link beside it
        // hides in the change-password layout.
        add(dialog.ForgotPasswordLink(), "links");
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> names;
        for (const auto& row : rows)
            names.push_back(row.second);
        return names;
    }

    // The directory is removed with the fixture, so settings written by one test cannot reach
    // another.
    QTemporaryDir folder;
    std::string configIni;
    FakeLoginDialogSession access;
    VRK::KORV::LoginInfo login;
    VRK::Net::SessionTables session;
    RecordingStarter starter;
    CScriptedMessageBox box;
};

TEST_F(LoginDialog, ListsTheServersOfHostAddressAndRewritesAutoLogin)
{
    DlgKORVULogin dialog(Parts());
    dialog.show();
    EXPECT_EQ(VisibleDialog<DlgKORVULogin>(), &dialog);
    EXPECT_EQ(dialog.windowTitle(), "Login");
    QStringList names;
    // Read item by item because the combo has no call that returns its texts as a list; the order
    // is the sorted one and the starred Backup is the current entry.
    for (int i = 0; i < dialog.ServerCombo()->count(); ++i)
        names << dialog.ServerCombo()->itemText(i);
    EXPECT_EQ(names, (QStringList{"192.168.1.5:9000", "Backup", "Main"}));
    EXPECT_EQ(dialog.ServerCombo()->currentText(), "Backup");
    // "true" counts as "TRUE" and stays as it is.
    EXPECT_EQ(VRK::Util::ReadIniString(configIni, "COMMON", "AutoLogin"), "true");
    // lineEdit() is null for a combo that cannot be edited, so this line also relies on the server
    // box taking typed names.
    EXPECT_EQ(dialog.ServerCombo()->lineEdit()->maxLength(), 124);
    // Twelve is also the longest password the new-password rule takes.
    EXPECT_EQ(dialog.PasswordEdit()->maxLength(), 12);
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
}

TEST_F(LoginDialog, AnOtherAutoLoginIsWrittenBackAsFalse)
{
    // Opening the stream empties the file first, so the server line from SetUp() is gone as well.
    std::ofstream(configIni) << "[COMMON]\nAutoLogin=yes\n";
    DlgKORVULogin dialog(Parts());
    dialog.show();
    EXPECT_EQ(VRK::Util::ReadIniString(configIni, "COMMON", "AutoLogin"), "FALSE");
}

TEST_F(LoginDialog, TheUserIdTakesOnlyItsCharactersUpToTwenty)
{
    DlgKORVULogin dialog(Parts());
    dialog.show();
    // The keys go in one at a time, so the filter is tried as the user meets it: '#', the blank
    // and '!' vanish and the other nine characters stay.
    KeyClicks(dialog.UserIdEdit(), "ab#c d_e-F1!");
    EXPECT_EQ(dialog.UserIdEdit()->text(), "abcd_e-F1");
    // The limit counts the whole text, so the box is emptied before the 25 characters are typed.
    dialog.UserIdEdit()->clear();
    KeyClicks(dialog.UserIdEdit(), QString(25, QLatin1Char('x')));
    EXPECT_EQ(dialog.UserIdEdit()->text().size(), 20);
}

TEST_F(LoginDialog, TheLayoutsStackTheirRowsInOrder)
{
    // The expected rows are the visible ones from top to bottom. The toggle adds two rows between
    // password and server, and the forgot-password mode takes the password row away.
    struct Case {
        const char* name;
        bool forgotMode;
        bool toggle;
        std::vector<std::string> rows;
    } cases[] = {
        {"normal", false, false, {"user", "password", "server", "submit", "links"}},
        {"change password", false, true, {"user", "password", "new", "confirm", "server", "submit", "links"}},
        {"forgot password", true, false, {"user", "server", "submit", "links"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DlgKORVULogin dialog(Parts());
        // Set before show(), so that the dialog opens straight into this layout.
        dialog.SetForgotPasswordMode(c.forgotMode);
        dialog.show();
        if (c.toggle)
            dialog.ChangePasswordLink()->click();
        // Moves and size changes wait in the event queue, so they are carried out before the
        // places are read.
        QApplication::processEvents();
        EXPECT_EQ(RowOrder(dialog), c.rows);
        EXPECT_TRUE(CutOffChildren(dialog).isEmpty()) << CutOffChildren(dialog).join(", ").toStdString();
        EXPECT_EQ(dialog.windowTitle(), c.forgotMode ? "Forgot Password" : "Login");
        if (c.toggle) {
            EXPECT_FALSE(dialog.ChangePasswordLink()->isVisible());
            // A widget has the keyboard focus only while its window is active, which an offscreen
            // window may not be. The check then accepts the row without it.
            EXPECT_TRUE(dialog.NewPasswordEdit()->hasFocus() || !dialog.isActiveWindow());
        }
    }
}

TEST_F(LoginDialog, TheStartUpStepsSubmitByThemselvesOnlyWhenArmedAndNotReopened)
{
    // The first row differs from each of the others in one flag, so every later row shows that
    // this one flag is enough to stop the submit.
    struct Case {
        const char* name;
        bool armed;
        bool reLogin;
        bool changeAtStart;
        bool accepted;
    } cases[] = {
        {"armed automatic log-in", true, false, false, true},
        {"not armed", false, false, false, false},
        {"reopened after a lost session", true, true, false, false},
        {"change of password at start", true, false, true, false},
    };
    std::ofstream(configIni) << "[COMMON]\nHostAddress=Main|10.0.0.1:9000\nAutoLogin=TRUE\n";
    // Together with PasswordRetain below, the saved login fills both boxes, so the automatic
    // submit has a complete input and needs no typing.
    login.SetLoginId("TRADER1");
    login.SetPassword("secret1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access.autoLoginArmed = c.armed;
        LoginDialogParts parts = Parts();
        parts.Startup.PasswordRetain = true;
        DlgKORVULogin dialog(parts);
        dialog.SetReLogin(c.reLogin);
        dialog.SetChangePasswordAtStart(c.changeAtStart);
        dialog.show();
        // Runs the event loop for a short while so that a submit of its own can close the dialog.
        // The return value is not checked, because three of the four rows are meant to stay open
        // and use up the wait.
        SpinUntil([&] { return !dialog.isVisible(); }, 50);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        // Holds in every row: the password is filled in whether or not the dialog submits.
        EXPECT_EQ(dialog.PasswordEdit()->text(), "secret1");
        EXPECT_EQ(dialog.NewPasswordEdit()->isVisible(), c.changeAtStart);
    }
}

TEST_F(LoginDialog, TheForgotPasswordStepAsksForTheCodeAboveTheServer)
{
    DlgKORVULogin dialog(Parts());
    dialog.SetForgotPasswordMode(true);
    dialog.show();
    KeyClicks(dialog.UserIdEdit(), "TRADER1");
    dialog.SubmitButton()->click();
    EXPECT_EQ(dialog.SubmitButton()->text(), "Please Wait...");
    EXPECT_EQ(dialog.PasswordLabel()->text(), "OTP");
    EXPECT_FALSE(dialog.UserIdEdit()->isEnabled());
    // The code box reuses the password row, which now stands between user id and server; the
    // change of label to "OTP" is what tells the two uses apart.
    EXPECT_EQ(RowOrder(dialog), (std::vector<std::string>{"user", "password", "server", "submit", "links"}));
    EXPECT_EQ(starter.started, std::vector<std::string>{""});
    // Nothing was picked in the list, so the address is that of the starred Backup.
    EXPECT_EQ(login.GetHostAddress(), "10.0.0.2:9000");

    // The session's reply: the reset is done, so the change of password shows.
    session.PasswordResetDone = true;
    // Called directly in place of the session's message; it reads the flag set above, so the flag
    // has to be set first.
    dialog.OnShowLoginDialog();
    EXPECT_EQ(dialog.SubmitButton()->text(), "Change Password");
    EXPECT_FALSE(dialog.PasswordEdit()->isVisible());
    EXPECT_TRUE(dialog.NewPasswordEdit()->isVisible());
}

TEST_F(LoginDialog, TheLoginMessageShowsInRedBelowTheLinks)
{
    // Set before the dialog is built, so the line has to be there at the first show without a
    // further call.
    session.SetLoginMessage("Invalid password");
    DlgKORVULogin dialog(Parts());
    dialog.show();
    QApplication::processEvents();
    ASSERT_TRUE(dialog.LoginMessageLine()->isVisible());
    EXPECT_EQ(dialog.LoginMessageLine()->text(), "Invalid password");
    EXPECT_EQ(dialog.LoginMessageLine()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The link is mapped to the dialog because its own y() would count from its parent.
    EXPECT_GT(dialog.LoginMessageLine()->y(), dialog.ForgotPasswordLink()->mapTo(&dialog, QPoint(0, 0)).y());
}

TEST_F(LoginDialog, TheLoginCheckStoresTheLoginAndClosesWithOk)
{
    DlgKORVULogin dialog(Parts());
    dialog.show();
    // First submit with both boxes empty: the check stops at the user id, shows one box and puts
    // the hint into the empty field.
    dialog.SubmitButton()->click();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "UserID and Password Required..!!");
    EXPECT_EQ(dialog.UserIdEdit()->placeholderText(), "Enter UserID");
    EXPECT_TRUE(dialog.isVisible());

    KeyClicks(dialog.UserIdEdit(), "TRADER1");
    KeyClicks(dialog.PasswordEdit(), "secret1");
    dialog.ServerCombo()->setEditText("Main");
    dialog.SubmitButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(login.GetLoginId(), "TRADER1");
    EXPECT_EQ(login.GetPassword(), "secret1");
    EXPECT_EQ(login.GetHostAddress(), "10.0.0.1:9000");
    EXPECT_EQ(access.SelectedServer(), "Main");
}

TEST_F(LoginDialog, ADateChangeOnlyShowsItsBox)
{
    // One second past the end of the day; the end itself would still pass.
    access.now = access.sessionDayEnd + 1;
    DlgKORVULogin dialog(Parts());
    dialog.show();
    KeyClicks(dialog.UserIdEdit(), "TRADER1");
    KeyClicks(dialog.PasswordEdit(), "secret1");
    dialog.SubmitButton()->click();
    // User id and password are typed in full, so the single box can come only from the date, and
    // the empty login record below shows that it is checked before anything is stored.
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "DATE Changed!! Please Restart KORVU..");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(login.GetLoginId(), "");
}

TEST_F(LoginDialog, AChangeOfPasswordThatCannotBeSentKeepsTheDialogOpen)
{
    access.sendResult = false;
    // In forgot-password mode the toggle names the button "Change Password".
    DlgKORVULogin forgot(Parts());
    forgot.SetForgotPasswordMode(true);
    forgot.show();
    // The flag leads OnShowLoginDialog() to the change-password step, where the button sends the
    // change instead of starting a reset.
    session.PasswordResetDone = true;
    forgot.OnShowLoginDialog();
    KeyClicks(forgot.NewPasswordEdit(), "aB3d.f");
    KeyClicks(forgot.ConfirmEdit(), "aB3d.f");
    forgot.SubmitButton()->click();
    EXPECT_TRUE(forgot.isVisible());
    // The last box is the one that counts, and only part of its text is compared, so the rest of
    // the wording may change.
    EXPECT_NE(box.Shown().back().text.find("could not be sent"), std::string::npos);
}

TEST_F(LoginDialog, AServerNameWithASpecialCharacterIsRefusedOnLeavingIt)
{
    DlgKORVULogin dialog(Parts());
    dialog.show();
    dialog.activateWindow();
    dialog.ServerCombo()->setFocus();
    dialog.ServerCombo()->setEditText("bad#name");
    // The handler is called directly, so the check does not hang on a real change of focus between
    // offscreen windows.
    dialog.OnCbnKillfocusServer();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, "Warning");
    EXPECT_EQ(box.Shown()[0].text, "Special character _:. only allowed in Server");
    // Cancelling skips the check.
    dialog.reject();
    // The bad name is still in the box, so an unchanged count of one shows that it was the cancel
    // that silenced the check.
    dialog.OnCbnKillfocusServer();
    EXPECT_EQ(box.Shown().size(), 1u);
}

TEST_F(LoginDialog, TheLockPictureComesFromTheImageFolderWhenPresent)
{
    {
        // The inner block ends this dialog before the picture is written. Without a file the panel
        // still has an icon, from a source other than the folder.
        DlgKORVULogin dialog(Parts());
        dialog.show();
        EXPECT_FALSE(dialog.PictureFromFile());
        EXPECT_FALSE(dialog.PicturePanel()->icon().isNull());
    }
    // The Image folder is looked for beside config.ini, which here is the temporary directory.
    ASSERT_TRUE(QDir(folder.path()).mkpath("Image"));
    QImage lock(40, 40, QImage::Format_ARGB32);
    lock.fill(Qt::darkGreen);
    ASSERT_TRUE(lock.save(folder.filePath("Image/Lock.png")));
    DlgKORVULogin dialog(Parts());
    dialog.show();
    EXPECT_TRUE(dialog.PictureFromFile());
    // The file is 40 by 40, so the size shows that the panel keeps its own measure whatever the
    // picture's.
    EXPECT_EQ(dialog.PicturePanel()->size(), QSize(173, 165));
}

TEST_F(LoginDialog, TheForgotPasswordLinkShowsTheRunsDialogAndCancels)
{
    // Declared before the dialogs that point to it, so it is destroyed after them.
    CWindowProxyTarget target;
    VRK::Platform::CRecordingTarget frame;
    FORGOTPASS forgot({&login, &starter, &frame, &access.userIdLocked, &box, &target});
    LoginDialogParts parts = Parts();
    // The login dialog borrows this dialog and does not own it, which lets it stay open after the
    // login dialog has closed.
    parts.ForgotPassword = &forgot;
    DlgKORVULogin dialog(parts);
    dialog.show();
    KeyClicks(dialog.UserIdEdit(), "TRADER1");
    dialog.ForgotPasswordLink()->click();
    // Following the link ends the login dialog as a cancel, so a caller that gets Rejected may
    // still have the forgotten-password dialog on the screen.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(forgot.isVisible());
    // Qt's isVisible() above tells the state of the window; IsVisible() is the dialog's own
    // answer, which can also be asked from another thread. Here the two agree.
    EXPECT_TRUE(forgot.IsVisible());
    EXPECT_EQ(forgot.UserIdEdit()->text(), "TRADER1");
    // The server shown in the combo is remembered on this way out too, not just after a login.
    EXPECT_EQ(access.SelectedServer(), "Backup");
}

TEST_F(LoginDialog, CentredOnTheMainWindowAndKeptOnTheScreen)
{
    // The dialog is 400 by 300. Centred in the first frame it gets (1200-400)/2 = 400 and
    // (900-300)/2 = 300. The small frame gives -50 both ways, raised to 0. The third gives 1700
    // and 950, brought back to 1920-400 = 1520 and 1080-300 = 780. The last gives -50, raised to
    // 0, and (768-300)/2 = 234.
    const struct {
        const char* name;
        QRect main;
        QPoint expected;
    } cases[] = {
        {"inside a large frame", QRect(0, 0, 1200, 900), QPoint(400, 300)},
        {"a frame smaller than the dialog", QRect(0, 0, 300, 200), QPoint(0, 0)},
        {"a frame hanging past the screen's corner", QRect(1700, 900, 400, 400), QPoint(1520, 780)},
        {"a frame on the left of a 1024 x 768 screen", QRect(-200, 0, 700, 768), QPoint(0, 234)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is chosen by the text of the case's name, so renaming the last row would
        // change what it tests.
        const QRect screen = QString(c.name).contains("1024") ? QRect(0, 0, 1024, 768) : QRect(0, 0, 1920, 1080);
        EXPECT_EQ(LoginDialogPlacement(c.main, QSize(400, 300), screen), c.expected);
    }
}

// ---- the forgotten-password dialog -------------------------------------------------------------

class ForgotPasswordDialog : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // The fields are filled by position, so the order here has to follow the struct. The lock is
    // passed as a pointer to the flag in the fake session.
    ForgotPasswordParts Parts() { return {&login, &starter, &frame, &access.userIdLocked, &box, &target}; }
    VRK::KORV::LoginInfo login;
    RecordingStarter starter;
    VRK::Platform::CRecordingTarget frame;
    FakeLoginDialogSession access;  // the locked user id
    CScriptedMessageBox box;
    CWindowProxyTarget target;
};

TEST_F(ForgotPasswordDialog, EnterRunsSubmitAndTheRepliesOpenTheCodeStep)
{
    FORGOTPASS dialog(Parts());
    // Showing fills in the user id and opens the first step, in which the code box is still
    // closed.
    dialog.ShowFor("TRADER1");
    EXPECT_EQ(dialog.windowTitle(), "Forgot Password");
    EXPECT_FALSE(dialog.CodeEdit()->isEnabled());
    KeyClicks(dialog.ContactEdit(), "user@example.invalid");
    // Return in a field does the same as a click on the button, and the contact text is what the
    // starter is given.
    KeyClick(dialog.ContactEdit(), Qt::Key_Return);
    EXPECT_EQ(starter.started, std::vector<std::string>{"user@example.invalid"});
    EXPECT_EQ(dialog.SubmitButton()->text(), "Please Wait");
    EXPECT_FALSE(dialog.SubmitButton()->isEnabled());
    // Enter while the request is out waits for the answer.
    KeyClick(dialog.ContactEdit(), Qt::Key_Return);
    // The second Return came while the button was disabled; a count of one shows that the key
    // cannot get round it.
    EXPECT_EQ(starter.started.size(), 1u);

    // The reply comes from a session thread through the role's target.
    std::thread worker([&] {
        // Only the address of the text travels in the message, so the string has to live until the
        // message has been handled.
        std::string text = "OTP sent";
        target.SendMessage(VRK::Net::WM_FORGOT_PASSWORD_REPLY, reinterpret_cast<WPARAM>(&text), 1);
    });
    // The event loop has to run before the join. A worker waiting in SendMessage() for the UI
    // thread could not finish while that thread waited in join().
    ASSERT_TRUE(SpinUntil([&] { return dialog.CodeStep(); }));
    worker.join();
    EXPECT_EQ(dialog.NoteLabel()->text(), "OTP sent");
    EXPECT_EQ(dialog.NoteLabel()->palette().color(QPalette::WindowText), QColor(0, 196, 52));
    EXPECT_TRUE(dialog.CodeEdit()->isEnabled());
    // The two steps exclude each other: once the code can be typed, the contact it was sent to can
    // no longer be changed.
    EXPECT_FALSE(dialog.ContactEdit()->isEnabled());
    EXPECT_EQ(dialog.NewPasswordEdit()->placeholderText(), "Enter New Password");
    EXPECT_EQ(dialog.SubmitButton()->text(), "Submit");

    // A 13-character new password is refused on its length although it matches.
    KeyClicks(dialog.CodeEdit(), "246810");
    // Both boxes get the same 13 characters, one over the limit, so a refusal cannot come from a
    // mismatch.
    KeyClicks(dialog.NewPasswordEdit(), "aB3d.fghijklm");
    KeyClicks(dialog.ConfirmEdit(), "aB3d.fghijklm");
    dialog.SubmitButton()->click();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, "UserMaster");
    EXPECT_EQ(box.Shown()[0].iconKind, MB_ICON_KIND_NONE);
    // The rule is applied before the reset is asked for, so nothing was sent.
    EXPECT_EQ(starter.resets, 0);
}

TEST_F(ForgotPasswordDialog, ClosingPostsSessionClosedAndTheNextUseStartsAtTheFirstStep)
{
    FORGOTPASS dialog(Parts());
    dialog.ShowFor("TRADER1");
    KeyClicks(dialog.ContactEdit(), "user@example.invalid");
    // Leaves the button disabled with a request out, the state that must not survive into the next
    // use.
    dialog.SubmitButton()->click();
    KeyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsVisible());
    // Closing does two things once each: it clears the pending request at the starter and tells
    // the frame that the session is closed.
    EXPECT_EQ(starter.cleared, 1);
    EXPECT_EQ(frame.Count(VRK::Net::WM_SESSION_CLOSED), 1u);

    // The same object is shown again for another user; button, contact and user id must all be
    // back at the first step.
    dialog.ShowFor("TRADER2");
    EXPECT_EQ(dialog.SubmitButton()->text(), "Submit");
    EXPECT_TRUE(dialog.SubmitButton()->isEnabled());
    EXPECT_TRUE(dialog.ContactEdit()->text().isEmpty());
    EXPECT_EQ(dialog.UserIdEdit()->text(), "TRADER2");
}

TEST_F(ForgotPasswordDialog, HideAndEnableSubmitFromASessionThreadReachTheWindowOnTheUiThread)
{
    FORGOTPASS dialog(Parts());
    dialog.ShowFor("TRADER1");
    KeyClicks(dialog.ContactEdit(), "user@example.invalid");
    // The click disables the button, so there is something for EnableSubmit() to undo.
    dialog.SubmitButton()->click();
    std::thread worker([&] { dialog.EnableSubmit(); });
    // The join comes before the event loop runs, so EnableSubmit() has to hand its work over and
    // return without waiting for the UI thread; the button changes later, inside SpinUntil().
    worker.join();
    ASSERT_TRUE(SpinUntil([&] { return dialog.SubmitButton()->isEnabled(); }));
    std::thread hider([&] { dialog.Hide(); });
    hider.join();
    // IsVisible() turns false as soon as Hide() has returned, while the window itself goes only
    // when the event loop runs, which is what the next line waits for.
    EXPECT_FALSE(dialog.IsVisible());
    ASSERT_TRUE(SpinUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(frame.Count(VRK::Net::WM_SESSION_CLOSED), 0u);  // a hide is no close
}

TEST_F(ForgotPasswordDialog, TheUserIdIsLockedAfterTheFirstLogin)
{
    // The flag sits in the session and reaches the dialog through the pointer in its parts; it is
    // set before the dialog is shown.
    access.userIdLocked = true;
    FORGOTPASS dialog(Parts());
    dialog.ShowFor("TRADER1");
    EXPECT_FALSE(dialog.UserIdEdit()->isEnabled());
}

// ---- the second-factor dialogs ------------------------------------------------------------------

TEST(LoginQuestionDialog, AnswersOfThreeToSixteenCharactersBecomeAnswerOne)
{
    App();
    // The limits are inclusive: 3 and 16 pass, one less and one more do not. The 17 row can fail
    // only if the box lets all 17 characters in, so it is the check that holds the upper limit and
    // not the field.
    struct Case {
        int length;
        bool accepted;
    } cases[] = {{2, false}, {3, true}, {16, true}, {17, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // New answers for every row, so an answer accepted in one row cannot be found in the next.
        FakeSecondFactorAnswers answers;
        C2FALoginQueDlg dialog(answers, "Enter the code sent to your phone");
        dialog.show();
        EXPECT_EQ(VisibleDialog<C2FALoginQueDlg>(), &dialog);
        EXPECT_EQ(dialog.QuestionLine()->text(), "Enter the code sent to your phone");
        EXPECT_EQ(dialog.QuestionLine()->palette().color(QPalette::WindowText), QColor(0, 196, 52));
        const QString answer(c.length, QLatin1Char('7'));
        KeyClicks(dialog.AnswerEdit(), answer);
        KeyClick(dialog.AnswerEdit(), Qt::Key_Return);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        // A refused answer is not stored, so slot one stays empty.
        EXPECT_EQ(answers.Get(1), c.accepted ? answer.toStdString() : "");
        if (!c.accepted) {
            EXPECT_EQ(dialog.ErrorLine()->text(), "OTP length between 3 to 16 character.");
        }
    }
    // The dialogs ended with their passes through the loop, so the lookup finds none.
    EXPECT_EQ(VisibleDialog<C2FALoginQueDlg>(), nullptr);
}

TEST(SecurityQuestionDialog, ShowsTheSixQuestionsAndChecksEachAnswerOnLeavingIt)
{
    App();
    FakeSecondFactorAnswers answers;
    // An answer left from an earlier use; building the dialog has to clear it, which the check of
    // slot one below confirms.
    answers.SetAnswer(1, "old");
    C2FASecurityQyeDlg dialog(answers);
    dialog.show();
    dialog.activateWindow();
    EXPECT_EQ(answers.Get(1), "");
    EXPECT_EQ(dialog.windowTitle(), "2FA Question");
    EXPECT_EQ(dialog.QuestionLine(1)->text(),
              "What was your favourite place to visit as a child?\n(Eg. Garden,Theme Park,etc...)");
    // The field stops at the upper limit of 20, so typing can break only the lower limit of 3.
    EXPECT_EQ(dialog.AnswerEdit(6)->maxLength(), 20);
    for (std::size_t n = 1; n <= 6; ++n)
        EXPECT_FALSE(dialog.ErrorLine(n)->isVisible());

    // A space is refused here; leaving a bad answer for an empty one does not bounce.
    dialog.AnswerEdit(1)->setText("my home");
    // Called directly for the first answer, so the test does not depend on the window getting real
    // focus events.
    dialog.OnKillFocusAnswer(1);
    EXPECT_TRUE(dialog.ErrorLine(1)->isVisible());
    EXPECT_EQ(dialog.ErrorLine(1)->text(), "Allow Spacial character only \"!@$%^&*.\"");
    EXPECT_FALSE(dialog.ErrorLine(2)->isVisible());

    // Enter and Escape do nothing.
    KeyClick(&dialog, Qt::Key_Escape);
    KeyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());

    // Answers count from 1 and the array from 0, hence n - 1 below. "Tom" has three characters,
    // the shortest length taken.
    const char* good[] = {"Garden", "Tom", "Blue", "Firefox", "Pune", "Sholay"};
    for (std::size_t n = 1; n <= 6; ++n)
        dialog.AnswerEdit(n)->setText(good[n - 1]);
    dialog.AnswerEdit(3)->setText("ab");
    // Five answers are good and the third has two characters, so saving has to check them all and
    // mark the bad one at its own line.
    dialog.SaveButton()->click();
    EXPECT_TRUE(dialog.ErrorLine(3)->isVisible());
    EXPECT_EQ(dialog.ErrorLine(3)->text(), "Answer length between 3 to 20 character.");
    // Correcting the one answer is enough; the other five are still in their fields for the second
    // save.
    dialog.AnswerEdit(3)->setText("Blue");
    dialog.SaveButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    for (std::size_t n = 1; n <= 6; ++n)
        EXPECT_EQ(answers.Get(n), good[n - 1]);
}

// ---- captures --------------------------------------------------------------------------------------

TEST(LoginDialogCaptures, EveryDialogShowsWholeWithNothingCutOff)
{
    App();
    QTemporaryDir folder;
    const std::string configIni = folder.filePath("config.ini").toStdString();
    std::ofstream(configIni) << "[COMMON]\nHostAddress=Main|10.0.0.1:9000;Backup*|10.0.0.2:9000\n";
    FakeLoginDialogSession access;
    VRK::KORV::LoginInfo login;
    VRK::Net::SessionTables session;
    RecordingStarter starter;
    CScriptedMessageBox box;
    FakeSecondFactorAnswers answers;
    CWindowProxyTarget target;
    VRK::Platform::CRecordingTarget frame;

    // The steps depend on their order: the dialog is shown, fitted to its content, and the queued
    // layout work is done before the picture is taken and the children are measured. Running it
    // twice on one dialog captures two of its states.
    const auto check = [](QWidget& dialog, const QString& name) {
        dialog.show();
        dialog.adjustSize();
        QApplication::processEvents();
        const QPixmap shot = Capture(dialog, name);
        EXPECT_FALSE(shot.isNull()) << name.toStdString();
        EXPECT_TRUE(CutOffChildren(dialog).isEmpty())
            << name.toStdString() << ": " << CutOffChildren(dialog).join(", ").toStdString();
    };
    // Builds new parts for each dialog over the shared locals, so what one block leaves in login
    // or session shows in the blocks after it.
    const auto loginParts = [&] {
        LoginDialogParts parts;
        parts.Tables.Access = &access;
        parts.Tables.Login = &login;
        parts.Tables.Session = &session;
        parts.Tables.Starter = &starter;
        parts.Box = &box;
        parts.ConfigIniPath = configIni;
        return parts;
    };
    {
        // Only the two hosts' texts matter to the picture.
        struct Hosts final : IBroadcastStatusSession {
            std::string ServerHostText() const override { return "10.0.0.5:7000"; }
            std::string LocalHostText() const override { return "127.0.0.1:9100"; }
            bool UseLocalHost() const override { return false; }
            void SetUseLocalHost(bool) override {}
            void SetLocalHostText(const std::string&) override {}
            BroadcastButtons Buttons() const override { return {false, true}; }
            bool Connect(const std::string&, const std::string&, std::string&) override { return true; }
            void Disconnect() override {}
            std::string Refresh() override { return {}; }
        };
        // The session object passes to the dialog, while the box stays with the test.
        CBroadCastStatus dialog(std::make_unique<Hosts>(), &box);
        check(dialog, "broadcast_status");
    }
    {
        // Stays in the record for the later blocks, whose login dialogs open with this user id.
        login.SetLoginId("TRADER1");
        DlgKORVULogin dialog(loginParts());
        check(dialog, "login");
        // The same dialog is measured again after the toggle, since the two added rows are where
        // something could be cut off.
        dialog.ChangePasswordLink()->click();
        check(dialog, "login_change_password");
    }
    {
        // The message stays in the session and is a little longer than those in the tests above,
        // which tries the width of the line.
        session.SetLoginMessage("Invalid password. 2 attempts left");
        DlgKORVULogin dialog(loginParts());
        check(dialog, "login_message");
    }
    {
        DlgKORVULogin dialog(loginParts());
        dialog.SetForgotPasswordMode(true);
        check(dialog, "login_forgot_password");
        // The user id comes from the record and the server from the star, so the click can go on
        // to the code step without typing.
        dialog.SubmitButton()->click();
        check(dialog, "login_forgot_password_step");
    }
    {
        FORGOTPASS dialog({&login, &starter, &frame, &access.userIdLocked, &box, &target});
        dialog.ShowFor("TRADER1");
        check(dialog, "forgot_password");
        // Lives to the end of the block, past the message that carries its address.
        std::string text = "OTP sent to user@example.invalid";
        // Sent from the UI thread itself, so no worker and no wait are needed before the second
        // picture.
        target.SendMessage(VRK::Net::WM_FORGOT_PASSWORD_REPLY, reinterpret_cast<WPARAM>(&text), 1);
        check(dialog, "forgot_password_code_step");
    }
    {
        // A long question on purpose: the line has to show it whole.
        C2FALoginQueDlg dialog(answers, "Enter the 6-digit code sent to your registered mobile");
        check(dialog, "second_factor_question");
    }
    {
        // The tallest content of the set, with six questions and their answer and error lines in
        // one window.
        C2FASecurityQyeDlg dialog(answers);
        check(dialog, "security_questions");
    }
}

}  // namespace
}  // namespace VRK::UI
