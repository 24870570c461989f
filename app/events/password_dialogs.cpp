/*
 * Asks for the log-in password in two dialogs, one that locks the workspace and one that confirms
 * an action and can be cancelled. Both give their edit and OK button to a CPasswordPrompt, which
 * passes the typed text to the shared verifier and carries out its answer: clear, cue, back-off.
 * The back-off is kept by the verifier, not the dialog, so closing and reopening a dialog doesn't
 * end it. RunPasswordVerification brings the second dialog to the UI thread and blocks its caller
 * until it is answered.
 */
#include "app/events/password_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "base/log/vrk_log.h"
#include "ui/login/dialog_support.h"

namespace VRK::KORV {

namespace {

QLineEdit* MakePasswordEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kPasswordMaxChars);
    return edit;
}

}  // namespace

// Borrows the edit and the button, which must outlive the prompt's use of them; the dialogs here
// own all three as children.
CPasswordPrompt::CPasswordPrompt(CPasswordVerifier& verifier, QLineEdit* edit, QPushButton* ok, const char* who,
                                 QObject* parent)
    : QObject(parent), m_verifier(verifier), m_edit(edit), m_ok(ok), m_who(who)
{
    m_backOff.setSingleShot(true);
    connect(&m_backOff, &QTimer::timeout, this, &CPasswordPrompt::OnBackOffEnded);
    // A dialog opened while an earlier one's back-off runs starts with OK disabled.
    ApplyBackOff(m_verifier.RemainingBackOff());
}

void CPasswordPrompt::OnBackOffEnded()
{
    // The clock may say a little more is left; wait that too.
    const auto left = m_verifier.RemainingBackOff();
    // If the timer fires with 5 ms still left, it is started again for 5 ms and OK stays disabled.
    if (left.count() > 0)
        ApplyBackOff(left);
    else
        m_ok->setEnabled(true);
}

// A wait of 0 or less changes nothing, so this never enables OK; that is left to OnBackOffEnded. A
// new wait restarts a timer that is already running.
void CPasswordPrompt::ApplyBackOff(std::chrono::milliseconds wait)
{
    if (wait.count() <= 0)
        return;
    m_ok->setEnabled(false);
    m_backOff.start(wait);
}

bool CPasswordPrompt::Submit()
{
    // While OK is disabled no password reaches the verifier, however Submit was called.
    if (!m_ok->isEnabled())
        return false;
    const PasswordAnswer answer = m_verifier.Check(m_edit->text().toStdString(), m_who);
    if (answer.ClearEdit)
        m_edit->clear();
    // Placeholder text shows only in an empty edit, so the cue becomes visible once the text is
    // cleared.
    if (!answer.Cue.empty())
        m_edit->setPlaceholderText(QString::fromStdString(answer.Cue));
    ApplyBackOff(answer.OkDisabledFor);
    // Done after ApplyBackOff, because disabling a focused OK button makes Qt move the focus on.
    if (!answer.Accepted)
        m_edit->setFocus();
    return answer.Accepted;
}

// ---- DlgLockScreen ------------------------------------------------------------------------

DlgLockScreen::DlgLockScreen(CPasswordVerifier& verifier, QWidget* parent) : CKORVUDialog(parent)
{
    setObjectName(QStringLiteral("DlgLockScreen"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    auto* picture = new QLabel(this);
    picture->setFixedSize(32, 32);
    picture->setPixmap(VRK::UI::LockPicture(QSize(32, 32)));
    picture->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("Unlock Workspace:"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* label = new QLabel(QStringLiteral("Password :"), this);
    m_edit = MakePasswordEdit(this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    // Enter in the edit clicks the default button, provided it is enabled.
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(title, 0, 1, 1, 3);
    grid->addWidget(label, 1, 1);
    grid->addWidget(m_edit, 1, 2);
    grid->addWidget(m_ok, 1, 3);
    grid->setColumnStretch(2, 1);
    resize(333, 93);

    // Made after m_edit and m_ok, since its constructor may disable OK at once.
    m_prompt = new CPasswordPrompt(verifier, m_edit, m_ok, "Lock screen", this);
    connect(m_ok, &QPushButton::clicked, this, &DlgLockScreen::OnOK);
}

void DlgLockScreen::OnOK()
{
    if (m_prompt->Submit())
        accept();
}

// QDialog calls this for Escape; left empty, it keeps the lock on screen.
void DlgLockScreen::reject() {}

void DlgLockScreen::closeEvent(QCloseEvent* event)
{
    // Only the password opens the workspace.
    if (result() != QDialog::Accepted)
        event->ignore();
}

void DlgLockScreen::paintEvent(QPaintEvent* event)
{
    CKORVUDialog::paintEvent(event);
    // Without a caption bar, a border tells the lock from the windows behind it.
    QPainter painter(this);
    painter.setPen(QColor(0x78, 0x78, 0x78));
    // A one-pixel pen draws the right and bottom edges at x + width and y + height, so at 333 by
    // 93 the rectangle must be 332 by 92 to stay inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void DlgLockScreen::showEvent(QShowEvent* event)
{
    CKORVUDialog::showEvent(event);
    // Puts the two centres together: at 333 by 93 the dialog's own centre is (166, 46), which is
    // taken off the owner's centre to get the top left corner.
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    activateWindow();
    m_edit->setFocus();
}

// ---- CPasswordVerification -------------------------------------------------------------------

CPasswordVerification::CPasswordVerification(CPasswordVerifier& verifier, QWidget* parent) : CKORVUDialog(parent)
{
    setObjectName(QStringLiteral("CPasswordVerification"));
    setWindowTitle(QStringLiteral("Password Verification"));
    auto* label = new QLabel(QStringLiteral("Password :"), this);
    m_edit = MakePasswordEdit(this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_edit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    resize(230, 80);

    m_prompt = new CPasswordPrompt(verifier, m_edit, m_ok, "Password verification", this);
    connect(m_ok, &QPushButton::clicked, this, &CPasswordVerification::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &CPasswordVerification::reject);
}

void CPasswordVerification::OnOK()
{
    const bool accepted = m_prompt->Submit();
    // Set before accept() ends exec(), as the caller reads Verified() right after. A refused
    // password leaves the dialog open for another try.
    m_verified = accepted;
    if (accepted)
        accept();
}

void CPasswordVerification::reject()
{
    m_verified = false;
    CKORVUDialog::reject();
}

// ---- the export's body -------------------------------------------------------------------

bool RunPasswordVerification(CPasswordVerifier& verifier, const QPointer<QWidget>& owner)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A process without a QApplication can't show widgets, so the answer is false.
    if (app == nullptr || qobject_cast<QApplication*>(app) == nullptr) {
        VRK::Util::CVRKLog::Log("Password verification asked without a user interface", 0, "RunPasswordVerification",
                                __LINE__);
        return false;
    }
    bool verified = false;
    // Captures locals by reference, which holds because both calls below finish before this
    // function returns. The owner is read inside, on the UI thread; if it has gone, the dialog has
    // no parent.
    auto run = [&] {
        CPasswordVerification dialog(verifier, owner.data());
        dialog.exec();
        verified = dialog.Verified();
    };
    // A blocking queued call to the caller's own thread would deadlock, hence the direct call.
    // Another thread waits for the UI thread's event loop, so it must not hold a lock that the UI
    // thread needs.
    if (QThread::currentThread() == app->thread())
        run();
    else
        QMetaObject::invokeMethod(app, run, Qt::BlockingQueuedConnection);
    return verified;
}

}  // namespace VRK::KORV
