#pragma once
// The login dialog: user id, password, server and, when asked, a new password. Its rules
// (CLoginDialogRules) keep the layout as a model of which row shows where; the widget
// stacks the visible rows in the model's order in Qt layouts, shows the boxes the rules
// give, and forwards every click. The opener sets the mode flags, runs it modally and
// destroys it; OK means the login record holds what the session sends.

#include <QPointer>
#include <functional>
#include <string>

#include "ui/korvu_dialog.h"
#include "ui/login/login_dialog_rules.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace VRK::UI {

class CKORVMaskEdit;
class FORGOTPASS;
class IMessageBox;

struct LoginDialogParts {
    CLoginDialogRules::Tables Tables;
    IMessageBox* Box = nullptr;
    // config.ini: [COMMON] "HostAddress" and "AutoLogin"; its folder holds "Image/Lock.png".
    std::string ConfigIniPath;
    // The command line's user id and password and "Password Retain" ("AutoLogin" is read
    // here from config.ini).
    LoginStartup Startup;
    // The run's forgotten-password dialog, shown by the "Forgot Password" link.
    FORGOTPASS* ForgotPassword = nullptr;
};

// Thread: the UI thread. The tables it is given guard themselves.
class DlgKORVULogin : public CKORVUDialog {
    Q_OBJECT
public:
    explicit DlgKORVULogin(LoginDialogParts parts, QWidget* mainWindow = nullptr);
    ~DlgKORVULogin() override;

    // Set by the opener before the dialog is shown.
    void SetForgotPasswordMode(bool on) { m_rules.SetForgotPasswordMode(on); }
    void SetChangePasswordAtStart(bool on)
    {
        m_changeAtStart = on;
        m_rules.SetChangePasswordAtStart(on);
    }
    bool ChangePasswordAtStart() const { return m_changeAtStart; }
    // Opened again after a lost session: the start-up steps do not submit by themselves.
    void SetReLogin(bool on) { m_parts.Startup.ReLogin = on; }

    void OnBnClickedSubmit();
    void OnForgotPassword();
    void OnPanelClicked();
    void OnCbnKillfocusServer();
    // Also called on the open dialog by the main frame's WM_SHOW_LOGIN_DIALOG handler.
    void ShowSubmitMode();
    void ToggleChangePassword();
    // WM_SHOW_LOGIN_DIALOG on the open dialog.
    void OnShowLoginDialog();
    void ArrangeControls();

    CLoginDialogRules& Rules() { return m_rules; }

    // ---- the controls, for tests
    CKORVMaskEdit* UserIdEdit() const { return m_userId; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* NewPasswordEdit() const { return m_newPassword; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }
    QComboBox* ServerCombo() const { return m_server; }
    QPushButton* SubmitButton() const { return m_submit; }
    QPushButton* ChangePasswordLink() const { return m_changeLink; }
    QPushButton* ForgotPasswordLink() const { return m_forgotLink; }
    QLabel* LoginMessageLine() const { return m_loginMessage; }
    QLabel* PasswordLabel() const { return m_passwordLabel; }
    QLabel* LogoPanel() const { return m_logo; }
    QPushButton* PicturePanel() const { return m_picture; }
    bool PictureFromFile() const { return m_pictureFromFile; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void PlaceBesideMainWindow();
    // The edits' texts into the rules' model, and the model back into the controls.
    void SyncToModel();
    void ApplyLayout();
    void ApplyOutcome(const LoginOutcome& outcome);
    LoginInput Input() const;
    QWidget* ControlOf(LoginControl control) const;

    LoginDialogParts m_parts;
    CLoginDialogRules m_rules;
    bool m_initialised = false;
    bool m_changeAtStart = false;
    bool m_checkingServer = false;
    bool m_pictureFromFile = false;

    QLabel* m_logo = nullptr;
    QPushButton* m_picture = nullptr;
    QLabel* m_userIdLabel = nullptr;
    CKORVMaskEdit* m_userId = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_newPasswordLabel = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLabel* m_confirmLabel = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLabel* m_serverLabel = nullptr;
    QComboBox* m_server = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_changeLink = nullptr;
    QPushButton* m_forgotLink = nullptr;
    QLabel* m_loginMessage = nullptr;
    QGridLayout* m_rows = nullptr;  // the rows in the model's order
};

// Where the dialog goes: centred on the main window, kept on the screen.
QPoint LoginDialogPlacement(const QRect& mainWindow, const QSize& dialog, const QRect& screen);

}  // namespace VRK::UI
