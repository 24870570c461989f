/*
 * Keeps the state of the two-step password reset and decides what a press of Submit does. While
 * m_codeStep is false, Submit checks the id and the contact and starts a session. A nonzero reply
 * makes it true, and Submit then checks the code and the new password and sends the reset. Changes
 * go into m_view under m_lock, and the widget fetches a copy through View. The starter and the
 * main frame are called with the lock released, so that a call back into this class can take it.
 */
#include "ui/login/forgot_password_rules.h"

#include "base/app_globals.h"
#include "base/session_codes/window_messages.h"

namespace VRK::UI {

namespace {

constexpr const char* kTitleKorvu = "KORVU";
constexpr const char* kPleaseWait = "Please Wait";

// Cuts blanks and line ends from both ends only: " ab " has first 1 and last 2 and gives "ab".
// Text made of nothing else gives an empty string.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

void CForgotPasswordRules::OnInitDialog(bool userIdLocked)
{
    std::lock_guard guard(m_lock);
    m_view.Note.clear();
    m_view.Colour = NoteColour::Red;
    m_view.CodeEnabled = m_view.NewPasswordEnabled = m_view.ConfirmEnabled = false;
    m_view.UserIdEnabled = !userIdLocked;
    m_view.UserId = m_userIdText;
}

void CForgotPasswordRules::SetUserIdText(const std::string& userId)
{
    std::lock_guard guard(m_lock);
    m_userIdText = userId;
}

void CForgotPasswordRules::OnBnClickedReset(bool userIdLocked)
{
    std::lock_guard guard(m_lock);
    m_codeStep = false;
    m_view.Note.clear();
    m_view.UserIdEnabled = !userIdLocked;
    m_view.ContactEnabled = true;
    m_view.ClearContact = m_view.ClearCode = true;
    m_view.CodeEnabled = m_view.NewPasswordEnabled = m_view.ConfirmEnabled = false;
    // This is the id stored by SetUserIdText, so Reset also undoes what was typed over it in the
    // field.
    m_view.UserId = m_userIdText;
    m_view.SubmitText = kSubmitText;
    m_view.SubmitEnabled = true;
}

void CForgotPasswordRules::Show()
{
    std::lock_guard guard(m_lock);
    m_visible = true;
}

ForgotOutcome CForgotPasswordRules::OnBnClickedSubmit(const ForgotPasswordInput& input)
{
    bool codeStep = false;
    {
        // The step is copied under the lock and the checks below use the copy. The clear flags of
        // an earlier Reset are dropped, so later views do not ask for empty edits again.
        std::lock_guard guard(m_lock);
        codeStep = m_codeStep;
        m_view.ClearContact = m_view.ClearCode = false;
    }
    if (!codeStep) {
        const std::string contact = Trimmed(input.Contact);
        const std::string userId = Trimmed(input.UserId);
        if (userId.empty())
            return {RuleMessage{kTitleKorvu, "Enter Valid UserID..!!"}, ForgotField::UserId};
        if (contact.empty())
            return {RuleMessage{kTitleKorvu, "Enter Valid EmailID..!!"}, ForgotField::Contact};
        m_login.SetLoginId(userId);
        {
            // Set before the session starts: if the start fails at once, EnableSubmit runs after
            // this and its result stands. In the reverse order Submit could stay disabled.
            std::lock_guard guard(m_lock);
            m_view.SubmitText = kPleaseWait;
            m_view.SubmitEnabled = false;
        }
        // The pre-login request carries the contact in place of the password.
        if (m_starter != nullptr)
            m_starter->StartSession(contact);
        return {};
    }

    // The code and the passwords are taken as typed, without trimming. The first check that fails
    // is the one reported, and its field gets the focus.
    if (input.Code.size() != kOneTimeCodeChars)
        return {RuleMessage{kTitleKorvu, "Enter Valid OTP..!!"}, ForgotField::Code};
    if (input.NewPassword.size() < kNewPasswordMinChars || input.NewPassword.size() > kNewPasswordMaxChars)
        return {RuleMessage{"UserMaster", "New Password length between 6 to 12 character!!!!!!!", true},
                ForgotField::NewPassword};
    if (input.NewPassword != input.Confirm)
        return {RuleMessage{kTitleKorvu, "NewPassword and ConfirmPassword does not match..!!"}, ForgotField::Confirm};
    RuleMessage failure;
    if (!CheckNewPasswordCharacters(input.NewPassword, failure))
        return {failure, ForgotField::NewPassword};
    {
        // The code and the password must be stored before SendPasswordReset, since the session
        // fetches them through OneTimeCode and NewPassword.
        std::lock_guard guard(m_lock);
        m_view.SubmitText = kPleaseWait;
        m_view.SubmitEnabled = false;
        m_oneTimeCode = input.Code;
        m_newPassword = input.NewPassword;
    }
    if (m_starter != nullptr)
        m_starter->SendPasswordReset();
    return {};
}

void CForgotPasswordRules::OnForgotPasswordReply(const std::string& text, long result)
{
    std::lock_guard guard(m_lock);
    m_view.Note = text;
    m_view.SubmitText = kSubmitText;
    m_view.SubmitEnabled = true;
    if (result == 0) {
        m_codeStep = false;
        m_view.Colour = NoteColour::Red;
        return;
    }
    m_codeStep = true;
    // Any nonzero result opens the code step, but only 1 is green: with 2 the note is red and the
    // code can still be typed.
    m_view.Colour = result == 1 ? NoteColour::Green : NoteColour::Red;
    m_view.ContactEnabled = m_view.UserIdEnabled = false;
    m_view.CodeEnabled = m_view.NewPasswordEnabled = m_view.ConfirmEnabled = true;
    m_view.CodePrompt = "Enter OTP";
    m_view.NewPasswordPrompt = "Enter New Password";
    m_view.ConfirmPrompt = "Enter Confirm Password";
}

void CForgotPasswordRules::OnClose()
{
    if (m_starter != nullptr)
        m_starter->ClearPendingPreLoginText();
    if (m_mainFrame != nullptr)
        m_mainFrame->PostMessage(VRK::Net::WM_SESSION_CLOSED, 0, 0);
    // Hide takes m_lock itself, so OnClose must not hold it here: the mutex is not recursive.
    Hide();
}

bool CForgotPasswordRules::IsVisible() const
{
    std::lock_guard guard(m_lock);
    return m_visible;
}

bool CForgotPasswordRules::CodeStep() const
{
    std::lock_guard guard(m_lock);
    return m_codeStep;
}

std::string CForgotPasswordRules::OneTimeCode() const
{
    std::lock_guard guard(m_lock);
    return m_oneTimeCode;
}

std::string CForgotPasswordRules::NewPassword() const
{
    std::lock_guard guard(m_lock);
    return m_newPassword;
}

void CForgotPasswordRules::Hide()
{
    std::lock_guard guard(m_lock);
    m_visible = false;
}

void CForgotPasswordRules::EnableSubmit()
{
    std::lock_guard guard(m_lock);
    m_view.SubmitText = kSubmitText;
    m_view.SubmitEnabled = true;
}

ForgotPasswordView CForgotPasswordRules::View() const
{
    std::lock_guard guard(m_lock);
    return m_view;
}

}  // namespace VRK::UI
