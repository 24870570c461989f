// The forgotten-password dialog's rules without a window: the two steps, Reset, the replies
// and the close of FORGOTPASS; the second factor's answer table and the bytes of 202, 395 and
// 210's answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/secret_fields.h"
#include "net/login/forgot_password_rules.h"
#include "net/access/login_requests.h"
#include "platform/tests/recording_target.h"

namespace VRK::Net {
namespace {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

class RecordingStarter final : public ILoginSessionStarter {
public:
    void StartSession(const std::string& text) override { started.push_back(text); }
    void ClearPendingPreLoginText() override { ++cleared; }
    void SendPasswordReset() override { ++resets; }
    std::vector<std::string> started;
    int cleared = 0, resets = 0;
};

// The fields of finished bytes as (tag, text) pairs.
std::vector<std::pair<std::uint16_t, std::string>> TextFields(CTagValueMessage& message)
{
    message.Finish();
    CTagValueReader reader(message.GetData(), message.GetSize());
    std::vector<std::pair<std::uint16_t, std::string>> fields;
    if (!reader.Frame())
        return fields;
    while (reader.NextTag()) {
        std::string text;
        reader.GetStdString(text);
        fields.emplace_back(reader.GetTag(), text);
    }
    return fields;
}

// The binary log's copy of the message.
std::string MaskedText(CTagValueMessage& message)
{
    message.Finish();
    std::vector<std::uint8_t> masked;
    EXPECT_TRUE(MaskSecretFields(message.GetData(), message.GetSize(), masked));
    return std::string(masked.begin(), masked.end());
}

class ForgotPasswordRulesTest : public ::testing::Test {
protected:
    // The dialog in its code step, as after an accepted contact step.
    void ToCodeStep()
    {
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
    const std::string longest = "aB3d.fghijkl";
    ASSERT_EQ(longest.size(), kNewPasswordMaxChars);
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
    for (const auto& c : cases) {
        const ForgotOutcome outcome = rules.OnBnClickedSubmit(c.input);
        EXPECT_EQ(outcome.Box.Text, c.message);
        EXPECT_EQ(outcome.Box.Title, "KORVU");
        EXPECT_EQ(outcome.Focus, c.focus);
    }
    EXPECT_TRUE(starter.started.empty());

    EXPECT_TRUE(rules.OnBnClickedSubmit({" U1 ", " u@example.invalid ", "", "", ""}).Box.Text.empty());
    EXPECT_EQ(starter.started, std::vector<std::string>{"u@example.invalid"});
    EXPECT_EQ(login.GetLoginId(), "U1");
    EXPECT_EQ(rules.View().SubmitText, "Please Wait");
    EXPECT_FALSE(rules.View().SubmitEnabled);
}

TEST_F(ForgotPasswordRulesTest, RepliesOpenOrCloseTheCodeStep)
{
    rules.OnForgotPasswordReply("Code sent", 1);
    EXPECT_TRUE(rules.CodeStep());
    ForgotPasswordView view = rules.View();
    EXPECT_EQ(view.Colour, NoteColour::Green);
    EXPECT_TRUE(view.CodeEnabled && view.NewPasswordEnabled && view.ConfirmEnabled);
    EXPECT_FALSE(view.ContactEnabled || view.UserIdEnabled);
    EXPECT_EQ(view.CodePrompt, "Enter OTP");
    EXPECT_EQ(view.SubmitText, "Submit");

    rules.OnForgotPasswordReply("Answered", 2);
    EXPECT_TRUE(rules.CodeStep());
    EXPECT_EQ(rules.View().Colour, NoteColour::Red);

    rules.OnForgotPasswordReply("Unknown user", 0);
    EXPECT_FALSE(rules.CodeStep());
    EXPECT_EQ(rules.View().Note, "Unknown user");
    EXPECT_EQ(rules.View().Colour, NoteColour::Red);
}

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
    for (const auto& c : cases) {
        const ForgotOutcome outcome = rules.OnBnClickedSubmit(c.input);
        EXPECT_EQ(outcome.Box.Text, c.message);
        EXPECT_EQ(outcome.Focus, c.focus) << c.message;
    }
    EXPECT_EQ(starter.resets, 0);

    EXPECT_TRUE(rules.OnBnClickedSubmit({"U1", "", "123456", "aB3d.f", "aB3d.f"}).Box.Text.empty());
    EXPECT_EQ(starter.resets, 1);
    EXPECT_EQ(rules.OneTimeCode(), "123456");
    EXPECT_EQ(rules.NewPassword(), "aB3d.f");
    EXPECT_EQ(rules.View().SubmitText, "Please Wait");
}

TEST_F(ForgotPasswordRulesTest, CloseEmptiesThePendingTextAndStartsTheLogInAgain)
{
    ToCodeStep();
    rules.OnClose();
    EXPECT_EQ(starter.cleared, 1);
    EXPECT_EQ(mainFrame.Count(WM_SESSION_CLOSED), 1u);
    EXPECT_FALSE(rules.IsVisible());
    // The next use shows the same dialog reset to its first step.
    rules.SetUserIdText("U2");
    rules.OnBnClickedReset(false);
    rules.Show();
    EXPECT_FALSE(rules.CodeStep());
    const ForgotPasswordView view = rules.View();
    EXPECT_EQ(view.UserId, "U2");
    EXPECT_TRUE(view.UserIdEnabled && view.ContactEnabled);
    EXPECT_FALSE(view.CodeEnabled || view.NewPasswordEnabled || view.ConfirmEnabled);
    EXPECT_TRUE(view.ClearContact && view.ClearCode);
    EXPECT_EQ(view.SubmitText, "Submit");
    EXPECT_TRUE(rules.IsVisible());
    // A locked user id stays disabled.
    rules.OnBnClickedReset(true);
    EXPECT_FALSE(rules.View().UserIdEnabled);
}

TEST_F(ForgotPasswordRulesTest, ResetRequestFields)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, std::uint16_t{395});
    AddPasswordResetFields(message, "U1", "123456", "aB3d.f");
    EXPECT_EQ(TextFields(message), (std::vector<std::pair<std::uint16_t, std::string>>{
                                       {55001, "U1"}, {Tag::OneTimeCode, "123456"}, {Tag::NewPassword, "aB3d.f"}}));
    const std::string masked = MaskedText(message);
    EXPECT_EQ(masked.find("123456"), std::string::npos);
    EXPECT_EQ(masked.find("aB3d.f"), std::string::npos);
    EXPECT_NE(masked.find("U1"), std::string::npos);
}

// ---- second factor ----------------------------------------------------------------------------

TEST(SecondFactorRules, AnswerRequestFieldsNamedOrAll)
{
    SecondFactorAnswers answers;
    for (std::size_t n = 1; n <= 6; ++n)
        answers.Set(n, "answer" + std::to_string(n));
    answers.Set(3, std::string(25, 'x'));  // kept at 20
    struct Case {
        std::pair<std::int32_t, std::int32_t> asked;
        std::vector<std::string> sent;
    } cases[] = {
        {{2, 5}, {"answer2", "answer5"}},
        {{4, 0}, {"answer4"}},
        {{0, 0}, {"answer1", "answer2", std::string(20, 'x'), "answer4", "answer5", "answer6"}},
    };
    for (const auto& c : cases) {
        CTagValueMessage message;
        message.Add(Tag::MessageCode, std::uint16_t{202});
        AddSecurityAnswerFields(message, answers, c.asked);
        message.Finish();
        CTagValueReader reader(message.GetData(), message.GetSize());
        ASSERT_TRUE(reader.Frame());
        std::vector<std::string> sent;
        while (reader.NextTag()) {
            ASSERT_EQ(reader.GetTag(), Tag::SecurityAnswer);
            // The whole value: a zero byte behind the text would show in it.
            char buffer[64];
            std::uint16_t size = sizeof buffer;
            ASSERT_TRUE(reader.GetBytes(buffer, size));
            sent.emplace_back(buffer, size);
        }
        EXPECT_EQ(sent, c.sent);
        const std::string masked = MaskedText(message);
        for (const auto& answer : c.sent)
            EXPECT_EQ(masked.find(answer), std::string::npos);
    }
}

TEST(SecondFactorRules, LoginAnswerIsTakenOnceAndCutTo16)
{
    SecondFactorAnswers answers;
    answers.Set(1, std::string(20, 'k'));
    EXPECT_EQ(answers.TakeLoginAnswer(), std::string(16, 'k'));
    EXPECT_EQ(answers.TakeLoginAnswer(), "");
    EXPECT_FALSE(answers.Set(0, "x"));
    EXPECT_FALSE(answers.Set(7, "x"));
}

}  // namespace
}  // namespace VRK::Net
