#pragma once
// The program's root, beside the sessions' root: it owns the application object, the
// message box, the reference profiles, the net-position engine and the manual-trade store,
// the sessions' root, the plug-in host's wiring and the frame; it builds them in the order
// start-up needs them, lends each what it uses and takes them down in order. main() only
// hands it the arguments.

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell_globals.h"
#include "app/app_object.h"
#include "app/app_startup.h"
#include "app/bonus_split_program.h"
#include "app/events/plugin_frame_services.h"
#include "app/events/virtual_trade_day.h"
#include "app/frame/flows/close_flow.h"
#include "app/frame/dialogs/forgot_password_seam.h"
#include "app/frame/dialogs/frame_dialog_factory.h"
#include "app/frame/dialogs/login_dialog_session.h"
#include "app/frame/dialogs/second_factor_answers.h"
#include "app/frame/dialogs/settings_dialogs_maker.h"
#include "app/frame/dialogs/shortcut_mapper_maker.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/layout/plugin_bar_docking.h"
#include "app/frame/position_frame_hooks.h"
#include "app/local_trade_switch.h"
#include "app/frame/layout/selector_bar.h"
#include "app/frame/layout/workspace_toolbars.h"
#include "app/manual_trade_program.h"
#include "app/plugin_dispatch_frame_hooks.h"
#include "app/plugin_dispatch_wiring.h"
#include "app/program_close_services.h"
#include "app/program_login_services.h"
#include "app/program_frame_layout.h"
#include "app/program_settings_session.h"
#include "app/program_frame_parts.h"
#include "app/program_virtual_day.h"
#include "app/reference_services.h"
#include "app/settings/app_settings.h"
#include "base/ini_file.h"
#include "net/broadcast/quote_consumers.h"
#include "plugins/plugin_inventory_services.h"
#include "positions/reference/reference_profiles.h"
#include "settings/broker_info_view_proxy.h"
#include "trades/trade_import_settings.h"
#include "ui/focus_history.h"
#include "ui/message_box_xml.h"
#include "ui/window_targets.h"

class QSocketNotifier;

namespace VRK::Plugins {
class CPluginUpdateWindow;
}
namespace VRK::UI {
class DlgKORVULogin;
class FORGOTPASS;
}

namespace VRK::KORV {

class CSessionRoot;
class CHostApiInstall;
class CFrameEvents;
class CDamagedFileNotices;
class COrderEventSink;
class CVirtualTradeDay;
class CMainFrame;
struct DeleteDataServices;
class CDeleteData;
class CLocalServers;
class CProgramCorporateActionHost;

// Thread: the UI thread makes, runs and destroys it; what workers reach of it goes through
// the sessions' root and the window targets, which it closes before their workers stop.
class CProgramRoot final : private IInitInstanceSteps {
public:
    CProgramRoot(int& argc, char** argv);
    ~CProgramRoot() override;
    CProgramRoot(const CProgramRoot&) = delete;
    CProgramRoot& operator=(const CProgramRoot&) = delete;

    // Start-up, the event loop and the orderly end; the process's exit code.
    int Run();

private:
    // A staged program or package takes over before anything else runs; false: the run ends.
    bool RunStartupUpdate();
    void WirePluginDispatch();
    void WireShutdownSignal();
    // ---- the application object's start-up steps, in their order
    bool StartLogs() override;
    void RegistryClass() override;
    // The sessions' root and what hangs on it: the local servers, the order events, the
    // virtual-trade day, the host's functions, the plug-in files and the settings files.
    void SettingsFiles() override { MakeSessions(); }
    void ColumnProfile() override;
    void WorkspaceTree() override;
    void PluginBarIds() override;
    void RejectReasons() override;
    bool CreateFrame() override;
    bool CommandLine() override;
    void AppLookAtStartup() override;
    // The stored placement comes with the frame layout; until then the frame opens maximised.
    bool ReloadPlacement() override { return false; }
    void ShowMaximized() override;
    void CrashNotice() override;
    void PluginUpdateWait() override {}
    void LogIn() override;
    void MakeSessions();
    // MakeSessions' parts, in their order.
    void MakeSessionRoot();
    void MakeLocalServers();
    // The frame's order events and the virtual-trade day over this session.
    void MakeVirtualTradeDay();
    // The quotes' consumers, the exports' world, the trade book and the dispatcher's reach.
    void InstallHostApi();
    // Plug-in files: the inventory, the update list and the loader's questions.
    void WirePluginFiles();
    // The settings files, then the manual-trade store's folder and "LocalTrade" switch.
    void OpenSettingsAndLocalTrade();
    // What the frame is lent: the sessions' parts, the program's parts, the stores.
    MainFrameContext FrameContext();
    // The run's one forgotten-password dialog, a child of the frame.
    void MakeForgotPasswordDialog();
    void WireFrameLayout();
    // The dialogs the frame's commands open, over the sessions, the profiles and the stores.
    void RegisterFrameDialogs();
    // The selector's master question in the form the corporate-action dialogs take.
    std::function<int(MasterRequest& request, MasterTextList* list, const std::int32_t* limit)> SelectorMasterRequest();
    // The end after the loop (or after a start-up that failed, with `startupFailed`).
    void TearDown(bool startupFailed);

    int& argc;
    char** argv;
    // SIGINT and SIGTERM write to this pipe from signal context; the UI thread closes.
    int shutdownPipe[2] = {-1, -1};
    // The program's settings and the shell's shared members: lent to every reader below,
    // so they are made first and go last.
    AppSettings appSettings;
    CAppGlobals appGlobals;
    // No widget, box included, may exist before the application object.
    CKORVUApp app;
    VRK::UI::CQtMessageBox messageBox;
    ProgramProcess process;
    // The reference profiles under the application folder, opened once the logs have
    // started.
    ReferenceProfiles profiles;
    // The manual-trade store's view of the session's masters; it outlives the store.
    CSessionContractLookup sessionContracts;
    // The net-position engine and the manual-trade store, lent to everything below; they
    // outlive the sessions, the frame and the exports' world.
    CProgramPositions positions;
    // The windows that had the focus; the frame, its dialogs and the exports lend it, so it
    // outlives them all.
    VRK::UI::FocusHistory focusHistory;

    // Workers reach windows only through these role targets; they outlive every session, and
    // closing them first answers any Send a session thread is waiting in before it is joined.
    VRK::UI::CWindowTargets targets;
    // The keyboard shortcuts of the run: the frame's shortcut file loads them, the mapper
    // edits them and the plug-in commands take their keys from them.
    CShortcutTables shortcutTables;
    // The frame's part of the plug-in host (the chat switch, timers, the password check);
    // lent to the sessions' root, so it outlives it.
    CPluginFrameServices pluginFrame{shortcutTables};
    // What plug-ins asked of the frame and the frame keeps (the property pane's source, the
    // settlement request); the dispatcher's hooks and the dialogs the factory makes reach it.
    CPluginFrameRequests pluginRequests;
    // The session's road to the open broker dialog: it outlives the sessions' root, so no
    // session thread ever calls a proxy that is gone.
    std::unique_ptr<VRK::Settings::CBrokerInfoViewProxy> brokerInfoView;
    // The "LocalTrade" switch's one owner: read before the session and the store look at
    // it, made with the sessions and outliving them (the store's load asks it).
    CProgramLocalTradeSwitch localTradeProgram{sessions, app};
    // The settings files' view of the log-in.
    CProgramSettingsSession settingsSession{appGlobals, sessions};
    std::unique_ptr<CLocalTradeSwitch> localTrade;
    // The sessions' road to the forgotten-password dialog: made with the dialog, it outlives
    // the sessions' root.
    std::unique_ptr<CForgotPasswordSeam> forgotPasswordSeam;
    std::unique_ptr<CSessionRoot> sessions;
    // The frame's drains hand each quote to the positions, then to the plug-in host.
    std::unique_ptr<VRK::Net::CQuoteConsumers> quotes;
    // The frame's docking of the plug-ins' bars, which the host functions reach (it outlives them).
    std::unique_ptr<CPluginBarDocking> pluginDocking;
    // The plug-ins' host functions over the session and the profiles (after the sessions).
    std::unique_ptr<CHostApiInstall> hostApi;
    // A Branch user's log-in loads today's error-report profile; the virtual-trade day rolls.
    CProgramSequenceShell sequenceShell{{sessions, uiCalls, virtualDay}};
    CProgramSequenceServices services;
    // The session events: made before the frame, which uses them until it goes.
    std::unique_ptr<CFrameEvents> events;
    // Files found damaged (at start-up or later): one notice for each stretch of loading,
    // once the frame is up.
    std::unique_ptr<CDamagedFileNotices> damagedFiles;
    // The process's start-up steps; the profile stores open once the text log has started.
    CProgramStartup startup{process, appGlobals};
    std::unique_ptr<COrderEventSink> orderEvents;
    // The virtual-trade day rolls on the UI thread, asked from the session's thread.
    CUiThreadCall uiCalls;
    CProgramVirtualDayStore virtualDayStore{positions.ManualTrades};
    CProgramVirtualDaySession virtualDaySession{sessions};
    std::unique_ptr<CVirtualTradeDay> virtualDay;
    // The trade book's one road in (the store, the dispatcher, the plug-ins' answers); it
    // outlives the frame and its grids.
    std::unique_ptr<CTradeBookBridge> tradeBook;
    std::unique_ptr<CMainFrame> frame;
    // The plug-in inventory stands in front of the program's sequence services.
    VRK::Plugins::CPluginInventoryServices pluginInventory;
    std::unique_ptr<VRK::Plugins::CPluginUpdateWindow> pluginUpdateWindow;
    // The log-in dialogs start the session themselves for the forgotten-password steps.
    CLoginDialogStarter loginStarter;
    // The run's one forgotten-password dialog, a child of the frame; every session answers it.
    QPointer<VRK::UI::FORGOTPASS> forgotPassword;
    // The workspace's tool bars: bar 538 and the user bars under their keys.
    CProgramWorkspaceToolbars workspaceToolbarsFrame{frame};
    CWorkspaceToolbars workspaceToolbars{workspaceToolbarsFrame};
    // The local API order and RTD servers; they go before the session's world does.
    std::unique_ptr<CLocalServers> localServers;
    VRK::Net::SecondFactorAnswers secondFactorAnswers;
    CSessionSecondFactorAnswers secondFactorDialogAnswers{secondFactorAnswers};
    // The frame's log-in: the login dialog, the session's connection and the second factor,
    // the plug-in host, the events pieces (once made) and the manual trades.
    CProgramLoginDialogs loginDialogs{{sessions, loginStarter, forgotPassword, messageBox, appGlobals, appSettings,
                                       targets, secondFactorDialogAnswers}};
    CProgramLoginSession loginSession{sessions};
    CProgramPluginCommands pluginCommands{
        {sessions, frame, pluginUpdateWindow, positions, targets, app, appGlobals, sessionContracts}};
    CProgramManualTradeChanges manualTradeChanges{positions};
    FrameLoginServices loginServices{&loginDialogs, &loginSession, &pluginCommands, nullptr, &manualTradeChanges};
    CPositionFrameHooks frameHooks;
    CSessionPositionHooks frameHooksSession{sessions};
    // What the plug-ins' served codes reach of the session and of the frame.
    CPluginSessionReceivers sessionReceivers{sessions, appGlobals};
    CPluginFrameReceivers frameReceivers{{frame, sessions, tradeBook, pluginRequests, appSettings, frameHooks}};
    // The plug-in dispatcher's reach into the session, the stores and the frame.
    CPluginDispatchWiring dispatchWiring;

    // A shutdown asked for during start-up (a box of the start-up open) ends the run once
    // start-up returns, instead of entering the loop.
    bool shutdownAsked = false;
    std::unique_ptr<QSocketNotifier> shutdownNotifier;
    // The program's part of the frame's close; it keeps the session's credentials as the
    // sessions stop, since the close writes them back after that.
    CProgramCloseServices closeServices{{sessions, frame, tradeBook, localServers, appGlobals, app, positions,
                                         shortcutTables, focusHistory, pluginInventory}};

    // The program's parts of the frame: its commands, the session's view, the program's
    // state and switches, the "Local Trade" bar and dialogs.
    CProgramFrameCommands frameCommands{{sessions, focusHistory, profiles.ErrorReports, pluginUpdateWindow}};
    CProgramFrameSession frameSession{sessions};
    CProgramFrameLayout frameLayout{{sessions, focusHistory, argc, argv}};
    CProgramFrameState frameState{{app, pluginFrame, profiles.ErrorReports, appSettings, appGlobals, localTrade}};
    CProgramLocalTradeBar localTradeBar{{positions, sessions, tradeBook, frame, messageBox, targets, appGlobals}};
    CProgramBrokerSession brokerSession{sessions};

    // The contract selector's host calls: the session's masters, the plug-in host and the
    // focus history.
    std::unique_ptr<CSessionSelectorMaster> selectorMaster;
    CSelectorFocusHistory selectorFocus{focusHistory};
    SelectorServices selectorServices;
    // The corporate-action dialog's road to the exports, the stores and the master; it
    // outlives the dialogs the factory makes.
    std::unique_ptr<CProgramCorporateActionHost> corporateActionHost;
    // The contract the selector last named, and the open corporate-action dialog.
    CCorporateActionLink corporateActionLink;
    // The shortcut mapper's restart question, current scheme and pop-ups.
    CProgramShortcutModelHost shortcutModelHost{frame, appSettings};
    // The settings sheet's writer and focus history.
    CProgramSettingsSheet settingsSheet{appSettings, focusHistory};
    // The dialogs the frame's commands open.
    CFrameDialogFactory dialogFactory;
    // Start-up's INI reads write their defaults into memory; each file is written once, when
    // the first window stands.
    std::optional<VRK::Util::CIniWriteBatch> startupIniWrites;
};

}  // namespace VRK::KORV
