/*
 * Plays the user from a 20 ms timer that ticks on the event loop of the program under test. Each
 * tick first answers an open box, then tries the current step and moves on once it returns true.
 * Texts of answered boxes gather in m_boxes, which steps and failure messages read back. After the
 * last step or the bound, the driver signals its own process and keeps ticking, to catch a program
 * that does not end.
 */
#include "tests/program_support/program_driver.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "app/program_root.h"
#include "ui/login/login_dialog.h"
#include "ui/login/tests/login_test_support.h"
#include "ui/mask_edit.h"

namespace VRK::Testing {

namespace {

// How long the program may take to end once told to; its own close is far shorter.
constexpr std::chrono::seconds kEndBound{60};

// Clicked once the step that showed it has returned, so the step never runs inside the
// dialog's own loop.
void ClickLater(QAbstractButton* button)
{
    // The button may be gone with its dialog before the timer fires; the QPointer is then null and
    // the click is dropped, as it is for a null button.
    QPointer<QAbstractButton> pressed = button;
    QTimer::singleShot(0, [pressed] {
        if (pressed)
            pressed->click();
    });
}

}  // namespace

bool CProgramDriver::FirstRunInProcess()
{
    static bool ran = false;
    // The exchange returns the former value: the first call gives true, later ones false. Asking
    // already uses up the one run, so ask once per test.
    return !std::exchange(ran, true);
}

int CProgramDriver::Run(std::vector<ProgramStep> steps, std::chrono::seconds bound)
{
    std::string name = "KORVU64R";
    char* argv[] = {name.data(), nullptr};
    int argc = 1;
    VRK::KORV::CProgramRoot program(argc, argv);
    std::size_t next = 0;
    // Turns away a tick that arrives while a step is running an event loop of its own, so steps
    // never nest.
    bool inStep = false;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::chrono::steady_clock::time_point endedAt;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // A program that outlives its SIGTERM would hold the test until ctest kills it, with
        // nothing said: say it and end here.
        if (ended && std::chrono::steady_clock::now() - endedAt > kEndBound) {
            std::fprintf(stderr, "the program was still running %lld s after its SIGTERM\n",
                         static_cast<long long>(kEndBound.count()));
            // _exit flushes no stdio buffers, so output still held there would be lost without
            // this.
            std::fflush(nullptr);
            ::_exit(3);
        }
        if (inStep || ended)
            return;
        inStep = true;
        // Comes before the step, so a step that checks BoxShown already sees a box first met on
        // this tick.
        AnswerBoxes();
        const bool late = std::chrono::steady_clock::now() > deadline;
        // At most one step advances per tick. Three steps that succeed at once take three ticks,
        // and the third also sends the SIGTERM; an empty list ends on the first tick.
        if (next < steps.size() && !late && steps[next]())
            ++next;
        if (next == steps.size() || late) {
            if (late)
                ADD_FAILURE() << "step " << next << " of " << steps.size() << " never finished; boxes:\n"
                              << BoxTexts() << (Describe ? Describe() : std::string());
            ended = true;
            endedAt = std::chrono::steady_clock::now();
            ::kill(::getpid(), SIGTERM);
        }
        inStep = false;
    });
    driver.start(20);
    const int result = program.Run();
    driver.stop();
    return result;
}

void CProgramDriver::AnswerBoxes()
{
    if (PressAcceptAndSkip) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            for (QPushButton* button : window->findChildren<QPushButton*>())
                if (button->isVisible() &&
                    (button->text() == QLatin1String("Skip") || button->text() == QLatin1String("Accept")) &&
                    !button->property("answered").toBool()) {
                    // The button stays visible until the deferred click runs, so the mark keeps a
                    // later tick from pressing it twice.
                    button->setProperty("answered", true);
                    ClickLater(button);
                }
        }
    }
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->property("answered").toBool())
        return;
    box->setProperty("answered", true);
    const std::string text = box->text().toStdString();
    m_boxes.push_back(text);
    // The first matching pair wins: with "save" before "save all", a box asking to "save all" gets
    // the answer of "save", so put the narrower text first.
    const std::string* caption = nullptr;
    for (const auto& [part, named] : Answers)
        if (caption == nullptr && text.find(part) != std::string::npos)
            caption = &named;
    // Stays the answer when no button matches. The loop does not stop at a match, so the last
    // matching button wins; the mnemonic "&" is dropped, so "&No" matches "No".
    QAbstractButton* answer = box->defaultButton();
    for (QAbstractButton* button : box->buttons()) {
        const QMessageBox::ButtonRole role = box->buttonRole(button);
        if (caption != nullptr ? button->text().remove(QLatin1Char('&')).toStdString() == *caption
                               : role == QMessageBox::YesRole || role == QMessageBox::AcceptRole)
            answer = button;
    }
    ClickLater(answer);
}

std::string CProgramDriver::BoxTexts() const
{
    std::string all;
    for (const std::string& text : m_boxes)
        all += text + "\n";
    return all;
}

bool CProgramDriver::BoxShown(const std::string& text) const
{
    for (const std::string& shown : m_boxes)
        if (shown.find(text) != std::string::npos)
            return true;
    return false;
}

bool CProgramDriver::TypeLogIn(const std::string& loginId, const std::string& password, const std::string& newPassword)
{
    VRK::UI::DlgKORVULogin* dialog = VRK::UI::Test::VisibleDialog<VRK::UI::DlgKORVULogin>();
    if (dialog == nullptr || !dialog->isVisible() || !dialog->SubmitButton()->isEnabled())
        return false;
    // A log-in after a log-out keeps the user's id, fixed.
    if (dialog->UserIdEdit()->isEnabled()) {
        dialog->UserIdEdit()->clear();
        VRK::UI::Test::KeyClicks(dialog->UserIdEdit(), QString::fromStdString(loginId));
    }
    dialog->PasswordEdit()->clear();
    VRK::UI::Test::KeyClicks(dialog->PasswordEdit(), QString::fromStdString(password));
    if (!newPassword.empty()) {
        dialog->ChangePasswordLink()->click();
        VRK::UI::Test::KeyClicks(dialog->NewPasswordEdit(), QString::fromStdString(newPassword));
        VRK::UI::Test::KeyClicks(dialog->ConfirmEdit(), QString::fromStdString(newPassword));
    }
    // True means typed and about to be submitted, not logged in; a later step has to wait for the
    // outcome.
    ClickLater(dialog->SubmitButton());
    return true;
}

}  // namespace VRK::Testing
