#include "app/frame/commands/frame_commands.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <chrono>

#include "app/frame/commands/command_ids.h"
#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "ui/menubar/command_visibility.h"
#include "ui/message_box.h"
#include "ui/window_fit.h"

namespace VRK::KORV {

namespace {

using C = CFrameCommands;

std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

const char* FrameDialogName(FrameDialog which)
{
    switch (which) {
    case FrameDialog::Settings:
        return "SettingsPropSheet";
    case FrameDialog::ShortcutMapper:
        return "CPropDlgShortcutMapper (545)";
    case FrameDialog::DteCalculation:
        return "CDlgDTECalculation (604)";
    case FrameDialog::UserPreference:
        return "CDlgUserPreference (605)";
    case FrameDialog::InterestRate:
        return "CDLGInterestRate (596)";
    case FrameDialog::About:
        return "DlgAbout (307)";
    case FrameDialog::BrokerInfo:
        return "DlgBrokerInfo (551)";
    case FrameDialog::BonusSplit:
        return "DlgBonusSplit (35073)";
    case FrameDialog::LocalTrade:
        return "CDeleteData (3002)";
    case FrameDialog::ErrorReport:
        return "CDlgErrorReport (582)";
    case FrameDialog::Currency:
        return "CDlgCurrency (614)";
    }
    return "an unknown dialog";
}

const std::vector<FrameCommand>& CFrameCommands::Table()
{
    static const std::vector<FrameCommand> table = {
        {Cmd::kSettings, "Settings", &C::OnSettings, DialogKind::ModalStack},
        {Cmd::kLockWorkstation, "Lock Workstation", &C::OnLockWorkstation, DialogKind::None},
        {Cmd::kPluginManager, "PluginManager", &C::OnPluginManager, DialogKind::None},
        {Cmd::kShortcutMapper, "Shortcut Mapper", &C::OnShortcutMapper, DialogKind::ModalHeap},
        {Cmd::kMessageLog, "Message Log", &C::OnLogViewer, DialogKind::None},
        {Cmd::kGlobalProperty, "Global Property", &C::OnGlobalProperty, DialogKind::None},
        {Cmd::kBonusSplit, "Bonus/Split", &C::OnBonusSplit, DialogKind::ModalStack},
        {Cmd::kNotification, "Notification", &C::OnNotification, DialogKind::ModelessOnce},
        {Cmd::kErrorReport, "ErrorReport", &C::OnNotification, DialogKind::ModelessOnce},
        {Cmd::kDteCalculation, "DTE Calculation", &C::OnDteCalculation, DialogKind::ModalStack},
        // The currency table has no way in of its own: its menu item opens it modally.
        {Cmd::kCurrency, "Currency", &C::OnCurrency, DialogKind::ModalStack},
        {Cmd::kUserPreference, "User Preference", &C::OnUserPreference, DialogKind::ModalStack},
        {Cmd::kInterestRate, "Interest Rate", &C::OnInterestRate, DialogKind::ModelessNew},
        {Cmd::kLocalTrade, "&Local Trade", &C::OnLocalTrade, DialogKind::ModelessOnce},
        {Cmd::kAbout, "&About Us", &C::OnAbout, DialogKind::ModalStack},
        {Cmd::kBrokerInfo, "Broker Info", &C::OnBrokerInfo, DialogKind::ModalHeap},
        {Cmd::kCertificateView, "Certificate View", &C::OnCertificateView, DialogKind::ModalStack},
        {Cmd::kRefreshUseBalance, "Refresh Button for Use Balance update", &C::OnRefreshUseBalance, DialogKind::None},
        {Cmd::kNewVerticalTabGroup, "New &Vertical Tab Group", &C::OnNewVerticalTabGroup, DialogKind::None},
        {Cmd::kNewHorizontalTabGroup, "New &Horizontal Tab Group", &C::OnNewHorizontalTabGroup, DialogKind::None},
        {Cmd::kMoveToNextTabGroup, "Move to Ne&xt Tab Group", &C::OnMoveToNextTabGroup, DialogKind::None},
        {Cmd::kMoveToPreviousTabGroup, "Move to P&revious Tab Group", &C::OnMoveToPreviousTabGroup, DialogKind::None},
        {Cmd::kTabbedDocument, "&Tabbed Document", &C::OnTabbedDocument, DialogKind::None},
        {Cmd::kTabMenuCancel, "&Cancel", &C::OnEmpty, DialogKind::None},
        {Cmd::ID_INDICATOR_ACCESS, "", &C::OnShowConnectionStatus, DialogKind::None},
        {Cmd::ID_INDICATOR_BROADCAST, "", &C::OnShowConnectionStatus, DialogKind::None},
        {Cmd::kPaneStatus, "Status", &C::OnEmpty, DialogKind::None},
        {Cmd::kCopy, "&Copy", &C::OnEmpty, DialogKind::None},
    };
    return table;
}

CFrameCommands::CFrameCommands(QWidget* frame, IFrameCommandFrame& host, FrameCommandServices services)
    : m_frame(frame), m_host(host), m_services(std::move(services))
{
    VRK::Net::CUseBalanceState& balance = m_services.useBalance != nullptr ? *m_services.useBalance : m_ownBalance;
    CUseBalanceRequest::Clock clock = m_services.clockMs ? m_services.clockMs : CUseBalanceRequest::Clock(&SteadyMs);
    m_balance = std::make_unique<CUseBalanceRequest>(balance, std::move(clock), [this](VRK::Base::CTagValueMessage& message) {
        return m_services.program != nullptr && m_services.program->SendToAccess(message);
    });
}

CFrameCommands::~CFrameCommands() = default;

bool CFrameCommands::Handles(int id) const
{
    if (Cmd::IsSelectorBox(id))
        return true;
    for (const FrameCommand& command : Table()) {
        if (command.id == id)
            return true;
    }
    return false;
}

bool CFrameCommands::Execute(int id)
{
    // The selector's boxes are enabled by their handler, which does nothing.
    if (Cmd::IsSelectorBox(id))
        return true;
    for (const FrameCommand& command : Table()) {
        if (command.id == id) {
            m_lastPane = id;
            (this->*command.handler)();
            return true;
        }
    }
    return false;
}

// ---- update rules ------------------------------------------------------------------------

CommandUpdateContext CFrameCommands::UpdateContext() const
{
    CommandUpdateContext context;
    context.loggedIn = LoggedIn();
    context.userType = m_host.UserType();
    context.loginId = m_host.LoginId();
    context.peerCertificate = m_services.program != nullptr && !m_services.program->PeerCertificateText().empty();
    context.classicMenu = true;
    context.tabbedDocuments = m_host.TabbedDocuments();
    context.visibility = m_host.CommandVisibility();
    return context;
}

void CFrameCommands::UpdateMenu(QMenu& menu)
{
    const CommandUpdateContext context = UpdateContext();
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || action->menu() != nullptr)
            continue;
        bool ok = false;
        const int id = action->data().toInt(&ok);
        if (!ok || id == 0)
            continue;
        const CommandUpdate update = CommandRules::Update(id, context);
        if (!update.hasRule)
            continue;
        // Hidden rather than deleted: the rule is asked again each time the menu shows.
        action->setVisible(!update.remove);
        action->setEnabled(update.enabled);
        action->setCheckable(update.checkable);
        if (update.checkable)
            action->setChecked(update.checked);
    }
}

// ---- dialogs -----------------------------------------------------------------------------

bool CFrameCommands::LoggedIn() const { return m_host.LoggedIn(); }

std::string CFrameCommands::MissingDialogText(FrameDialog which)
{
    return std::string(FrameDialogName(which)) + " is not part of this program yet; its command opens nothing";
}

void CFrameCommands::TellOnce(const std::string& what)
{
    if (m_told[what])
        return;
    m_told[what] = true;
    VRK::Util::CVRKLog::Log(what.c_str(), 0, "VRK::KORV::CFrameCommands", __LINE__);
}

void CFrameCommands::Report(const std::string& text, const char* where)
{
    VRK::Util::CVRKLog::Log(text.c_str(), 0, where, __LINE__);
    if (m_services.messageBox != nullptr) {
        VRK::UI::MessageBoxRequest request;
        request.caption = "Message Log";
        request.text = text;
        request.iconKind = VRK::UI::MB_ICON_KIND_STOP;
        m_services.messageBox->Show(m_frame, request);
    }
}

QDialog* CFrameCommands::OpenDialog(FrameDialog which) const
{
    auto it = m_open.find(which);
    return it == m_open.end() ? nullptr : it->second.data();
}

QDialog* CFrameCommands::Run(FrameDialog which, DialogKind kind)
{
    if (kind == DialogKind::ModelessOnce) {
        if (QDialog* open = OpenDialog(which)) {
            open->show();
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    QDialog* dialog = m_services.dialogs != nullptr ? m_services.dialogs->MakeDialog(which, m_frame) : nullptr;
    if (dialog == nullptr) {
        // A factory names its missing dialogs itself.
        if (m_services.dialogs == nullptr)
            TellOnce(MissingDialogText(which));
        return nullptr;
    }
    switch (kind) {
    case DialogKind::ModalStack: {
        std::unique_ptr<QDialog> owned(dialog);
        owned->exec();
        return nullptr;
    }
    case DialogKind::ModalHeap: {
        // The newest stays reachable; the one it replaces goes, so repeats do not pile up.
        if (QDialog* previous = OpenDialog(which))
            previous->deleteLater();
        m_open[which] = dialog;
        dialog->exec();
        return dialog;
    }
    case DialogKind::ModelessOnce:
    case DialogKind::ModelessNew:
        if (kind == DialogKind::ModelessNew)
            dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_open[which] = dialog;
        if (m_services.program != nullptr)
            m_services.program->PushFocusHistory(dialog);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        return dialog;
    case DialogKind::None:
        break;
    }
    return dialog;
}

// ---- handlers ----------------------------------------------------------------------------

void CFrameCommands::OnSettings()
{
    if (m_host.IdleLockShown())
        return;
    Run(FrameDialog::Settings, DialogKind::ModalStack);
}

void CFrameCommands::OnLockWorkstation()
{
    if (!LoggedIn())
        return;
    m_host.LockWorkstation();
}

void CFrameCommands::OnPluginManager()
{
    if (m_services.program != nullptr)
        m_services.program->ShowPluginManager();
    else
        TellOnce("no plug-in manager window");
}

void CFrameCommands::OnShortcutMapper()
{
    if (LoggedIn())
        Run(FrameDialog::ShortcutMapper, DialogKind::ModalHeap);
}

void CFrameCommands::OnLogViewer()
{
    if (!LoggedIn())
        return;
    const std::string configured =
        m_services.configIni.empty()
            ? std::string()
            : VRK::Util::ReadIniString(m_services.configIni, "COMMON", kMessageLogViewerKey, kMessageLogViewerDefault);
    const std::string path = CMessageLogViewer::ResolvePath(configured, m_services.appFolder);
    m_viewer.Start(path, [this](const std::string& text) { Report(text, "VRK::KORV::CFrameCommands::OnLogViewer"); });
}

void CFrameCommands::OnGlobalProperty()
{
    m_host.ShowGlobalProperty();
}

void CFrameCommands::OnBonusSplit()
{
    if (!LoggedIn())
        return;
    const std::int32_t type = m_host.UserType();
    if (type != 2 && type != 3 && type != 14)
        return;
    QDialog* dialog =
        m_services.dialogs != nullptr ? m_services.dialogs->MakeDialog(FrameDialog::BonusSplit, m_frame) : nullptr;
    if (dialog == nullptr) {
        if (m_services.dialogs == nullptr)
            TellOnce(MissingDialogText(FrameDialog::BonusSplit));
        return;
    }
    std::unique_ptr<QDialog> owned(dialog);
    // The plug-in owning the focused window answers through the selector's callback.
    m_host.RequestSelected(*owned);
    owned->exec();
}

void CFrameCommands::OnNotification()
{
    const std::int32_t type = m_host.UserType();
    if (type != 14)
        return;
    QDialog* dialog = Run(FrameDialog::ErrorReport, DialogKind::ModelessOnce);
    // Opening the window reads every report: the program's store first, then the frame's badge.
    if (m_services.program != nullptr)
        m_services.program->ClearErrorReportBadge();
    m_host.ClearErrorReportBadge();
    if (m_services.program != nullptr)
        m_services.program->RequestErrorReports();
    else
        TellOnce("the error reports newer than the stored ones cannot be asked for yet");
    if (dialog != nullptr)
        dialog->setFocus();
}

void CFrameCommands::OnDteCalculation() { Run(FrameDialog::DteCalculation, DialogKind::ModalStack); }
void CFrameCommands::OnCurrency() { Run(FrameDialog::Currency, DialogKind::ModalStack); }
void CFrameCommands::OnUserPreference() { Run(FrameDialog::UserPreference, DialogKind::ModalStack); }
void CFrameCommands::OnInterestRate() { Run(FrameDialog::InterestRate, DialogKind::ModelessNew); }
void CFrameCommands::OnAbout() { Run(FrameDialog::About, DialogKind::ModalStack); }
void CFrameCommands::OnBrokerInfo() { Run(FrameDialog::BrokerInfo, DialogKind::ModalHeap); }

void CFrameCommands::OnLocalTrade()
{
    const bool existed = OpenDialog(FrameDialog::LocalTrade) != nullptr;
    QDialog* dialog = Run(FrameDialog::LocalTrade, DialogKind::ModelessOnce);
    if (dialog == nullptr)
        return;
    if (existed) {
        // Shown again: its list emptied, its controls enabled, From focused (when the
        // dialog offers that).
        if (dialog->metaObject()->indexOfMethod("ReopenByCommand()") >= 0)
            QMetaObject::invokeMethod(dialog, "ReopenByCommand", Qt::DirectConnection);
        return;
    }
    int x = 0, y = 0, w = 0, h = 0;
    if (m_services.program != nullptr && m_services.program->LocalTradeRect(x, y, w, h) && w > 0 && h > 0) {
        dialog->setGeometry(x, y, w, h);
        // Left on a larger screen or another monitor: it comes back whole on this one.
        VRK::UI::KeepWindowOnScreen(*dialog);
    }
}

void CFrameCommands::OnCertificateView()
{
    const std::string text = m_services.program != nullptr ? m_services.program->PeerCertificateText() : std::string();
    if (text.empty())
        return;
    auto dialog = std::make_unique<QDialog>(m_frame);
    dialog->setObjectName(QStringLiteral("Certificate"));
    dialog->setWindowTitle(QStringLiteral("Certificate"));
    auto* layout = new QVBoxLayout(dialog.get());
    auto* view = new QPlainTextEdit(QString::fromStdString(text), dialog.get());
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog.get());
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(640, 480);
    m_certificate = dialog.get();
    dialog->exec();
}

void CFrameCommands::OnRefreshUseBalance()
{
    m_balance->Request(m_host.LoginId());
}

void CFrameCommands::OnDisconnect() { m_balance->OnDisconnect(); }
void CFrameCommands::ExpireUseBalance() { m_balance->Expire(); }

void CFrameCommands::OnNewVerticalTabGroup() { m_host.NewTabGroup(true); }
void CFrameCommands::OnNewHorizontalTabGroup() { m_host.NewTabGroup(false); }
void CFrameCommands::OnMoveToNextTabGroup() { m_host.MoveToNextTabGroup(true); }
void CFrameCommands::OnMoveToPreviousTabGroup() { m_host.MoveToNextTabGroup(false); }
void CFrameCommands::OnTabbedDocument() { m_host.TabbedDocument(); }
void CFrameCommands::OnShowConnectionStatus() { m_host.ShowConnectionStatus(m_lastPane); }

}  // namespace VRK::KORV
