#pragma once
// The terminal's main window: construction (the state its parts share, the settings
// entries, config.ini), creation (bars, the 11-pane status bar, the log queue, the four
// timers), the timers' work (clock and title, traffic pane, risk checks, menu-bar figures,
// the quote queues' drain on the UI thread, plug-in timers) and the document tab groups.
// What later subsystems do for it (log-in, the message map, plug-in host, positions,
// layout) it asks of IMainFrameHooks, which the program's CPositionFrameHooks implements.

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
#include "app/frame/frame_rules.h"
#include "app/frame/flows/login_flow.h"
#include "app/frame/main_frame_config.h"
#include "app/frame/status/frame_status_bar.h"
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

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::Net {
struct SessionHub;
struct ErrorReportRecord;
class SessionTables;
class IPluginDispatch;
}  // namespace VRK::Net
namespace VRK::UI {
class CCustomMenuBar;
class CKORVUGridCtrl;
class CKORVUDockingControlBar;
class IMessageBox;
class CSettingPropertyStore;
class CVRKPDockManagerXML;
struct CVRKPTabLook;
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

// ---- command ids of the frame
inline constexpr int kCommandChat = 35040;
inline constexpr int kCommandErrorReport = 35077;
inline constexpr int kCommandUseBalance = 35062;
// "&Tools" > "Application Theme".
inline constexpr int kCommandApplicationTheme = 32920;
inline constexpr int kCommandAccessProperty = 35044;
// Menu-bar figure buttons: M2M, buy quantity, sell quantity, net quantity, use balance.
inline constexpr int kButtonM2M = 32982;
inline constexpr int kButtonBuyQty = 35056;
inline constexpr int kButtonSellQty = 35055;
inline constexpr int kButtonNetQty = 33117;
inline constexpr int kButtonUseBalance = 35061;
// Bar ids.
inline constexpr int kMenuBarId = 59398;
inline constexpr int kStatusBarId = 59393;
inline constexpr int kInsertScriptBarId = 538;

// ---- plug-in messages the frame sends (tag 10002)
inline constexpr std::uint16_t kPlgRegisterWindow = 32021;
inline constexpr std::uint16_t kPlgStopStrategies = 30032;
inline constexpr std::uint16_t kPlgShowChat = 32061;
inline constexpr std::uint16_t kPlgThemeChanged = 30019;

// The order buttons the menu bar carries for trading user types (2 and 3).
inline constexpr int kCommandCancelAll = 33145;
inline constexpr int kCommandStopAll = 33094;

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

// The frame's timers' periods; tests shorten them.
struct FrameTimings {
    int clockMs = kClockPeriodMs;
    int idleLockMs = kIdleLockPeriodMs;
    int drainMs = kDrainPeriodMs;
    int spareMs = kSparePeriodMs;
};

// What the positions engine and the plug-in host do for the frame; the program's
// CPositionFrameHooks answers them. Thread: UI.
class IMainFrameHooks {
public:
    virtual ~IMainFrameHooks() = default;
    // The positions engine's running totals.
    virtual PositionTotals GetPositionTotals() = 0;
    // The queued end-of-day carries (WM_NETPOSITION_RECALC).
    virtual void ProcessPendingEOD() = 0;
    // The plug-in host's message entry: 0 when a plug-in took the message.
    virtual int HandlePluginData(VRK::Base::CTagValueMessage& message) = 0;
    virtual void OnPluginTimer(int id) = 0;
    virtual bool PluginsLoaded() = 0;
    // The plug-in inventory at creation.
    virtual void InitializePluginInventory() = 0;
    // Cancels every order of the logged-in user and sends what waits.
    virtual void CancelLoginOrders() = 0;
    // The modeless breach window.
    virtual void ShowBreachMessage(const std::string& text) = 0;
};

// What the frame is given. Pointers may be null in tests; the frame then does without.
struct MainFrameContext {
    std::string configIni;
    LoginInfo* login = nullptr;
    VRK::Net::SessionHub* net = nullptr;
    const VRK::Net::SessionTables* tables = nullptr;  // the connection pop-up's exchanges
    VRK::Net::IPluginDispatch* dispatch = nullptr;    // consumers of the drained quotes
    VRK::Platform::IMessageTarget* target = nullptr;  // the frame's own role target
    VRK::UI::IMessageBox* messageBox = nullptr;
    IMainFrameHooks* hooks = nullptr;  // null: no totals, no plug-ins (tests)
    AppSettings* settings = nullptr;   // null: no settings entries (tests)
    CAppGlobals* globals = nullptr;    // the log-in flags, folder, plug-in bars; null: the frame's own
    std::function<std::int32_t()> userType;
    std::function<std::string()> accountText;     // the login reply's display text (55119)
    std::function<std::string()> connectionText;  // the access session's status text
    std::function<std::tm()> localTime;           // the server-corrected local time
    std::function<int()> pumpDepth;               // the application's nested loops (N)
    bool loadShortcuts = false;                   // the program's shortcut profiles at creation
    CShortcutTables* shortcuts = nullptr;         // the program's tables they load into
    FrameTimings timings;
    // The mailbox's and the log-in's collaborators; null: the frame logs and does without.
    FrameLoginServices* loginServices = nullptr;
    // The contract selector's host calls (master, plug-in host); null: boxes without them.
    SelectorServices* selector = nullptr;
    // The session events' pieces (routing, sounds, toasts, password check, start-up page)
    // and the frame's order events; null: the frame logs and does without.
    CFrameEvents* events = nullptr;
    COrderEventSink* orderEvents = nullptr;
    std::function<bool()> chatEnabled;          // a chat plug-in registered
    std::function<bool()> errorReportsEnabled;  // a Branch user's error reports
    // The report store behind WM_ERROR_REPORT_RECORD; returns the unread count to show
    // (a null record: the download ended).
    std::function<int(const VRK::Net::ErrorReportRecord* record)> errorReportRecord;
    std::function<bool(std::int32_t& state)> sessionState;  // false: no session of the user
    std::function<bool()> broadcastClientExists;
    // The gateway lists, their states and whether each list is in use.
    std::function<bool(std::vector<std::string>& gateways, std::map<std::string, std::int32_t>& states)>
        accessGateways;
    std::function<bool(std::vector<std::string>& gateways, std::map<std::string, std::int32_t>& states)>
        broadcastGateways;
    std::function<std::string()> workspacePath;
    std::function<std::string()> brokerName;
    // The "Local Trade" bar with its trade book (unset: a bar without one).
    std::function<VRK::UI::CKORVUDockingControlBar*(QWidget* parent)> makeLocalTradeBar;
};

// Thread: the UI thread owns the frame and every member; other threads only post to its
// target and push into the queues of SessionHub (each under its own lock).
class CMainFrame : public QMainWindow, public VRK::UI::IWindowMessageHandler {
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
    // The wake lives in the session's hub, which may go before the frame: it is let go once,
    // at the first KillTimers, and never touched after.
    bool m_drainWakeAttached = false;
    void DrainAndMaybeRest();
    void CheckRiskBreaches();
    void StopStrategiesAndCancelOrders();
    LRESULT OnRmsSquareUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnNetPositionRecalc(WPARAM wParam, LPARAM lParam);
    LRESULT OnBroadcastStart(WPARAM wParam, LPARAM lParam);
    void OnChat();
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
    // The connection pop-up above the status bar (one row per exchange); the status pane
    // opens it. Null without the session tables.
    QWidget* ShowConnectionStatus();
    // The connection pop-up while it stands; null once it closed.
    QWidget* StatusPopup() const { return m_statusPopup.data(); }

    // Plug-in timers: the same tick rule as timer 3, the callback through the hooks.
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

    // ---- closing, the workspace and the order commands (main_frame_close.cpp)
    // WM_CLOSE: the whole close, or nothing when a plug-in, Cancel or No stops it.
    void OnClose();
    void OnCancelAll();
    void OnStopAllStrategies();
    // WM_RESTART_PROMPT: wParam and lParam are heap texts (caption, text) this frees.
    LRESULT OnRestartPrompt(WPARAM wParam, LPARAM lParam);
    void PromptRestart();
    void OnWorkspaceSave();
    void LoadWorkspaceLayout(std::string path);
    // Command 35044: the "Access Property" source in the property pane (ADMIN only).
    void OnAccessProperty();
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
    bool OnMapCommand(int id);
    void OnAbout();
    void OnInsertScript();
    LRESULT OnSessionNotification(WPARAM wParam, LPARAM lParam);
    LRESULT OnClearErrorReportPane(WPARAM wParam, LPARAM lParam);
    LRESULT OnBroadcastConnected(WPARAM wParam, LPARAM lParam);
    LRESULT UpdateAccessGatewayIcon(WPARAM wParam, LPARAM lParam);
    LRESULT UpdateBroadcastGatewayIcon(WPARAM wParam, LPARAM lParam);
    LRESULT UpdateSessionIcons(WPARAM wParam, LPARAM lParam);
    LRESULT OnBroadcastState(WPARAM wParam, LPARAM lParam);
    LRESULT OnLoginAccepted(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowLoginDialog(WPARAM wParam, LPARAM lParam);
    LRESULT OnStartUpPage(WPARAM wParam, LPARAM lParam);
    LRESULT OnAccessPropertyChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnUseBalanceRefresh(WPARAM wParam, LPARAM lParam);
    LRESULT OnUatWarning(WPARAM wParam, LPARAM lParam);
    LRESULT OnErrorReportRecord(WPARAM wParam, LPARAM lParam);
    LRESULT OnOrderResponse(WPARAM wParam, LPARAM lParam);
    LRESULT OnReplayOrders(WPARAM wParam, LPARAM lParam);
    LRESULT OnReplayTrades(WPARAM wParam, LPARAM lParam);

    // ---- session events, the status bar and the lock (main_frame_events.cpp)
    // At creation: the sound queue, the status bar's icons and clicks, the idle filter.
    void OnCreateEvents();
    // At close and in the destructor: the sound queue stops, the start-up page goes, the
    // session's events stop reaching the log queue.
    void OnCloseEvents();
    // Once the log queue runs: the session's events feed it.
    void AttachLogFeed();
    // Commands of this part (107, 108, 32936); false for any other id.
    bool OnEventsCommand(int id);
    void OnLockWorkstation();
    void CheckIdleLock();
    void RouteNotification(const std::string& category, const std::string& text, const std::string& extra);
    // The session's status text in the message pane, and its removal once the log-in has
    // completed (another text in the pane stays).
    void ShowConnectionText();
    void ClearConnectionText();
    void UpdateChatPane();
    void ClearErrorReportPane();
    void ShowConnectionStatusPopup();
    void OnLoggedOutEvents();
    // The status bar: its panes, icons, badges and texts.
    CFrameStatusBar& StatusBar() { return m_status; }
    const CFrameStatusBar& StatusBar() const { return m_status; }

    // ---- the commands and the menu bar (frame_commands_frame.cpp)
    VRK::UI::CCustomMenuBar* CreateCustomMenuBar();
    // The command handlers' services; what is left empty the frame fills from its context.
    void SetCommandServices(FrameCommandServices services);
    CFrameCommands& Commands();
    VRK::UI::CCustomMenuBar* CustomMenuBar() const { return m_customMenuBar; }
    // Command 35062 and the status timer: one use-balance request at a time.
    void RequestUseBalance();
    // The bar back to its own menus, the plug-ins' menus merged in, "Custom" hidden.
    void RebuildMenuBar();
    // The plug-ins' registered commands merged into the bar (after the plug-ins load).
    void BuildPluginsMenu();

    // ---- log-in, log-out and session events (main_frame_login.cpp)
    void OnLogIn();
    LRESULT OnLoginCompleted(WPARAM wParam, LPARAM lParam);
    void RestoreWorkspaceAfterLogin();
    LRESULT OnSessionClosed(WPARAM wParam, LPARAM lParam);
    void OnLogOut();
    void SendLogoutRequest();
    // The log-in flow: its flags (logged out, accepted, re-login on close) and its steps.
    CLoginFlow& LoginFlow();
    // No workspace layout was loaded yet.
    bool LayoutPending() const { return m_bLayoutPending; }
    // The theme in use (the look's index); the look's host sets it when the theme changes.
    std::int32_t AppLook() const { return m_nAppLook; }
    void SetAppLook(std::int32_t look) { m_nAppLook = look; }
    // The figures the menu bar shows.
    double ShownM2M() const { return m_quotes.ShownM2M(); }
    std::int32_t ShownBuyQty() const { return m_quotes.ShownBuyQty(); }
    // The figures' bar (the corner of the menus); bar 538 is the layout's.
    QToolBar* FigureBar() const { return m_wndMenuBar; }

    // Tests reach the state below through app/tests/main_frame_access.h.
    friend struct MainFrameAccess;

private:
    std::function<std::optional<std::string>(const std::string& name)> AskDocumentPath;
    std::function<void(QWidget&)> OnPendingDataShown;

    // ---- state the frame's parts share
    QToolBar* m_wndMenuBar = nullptr;  // the figures' stand-in menu bar (corner of the menus)
    std::unique_ptr<GlobalPropertyCommand> m_wndPropertyBar;
    bool m_bLayoutPending = true;
    bool m_bIdleLockShown = false;
    bool m_bRestoreFocus = false;
    QPointer<QWidget> m_pFocusAtClose;
    QPointer<QWidget> m_statusPopup;  // the connection pop-up
    std::vector<std::string> m_lstSoundFiles;
    bool m_bFrameLoaded = false;
    std::int32_t m_nAppLook = 0;
    UserRiskState m_userRisk;             // basis, limits and armed flags
    M2MToolbarWidths m_m2mWidths;
    bool m_bBalanceRequestBusy = false;
    double m_dUseBalance = 0;
    std::int32_t m_nBalanceTicks = 0;
    bool m_bBalanceRefreshPending = false;
    std::string m_strTitleUser;
    std::string m_strTitleTime;
    QDockWidget* m_wndLocalTradeBar = nullptr;

public:
    // ---- the contract selector on bar 538 (selector_frame.cpp)
    CInsertScriptBar* SelectorBar() const { return m_selectorBar.get(); }

    // The menu bar's order buttons (CancelAll, StopAll) when the user trades.
    void AddOrderToolbarButtons();
    int LastTabStyle() const { return m_tabStyle; }

    // ---- the frame's side of the layout: icon, bars after a load, menus, focus (main_frame_layout.cpp)
    // The window icon and the desktop name "KORVU".
    void PreCreateWindow();
    void RestoreBarsAfterLoad();
    // The menu bar after a menu change: "Custom" menus hidden, order buttons by user type.
    void OnUpdateFrameMenu();
    void HideCustomMenu();
    void OnSetFocus(QWidget* previous);
    // The figure buttons' remembered positions on the menu bar's button strip.
    const std::map<int, int>& MenuBarPositions() const { return m_menuBarPositions; }

    // ---- the panes the layout keeps by id, the documents' area picture and the layout kept
    // at a signal's end (main_frame_layout.cpp)
    // The property pane takes id 32980 and its state path; the local-trade bar (35053) is made.
    void CreatePropertyAndLocalTradeBars();
    QDockWidget* LocalTradeBar() const { return m_wndLocalTradeBar; }
    // PNG 35027 behind the documents' area; under a look other than 0 its white is clear.
    void LoadMDIBackground();
    // Told to end by a signal: no question is asked, and the workspace is saved when the close
    // would save it unasked. True when it was saved.
    bool SaveWorkspaceAtSignalEnd();

    // ---- what tests and the program read
    QToolButton* FigureButton(int command) const;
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
    bool CreateBars();
    void StartTimer(int id, int periodMs);
    void OnClockTimer();
    void UpdateFigures(const PositionTotals& totals);
    void SendPlugin(std::uint16_t code, bool stopFlag);
    // A tab-group command on the current page of the active group.
    void OnActivePage(int command);
    // The engine's totals through the hooks; none without hooks (tests).
    PositionTotals PositionTotalsNow();
    void ShowRiskBox(const std::string& caption, const std::string& text);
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
    std::map<int, QToolButton*> m_figureButtons;
    CTimerReentryGuard m_timerGuard;
    CNestedTickCounter m_tickCounter;
    // The quote drain and the menu-bar figures.
    CQuoteDrain m_quotes{m_ctx.net, m_ctx.dispatch};
    int m_untitled = 0;
    int m_tabStyle = 0;

    // ---- layout (layout/frame_layout.h; the frame's side in main_frame_layout.cpp)
    std::unique_ptr<CFrameLayout> m_layout;  // made with the documents' area
    std::map<int, int> m_menuBarPositions;
    std::vector<int> MenuBarCommands() const;

    // ---- closing (main_frame_close.cpp)
    class CloseSteps;
    void WaitPendingData();
    // The working-orders question when it is due; true when it was asked.
    bool AskWorkingOrders();
    int AskQuestion(const std::string& caption, const std::string& text, int kind, std::uint32_t style = 0,
                    bool owned = true);
    CCloseFlow m_closeFlow;

    // ---- the mailbox and the log-in
    std::unique_ptr<CFrameLoginHost> m_loginHost;  // made with the flow at first use
    std::unique_ptr<CLoginFlow> m_loginFlow;
    void FillMessageMap(CFrameMailbox& mailbox);
    bool OnFirstCommand(WPARAM wParam);
    CFrameMailbox m_mailbox{*this, m_ctx.messageBox, m_ctx.loginServices};

    // ---- the commands and the menu bar
    std::unique_ptr<CFrameCommands> m_commands;
    VRK::UI::CCustomMenuBar* m_customMenuBar = nullptr;

    // ---- the contract selector (selector_frame.cpp)
    void CreateSelectorBar();
    // 32021 for bar 538; false when the program lent no plug-in host to register with.
    bool RegisterSelectorBar();
    std::unique_ptr<CInsertScriptBar> m_selectorBar;
    // ---- session events (main_frame_events.cpp)
    class EventsHost;
    std::shared_ptr<EventsHost> m_eventsHost;  // shared: complete only in main_frame_events.cpp
    CFrameStatusBar m_status;
};

}  // namespace VRK::KORV
