/*
 * Builds the log-in form and runs it against m_rules, which owns the layout model and makes the
 * decisions. The usual round for a user action is SyncToModel, which saves the typed texts, then a
 * call to the rules, then ApplyLayout, which writes the model back into the widgets. Where the
 * rules return an outcome, ApplyOutcome shows its box, moves the focus and may close the dialog.
 * The first show runs OnInitDialog, which sets the input limits and takes start values from the
 * ini file. Leaving the server combo has its own check, fed by the event filter.
 */
#include "ui/login/login_dialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/exchange_tables.h"
#include "ui/login/dialog_support.h"
#include "ui/login/forgot_password_dialog.h"
#include "ui/mask_edit.h"

namespace VRK::UI {

namespace {

constexpr QSize kLogoPanel{96, 98};  // 64 x 60 dialog units
constexpr QSize kLogoPicture{64, 64};
constexpr QSize kPicturePanel{173, 165};
constexpr int kPictureLeftOfLogo = 210;  // the picture's left edge from the logo's
constexpr int kPictureAboveLogoBottom = 53;
constexpr int kEditWidth = 170;

// A row of the form: the control whose top orders it, and the widgets it shows.
struct FormRow {
    LoginControl Anchor;
    // Null for the Submit row, whose button then stands alone in the second column.
    QWidget* Left;
    QWidget* Right;
};

}  // namespace

// A main window at left 100 and 1000 wide puts a 400 wide dialog at 100 + 300 = 400. An invalid
// screen rectangle skips the clamping and leaves the centred position.
QPoint LoginDialogPlacement(const QRect& mainWindow, const QSize& dialog, const QRect& screen)
{
    // Centred on the main window, where the user looks, and never past the screen's edge.
    QPoint at(mainWindow.left() + (mainWindow.width() - dialog.width()) / 2,
              mainWindow.top() + (mainWindow.height() - dialog.height()) / 2);
    if (screen.isValid()) {
        // QRect::right() is the last pixel inside, hence the + 1: a screen from 0 to 1919 lets a
        // 400 wide dialog start at 1520 at most, so a centred 1800 becomes 1520. The inner max
        // covers a dialog wider than the screen: std::clamp needs its low bound not above its high
        // one, and the left edge wins.
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - dialog.width())));
        at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - dialog.height())));
    }
    return at;
}

// The rules are built from m_parts.Tables and not from parts, which has been moved from by then.
// This relies on m_parts being declared before m_rules in the class, as members are initialised in
// the order of their declaration.
DlgKORVULogin::DlgKORVULogin(LoginDialogParts parts, QWidget* mainWindow)
    : CKORVUDialog(mainWindow), m_parts(std::move(parts)), m_rules(m_parts.Tables)
{
    setWindowTitle(ToQt(kLoginCaption));

    m_logo = new QLabel(this);
    m_logo->setFixedSize(kLogoPanel);
    m_logo->setAlignment(Qt::AlignCenter);
    m_picture = new QPushButton(this);
    m_picture->setFlat(true);
    m_picture->setFixedSize(kPicturePanel);
    m_picture->setIconSize(kPicturePanel);
    // A click on the picture leaves the focus where it was, so it does not count as leaving the
    // server combo.
    m_picture->setFocusPolicy(Qt::NoFocus);
    m_picture->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));

    m_userIdLabel = new QLabel(QStringLiteral("&User ID"), this);
    m_userId = new CKORVMaskEdit(this);
    m_passwordLabel = new QLabel(QStringLiteral("&Password"), this);
    m_password = new QLineEdit(this);
    m_newPasswordLabel = new QLabel(QStringLiteral("&New Password"), this);
    m_newPassword = new QLineEdit(this);
    m_confirmLabel = new QLabel(QStringLiteral("&Confirm Password"), this);
    m_confirm = new QLineEdit(this);
    m_serverLabel = new QLabel(QStringLiteral("&Server"), this);
    m_server = new QComboBox(this);
    m_server->setEditable(true);
    // The user may type a server that is not in the list, and pressing Enter does not add it to
    // the list.
    m_server->setInsertPolicy(QComboBox::NoInsert);
    // The buddies make the & letters of the labels work: Alt with the letter moves the focus to
    // the field beside it.
    m_userIdLabel->setBuddy(m_userId);
    m_passwordLabel->setBuddy(m_password);
    m_newPasswordLabel->setBuddy(m_newPassword);
    m_confirmLabel->setBuddy(m_confirm);
    m_serverLabel->setBuddy(m_server);
    for (QWidget* edit : std::initializer_list<QWidget*>{m_userId, m_password, m_newPassword, m_confirm, m_server})
        edit->setMinimumWidth(kEditWidth);
    for (QLineEdit* edit : {m_password, m_newPassword, m_confirm})
        edit->setEchoMode(QLineEdit::Password);

    m_submit = new QPushButton(ToQt(kSubmitText), this);
    QFont submitFont = m_submit->font();
    submitFont.setPixelSize(16);
    submitFont.setBold(true);
    m_submit->setFont(submitFont);
    // Enter in a field presses Submit. The link buttons are not auto-default, so they do not take
    // this over.
    m_submit->setDefault(true);
    m_changeLink = MakeLinkButton(ToQt(kChangePasswordText), this);
    m_forgotLink = MakeLinkButton(QStringLiteral("Forgot Password"), this);
    m_loginMessage = new QLabel(QStringLiteral("Static"), this);
    m_loginMessage->setWordWrap(true);
    SetTextColour(m_loginMessage, kNoteRed);
    // Stays hidden, with a filler text, until ApplyLayout sets both from the model.
    m_loginMessage->hide();

    m_rows = new QGridLayout;
    m_rows->setHorizontalSpacing(10);
    m_rows->setVerticalSpacing(7);
    auto* form = new QVBoxLayout;
    form->setSpacing(8);
    form->addWidget(m_logo, 0, Qt::AlignLeft);
    form->addLayout(m_rows);
    form->addStretch(1);
    auto* pictureColumn = new QVBoxLayout;
    // 98 - 53 leaves 45 pixels above the picture, so its top lies 53 pixels above the logo's
    // bottom edge.
    pictureColumn->addSpacing(kLogoPanel.height() - kPictureAboveLogoBottom);
    pictureColumn->addWidget(m_picture);
    pictureColumn->addStretch(1);
    auto* body = new QHBoxLayout;
    // With the present sizes 210 - 96 - 170 is -56, so the gap is the fallback of 12. The computed
    // gap takes over only if the constants change enough to make it positive.
    body->setSpacing(kPictureLeftOfLogo - kLogoPanel.width() - kEditWidth > 0
                         ? kPictureLeftOfLogo - kLogoPanel.width() - kEditWidth
                         : 12);
    body->addLayout(form);
    body->addLayout(pictureColumn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 8);
    layout->addLayout(body);
    layout->addWidget(m_loginMessage);
    // The dialog follows its layout's size hint, so it grows and shrinks as ApplyLayout shows and
    // hides rows, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_submit, &QPushButton::clicked, this, [this] { OnBnClickedSubmit(); });
    connect(m_changeLink, &QPushButton::clicked, this, [this] { ToggleChangePassword(); });
    connect(m_forgotLink, &QPushButton::clicked, this, [this] { OnForgotPassword(); });
    connect(m_picture, &QPushButton::clicked, this, [this] { OnPanelClicked(); });
    // The filter watches the combo and its inner line edit, because an editable combo can report a
    // loss of focus through either.
    m_server->installEventFilter(this);
    m_server->lineEdit()->installEventFilter(this);
}

DlgKORVULogin::~DlgKORVULogin()
{
    m_rules.ClearLoginMessage();
}

void DlgKORVULogin::showEvent(QShowEvent* event)
{
    // The form is filled once, before the first placement. A later show keeps its contents and
    // only moves the dialog back to the main window.
    if (!m_initialised)
        OnInitDialog();
    CKORVUDialog::showEvent(event);
    PlaceBesideMainWindow();
}

void DlgKORVULogin::PlaceBesideMainWindow()
{
    // Without a parent there is nothing to centre on, and the dialog stays where the window system
    // puts it.
    const QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (main == nullptr)
        return;
    const QScreen* screen = main->screen() != nullptr ? main->screen() : QGuiApplication::primaryScreen();
    // Frame sizes are used on both sides, so title bars and borders count in the centring. With no
    // screen at all the empty rectangle turns the clamping off.
    move(LoginDialogPlacement(main->frameGeometry(), frameGeometry().size(),
                              screen != nullptr ? screen->availableGeometry() : QRect()));
}

// The order matters: the limits come before any text, the server list before the rules set up
// their layout, and ApplyLayout before the focus, so that the selected text is the final one.
void DlgKORVULogin::OnInitDialog()
{
    m_initialised = true;

    OnPanelClicked();
    const QString folder = QFileInfo(ToQt(m_parts.ConfigIniPath)).absolutePath();
    const QPixmap lock(folder + QLatin1Char('/') + ToQt(kLockPicturePath));
    // The picture counts as read only if an ini path is given and the image beside it loads.
    // Otherwise the drawn lock takes its place.
    m_pictureFromFile = !m_parts.ConfigIniPath.empty() && !lock.isNull();
    const QPixmap shown = m_pictureFromFile ? lock : LockPicture(kPicturePanel);
    // A picture is only ever made smaller, keeping its proportions: 346 x 330 becomes 173 x 165,
    // while 64 x 64 is shown as it is.
    m_picture->setIcon(QIcon(shown.width() > kPicturePanel.width() || shown.height() > kPicturePanel.height()
                                 ? shown.scaled(kPicturePanel, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 : shown));

    m_userId->SetValidChars(ToQt(kUserIdCharacters));
    // The pattern takes letters, digits, underscore and hyphen up to the length limit. Its lower
    // bound of 0 makes an empty field acceptable too.
    m_userId->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_-]{0,%1}").arg(kUserIdMaxChars)), m_userId));
    m_userId->setMaxLength(static_cast<int>(kUserIdMaxChars));
    // The limits are in place before ApplyLayout writes texts, because a line edit cuts a longer
    // text to its maximum length.
    for (QLineEdit* edit : {m_password, m_newPassword, m_confirm})
        edit->setMaxLength(static_cast<int>(kLoginPasswordMaxChars));
    m_server->lineEdit()->setMaxLength(static_cast<int>(kServerNameMaxChars));

    const bool haveIni = !m_parts.ConfigIniPath.empty();
    std::string hostAddress;
    // The ini file's address is looked up only when the rules have no servers of their own;
    // otherwise FillServerList gets an empty string.
    if (haveIni && m_rules.ServerListEmpty())
        hostAddress = VRK::Util::ReadCommonIniString(m_parts.ConfigIniPath, "HostAddress");
    int selected = -1;
    // FillServerList is called once, before the first pass of the loop, and sets selected on the
    // way, so the index is final when the combo uses it below.
    for (const std::string& name : m_rules.FillServerList(hostAddress, selected))
        m_server->addItem(ToQt(name));
    m_server->setCurrentIndex(selected);
    // With nothing selected the edit part is emptied as well, so no server name is shown that the
    // rules did not choose.
    if (selected < 0)
        m_server->setEditText(QString());

    // Works on a copy, so m_parts.Startup stays as it was handed in. With an ini file its
    // AutoLogin value replaces the given one; without one the given value stands.
    LoginStartup startup = m_parts.Startup;
    if (haveIni)
        startup.AutoLogin = VRK::Util::ReadCommonIniString(m_parts.ConfigIniPath, "AutoLogin");
    const LoginStartupResult result = m_rules.OnInitDialog(startup);
    // Written back only when the rules return a value. An empty one leaves the file untouched.
    if (haveIni && !result.AutoLoginToWrite.empty())
        VRK::Util::WriteIniString(m_parts.ConfigIniPath, VRK::Util::kCommonSection, "AutoLogin",
                                  result.AutoLoginToWrite);
    ApplyLayout();
    // The log says what the user was shown when he was asked again.
    if (const auto& line = m_rules.Layout()[LoginControl::LoginMessage]; line.Visible && !line.Text.empty())
        VRK::Util::CVRKLog::Log(("Login dialog shows: " + line.Text).c_str(), 0, "VRK::UI::DlgKORVULogin::OnInitDialog",
                                __LINE__);
    if (QWidget* focus = ControlOf(m_rules.Layout().Focus)) {
        focus->setFocus();
        // The text is selected so that typing replaces it. The cast is null for the combo and the
        // button, which only get the focus.
        if (auto* edit = qobject_cast<QLineEdit*>(focus); edit != nullptr && m_rules.Layout().SelectFocusText)
            edit->selectAll();
    }
    // After the dialog's own loop has started, so that closing it ends that loop.
    if (result.RunSubmit)
        QTimer::singleShot(0, this, [this] { OnBnClickedSubmit(); });
}

// Maps just the controls that can be given the focus. Labels, links and the message line give
// null, and the callers then leave the focus where it is.
QWidget* DlgKORVULogin::ControlOf(LoginControl control) const
{
    switch (control) {
    case LoginControl::UserId:
        return m_userId;
    case LoginControl::Password:
        return m_password;
    case LoginControl::NewPassword:
        return m_newPassword;
    case LoginControl::Confirm:
        return m_confirm;
    case LoginControl::Server:
        return m_server;
    case LoginControl::Submit:
        return m_submit;
    default:
        return nullptr;
    }
}

// The texts go out exactly as typed. For the editable combo, currentText is what stands in its
// edit part, listed or not.
LoginInput DlgKORVULogin::Input() const
{
    return {FromQt(m_userId->text()), FromQt(m_password->text()), FromQt(m_newPassword->text()),
            FromQt(m_confirm->text()), FromQt(m_server->currentText())};
}

// Has to run before the rules change the layout, because ApplyLayout writes the model's texts into
// the edits and would otherwise put older text over what was typed. The server is left out:
// ApplyLayout does not write it back either.
void DlgKORVULogin::SyncToModel()
{
    LoginLayout& l = m_rules.Layout();
    l[LoginControl::UserId].Text = FromQt(m_userId->text());
    l[LoginControl::Password].Text = FromQt(m_password->text());
    l[LoginControl::NewPassword].Text = FromQt(m_newPassword->text());
    l[LoginControl::Confirm].Text = FromQt(m_confirm->text());
}

// Writes the whole model into the widgets and rebuilds the grid each time, so it can be called
// after any change, however small.
void DlgKORVULogin::ApplyLayout()
{
    const LoginLayout& l = m_rules.Layout();
    setWindowTitle(ToQt(l.Caption));
    const auto text = [&](LoginControl c) { return ToQt(l[c].Text); };
    m_userIdLabel->setText(text(LoginControl::UserIdLabel));
    m_passwordLabel->setText(text(LoginControl::PasswordLabel));
    m_newPasswordLabel->setText(text(LoginControl::NewPasswordLabel));
    m_confirmLabel->setText(text(LoginControl::ConfirmLabel));
    m_serverLabel->setText(text(LoginControl::ServerLabel));
    m_submit->setText(text(LoginControl::Submit));
    m_changeLink->setText(text(LoginControl::ChangeLink));
    m_forgotLink->setText(text(LoginControl::ForgotLink));
    // A text is set only when it differs, since setText would move the cursor to the end and drop
    // the selection even for equal text.
    for (const auto& [control, edit] : {std::pair<LoginControl, QLineEdit*>{LoginControl::UserId, m_userId},
                                        {LoginControl::Password, m_password},
                                        {LoginControl::NewPassword, m_newPassword},
                                        {LoginControl::Confirm, m_confirm}})
        if (edit->text() != text(control))
            edit->setText(text(control));
    m_userId->setPlaceholderText(ToQt(l.UserIdPrompt));
    m_password->setPlaceholderText(ToQt(l.PasswordPrompt));
    m_userId->setEnabled(l[LoginControl::UserId].Enabled);
    m_submit->setEnabled(l[LoginControl::Submit].Enabled);

    // The rows stacked in the order of their tops; hidden ones take no room.
    std::vector<FormRow> rows = {{LoginControl::UserId, m_userIdLabel, m_userId},
                                 {LoginControl::Password, m_passwordLabel, m_password},
                                 {LoginControl::NewPassword, m_newPasswordLabel, m_newPassword},
                                 {LoginControl::Confirm, m_confirmLabel, m_confirm},
                                 {LoginControl::Server, m_serverLabel, m_server},
                                 {LoginControl::Submit, nullptr, m_submit},
                                 {LoginControl::ChangeLink, m_forgotLink, m_changeLink}};
    // Tops of 60, 20 and 40 give the grid rows 2, 0 and 1. Rows with equal tops keep the order of
    // the list above.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const FormRow& a, const FormRow& b) { return l[a.Anchor].Top < l[b.Anchor].Top; });
    // All widgets leave the grid before any is added again, so no cell holds an old and a new one
    // at once. Removing does not delete or hide them, and on the first call, when none is in the
    // grid yet, it does nothing.
    for (const FormRow& row : rows) {
        for (QWidget* widget : {row.Left, row.Right})
            if (widget != nullptr)
                m_rows->removeWidget(widget);
    }
    int at = 0;
    for (const FormRow& row : rows) {
        // The two links share one row and are pushed to its outer edges, unlike a label with its
        // field. The place of both follows from the top of the change link alone.
        if (row.Anchor == LoginControl::ChangeLink) {
            m_rows->addWidget(m_forgotLink, at, 0, Qt::AlignLeft);
            m_rows->addWidget(m_changeLink, at, 1, Qt::AlignRight);
        } else if (row.Left != nullptr) {
            m_rows->addWidget(row.Left, at, 0);
            m_rows->addWidget(row.Right, at, 1);
        } else {
            m_rows->addWidget(row.Right, at, 1);
        }
        ++at;
    }
    const auto show = [&](QWidget* widget, LoginControl control) { widget->setVisible(l[control].Visible); };
    show(m_userIdLabel, LoginControl::UserIdLabel);
    show(m_userId, LoginControl::UserId);
    show(m_passwordLabel, LoginControl::PasswordLabel);
    show(m_password, LoginControl::Password);
    show(m_newPasswordLabel, LoginControl::NewPasswordLabel);
    show(m_newPassword, LoginControl::NewPassword);
    show(m_confirmLabel, LoginControl::ConfirmLabel);
    show(m_confirm, LoginControl::Confirm);
    show(m_serverLabel, LoginControl::ServerLabel);
    show(m_server, LoginControl::Server);
    show(m_submit, LoginControl::Submit);
    // An empty link text is the change-password layout: nothing to click.
    m_changeLink->setVisible(l[LoginControl::ChangeLink].Visible && !l[LoginControl::ChangeLink].Text.empty());
    show(m_forgotLink, LoginControl::ForgotLink);
    m_loginMessage->setText(ToQt(l[LoginControl::LoginMessage].Text));
    m_loginMessage->setVisible(l[LoginControl::LoginMessage].Visible);
}

// The steps run in this order so that the user has answered the box before the focus moves or the
// dialog closes.
void DlgKORVULogin::ApplyOutcome(const LoginOutcome& outcome)
{
    ShowRuleMessage(m_parts.Box, this, outcome.Box);
    if (QWidget* focus = ControlOf(outcome.Focus)) {
        focus->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(focus); edit != nullptr && outcome.SelectText)
            edit->selectAll();
    }
    switch (outcome.Action) {
    case LoginAction::Stay:
        break;
    case LoginAction::CloseOk:
        accept();
        break;
    case LoginAction::OpenForgotPassword:
        // The typed id is handed over before this dialog closes. Without a forgotten-password
        // dialog the log-in still closes.
        if (m_parts.ForgotPassword != nullptr)
            m_parts.ForgotPassword->ShowFor(FromQt(m_userId->text()));
        // This is the override below, so the rules' OnCancel runs on this path too.
        reject();
        break;
    }
}

// Runs for a click, for Enter through the default button and for the automatic submit queued at
// start. The layout is written before the outcome is applied, so the form is up to date behind a
// box or while closing.
void DlgKORVULogin::OnBnClickedSubmit()
{
    SyncToModel();
    const LoginOutcome outcome = m_rules.OnBnClickedSubmit(Input());
    ApplyLayout();
    ApplyOutcome(outcome);
}

// Does not call ApplyLayout: the controls stay as they are, and only the outcome's box, focus and
// action take effect.
void DlgKORVULogin::OnForgotPassword()
{
    SyncToModel();
    ApplyOutcome(m_rules.OnForgotPassword(Input()));
}

void DlgKORVULogin::OnPanelClicked()
{
    // The 64 x 64 logo is centred in the larger label. OnInitDialog uses the same call to put it
    // up for the first time.
    QPixmap picture = LogoPicture(kLogoPicture);
    m_logo->setPixmap(picture);
}

void DlgKORVULogin::OnCbnKillfocusServer()
{
    if (m_checkingServer)
        return;
    // Only an outcome with a box is acted on; its focus and action are ignored otherwise, so
    // leaving a valid server does not pull the focus back.
    const LoginOutcome outcome = m_rules.OnCbnKillfocusServer(FromQt(m_server->currentText()));
    if (!outcome.Box)
        return;
    // The box takes the focus from the combo in turn: that loss is not checked again.
    m_checkingServer = true;
    ApplyOutcome(outcome);
    m_checkingServer = false;
}

void DlgKORVULogin::ShowSubmitMode()
{
    // What was typed is saved first, so switching the layout loses none of it unless the rules
    // themselves change the texts.
    SyncToModel();
    m_rules.ShowSubmitMode();
    ApplyLayout();
    m_userId->setFocus();
}

void DlgKORVULogin::ToggleChangePassword()
{
    SyncToModel();
    m_rules.ToggleChangePassword();
    ApplyLayout();
    m_newPassword->setFocus();
}

void DlgKORVULogin::OnShowLoginDialog()
{
    SyncToModel();
    m_rules.OnShowLoginDialog();
    ApplyLayout();
    // The rules name the field, as in OnInitDialog, but here its text is not selected.
    if (QWidget* focus = ControlOf(m_rules.Layout().Focus))
        focus->setFocus();
}

void DlgKORVULogin::ArrangeControls()
{
    SyncToModel();
    m_rules.ArrangeControls();
    ApplyLayout();
}

void DlgKORVULogin::reject()
{
    // The rules hear of the cancel before the base class ends the dialog with a rejected result.
    m_rules.OnCancel();
    CKORVUDialog::reject();
}

bool DlgKORVULogin::eventFilter(QObject* watched, QEvent* event)
{
    // For a FocusOut event the cast to QFocusEvent below is valid. Hiding the dialog can also take
    // the focus away, and the isVisible test keeps that from starting a check.
    if ((watched == m_server || watched == m_server->lineEdit()) && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The window losing activation or the list opening keeps the focus in the combo.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isVisible() &&
            !m_server->hasFocus())
            OnCbnKillfocusServer();
    }
    // The event is passed on and not swallowed, so the combo still handles its own loss of focus.
    return CKORVUDialog::eventFilter(watched, event);
}

}  // namespace VRK::UI
