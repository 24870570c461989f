/*
 * Shows the forgotten-password form as a thin widget over m_rules, which holds the step, the note
 * and what is enabled. Submit, by button or Enter key, passes the typed values to the rules, and
 * ApplyView then copies the rules' view into the controls. The server's answer comes in through
 * OnWindowMessage and ends in ApplyView too. Hide and EnableSubmit may be called off the UI
 * thread: they change the rules at once and queue the widget's part.
 */
#include "ui/login/forgot_password_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include "base/session_codes/window_messages.h"
#include "ui/login/dialog_support.h"
#include "ui/posted_call.h"

namespace VRK::UI {

namespace {

constexpr int kEditWidth = 190;

QLineEdit* MakeEdit(QWidget* parent, bool password)
{
    auto* edit = new QLineEdit(parent);
    edit->setMinimumWidth(kEditWidth);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

// Login is dereferenced here and kept by the rules as a reference, so it must be set and must
// outlive the dialog. The other pointers may be null, as the code that calls through them checks
// first.
FORGOTPASS::FORGOTPASS(ForgotPasswordParts parts, QWidget* mainWindow)
    : CKORVUDialog(mainWindow), m_parts(parts), m_rules(*parts.Login, parts.Starter, parts.MainFrame)
{
    setWindowTitle(QStringLiteral("Forgot Password"));
    setModal(false);

    m_userId = MakeEdit(this, false);
    m_contact = MakeEdit(this, false);
    m_code = MakeEdit(this, false);
    m_code->setPlaceholderText(QStringLiteral("Enter OTP"));
    m_newPassword = MakeEdit(this, true);
    m_newPassword->setPlaceholderText(QStringLiteral("Enter New Password"));
    m_confirm = MakeEdit(this, true);
    m_confirm->setPlaceholderText(QStringLiteral("Enter Confirm Password"));
    m_note = new QLabel(QStringLiteral("ErrorText"), this);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setMinimumHeight(m_note->fontMetrics().height() * 2);
    m_submit = new QPushButton(ToQt(kSubmitText), this);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    for (QPushButton* button : {m_submit, m_reset})
        button->setMinimumWidth(90);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    const std::pair<const char*, QLineEdit*> rows[] = {{"User ID", m_userId},
                                                       {"EmailID / Mobile", m_contact},
                                                       {"OTP", m_code},
                                                       {"&New Password", m_newPassword},
                                                       {"&Confirm Password", m_confirm}};
    int row = 0;
    for (const auto& [caption, edit] : rows) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_submit);
    buttons->addSpacing(12);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->addLayout(grid);
    layout->addWidget(m_note);
    layout->addLayout(buttons);
    TakeEnterFromButtons(this);

    connect(m_submit, &QPushButton::clicked, this, [this] { OnBnClickedSubmit(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { OnBnClickedReset(); });
    if (m_parts.Target != nullptr)
        m_parts.Target->Attach(this);
    // Comes last, because ApplyView writes to the edits, the note and the Submit button made
    // above.
    OnInitDialog();
}

FORGOTPASS::~FORGOTPASS() = default;

// Read again at each Reset, so a lock set after the dialog was built takes effect the next time it
// is shown. A null pointer counts as not locked.
bool FORGOTPASS::UserIdLocked() const { return m_parts.UserIdLocked != nullptr && m_parts.UserIdLocked->load(); }

void FORGOTPASS::OnInitDialog()
{
    m_rules.OnInitDialog(UserIdLocked());
    ApplyView(true);
}

// The id goes into the rules before Reset, because Reset copies the stored id into the view. The
// other way round the dialog would open with the id of the previous call.
void FORGOTPASS::ShowFor(const std::string& userId)
{
    m_rules.SetUserIdText(userId);
    OnBnClickedReset();
    m_rules.Show();
    show();
    raise();
    activateWindow();
}

void FORGOTPASS::OnBnClickedReset()
{
    m_rules.OnBnClickedReset(UserIdLocked());
    ApplyView(true);
}

void FORGOTPASS::OnBnClickedSubmit()
{
    if (!m_submit->isEnabled())
        return;  // a request is out: Enter waits for its answer like the button does
    const ForgotOutcome outcome =
        m_rules.OnBnClickedSubmit({FromQt(m_userId->text()), FromQt(m_contact->text()), FromQt(m_code->text()),
                                   FromQt(m_newPassword->text()), FromQt(m_confirm->text())});
    // False keeps what the user typed. When a request went out, this is the call that greys Submit
    // and shows the waiting text.
    ApplyView(false);
    ShowRuleMessage(m_parts.Box, this, outcome.Box);
    QLineEdit* focus = nullptr;
    switch (outcome.Focus) {
    case ForgotField::UserId:
        focus = m_userId;
        break;
    case ForgotField::Contact:
        focus = m_contact;
        break;
    case ForgotField::Code:
        focus = m_code;
        break;
    case ForgotField::NewPassword:
        focus = m_newPassword;
        break;
    case ForgotField::Confirm:
        focus = m_confirm;
        break;
    case ForgotField::None:
        break;
    }
    if (focus != nullptr)
        focus->setFocus();
}

// With fields false, only the enabled states, prompts, note and Submit button change, so an answer
// never overwrites typing. True is for start-up and Reset: the user id is rewritten, and the other
// edits are emptied if the view asks for it.
void FORGOTPASS::ApplyView(bool fields)
{
    const ForgotPasswordView view = m_rules.View();
    if (fields)
        m_userId->setText(ToQt(view.UserId));
    if (fields && view.ClearContact)
        m_contact->clear();
    if (fields && view.ClearCode) {
        m_code->clear();
        m_newPassword->clear();
        m_confirm->clear();
    }
    m_userId->setEnabled(view.UserIdEnabled);
    m_contact->setEnabled(view.ContactEnabled);
    m_code->setEnabled(view.CodeEnabled);
    m_newPassword->setEnabled(view.NewPasswordEnabled);
    m_confirm->setEnabled(view.ConfirmEnabled);
    // An empty prompt means no change, so the placeholders set in the constructor stay until a
    // reply brings others.
    if (!view.CodePrompt.empty())
        m_code->setPlaceholderText(ToQt(view.CodePrompt));
    if (!view.NewPasswordPrompt.empty())
        m_newPassword->setPlaceholderText(ToQt(view.NewPasswordPrompt));
    if (!view.ConfirmPrompt.empty())
        m_confirm->setPlaceholderText(ToQt(view.ConfirmPrompt));
    m_note->setText(ToQt(view.Note));
    SetTextColour(m_note, view.Colour == NoteColour::Green ? kNoteGreen : kNoteRed);
    m_submit->setText(ToQt(view.SubmitText));
    m_submit->setEnabled(view.SubmitEnabled);
}

VRK::Platform::IMessageTarget* FORGOTPASS::Target() { return m_parts.Target; }

void FORGOTPASS::Hide()
{
    // The rules change at once on the calling thread, so IsVisible is already false for the
    // session while the window may still wait for its queued hide.
    m_rules.Hide();
    if (QThread::currentThread() == thread()) {
        hide();
        return;
    }
    // The window belongs to the UI thread; a call queued to a deleted dialog is dropped.
    PostCall(this, [this] { hide(); });
}

void FORGOTPASS::EnableSubmit()
{
    m_rules.EnableSubmit();
    if (QThread::currentThread() == thread()) {
        ApplyView(false);
        return;
    }
    PostCall(this, [this] { ApplyView(false); });
}

// Must run on the UI thread, because it writes to the controls directly. Other messages, and a
// reply with a null wParam, go to FreeUntakenPayload. The reply's string is only read during the
// call, and nothing keeps a pointer to it.
LRESULT FORGOTPASS::OnWindowMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message != VRK::Net::WM_FORGOT_PASSWORD_REPLY || wParam == 0) {
        VRK::Net::FreeUntakenPayload(message, wParam, lParam);
        return 0;
    }
    m_rules.OnForgotPasswordReply(*reinterpret_cast<const std::string*>(wParam), static_cast<long>(lParam));
    ApplyView(false);
    return 0;
}

void FORGOTPASS::OnClose() { m_rules.OnClose(); }

void FORGOTPASS::reject()
{
    OnClose();
    CKORVUDialog::reject();
}

void FORGOTPASS::keyPressEvent(QKeyEvent* event)
{
    // Enter is used up here and not passed to the base class, since no button is left as default
    // to receive it.
    if (IsEnterKey(event->key())) {
        OnBnClickedSubmit();
        return;
    }
    CKORVUDialog::keyPressEvent(event);
}

}  // namespace VRK::UI
