#pragma once
// The program's application object: its construction, the start-up sequence that brings
// the process from nothing to a shown main frame (InitInstance), the guarded delivery of
// every event (notify stands in for the message pump: a handler that throws is reported
// with a stack walk and the loop goes on; the nesting depth is what the frame's timers
// divide by), the application's commands, and the workspace hooks.

#include <QApplication>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QMainWindow;
class QToolBar;

namespace VRK::KORV {

class CMainFrame;

// ---- the application's commands
inline constexpr int kCommandAppLook = 131;
inline constexpr int kCommandFileNew = 57600;
inline constexpr int kCommandFileOpen = 57601;
inline constexpr int kCommandFilePrintSetup = 57606;
// The look id that selects the dark theme.
inline constexpr int kDarkLookId = 9999;
// The second context menu the workspace registers (the first is the documents' menu 130).
inline constexpr int IDR_MENU_SEGMENT_LINK = 553;
inline constexpr const char* kSpinnerOrderBookFolder = "CSV/SpinnerOrderBook";
inline constexpr std::size_t kMaxPathChars = 260;

// The tool-bar options the workspace gives its frame: the "view tool bars" entry, the
// customise command and the ten user tool bars.
struct ToolbarOptions {
    int viewToolbarsCommand = 32771;
    int customizeCommand = 35000;
    std::string customizeLabel = "Customize...";
    bool customizeEnabled = true;
    int firstUserToolbar = 59432;
    int lastUserToolbar = 59441;
    std::string userImagesFile = "UserImages.bmp";
};

// The start-up steps after the process globals, in their order; a step giving false ends
// start-up (InitInstance answers false). The program's root implements them. Thread: UI.
class IInitInstanceSteps {
public:
    virtual ~IInitInstanceSteps() = default;
    virtual bool StartLogs() = 0;         // binary and text log; false: another copy runs
    virtual void RegistryClass() = 0;     // the XML stores as the registry
    virtual void SettingsFiles() = 0;     // LoadSettingsFiles, OpenSettingsRoot
    virtual void ColumnProfile() = 0;     // LoadGlobalColumnProfile, then SetupConfigPaths
    virtual void WorkspaceTree() = 0;     // the "CURRENT_USER" tree from the workspace file
    virtual void PluginBarIds() = 0;      // the plug-in bar-id walk
    virtual void RejectReasons() = 0;     // the order reject-reason table
    virtual bool CreateFrame() = 0;       // construct and create the main frame
    virtual bool CommandLine() = 0;       // documents named on the command line
    virtual void AppLookAtStartup() = 0;  // the appearance dialog at start-up
    virtual bool ReloadPlacement() = 0;   // false: no stored placement (show maximised)
    virtual void ShowMaximized() = 0;     // the frame shown with the show command
    virtual void CrashNotice() = 0;       // a plug-in's crash in the last run
    virtual void PluginUpdateWait() = 0;  // while the plug-in update list is open
    virtual void LogIn() = 0;             // terms, circular, login dialog, connection
};

// Runs the steps in order; false when one of them ended start-up.
bool RunInitInstance(IInitInstanceSteps& steps);

// The documents named on a command line: every argument that is not one of the program's
// own switches ("/ProcessID=", "/CredentialFD=", "Update=", "Delete=", "echooff", or any
// "-" option). A plain start names none and opens no document.
std::vector<std::string> DocumentsFromCommandLine(const std::vector<std::string>& arguments);

// "config.ini" in the application folder (at most 260 characters), and the folder
// "CSV/SpinnerOrderBook" made there. Returns the config.ini path.
std::string SetupConfigPaths(const std::string& appFolder);
// The folder under the application folder, every missing level made first ("" on failure).
std::string EnsureAppSubfolder(const std::string& appFolder, const std::string& relative);

// Whether SetDefaultVisualManager selects the dark manager for the look id.
bool SelectsDarkVisualManager(int lookId);

// What the workspace does with a frame's tool bars and keyboard state; the program's
// CWorkspaceToolbars does it. Thread: UI.
class IWorkspaceHooks {
public:
    virtual ~IWorkspaceHooks() = default;
    virtual void LoadKeyboardState(QMainWindow& frame) = 0;
    virtual void SaveKeyboardState(QMainWindow& frame) = 0;
    // The contract selector's bar (538) rebuilt from or saved to the workspace.
    virtual bool LoadWorkspaceToolbar(QToolBar& bar) = 0;
    virtual void SaveWorkspaceToolbar(QToolBar& bar) = 0;
    // Any other bar's state, loaded or saved (the menu bar reloads its saved menu).
    virtual void LoadToolbarState(QToolBar& bar) = 0;
    virtual void SaveToolbarState(QToolBar& bar) = 0;
};

// Thread: the UI thread; the application object, its depth and its hooks belong to it.
class CKORVUApp : public QApplication {
    Q_OBJECT
public:
    CKORVUApp(int& argc, char** argv);
    ~CKORVUApp() override;

    static CKORVUApp* Instance();

    bool InitInstance(IInitInstanceSteps& steps) { return RunInitInstance(steps); }

    // Every event goes through here: the depth counts the deliveries in progress (1 in the
    // main loop, one more for each nested loop), and a handler that throws leaves a stack
    // report in "DUMP/" and the loop going.
    bool notify(QObject* receiver, QEvent* event) override;
    int PumpDepth() const { return m_pumpDepth; }
    int ThrownHandlers() const { return m_thrown; }

    // The main window once created.
    void SetMainFrame(CMainFrame* frame);
    CMainFrame* MainFrame() const;

    // The commands of the application's message map; false for an id it does not serve.
    bool OnCommand(int id);
    void OnAppLook();
    void OnFileNew();
    void OnFileOpen();
    void OnFilePrintSetup();

    // The look id 9999 selects the dark theme for every window; other ids change nothing.
    void SetDefaultVisualManager();
    void SetLookId(int lookId) { m_nAppLook = lookId; }
    int LookId() const { return m_nAppLook; }
    // A frame left in full screen goes back to it.
    static void RestoreFullScreen(QWidget* frame, bool fullScreenState);

    // ---- workspace hooks
    void PreLoadState();
    bool LoadState(QMainWindow& frame);
    bool SaveState() { return true; }  // the workspace is saved explicitly
    bool LoadWorkspace(QMainWindow& frame);
    void SaveWorkspace(QMainWindow& frame);
    void LoadFrameKeyboardState(QMainWindow& frame);
    void SetWorkspaceHooks(IWorkspaceHooks* hooks) { m_workspace = hooks; }
    const std::map<std::string, int>& ContextMenus() const { return m_contextMenus; }
    const ToolbarOptions& GetToolbarOptions() const { return m_toolbarOptions; }

    // The appearance fields of the theme dialog.
    int m_appearance[4] = {0, 0, 0, 1};
    // 3: maximised, the show command when no placement is stored.
    int m_nCmdShow = 3;

private:
    int m_pumpDepth = 0;
    int m_thrown = 0;
    int m_nAppLook = 0;
    QPointer<CMainFrame> m_mainFrame;
    ToolbarOptions m_toolbarOptions;
    std::map<std::string, int> m_contextMenus;
    IWorkspaceHooks* m_workspace = nullptr;
};

// The scope object shared UI code puts around a dialog it shows; in the program it does
// nothing (a plug-in's build switches its resources there). Thread: UI; no state.
class CVRKDLLResource {
public:
    CVRKDLLResource() = default;
    virtual ~CVRKDLLResource() = default;
    CVRKDLLResource(const CVRKDLLResource&) = delete;
    CVRKDLLResource& operator=(const CVRKDLLResource&) = delete;
};

}  // namespace VRK::KORV
