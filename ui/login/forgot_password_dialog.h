#pragma once
// The forgotten-password dialog: one per run, made hidden at start-up and shown by the
// login dialog's "Forgot Password" link. Every session reaches it as an
// IForgotPasswordWindow, through the shell: the session reads its state from its own
// threads, sends WM_FORGOT_PASSWORD_REPLY through the forgotten-password role's target, and
// hides it after a confirmed reset. Its rules
// (CForgotPasswordRules) decide; the widget shows their view and forwards.

#include <QPointer>
#include <atomic>
#include <string>

#include "ui/korvu_dialog.h"
#include "ui/login/forgot_password_rules.h"
#include "ui/window_targets.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace VRK::UI {

class IMessageBox;

// What the session asks of the forgotten-password dialog and tells it; the shell hands it
// to every session. Thread: the session's threads (work-pool, I/O, heart-beat); the dialog
// answers from state it guards and hands changes of its window to the UI thread.
class IForgotPasswordWindow {
public:
    virtual ~IForgotPasswordWindow() = default;
    // Where WM_FORGOT_PASSWORD_REPLY is sent.
    virtual VRK::Platform::IMessageTarget* Target() = 0;
    // The new password typed in the dialog.
    virtual std::string NewPassword() const = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    // The server answered the contact step: the code and the new password are being typed.
    virtual bool CodeStep() const = 0;
    // The one-time code typed in the code step.
    virtual std::string OneTimeCode() const = 0;
    // A failed connect or a lost line: Submit reads "Submit" and is enabled again.
    virtual void EnableSubmit() = 0;
};

struct ForgotPasswordParts {
    VRK::KORV::LoginInfo* Login = nullptr;
    ILoginSessionStarter* Starter = nullptr;             // starts or reconnects the run's session
    VRK::Platform::IMessageTarget* MainFrame = nullptr;  // WM_SESSION_CLOSED on close
    const std::atomic<bool>* UserIdLocked = nullptr;     // the log-in's: set after the first login
    IMessageBox* Box = nullptr;
    CWindowProxyTarget* Target = nullptr;  // the forgotten-password role's target
};

// Thread: the UI thread owns the window; the IForgotPasswordWindow calls come from the
// session's threads, read the rules' state under their lock and hand window changes to the
// UI thread as queued calls. The object outlives every session that holds it.
class FORGOTPASS : public CKORVUDialog, public IForgotPasswordWindow, public IWindowMessageHandler {
    Q_OBJECT
public:
    explicit FORGOTPASS(ForgotPasswordParts parts, QWidget* mainWindow = nullptr);
    ~FORGOTPASS() override;

    // The login dialog's link: the typed user id, the first step, shown.
    void ShowFor(const std::string& userId);
    void OnBnClickedSubmit();
    void OnBnClickedReset();

    // ---- IForgotPasswordWindow (any thread)
    VRK::Platform::IMessageTarget* Target() override;
    std::string NewPassword() const override { return m_rules.NewPassword(); }
    void Hide() override;
    bool IsVisible() const override { return m_rules.IsVisible(); }
    bool CodeStep() const override { return m_rules.CodeStep(); }
    std::string OneTimeCode() const override { return m_rules.OneTimeCode(); }
    void EnableSubmit() override;

    // WM_FORGOT_PASSWORD_REPLY; the text stays with its sender.
    LRESULT OnWindowMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;

    CForgotPasswordRules& Rules() { return m_rules; }

    // ---- the controls, for tests
    QLineEdit* UserIdEdit() const { return m_userId; }
    QLineEdit* ContactEdit() const { return m_contact; }
    QLineEdit* CodeEdit() const { return m_code; }
    QLineEdit* NewPasswordEdit() const { return m_newPassword; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }
    QLabel* NoteLabel() const { return m_note; }
    QPushButton* SubmitButton() const { return m_submit; }
    QPushButton* ResetButton() const { return m_reset; }

public slots:
    // Closing (the title bar, Esc) hides the dialog the one way: the pending pre-login text
    // goes and the main frame starts the log-in again.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    void OnClose();
    // The rules' view into the controls.
    void ApplyView(bool fields);
    bool UserIdLocked() const;

    ForgotPasswordParts m_parts;
    CForgotPasswordRules m_rules;
    QLineEdit* m_userId = nullptr;
    QLineEdit* m_contact = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_reset = nullptr;
};

}  // namespace VRK::UI
