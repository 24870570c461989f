// The password check, the lock's decisions with an injected clock, and the two password
// dialogs offscreen.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/events/password_dialogs.h"
#include "app/events/password_verifier.h"
#include "app/events/workspace_lock.h"
#include "events_test_support.h"

using namespace VRK::KORV;
using namespace std::chrono_literals;
using VRK::KORV::Test::App;
using VRK::KORV::Test::FakeClock;

namespace {

constexpr int kFewIterations = 1000;

// Sends the press and the release synchronously, so their effect can be checked on the next line
// without an event loop. The text matters as well as the key: a line edit inserts the event's
// text.
void KeyClick(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Meant for lower-case letters only, since the key code is counted from 'a': 'c' gives Qt::Key_A +
// 2, which is Qt::Key_C.
void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        KeyClick(widget, Qt::Key_A + (c.toLatin1() - 'a'), QString(c));
}

TEST(PasswordVerifier, ComparesAgainstTheRememberedPassword)
{
    FakeClock clock;
    CPasswordVerifier v(clock.Fn(), kFewIterations);
    EXPECT_FALSE(v.Check("secret", "test").Accepted);  // before a log-in nothing verifies
    clock.now += 1h;
    v.Remember("secret");
    struct Case {
        const char* typed;
        bool accepted;
    };
    // The match is exact: another case, a missing letter, a trailing blank and an empty text are
    // all refused. The final right password shows that four failures in a row do not shut the user
    // out once the wait is over.
    for (const Case& c : {Case{"secret", true}, Case{"Secret", false}, Case{"secre", false}, Case{"secret ", false},
                          Case{"", false}, Case{"secret", true}}) {
        clock.now += 1h;  // past any back-off
        const PasswordAnswer a = v.Check(c.typed, "test");
        EXPECT_EQ(a.Accepted, c.accepted) << c.typed;
        // A refusal always comes with both a cleared edit and the cue; an acceptance comes with
        // neither.
        EXPECT_EQ(a.ClearEdit, !c.accepted) << c.typed;
        EXPECT_EQ(a.Cue, c.accepted ? "" : kInvalidPasswordCue) << c.typed;
    }
    v.Forget();
    EXPECT_FALSE(v.Check("secret", "test").Accepted);
}

TEST(PasswordVerifier, BacksOffAfterThreeFailures)
{
    struct Case {
        int failures;
        std::chrono::milliseconds wait;
    };
    // The first two failures cost nothing. From the third the wait starts at 2 s and doubles, so
    // the seventh gives 32 s; the eighth would give 64 s and is held at 60 s, as is the twentieth.
    for (const Case& c : {Case{1, 0ms}, Case{2, 0ms}, Case{3, 2s}, Case{4, 4s}, Case{5, 8s}, Case{6, 16s}, Case{7, 32s},
                          Case{8, 60s}, Case{20, 60s}})
        EXPECT_EQ(CPasswordVerifier::BackOffAfter(c.failures), c.wait) << c.failures;

    FakeClock clock;
    CPasswordVerifier v(clock.Fn(), kFewIterations);
    v.Remember("pw");
    EXPECT_EQ(v.Check("x", "t").OkDisabledFor, 0ms);
    // An empty password counts as a failure like any other, which makes "y" the third and starts
    // the wait.
    EXPECT_EQ(v.Check("", "t").OkDisabledFor, 0ms);
    EXPECT_EQ(v.Check("y", "t").OkDisabledFor, 2s);
    // While backing off even the right password is not tried.
    clock.now += 1s;
    EXPECT_FALSE(v.Check("pw", "t").Accepted);
    // An attempt during the wait neither lengthens it nor counts: one second of the two is left
    // and the failures stay at 3.
    EXPECT_EQ(v.RemainingBackOff(), 1s);
    EXPECT_EQ(v.Failures(), 3);
    clock.now += 1s;
    // At exactly 2 s the wait is over, so this attempt is really tried and becomes the fourth
    // failure.
    EXPECT_EQ(v.Check("z", "t").OkDisabledFor, 4s);
    clock.now += 4s;
    EXPECT_TRUE(v.Check("pw", "t").Accepted);
    // Success clears the count as well as the wait, so the next mistake starts from the free
    // attempts again.
    EXPECT_EQ(v.Failures(), 0);
    EXPECT_EQ(v.RemainingBackOff(), 0ms);
}

// The frame's side, recorded.
struct FakeHost : IWorkspaceLockHost {
    bool loggedIn = true;
    bool timerRunning = true;
    int lockScreens = 0;
    // Runs inside RunLockScreen, so a test can look at the lock, or act on it, at the moment the
    // lock screen is up.
    std::function<void()> duringLock;
    bool IsLoggedIn() const override { return loggedIn; }
    void StartIdleTimer() override { timerRunning = true; }
    void StopIdleTimer() override { timerRunning = false; }
    void RunLockScreen() override
    {
        ++lockScreens;
        // Calling an empty std::function throws, and most tests leave this one unset or set it
        // late.
        if (duringLock)
            duringLock();
    }
};

TEST(WorkspaceLock, IdleDecisions)
{
    struct Case {
        const char* title;
        bool loggedIn;
        std::chrono::minutes idle;
        int lockMinutes;
        int lockScreens;
    };
    // The limit itself does not lock: 30 minutes idle against 30 is not enough, while 31 is.
    // Without a log-in even 90 minutes do nothing.
    const Case cases[] = {
        {"not idle long enough", true, 30min, 30, 0},
        {"idle past the time", true, 31min, 30, 1},
        {"idle before log-in", false, 90min, 30, 0},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        FakeHost host;
        host.loggedIn = c.loggedIn;
        CWorkspaceLock lock(host, clock.Fn());
        // Both flags start at the opposite of what is expected, so the checks fail if the lock
        // screen never runs.
        bool timerDuringLock = true;
        bool idleShownDuringLock = false;
        host.duringLock = [&] {
            timerDuringLock = host.timerRunning;
            idleShownDuringLock = lock.IdleLockShown();
        };
        // Idle time counts from the lock's construction until there is input, so the clock is
        // moved after the lock is made.
        clock.now += c.idle;
        lock.CheckIdleLock(c.lockMinutes);
        EXPECT_EQ(host.lockScreens, c.lockScreens) << c.title;
        // The idle check is never left off: the timer runs before and after.
        EXPECT_TRUE(host.timerRunning) << c.title;
        EXPECT_FALSE(lock.IdleLockShown()) << c.title;
        if (c.lockScreens) {
            EXPECT_FALSE(timerDuringLock) << c.title;
            EXPECT_TRUE(idleShownDuringLock) << c.title;
            // Unlocking counts as input.
            lock.CheckIdleLock(c.lockMinutes);
            // The clock has not moved since the lock, so without the reset on unlock the idle time
            // would still be 31 minutes and a second screen would open.
            EXPECT_EQ(host.lockScreens, 1) << c.title;
        }
    }
}

TEST(WorkspaceLock, AManualLockGetsNoIdleLockStackedOnIt)
{
    FakeClock clock;
    FakeHost host;
    CWorkspaceLock lock(host, clock.Fn());
    bool timerDuringManualLock = false;
    host.duringLock = [&] {
        timerDuringManualLock = host.timerRunning;
        // The user walks away from the manual lock: the idle check ticks on and does nothing.
        clock.now += 2h;
        // Two hours idle against a limit of one minute would lock at once, so only the lock screen
        // already being up holds it back. A second screen would come through this same callback
        // and raise the count above 1.
        lock.CheckIdleLock(1);
    };
    lock.OnLockWorkstation();
    EXPECT_EQ(host.lockScreens, 1);
    // A manual lock leaves the idle timer running, unlike an idle lock, which stops it while its
    // screen is shown.
    EXPECT_TRUE(timerDuringManualLock);
    EXPECT_TRUE(host.timerRunning);
}

// The setting drives the timer; an unlock restarts it only while locking is on, and a
// change made while an idle lock shows waits for the unlock.
TEST(WorkspaceLock, TheIdleTimerFollowsTheSetting)
{
    FakeClock clock;
    FakeHost host;
    CWorkspaceLock lock(host, clock.Fn());
    // Going off, on and off again shows that a lock and unlock leaves the timer as the setting has
    // it and does not simply start it.
    for (const bool on : {false, true, false}) {
        lock.SetIdleLockEnabled(on);
        EXPECT_EQ(host.timerRunning, on) << on;
        lock.OnLockWorkstation();
        EXPECT_EQ(host.timerRunning, on) << on;
    }
    lock.SetIdleLockEnabled(true);
    host.duringLock = [&] {
        // The idle lock has already stopped the timer at this point; what counts is that the
        // unlock afterwards does not start it again.
        lock.SetIdleLockEnabled(false);
        EXPECT_FALSE(host.timerRunning);
    };
    clock.now += 31min;
    lock.CheckIdleLock(30);
    // Three manual locks from the loop and one idle lock.
    EXPECT_EQ(host.lockScreens, 4);
    EXPECT_FALSE(host.timerRunning);
}

TEST(WorkspaceLock, TheLockCommandNeedsALogIn)
{
    FakeHost host;
    host.loggedIn = false;
    CWorkspaceLock lock(host);
    lock.OnLockWorkstation();
    EXPECT_EQ(host.lockScreens, 0);
}

TEST(WorkspaceLock, InputResetsTheIdleTime)
{
    App();
    FakeClock clock;
    FakeHost host;
    CWorkspaceLock lock(host, clock.Fn());
    // Declared after the lock it reports to and before the window it watches, so the window is
    // destroyed first and the lock last.
    CIdleInputFilter filter(lock);
    QWidget window;
    window.installEventFilter(&filter);
    clock.now += 10min;
    EXPECT_EQ(lock.Idle(), 10min);
    KeyClick(&window, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(lock.Idle(), 0ms);
}

// ---- the dialogs ------------------------------------------------------------------------

class PasswordDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // Needed before each dialog test, since a verifier with no remembered password refuses
        // everything.
        verifier.Remember("pass");
    }
    // Must stay declared before the verifier, whose initialiser calls clock.Fn(): members are
    // initialised in order of declaration.
    FakeClock clock;
    CPasswordVerifier verifier{clock.Fn(), kFewIterations};
};

TEST_F(PasswordDialogs, TheLockScreenHoldsOnEscAndClose)
{
    DlgLockScreen dialog(verifier);
    dialog.show();
    // Escape, close() and reject() are separate ways out of a QDialog, so each is tried in turn;
    // none may take the lock screen down.
    KeyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(PasswordDialogs, TheLockScreenRefusesAThirteenthCharacter)
{
    DlgLockScreen dialog(verifier);
    dialog.show();
    // Thirteen letters are sent as single key events; the first twelve stay and the final "m" is
    // refused.
    TypeText(dialog.PasswordEdit(), QStringLiteral("abcdefghijklm"));
    EXPECT_EQ(dialog.PasswordEdit()->text(), QStringLiteral("abcdefghijkl"));
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
}

TEST_F(PasswordDialogs, WrongAndEmptyPasswordsKeepTheLockAndBackOff)
{
    DlgLockScreen dialog(verifier);
    dialog.show();
    // The first two failures carry no wait, so OK stays enabled and the third click still reaches
    // the verifier. The empty text is one of the three.
    for (const char* typed : {"wrong", "", "nope"}) {
        dialog.PasswordEdit()->setText(QString::fromLatin1(typed));
        dialog.OkButton()->click();
        EXPECT_TRUE(dialog.isVisible()) << typed;
        EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty()) << typed;
        EXPECT_EQ(dialog.PasswordEdit()->placeholderText(), QStringLiteral("Invalid Password")) << typed;
    }
    // The third failure disables OK for 2 s.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.Prompt().BackOffTimer().isActive());
    EXPECT_EQ(dialog.Prompt().BackOffTimer().interval(), 2000);
    clock.now += 2s;
    // The Qt timer runs in real time while the verifier reads the fake clock. So the clock is
    // moved 2 s first, then the timer is stopped and its handler called by hand; otherwise the
    // verifier would still be backing off.
    dialog.Prompt().BackOffTimer().stop();
    dialog.Prompt().OnBackOffEnded();
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.PasswordEdit()->setText(QStringLiteral("pass"));
    dialog.OkButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(PasswordDialogs, VerificationIsFalseAfterCancelEvenWithTheRightPassword)
{
    CPasswordVerification dialog(verifier);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Password Verification"));
    dialog.show();
    dialog.PasswordEdit()->setText(QStringLiteral("pass"));
    dialog.OkButton()->click();
    EXPECT_TRUE(dialog.Verified());
    // The same dialog is shown again with its flag still true from the OK, so the check after
    // Cancel proves that cancelling clears it.
    dialog.show();
    dialog.PasswordEdit()->setText(QStringLiteral("pass"));
    dialog.CancelButton()->click();
    EXPECT_FALSE(dialog.Verified());
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(PasswordDialogs, VerificationWithOk)
{
    struct Case {
        const char* typed;
        bool verified;
    };
    for (const Case& c : {Case{"bad", false}, Case{"pass", true}}) {
        clock.now += 1h;
        // A new dialog for each case, so a result cannot carry over from the one before.
        CPasswordVerification dialog(verifier);
        dialog.show();
        dialog.PasswordEdit()->setText(QString::fromLatin1(c.typed));
        dialog.OkButton()->click();
        EXPECT_EQ(dialog.Verified(), c.verified) << c.typed;
        EXPECT_EQ(dialog.isVisible(), !c.verified) << c.typed;
    }
}

TEST_F(PasswordDialogs, TheExportRunsTheDialogAndReturnsTheFlag)
{
    // The dialog runs modally: answer it from the event loop.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The dialog is made inside RunPasswordVerification, so the test has no pointer to it
            // and looks through the top-level windows; the cast gives null for widgets of another
            // class.
            if (auto* d = qobject_cast<CPasswordVerification*>(w); d && d->isVisible()) {
                d->PasswordEdit()->setText(QStringLiteral("pass"));
                d->OkButton()->click();
            }
        }
    });
    // Returns only when the dialog ends, which is why the answer had to be queued before this
    // call.
    EXPECT_TRUE(RunPasswordVerification(verifier, nullptr));
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<CPasswordVerification*>(w); d && d->isVisible())
                d->CancelButton()->click();
        }
    });
    EXPECT_FALSE(RunPasswordVerification(verifier, nullptr));
}

}  // namespace
