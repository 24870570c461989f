// The forgotten-password dialog's rules without a window: the two steps, Reset, the replies
// and the close of FORGOTPASS.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/session_codes/window_messages.h"
#include "login_rules_fakes.h"
#include "platform/tests/recording_target.h"
#include "ui/login/forgot_password_rules.h"

namespace VRK::UI {
namespace {

using Test::RecordingStarter;

// Runs the rules over a real login record and two recorders, one for session starts and one for
// messages to the main frame. The rules object is declared last because it is built from the other
// members and must be destroyed before them.
class ForgotPasswordRulesTest : public ::testing::Test {
protected:
    // The dialog in its code step, as after an accepted contact step.
    void ToCodeStep()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so later failures
        // in that test may just follow from this one.
        rules.Show();
        ASSERT_TRUE(rules.OnBnClickedSubmit({"U1", "u@example.invalid", "", "", ""}).Box.Text.empty());
        rules.OnForgotPasswordReply("Code sent", 1);
        ASSERT_TRUE(rules.CodeStep());
    }

    VRK::KORV::LoginInfo login;
    RecordingStarter starter;
    VRK::Platform::CRecordingTarget mainFrame;
    CForgotPasswordRules rules{login, &starter, &mainFrame};
};

// A new password of exactly the longest length is taken and sent.
TEST_F(ForgotPasswordRulesTest, ANewPasswordOfTheLongestLengthIsTaken)
{
    ToCodeStep();
    // Twelve characters with a lower-case letter, an upper-case letter, a digit and a special
    // character, so only the length limit is at stake.
    const std::string longest = "aB3d.fghijkl";
    ASSERT_EQ(longest.size(), kNewPasswordMaxChars);
    // The contact is empty here, which shows that the code step does not ask for it again.
    EXPECT_EQ(rules.OnBnClickedSubmit({"U1", "", "123456", longest, longest}).Box.Text, "");
    EXPECT_EQ(starter.resets, 1);
    EXPECT_EQ(rules.NewPassword(), longest);
}

TEST_F(ForgotPasswordRulesTest, ContactStepChecksThenStartsTheSessionWithTheContact)
{
    rules.SetUserIdText("U1");
    rules.OnInitDialog(false);
    EXPECT_EQ(rules.View().UserId, "U1");
    EXPECT_FALSE(rules.View().CodeEnabled);

    struct Case {
        ForgotPasswordInput input;
        const char* message;
        ForgotField focus;
    } cases[] = {
        {{" ", "u@example.invalid", "", "", ""}, "Enter Valid UserID..!!", ForgotField::UserId},
        {{"U1", "  ", "", "", ""}, "Enter Valid EmailID..!!", ForgotField::Contact},
    };
    // Fields holding only blanks count as empty. Both cases run on one rules object, since a
    // refusal leaves the contact step open.
    for (const auto& c : cases) {
        const ForgotOutcome outcome = rules.OnBnClickedSubmit(c.input);
        EXPECT_EQ(outcome.Box.Text, c.message);
        EXPECT_EQ(outcome.Box.Title, "KORVU");
        EXPECT_EQ(outcome.Focus, c.focus);
    }
    // Neither refused input may have started a session.
    EXPECT_TRUE(starter.started.empty());

    // The blanks around both values are cut off: " U1 " is stored as "U1", and the contact reaches
    // the session without them.
    EXPECT_TRUE(rules.OnBnClickedSubmit({" U1 ", " u@example.invalid ", "", "", ""}).Box.Text.empty());
    EXPECT_EQ(starter.started, std::vector<std::string>{"u@example.invalid"});
    EXPECT_EQ(login.GetLoginId(), "U1");
    EXPECT_EQ(rules.View().SubmitText, "Please Wait");
    // Submit stays disabled while the reply is awaited, so a second click cannot start the session
    // again.
    EXPECT_FALSE(rules.View().SubmitEnabled);
}

TEST_F(ForgotPasswordRulesTest, RepliesOpenOrCloseTheCodeStep)
{
    // Code 1 opens the code step even though no contact step was submitted before it; the reply
    // alone decides.
    rules.OnForgotPasswordReply("Code sent", 1);
    EXPECT_TRUE(rules.CodeStep());
    ForgotPasswordView view = rules.View();
    EXPECT_EQ(view.Colour, NoteColour::Green);
    EXPECT_TRUE(view.CodeEnabled && view.NewPasswordEnabled && view.ConfirmEnabled);
    EXPECT_FALSE(view.ContactEnabled || view.UserIdEnabled);
    EXPECT_EQ(view.CodePrompt, "Enter OTP");
    EXPECT_EQ(view.SubmitText, "Submit");

    // Code 2 leaves an open code step open and only turns the note red.
    rules.OnForgotPasswordReply("Answered", 2);
    EXPECT_TRUE(rules.CodeStep());
    EXPECT_EQ(rules.View().Colour, NoteColour::Red);

    // Code 0 goes back to the contact step and keeps the reply's text as the note.
    rules.OnForgotPasswordReply("Unknown user", 0);
    EXPECT_FALSE(rules.CodeStep());
    EXPECT_EQ(rules.View().Note, "Unknown user");
    EXPECT_EQ(rules.View().Colour, NoteColour::Red);
}

// Walks through the code step's checks in their order: code length, password length, confirmation,
// then characters. "aBcd#f" has both a refused '#' and no digit, and the '#' is reported first.
TEST_F(ForgotPasswordRulesTest, CodeStepCases)
{
    ToCodeStep();
    struct Case {
        ForgotPasswordInput input;
        const char* message;
        ForgotField focus;
    } cases[] = {
        // Codes of 5 and 7 are refused before the new password is looked at.
        {{"U1", "", "12345", "x", "y"}, "Enter Valid OTP..!!", ForgotField::Code},
        {{"U1", "", "1234567", "x", "y"}, "Enter Valid OTP..!!", ForgotField::Code},
        {{"U1", "", "123456", "aB3d.fghijklm", "aB3d.fghijklm"},
         "New Password length between 6 to 12 character!!!!!!!",
         ForgotField::NewPassword},
        {{"U1", "", "123456", "aB3d.f", "aB3d.g"},
         "NewPassword and ConfirmPassword does not match..!!",
         ForgotField::Confirm},
        {{"U1", "", "123456", "aBcd#f", "aBcd#f"},
         "Invalide character!!! Allow Spacial character only \"!@$%^&*.\"",
         ForgotField::NewPassword},
        {{"U1", "", "123456", "aBcd.f", "aBcd.f"},
         "Please Enter atleast one Numeric character!!!!!!!",
         ForgotField::NewPassword},
    };
    // The cases share one dialog, so each refusal must leave the code step open for the next
    // input.
    for (const auto& c : cases) {
        const ForgotOutcome outcome = rules.OnBnClickedSubmit(c.input);
        EXPECT_EQ(outcome.Box.Text, c.message);
        EXPECT_EQ(outcome.Focus, c.focus) << c.message;
    }
    // None of the refused inputs may have sent a reset.
    EXPECT_EQ(starter.resets, 0);

    // Six characters is the shortest password allowed, so this covers the lower limit, as the
    // twelve-character test covers the upper one.
    EXPECT_TRUE(rules.OnBnClickedSubmit({"U1", "", "123456", "aB3d.f", "aB3d.f"}).Box.Text.empty());
    EXPECT_EQ(starter.resets, 1);
    // The code and the new password stay readable from the rules after the submit.
    EXPECT_EQ(rules.OneTimeCode(), "123456");
    EXPECT_EQ(rules.NewPassword(), "aB3d.f");
    EXPECT_EQ(rules.View().SubmitText, "Please Wait");
}

// Covers closing in the middle of the code step and then using the same object for another user,
// where nothing of the first use may remain.
TEST_F(ForgotPasswordRulesTest, CloseEmptiesThePendingTextAndStartsTheLogInAgain)
{
    ToCodeStep();
    rules.OnClose();
    EXPECT_EQ(starter.cleared, 1);
    // Exactly one message: a second would tell the main frame twice that the session closed.
    EXPECT_EQ(mainFrame.Count(VRK::Net::WM_SESSION_CLOSED), 1u);
    EXPECT_FALSE(rules.IsVisible());
    // The next use shows the same dialog reset to its first step.
    rules.SetUserIdText("U2");
    // The reset comes before Show, so the dialog never appears with the code step of the previous
    // use.
    rules.OnBnClickedReset(false);
    rules.Show();
    EXPECT_FALSE(rules.CodeStep());
    const ForgotPasswordView view = rules.View();
    EXPECT_EQ(view.UserId, "U2");
    EXPECT_TRUE(view.UserIdEnabled && view.ContactEnabled);
    EXPECT_FALSE(view.CodeEnabled || view.NewPasswordEnabled || view.ConfirmEnabled);
    // The view asks for both edits to be emptied, so the previous user's contact and code do not
    // stay on screen.
    EXPECT_TRUE(view.ClearContact && view.ClearCode);
    EXPECT_EQ(view.SubmitText, "Submit");
    EXPECT_TRUE(rules.IsVisible());
    // A locked user id stays disabled.
    rules.OnBnClickedReset(true);
    // The argument true means a locked user id; the reset above passed false and left the field
    // enabled.
    EXPECT_FALSE(rules.View().UserIdEnabled);
}

}  // namespace
}  // namespace VRK::UI
