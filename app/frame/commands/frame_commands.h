#pragma once
// The frame's commands: a table of id, caption, handler and dialog kind; the handlers; the
// update rules applied to our menus when one is about to show. Dialogs of subsystems still
// to come are asked of a factory; while it has none the command logs once and does nothing.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/commands/command_rules.h"
#include "app/frame/commands/frame_command_services.h"
#include "app/frame/commands/frame_commands_balance.h"
#include "app/frame/dialogs/message_log_viewer.h"
#include "ui/menubar/menu_definition.h"

class QDialog;
class QMenu;
class QWidget;

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

// How a command's dialog lives.
enum class DialogKind {
    None,
    ModalStack,    // made, run modally, destroyed on return
    ModalHeap,     // a new one each time, the newest kept reachable, run modally
    ModelessOnce,  // made once, later only shown and focused
    ModelessNew,   // a new one each time, the newest kept reachable
};

enum class FrameDialog {
    Settings,
    ShortcutMapper,
    DteCalculation,
    UserPreference,
    InterestRate,
    About,
    BrokerInfo,
    BonusSplit,
    LocalTrade,
    ErrorReport,
    Currency,
};

// The dialog's class and template id, as the log names it.
const char* FrameDialogName(FrameDialog which);

// Makes the dialogs of other subsystems. Thread: UI.
class IFrameDialogFactory {
public:
    virtual ~IFrameDialogFactory() = default;
    // A new dialog with that parent, or null while its subsystem is not there.
    virtual QDialog* MakeDialog(FrameDialog which, QWidget* parent) = 0;
};

// What the handlers reach besides the frame. A null program or factory means its subsystem
// is not there (logged once). Thread: every call is made on the UI thread.
struct FrameCommandServices {
    IFrameCommandProgram* program = nullptr;
    VRK::Net::CUseBalanceState* useBalance = nullptr;  // the session's; null: the commands' own
    std::function<std::int64_t()> clockMs;  // monotonic; empty: the steady clock
    std::string configIni;
    std::string appFolder;
    VRK::UI::IMessageBox* messageBox = nullptr;
    IFrameDialogFactory* dialogs = nullptr;
};

class CFrameCommands;
using FrameCommandHandler = void (CFrameCommands::*)();

struct FrameCommand {
    int id;
    const char* caption;
    FrameCommandHandler handler;
    DialogKind kind;
};

// The main menu's definition and its accelerators (frame_commands_menu.cpp).
std::vector<VRK::UI::MenuDef> FrameMenuDefinition();
std::map<int, std::string> FrameAccelerators();

// Thread: UI owns it; no lock.
class CFrameCommands {
public:
    // The host outlives the commands.
    CFrameCommands(QWidget* frame, IFrameCommandFrame& host, FrameCommandServices services);
    ~CFrameCommands();

    static const std::vector<FrameCommand>& Table();
    const FrameCommandServices& Services() const { return m_services; }
    // True when the id is one of the table's (or an empty handler's) and was handled.
    bool Execute(int id);
    bool Handles(int id) const;

    // The update rules over a menu's items (and its sub-menus) as it is about to show.
    void UpdateMenu(QMenu& menu);
    CommandUpdateContext UpdateContext() const;

    // ---- handlers
    void OnSettings();
    void OnLockWorkstation();
    void OnPluginManager();
    void OnShortcutMapper();
    void OnLogViewer();
    void OnGlobalProperty();
    void OnBonusSplit();
    void OnNotification();
    void OnDteCalculation();
    void OnCurrency();
    void OnUserPreference();
    void OnInterestRate();
    void OnLocalTrade();
    void OnAbout();
    void OnBrokerInfo();
    void OnCertificateView();
    void OnRefreshUseBalance();
    void OnNewVerticalTabGroup();
    void OnNewHorizontalTabGroup();
    void OnMoveToNextTabGroup();
    void OnMoveToPreviousTabGroup();
    void OnTabbedDocument();
    void OnShowConnectionStatus();
    void OnEmpty() {}

    // The session closed: an outstanding use-balance request will not be answered.
    void OnDisconnect();
    // The status timer: a use-balance flag older than its time-out clears.
    void ExpireUseBalance();

    // What tests look at.
    QDialog* OpenDialog(FrameDialog which) const;
    CMessageLogViewer& Viewer() { return m_viewer; }
    QDialog* CertificateDialog() const { return m_certificate; }

private:
    QDialog* Run(FrameDialog which, DialogKind kind);
    void Report(const std::string& text, const char* where);
    void TellOnce(const std::string& what);
    static std::string MissingDialogText(FrameDialog which);
    bool LoggedIn() const;

    QWidget* m_frame;
    IFrameCommandFrame& m_host;
    FrameCommandServices m_services;
    std::map<FrameDialog, QPointer<QDialog>> m_open;
    QPointer<QDialog> m_certificate;
    CMessageLogViewer m_viewer;
    std::unique_ptr<CUseBalanceRequest> m_balance;
    VRK::Net::CUseBalanceState m_ownBalance;
    std::map<std::string, bool> m_told;
    int m_lastPane = 0;
};

}  // namespace VRK::KORV
