#pragma once
// The terminal's main window. Its work is done by parts of their own, each with private
// state and reached through an accessor: the status bar and the session events, the
// menu-bar figures and the quote drain, the layout and the workspace, the log-in and the
// close, the mailbox, the commands, the order commands and the "Access Property" pane.
// The frame makes them and its bars, runs the four timers and the plug-ins' timers, and
// holds the documents' tab groups. What the positions engine and the plug-in host do for
// it, it asks of IMainFrameHooks (main_frame_context.h).

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/frame/flows/close_flow.h"
#include "app/frame/frame_mailbox.h"
#include "app/frame/layout/frame_layout.h"
#include "app/frame/layout/frame_workspace.h"
#include "app/frame/commands/access_property_pane.h"
#include "app/frame/commands/global_property_command.h"
#include "app/frame/commands/frame_command_services.h"
#include "app/frame/commands/frame_order_commands.h"
#include "app/frame/frame_rules.h"
#include "app/frame/flows/frame_login.h"
#include "app/frame/flows/frame_login_host.h"
#include "app/frame/flows/login_flow.h"
#include "app/frame/main_frame_config.h"
#include "app/frame/main_frame_context.h"
#include "app/frame/status/frame_status_bar.h"
#include "app/frame/status/frame_session_events.h"
#include "app/frame/frame_figures.h"
#include "app/frame/quote_drain.h"
#include "app/settings/settings_list.h"
#include "net/orders/log_queue.h"
#include "net/broadcast/market_records.h"
#include "ui/toolbars/frame_toolbar_host.h"
#include "ui/docking/dock_records.h"
#include "ui/window_targets.h"

class QDockWidget;
class QLabel;
class QTimer;
class QToolBar;
class QToolButton;

// The session's and the message box's types come with main_frame_context.h.
namespace VRK::UI {
class CCustomMenuBar;
class CKORVUGridCtrl;
class CSettingPropertyStore;
struct CVRKPTabLook;
class CVRKPDockManagerXML;
}  // namespace VRK::UI

namespace VRK::KORV {

using VRK::Platform::LPARAM;
using VRK::Platform::LRESULT;
using VRK::Platform::WPARAM;

class CMainFrame;
class CFrameCommands;
struct FrameCommandServices;
class CShortCutFile;
class CShortcutTables;
class CTabGroupArea;
class CKORVUView;
class GlobalPropertyCommand;
class CPropertyBar;
class ProgramSettingsHost;
class LoginInfo;
class AppSettings;
class CAppGlobals;
struct FrameLoginServices;
class CFrameLoginHost;
class CInsertScriptBar;
struct SelectorServices;
class CFrameEvents;
class CStatusBarView;
class CVirtualTradeDay;
class COrderEventSink;

// The twelve values the theme dialog applies to the tab groups and panes, in its order.
struct MDITabSettings {
    bool oneNoteTabs = false;
    bool oneNoteTabs2 = false;
    bool themeNotZero = false;
    bool dockingTabColours = false;
    bool theme3or6 = false;
    int tabValueT = 0;
    bool flatTheme = false;
    int tabValueG = 0;
    bool maximizeUndocked = false;
    bool doubleClickMaximizes = false;
    bool showHiddenOnClick = false;
    bool autoHideAnimation = false;
};

// The tab style the settings choose: 5 for themes 3 and 6, 4 for OneNote tabs, else 0 (the
// default style).
int MDITabStyle(const MDITabSettings& settings);
// What the same settings switch on the panes and the tab groups.
VRK::UI::DockingSwitches DockingSwitchesOf(const MDITabSettings& settings);

// Thread: the UI thread owns the frame and every member; other threads only post to its
// target and push into the queues of SessionHub (each under its own lock).
class CMainFrame : public QMainWindow,
                   public VRK::UI::IWindowMessageHandler,
                   private IFrameCommandFrame,
                   private IFrameWorkspaceHost,
                   private IFrameMailboxRoutes,
                   private ISettingsApplyFrame,
                   private ISessionEventsFrame,
                   private IFrameLoginSteps {
    Q_OBJECT
public:
    explicit CMainFrame(MainFrameContext context);
    ~CMainFrame() override;

    // Creation: false (and nothing started) when a bar cannot be made.
    bool OnCreate();
    void OnTimer(int id);
    void DrainBroadcastQueues();
    // The drain timer stops when a drain finds nothing; a first quote starts it again.
    void AttachDrainWake();
    void DrainAndMaybeRest();
    void SendThemeChanged();
    // Applies the theme dialog's tab settings; the order buttons of a user type that does
    // not trade are removed by their command ids.
    void ApplyMDITabSettings(const MDITabSettings& settings);
    void SetFrameTitle(const std::string& userText, const std::string& timeText);

    // ---- the look (main_frame_look.cpp)
    // The theme dialog at start-up, and in its menu mode (command 32920).
    void ShowAppLookAtStartup();
    void OnApplicationTheme();
    // The look's commands; false for an id that is not one of them.
    bool OnLookCommand(int id);
    // The tab groups take the docking tabs' look the theme apply planned.
    void ApplyTabLook(const VRK::UI::CVRKPTabLook& look);
    // A grid gets the current look's colours.
    void ApplyGridColors(VRK::UI::CKORVUGridCtrl* grid);

    // Plug-in timers: the same tick rule as timer 3, the callback through the hooks. A
    // period of whole clock periods ticks on the clock's tick (CClockRiders), with no
    // timer of its own.
    void SetPluginTimer(int id, int periodMs);
    void KillPluginTimer(int id);
    void KillTimers();

    // Documents: New, Open, a file from the command line or dropped on the frame.
    CKORVUView* OnFileNew();
    CKORVUView* OpenDocumentFile(const std::string& path);
    CTabGroupArea& MDIArea() { return *m_mdiArea; }
    // Every modified document asks whether to save it; false when one is to stay open.
    bool SaveAllModified();
    // A tab's Close: the document's question, then the tab goes (or stays on Cancel).
    bool CloseDocument(CKORVUView& view);
    // A tab's Save: a document without a file asks where first.
    bool SaveDocument(CKORVUView& view);
    // Where a document without a file is saved; unset: the file dialog (tests answer here).
    void SetDocumentPathAsker(std::function<std::optional<std::string>(const std::string& name)> asker)
    {
        AskDocumentPath = std::move(asker);
    }

    // ---- the layout and tool bars: placement, dock layout, bar 538, user tool bars, plug-in
    // bars by id, the frame font (layout/frame_layout.h)
    CFrameLayout& Layout() { return *m_layout; }
    // The shortcut file the creation made over the program's tables; null without one.
    CShortCutFile* ShortcutFile() const { return m_shortcutFile.get(); }

    LRESULT OnWindowMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // ---- closing (main_frame_close.cpp)
    // WM_CLOSE: the whole close, or nothing when a plug-in, Cancel or No stops it.
    void OnClose();
    // WM_RESTART_PROMPT: wParam and lParam are heap texts (caption, text) this frees.
    LRESULT OnRestartPrompt(WPARAM wParam, LPARAM lParam);
    void PromptRestart();
    // ---- the workspace: save, load, the restore after log-in (layout/frame_workspace.h)
    CFrameWorkspace& Workspace() { return *m_workspace; }
    // ---- the order commands, the risk stop and the order events (commands/frame_order_commands.h)
    CFrameOrderCommands& OrderCommands() { return *m_orders; }
    // ---- the "Access Property" source of the property pane (commands/access_property_pane.h)
    CAccessPropertyPane& AccessPropertyPane() { return *m_accessPane; }
    // The close: its services, state and decisions (flows/close_flow.h).
    CCloseFlow& CloseFlow() { return m_closeFlow; }
    // The user's risk limits the one-second check reads (the log-in's risk dialog writes them).
    UserRiskState& UserRisk() { return m_userRisk; }
    // The pending-data window while the close waits (tests look at it).
    void SetPendingDataObserver(std::function<void(QWidget&)> observer) { OnPendingDataShown = std::move(observer); }

    // ---- the mailbox: the map by number and the command router (frame_mailbox.h); the
    // frame's handlers and its command map (main_frame_mailbox.cpp)
    CFrameMailbox& Mailbox() { return m_mailbox; }
    // A menu or accelerator command (lParam 0) or a control's (lParam not 0); TRUE when handled.
    bool OnCommand(WPARAM wParam, LPARAM lParam);
    // The frame's own command map, without plug-ins and focus routing.
    bool OnMapCommand(int id) override;
    void OnAbout();
    void OnInsertScript();

    // ---- session events, the status bar and the lock (status/frame_session_events.h)
    CFrameSessionEvents& SessionEvents() { return *m_sessionEvents; }
    // The status bar: its panes, icons, badges and texts.
    CFrameStatusBar& StatusBar() { return m_status; }
    const CFrameStatusBar& StatusBar() const { return m_status; }

    // ---- the commands and the menu bar (frame_commands_frame.cpp)
    VRK::UI::CCustomMenuBar* CreateCustomMenuBar();
    // The command handlers' services; what is left empty the frame fills from its context.
    // The frame answers the handlers' own part itself.
    void SetCommandServices(FrameCommandServices services);
    CFrameCommands& Commands();
    VRK::UI::CCustomMenuBar* CustomMenuBar() const { return m_customMenuBar; }
    // Command 35062 and the status timer: one use-balance request at a time.
    void RequestUseBalance();
    // The bar back to its own menus, the plug-ins' menus merged in, "Custom" hidden.
    void RebuildMenuBar();
    // The plug-ins' registered commands merged into the bar (after the plug-ins load).
    void BuildPluginsMenu();

    // ---- the log-in (flows/frame_login.h): the flow's flags (logged out, accepted, re-login
    // on close) and its steps
    CLoginFlow& LoginFlow() { return m_login->Flow(); }
    // The theme in use (the look's index); the look's host sets it when the theme changes.
    std::int32_t AppLook() const { return m_nAppLook; }
    void SetAppLook(std::int32_t look) { m_nAppLook = look; }
    // ---- the menu bar's figures and order buttons (frame_figures.h); the figures' values
    // are the quote drain's
    CFrameFigures& Figures() { return *m_figures; }
    double ShownM2M() const { return m_quotes.ShownM2M(); }
    std::int32_t ShownBuyQty() const { return m_quotes.ShownBuyQty(); }
    std::int32_t ShownSellQty() const { return m_quotes.ShownSellQty(); }

    // Tests reach the state below through app/tests/main_frame_access.h.
    friend struct MainFrameAccess;

private:
    std::function<std::optional<std::string>(const std::string& name)> AskDocumentPath;
    std::function<void(QWidget&)> OnPendingDataShown;

    // ---- state the frame's parts share
    std::unique_ptr<GlobalPropertyCommand> m_wndPropertyBar;
    bool m_bRestoreFocus = false;
    QPointer<QWidget> m_pFocusAtClose;
    std::int32_t m_nAppLook = 0;
    UserRiskState m_userRisk;             // basis, limits and armed flags
    QDockWidget* m_wndLocalTradeBar = nullptr;

public:
    // ---- the contract selector on bar 538 (selector_frame.cpp)
    CInsertScriptBar* SelectorBar() const { return m_selectorBar.get(); }

    int LastTabStyle() const { return m_tabStyle; }

    // ---- the frame's side of the layout: icon, bars after a load, menus, focus (main_frame_layout.cpp)
    // The window icon and the desktop name "KORVU".
    void PreCreateWindow();
    void RestoreBarsAfterLoad() override;
    // The menu bar after a menu change: "Custom" menus hidden, order buttons by user type.
    void OnUpdateFrameMenu();
    void HideCustomMenu() override;
    void OnSetFocus(QWidget* previous);

    // ---- the panes the layout keeps by id and the documents' area picture (main_frame_layout.cpp)
    // The property pane takes id 32980 and its state path; the local-trade bar (35053) is made.
    void CreatePropertyAndLocalTradeBars();
    QDockWidget* LocalTradeBar() const { return m_wndLocalTradeBar; }
    // PNG 35027 behind the documents' area; under a look other than 0 its white is clear.
    void LoadMDIBackground();

    // ---- what tests and the program read
    QTimer* Timer(int id) const;
    std::size_t DrainedRecords() const { return m_quotes.DrainedRecords(); }
    int DrainRuns() const { return m_quotes.Runs(); }

    // ---- what the plug-in host's served codes reach (main_frame_plugin_seams.cpp)
    // The menu bar's drop-down captions, '&' removed, appended to names; returns names.
    std::vector<std::string>& GetMenuButtonNames(std::vector<std::string>& names) const;
    // The property pane (null before the settings store made it).
    CPropertyBar* PropertyPane() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void ConstructSettings();
    // The parts that need the frame's pieces: session events, workspace, order commands,
    // the access-property pane, the log-in.
    void MakeParts();
    bool CreateBars();
    void StartTimer(int id, int periodMs);
    // One id's tick under its re-entry guard and the nested-loop tick rule.
    void OnOwnTick(int id);
    void OnClockTimer();
    // After a restart prompt's close: when it went through, the program starts again.
    void RestartWhenClosed();
    // A tab-group command on the current page of the active group.
    void OnActivePage(int command);
    // The engine's totals through the hooks; none without hooks (tests).
    PositionTotals PositionTotalsNow();
    // ---- the settings' apply (the property pane's entries)
    PositionTotals SettingsRiskFigures() override { return PositionTotalsNow(); }
    void SettingsLocalTradeSwitched(bool on) override;
    void SettingsPropertyApplied(const std::u16string& caption) override;
    // ---- the session events' part of the frame
    void OnStatusPaneCommand(int id) override;
    void RunIdleTimer(bool run) override;
    void OnSessionLoginAccepted() override;
    // ---- the log-in's own steps of the frame
    void OnLoginSessionClosed() override;
    void RequestLoginUseBalance() override;
    void CancelAllOrdersOnLogOut() override;
    CKORVUView* AddView(std::unique_ptr<CKORVUView> view);

    MainFrameContext m_ctx;
    // The program's shared members, or the frame's own when the context gives none (tests).
    CAppGlobals& Globals();
    std::unique_ptr<CAppGlobals> m_ownGlobals;
    IMainFrameHooks* m_hooks;
    std::unique_ptr<ProgramSettingsHost> m_settingsHost;
    std::unique_ptr<VRK::UI::CSettingPropertyStore> m_settingsStore;
    std::unique_ptr<VRK::Net::COrderResponsePoster> m_orderPoster;
    std::unique_ptr<VRK::Net::CVRKLogQueue> m_logQueue;
    std::unique_ptr<CShortCutFile> m_shortcutFile;
    CTabGroupArea* m_mdiArea = nullptr;
    std::map<int, QTimer*> m_timers;
    CTimerReentryGuard m_timerGuard;
    CNestedTickCounter m_tickCounter;
    CClockRiders m_clockRiders;
    // The drain's wake lives in the session's hub, which may go before the frame: it is let
    // go once, at the first KillTimers, and never touched after.
    bool m_drainWakeAttached = false;
    // The quote drain and the menu-bar figures.
    CQuoteDrain m_quotes{m_ctx.net, m_ctx.dispatch};
    std::unique_ptr<CFrameFigures> m_figures;  // made first: config.ini gives its widths
    int m_untitled = 0;
    int m_tabStyle = 0;

    // ---- layout (layout/frame_layout.h; the frame's side in main_frame_layout.cpp)
    std::unique_ptr<CFrameLayout> m_layout;  // made with the documents' area

    // ---- closing (main_frame_close.cpp)
    class CloseSteps;
    class PendingWait;
    void WaitPendingData();
    // The working-orders question when it is due; true when it was asked.
    bool AskWorkingOrders();
    int AskQuestion(const std::string& caption, const std::string& text, int kind, std::uint32_t style = 0,
                    bool owned = true);
    CCloseFlow m_closeFlow;
    // Asked by the close and by the log-out; reads the close's services at each question.
    CFrameWorkingOrdersInputs m_workingOrdersInputs{m_closeFlow, m_ctx.settings};
    std::unique_ptr<CWorkingOrdersQuestion> m_workingOrders;
    std::unique_ptr<CFrameWorkspace> m_workspace;
    std::unique_ptr<CFrameOrderCommands> m_orders;
    std::unique_ptr<CAccessPropertyPane> m_accessPane;

    // ---- the mailbox and the log-in
    std::unique_ptr<CFrameLogin> m_login;
    void FillMessageMap(CFrameMailbox& mailbox) override;
    bool OnFirstCommand(WPARAM wParam) override;
    CFrameMailbox m_mailbox{*this, m_ctx.messageBox, m_ctx.loginServices};

    // ---- the commands and the menu bar
    // The handlers' part the frame answers (frame_commands_frame.cpp).
    bool LoggedIn() override;
    std::int32_t UserType() override;
    std::string LoginId() override;
    bool IdleLockShown() override;
    VRK::UI::CommandVisibility CommandVisibility() override;
    void LockWorkstation() override;
    void ShowGlobalProperty() override;
    void RequestSelected(QDialog& dialog) override;
    void ClearErrorReportBadge() override;
    void NewTabGroup(bool vertical) override;
    void MoveToNextTabGroup(bool next) override;
    void TabbedDocument() override;
    bool TabbedDocuments() override;
    void ShowConnectionStatus(int pane) override;
    std::unique_ptr<CFrameCommands> m_commands;
    // The workspace's steps the frame answers (main_frame_layout.cpp).
    void ShowTitleUser(const std::string& user) override;
    bool LoggedOut() override;
    bool LoginAccepted() override;
    VRK::UI::CCustomMenuBar* m_customMenuBar = nullptr;

    // ---- the contract selector (selector_frame.cpp)
    void CreateSelectorBar();
    // 32021 for bar 538; false when the program lent no plug-in host to register with.
    bool RegisterSelectorBar();
    std::unique_ptr<CInsertScriptBar> m_selectorBar;

    // ---- session events and the status bar
    CFrameStatusBar m_status;
    std::unique_ptr<CFrameSessionEvents> m_sessionEvents;
};

}  // namespace VRK::KORV
