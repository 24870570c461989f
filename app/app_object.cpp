#include "app/app_object.h"

#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QThread>
#include <QToolBar>
#include <algorithm>
#include <cctype>

#include "app/frame/documents/korvu_doc.h"
#include "app/frame/main_frame.h"
#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "platform/file_util.h"
#include "ui/menubar/custom_menu_bar.h"
#include "ui/theme/visual_theme.h"
#include "ui/window_fit.h"

namespace VRK::KORV {
namespace {

bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

int ControlId(const QToolBar& bar) { return bar.property("controlId").toInt(); }

}  // namespace

bool RunInitInstance(IInitInstanceSteps& s)
{
    if (!s.StartLogs())
        return false;
    s.RegistryClass();
    s.SettingsFiles();
    s.ColumnProfile();
    s.WorkspaceTree();
    s.PluginBarIds();
    s.RejectReasons();
    if (!s.CreateFrame() || !s.CommandLine())
        return false;
    s.AppLookAtStartup();
    if (!s.ReloadPlacement())
        s.ShowMaximized();
    s.CrashNotice();
    s.PluginUpdateWait();
    s.LogIn();
    return true;
}

std::vector<std::string> DocumentsFromCommandLine(const std::vector<std::string>& arguments)
{
    static constexpr std::string_view kSwitches[] = {
        "/ProcessID=", "/CredentialFD=", "ProcessID=", "Update=", "Delete=", "echooff"};
    std::vector<std::string> documents;
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument[0] == '-')
            continue;
        const bool isSwitch = std::any_of(std::begin(kSwitches), std::end(kSwitches),
                                          [&](std::string_view name) { return StartsWithNoCase(argument, name); });
        if (!isSwitch)
            documents.push_back(argument);
    }
    return documents;
}

std::string EnsureAppSubfolder(const std::string& appFolder, const std::string& relative)
{
    const std::string folder = VRK::Platform::JoinPath(appFolder, relative);
    if (!VRK::Platform::CreateFolderPath(folder)) {
        VRK::Util::CVRKLog::Log(("cannot make folder " + folder).c_str(), errno, "VRK::KORV::EnsureAppSubfolder",
                                __LINE__);
        return {};
    }
    return folder;
}

std::string SetupConfigPaths(const std::string& appFolder)
{
    std::string configIni = VRK::Platform::JoinPath(appFolder, "config.ini");
    if (configIni.size() > kMaxPathChars)
        configIni.resize(kMaxPathChars);
    EnsureAppSubfolder(appFolder, kSpinnerOrderBookFolder);
    return configIni;
}

bool SelectsDarkVisualManager(int lookId) { return lookId == kDarkLookId; }

// ---- the application object --------------------------------------------------------------

CKORVUApp::CKORVUApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // The depth, the look and the appearance fields start at their first values; the
    // tool-bar options are the record above; tool tips need no parameters of ours. The
    // log-in requests' app-wide value (tag 20005) is the session's own default, 3.
    m_pumpDepth = 0;
}

CKORVUApp::~CKORVUApp() = default;

CKORVUApp* CKORVUApp::Instance() { return qobject_cast<CKORVUApp*>(QCoreApplication::instance()); }

bool CKORVUApp::notify(QObject* receiver, QEvent* event)
{
    // The depth counts the UI thread's nesting only: Qt's own threads with event loops (the
    // D-Bus connection's) deliver through here too, and their events would race the count.
    const bool uiThread = QThread::currentThread() == thread();
    if (uiThread)
        ++m_pumpDepth;
    try {
        const bool result = QApplication::notify(receiver, event);
        // A dialog shown (after its own placement ran) lies wholly on its screen.
        if (event->type() == QEvent::Show && receiver->isWidgetType()) {
            auto* dialog = qobject_cast<QDialog*>(receiver);
            if (dialog != nullptr && dialog->isWindow())
                VRK::UI::KeepWindowOnScreen(*dialog);
        }
        if (uiThread)
            --m_pumpDepth;
        return result;
    } catch (...) {
        // The event is dropped; the report says where it was thrown from as far as the
        // walk from here can see, and the program goes on.
        ++m_thrown;
        VRK::Base::VRKStackWalker2 walker;
        const std::string report = walker.WriteDumpLog();
        const std::string line =
            "an event handler threw; " + (report.empty() ? std::string("no dump log written") : "report " + report);
        VRK::Util::CVRKLog::Log(line.c_str(), 0, "VRK::KORV::CKORVUApp::PumpMessage", __LINE__);
        if (uiThread)
            --m_pumpDepth;
        return true;
    }
}

void CKORVUApp::SetMainFrame(CMainFrame* frame) { m_mainFrame = frame; }

CMainFrame* CKORVUApp::MainFrame() const { return m_mainFrame.data(); }

bool CKORVUApp::OnCommand(int id)
{
    switch (id) {
    case kCommandAppLook:
        OnAppLook();
        return true;
    case kCommandFileNew:
        OnFileNew();
        return true;
    case kCommandFileOpen:
        OnFileOpen();
        return true;
    case kCommandFilePrintSetup:
        OnFilePrintSetup();
        return true;
    default:
        return false;
    }
}

void CKORVUApp::OnAppLook()
{
    // The theme dialog in its menu mode, over the frame.
    if (CMainFrame* frame = MainFrame())
        frame->OnApplicationTheme();
}

void CKORVUApp::OnFileNew()
{
    if (CMainFrame* frame = MainFrame())
        frame->OnFileNew();
}

void CKORVUApp::OnFileOpen()
{
    CMainFrame* frame = MainFrame();
    if (frame == nullptr)
        return;
    const QString path = QFileDialog::getOpenFileName(frame, QStringLiteral("Open"));
    if (!path.isEmpty())
        frame->OpenDocumentFile(path.toStdString());
}

void CKORVUApp::OnFilePrintSetup()
{
    VRK::Util::CVRKLog::Log("print set-up: this build has no printer support", 0,
                            "VRK::KORV::CKORVUApp::OnFilePrintSetup", __LINE__);
}

void CKORVUApp::SetDefaultVisualManager()
{
    if (SelectsDarkVisualManager(m_nAppLook))
        VRK::UI::SetDefaultVisualManager(m_nAppLook);
}

void CKORVUApp::RestoreFullScreen(QWidget* frame, bool fullScreenState)
{
    if (frame != nullptr && fullScreenState)
        frame->showFullScreen();
}

// ---- workspace hooks ---------------------------------------------------------------------

void CKORVUApp::PreLoadState()
{
    m_contextMenus["IDR_CONTEXT_MENU"] = IDR_CONTEXT_MENU;
    m_contextMenus["IDR_MENU_SEGMENT_LINK"] = IDR_MENU_SEGMENT_LINK;
}

bool CKORVUApp::LoadState(QMainWindow& frame)
{
    PreLoadState();
    return LoadWorkspace(frame);
}

void CKORVUApp::LoadFrameKeyboardState(QMainWindow& frame)
{
    if (m_workspace != nullptr)
        m_workspace->LoadKeyboardState(frame);
}

bool CKORVUApp::LoadWorkspace(QMainWindow& frame)
{
    LoadFrameKeyboardState(frame);
    // Without workspace hooks (tests) the bars keep what they were made with.
    for (QToolBar* bar : m_workspace != nullptr ? frame.findChildren<QToolBar*>() : QList<QToolBar*>()) {
        if (ControlId(*bar) == kInsertScriptBarId)
            m_workspace->LoadWorkspaceToolbar(*bar);
        else
            m_workspace->LoadToolbarState(*bar);  // each bar loads its own state
    }
    // The menu bar (59398) reloads its saved menu; the result does not matter here.
    if (auto* menus = qobject_cast<VRK::UI::CCustomMenuBar*>(frame.menuWidget());
        menus != nullptr && menus->property("controlId").toInt() == kMenuBarId)
        menus->LoadSavedMenu(VRK::Platform::ApplicationFolder());
    return true;
}

void CKORVUApp::SaveWorkspace(QMainWindow& frame)
{
    if (m_workspace == nullptr)
        return;
    m_workspace->SaveKeyboardState(frame);
    for (QToolBar* bar : frame.findChildren<QToolBar*>()) {
        const int id = ControlId(*bar);
        if (id == kInsertScriptBarId)
            m_workspace->SaveWorkspaceToolbar(*bar);
        else if (id != kMenuBarId)
            m_workspace->SaveToolbarState(*bar);
    }
}

}  // namespace VRK::KORV
