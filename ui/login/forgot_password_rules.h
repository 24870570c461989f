#pragma once
// The rules of the forgotten-password dialog (FORGOTPASS): its two steps (the contact the
// server sends a one-time code to, then the code with a new password), Reset, the server's
// replies and its close. The session builds the reset request 395 from it. The session reads
// the dialog's state from its own threads through IForgotPasswordDialog, which the shell
// implements over the widget's own IForgotPasswordWindow, and the widget over this class.

#include <mutex>
#include <string>

#include "platform/message_target.h"
#include "ui/login/login_dialog_rules.h"

namespace VRK::KORV {
class LoginInfo;
}

namespace VRK::UI {

inline constexpr std::size_t kOneTimeCodeChars = 6;

enum class ForgotField { None, UserId, Contact, Code, NewPassword, Confirm };
enum class NoteColour { Red, Green };

// What the widget shows.
struct ForgotPasswordView {
    std::string UserId;
    bool UserIdEnabled = true, ContactEnabled = true, CodeEnabled = false, NewPasswordEnabled = false,
         ConfirmEnabled = false;
    bool ClearContact = false, ClearCode = false;  // the edits are emptied (Reset)
    std::string CodePrompt, NewPasswordPrompt, ConfirmPrompt;
    std::string Note;
    NoteColour Colour = NoteColour::Red;
    std::string SubmitText = kSubmitText;
    bool SubmitEnabled = true;
};

// What the user typed.
struct ForgotPasswordInput {
    std::string UserId, Contact, Code, NewPassword, Confirm;
};

struct ForgotOutcome {
    RuleMessage Box;
    ForgotField Focus = ForgotField::None;
};

// Thread: the UI thread drives it; the session's threads read the visibility, the step, the
// code and the new password, and re-enable Submit. m_lock guards all of its state.
class CForgotPasswordRules {
public:
    CForgotPasswordRules(VRK::KORV::LoginInfo& login, ILoginSessionStarter* starter,
                         VRK::Platform::IMessageTarget* mainFrame)
        : m_login(login), m_starter(starter), m_mainFrame(mainFrame)
    {}

    void OnInitDialog(bool userIdLocked);
    // The login dialog hands over the typed user id, resets and shows the dialog.
    void SetUserIdText(const std::string& userId);
    void OnBnClickedReset(bool userIdLocked);
    void Show();
    // Submit (also the Enter key): the contact step or the code step.
    ForgotOutcome OnBnClickedSubmit(const ForgotPasswordInput& input);
    // WM_FORGOT_PASSWORD_REPLY: 0 refused, 1 accepted, 2 answered but not accepted.
    void OnForgotPasswordReply(const std::string& text, long result);
    // WM_CLOSE: the session's pending pre-login text goes, the main frame starts the log-in
    // again (WM_SESSION_CLOSED), and the dialog hides.
    void OnClose();

    // ---- what the session reads (any thread)
    bool IsVisible() const;
    bool CodeStep() const;
    std::string OneTimeCode() const;
    std::string NewPassword() const;
    void Hide();
    // A failed connect or a lost line in the contact step: Submit reads "Submit" again.
    void EnableSubmit();

    ForgotPasswordView View() const;

private:
    VRK::KORV::LoginInfo& m_login;
    ILoginSessionStarter* m_starter;
    VRK::Platform::IMessageTarget* m_mainFrame;
    mutable std::mutex m_lock;
    ForgotPasswordView m_view;
    std::string m_userIdText;
    bool m_codeStep = false;
    bool m_visible = false;
    std::string m_oneTimeCode;
    std::string m_newPassword;
};

}  // namespace VRK::UI
