/*
 * Builds the broadcast dialog and keeps its fields and buttons in step with a session object that
 * holds the hosts, the choice between them and the button states. The first show loads the fields
 * from the session; after that, clicks and the local field's focus loss pass the user's input back
 * to it. OnBroadcast creates the dialog, registers it with the host and the message target, and
 * only then runs it modally. A connected message arriving through that target refreshes the
 * buttons.
 */
#include "ui/login/broadcast_status_dialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "base/session_codes/window_messages.h"
#include "ui/login/dialog_support.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"

namespace VRK::UI {

namespace {

constexpr const char* kProgramCaption = "KORVU";
// 235 x 86 dialog units of the 8-point dialog font.
constexpr int kDialogWidth = 352, kDialogHeight = 140;
constexpr int kHostEditWidth = 150;
constexpr int kButtonWidth = 75;

}  // namespace

// The dialog owns the session object but only borrows the message box, which must stay valid as
// long as Connect can be pressed.
CBroadCastStatus::CBroadCastStatus(std::unique_ptr<IBroadcastStatusSession> session, IMessageBox* box,
                                   QWidget* parent)
    : CKORVUDialog(parent), m_session(std::move(session)), m_box(box)
{
    setWindowTitle(QStringLiteral("Broadcast"));
    // The frame around the fields is part of the form but never shown.
    m_group = new QGroupBox(this);
    m_group->hide();

    // Both radio buttons share this parent, so Qt's auto-exclusion unchecks one when the other is
    // checked, without a button group.
    m_serverRadio = new QRadioButton(QStringLiteral("Server Host :"), this);
    m_localRadio = new QRadioButton(QStringLiteral("Local Host :"), this);
    m_serverHost = new CKORVMaskEdit(this);
    m_serverHost->setReadOnly(true);
    m_localHost = new CKORVMaskEdit(this);
    for (CKORVMaskEdit* edit : {m_serverHost, m_localHost})
        edit->setMinimumWidth(kHostEditWidth);
    m_connect = new QPushButton(QStringLiteral("Connect"), this);
    m_disconnect = new QPushButton(QStringLiteral("Disconnect"), this);
    m_refresh = new QPushButton(this);
    m_refresh->setFixedSize(24, 24);
    m_refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_refresh->hide();
    for (QPushButton* button : {m_connect, m_disconnect})
        button->setMinimumWidth(kButtonWidth);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->addWidget(m_serverRadio, 0, 0);
    grid->addWidget(m_serverHost, 0, 1);
    grid->addWidget(m_refresh, 0, 2);
    grid->addWidget(m_localRadio, 1, 0);
    grid->addWidget(m_localHost, 1, 1);
    // A hidden widget takes no room in a grid, so the minimum width keeps the third column as wide
    // as the 24-pixel button.
    grid->setColumnMinimumWidth(2, 24);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_connect);
    buttons->addSpacing(20);
    buttons->addWidget(m_disconnect);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 14);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setMinimumSize(kDialogWidth, kDialogHeight);
    m_connect->setDefault(true);

    connect(m_connect, &QPushButton::clicked, this, [this] { OnBnClickedCONNECT(); });
    connect(m_disconnect, &QPushButton::clicked, this, [this] { OnBnClickedDisconnect(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { OnBnClickedRefresh(); });
    // clicked fires for user clicks but not for setChecked, so OnInitDialog can preselect a radio
    // button without writing the choice back to the session.
    connect(m_serverRadio, &QRadioButton::clicked, this, [this] { OnBnClickedServerHost(); });
    connect(m_localRadio, &QRadioButton::clicked, this, [this] { OnBnClickedLocalHost(); });
    m_localHost->installEventFilter(this);
}

CBroadCastStatus::~CBroadCastStatus() = default;

void CBroadCastStatus::showEvent(QShowEvent* event)
{
    // Filling happens once, before the first show; showing the same dialog again keeps what its
    // fields hold.
    if (!m_initialised)
        OnInitDialog();
    CKORVUDialog::showEvent(event);
}

void CBroadCastStatus::OnInitDialog()
{
    // Set before the UpdateButtonStates call below, which returns early while the flag is false
    // and would leave the buttons at their defaults.
    m_initialised = true;
    m_serverHost->setText(ToQt(m_session->ServerHostText()));
    m_localHost->setText(ToQt(m_session->LocalHostText()));
    UpdateButtonStates();
    m_refresh->hide();
    if (m_session->UseLocalHost()) {
        m_localRadio->setChecked(true);
        m_localHost->setFocus();
        m_localHost->selectAll();
    } else {
        m_serverRadio->setChecked(true);
        m_serverHost->setFocus();
    }
}

void CBroadCastStatus::UpdateButtonStates()
{
    if (!m_initialised)
        return;
    const BroadcastButtons states = m_session->Buttons();
    m_connect->setEnabled(states.ConnectEnabled);
    m_disconnect->setEnabled(states.DisconnectEnabled);
}

void CBroadCastStatus::OnBnClickedCONNECT()
{
    std::string error;
    // The texts come straight from the fields because Enter can press the default button without
    // the local field losing focus, so the session may not yet hold the latest typing. On failure
    // the box shows the session's message and the button states stay as they were.
    if (!m_session->Connect(FromQt(m_serverHost->text()), FromQt(m_localHost->text()), error)) {
        ShowTextBox(m_box, this, kProgramCaption, error, MB_ICON_KIND_NONE);
        return;
    }
    UpdateButtonStates();
}

void CBroadCastStatus::OnBnClickedDisconnect()
{
    m_session->Disconnect();
    UpdateButtonStates();
}

void CBroadCastStatus::OnBnClickedRefresh() { m_serverHost->setText(ToQt(m_session->Refresh())); }

void CBroadCastStatus::OnBnClickedServerHost()
{
    m_session->SetUseLocalHost(false);
    if (m_serverRadio->isChecked()) {
        m_serverHost->setText(ToQt(m_session->ServerHostText()));
        m_serverHost->setFocus();
    }
}

void CBroadCastStatus::OnBnClickedLocalHost()
{
    m_session->SetUseLocalHost(true);
    if (m_localRadio->isChecked()) {
        m_localHost->setEnabled(true);
        m_localHost->setFocus();
        // Reloads the text the session holds, which includes typing handed over when the field
        // last lost focus.
        m_localHost->setText(ToQt(m_session->LocalHostText()));
    }
}

void CBroadCastStatus::OnKillFocusLocalHost() { m_session->SetLocalHostText(FromQt(m_localHost->text())); }

bool CBroadCastStatus::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only watches: the event still goes on to the base class, so the edit does its own
    // focus-out handling too.
    if (watched == m_localHost && event->type() == QEvent::FocusOut)
        OnKillFocusLocalHost();
    return CKORVUDialog::eventFilter(watched, event);
}

LRESULT CBroadCastStatus::OnWindowMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == VRK::Net::WM_BROADCAST_CONNECTED) {
        UpdateButtonStates();
        return 0;
    }
    // Other messages end here, so their parameters are passed on for release instead of being
    // dropped with whatever they carry.
    VRK::Net::FreeUntakenPayload(message, wParam, lParam);
    return 0;
}

// The guarded pointer is null if Qt has already deleted the dialog with its parent; deleting null
// does nothing, so the dialog is never freed twice.
CBroadcastStatusDialogRef::~CBroadcastStatusDialogRef() { delete m_dialog.data(); }

void CBroadcastStatusDialogRef::UpdateButtonStates()
{
    if (!m_dialog.isNull())
        m_dialog->UpdateButtonStates();
}

int OnBroadcast(IBroadcastDialogHost& host, IMessageBox* box, QWidget* mainWindow, CWindowProxyTarget* target)
{
    // The previous dialog object goes before the new one is made.
    host.KeepDialog(nullptr);
    auto* dialog = new CBroadCastStatus(host.NewSession(), box, mainWindow);
    host.KeepDialog(std::make_unique<CBroadcastStatusDialogRef>(dialog));
    // Attached before exec, which blocks until the dialog closes; otherwise a connect completing
    // while it is open would not reach its buttons through the target.
    if (target != nullptr)
        target->Attach(dialog);
    return dialog->exec();
}

}  // namespace VRK::UI
