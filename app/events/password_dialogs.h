#pragma once
// The two password dialogs over CPasswordVerifier: the lock screen (no caption, no way out
// but the password) and the plug-ins' "Password Verification" (OK or Cancel), and the
// process-wide verified flag that the PasswordVerification export returns.

#include <QDialog>
#include <QTimer>

#include <atomic>

#include "app/events/password_verifier.h"
#include "ui/korvu_dialog.h"

class QLineEdit;
class QPushButton;
class QLabel;

namespace VRK::KORV {

inline constexpr int kPasswordMaxChars = 12;

// OK's handling shared by both dialogs. Thread: the UI thread.
class CPasswordPrompt : public QObject {
    Q_OBJECT
public:
    CPasswordPrompt(CPasswordVerifier& verifier, QLineEdit* edit, QPushButton* ok, const char* who, QObject* parent);
    // Checks the typed text; true when it was the password.
    bool Submit();
    QTimer& BackOffTimer() { return m_backOff; }
    // The back-off timer's end: OK again, or a further wait when the clock says so.
    void OnBackOffEnded();

private:
    void ApplyBackOff(std::chrono::milliseconds wait);

    CPasswordVerifier& m_verifier;
    QLineEdit* m_edit;
    QPushButton* m_ok;
    const char* m_who;
    QTimer m_backOff;
};

// Thread: the UI thread. The workspace's lock: Esc, the close command and Cancel leave it open.
class DlgLockScreen : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    explicit DlgLockScreen(CPasswordVerifier& verifier, QWidget* parent = nullptr);

    QLineEdit* PasswordEdit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    CPasswordPrompt& Prompt() { return *m_prompt; }

    void OnOK();
    void reject() override;  // OnCancel: nothing

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_edit;
    QPushButton* m_ok;
    CPasswordPrompt* m_prompt;
};

// Thread: the UI thread. Dialog 543 "Password Verification".
class CPasswordVerification : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    explicit CPasswordVerification(CPasswordVerifier& verifier, QWidget* parent = nullptr);

    QLineEdit* PasswordEdit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    void OnOK();
    void reject() override;  // IDCANCEL: not verified
    // The last OK took the log-in password; Cancel clears it.
    bool Verified() const { return m_verified; }

private:
    QLineEdit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    CPasswordPrompt* m_prompt;
    bool m_verified = false;
};

// Runs CPasswordVerification over the verifier modally on the UI thread (from another
// thread: a blocking queued call; `owner` is read there) and answers true only after the
// login password and OK.
bool RunPasswordVerification(CPasswordVerifier& verifier, const QPointer<QWidget>& owner);

}  // namespace VRK::KORV
