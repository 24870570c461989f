// KORVU64R: the trading terminal's program.
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <utility>

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>

#include "app/app_globals.h"
#include "app/app_startup.h"
#include "app/frame/global_property_command.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "app/settings/settings_list.h"
#include "base/version.h"
#include "net/reject_reasons.h"
#include "ui/dll_comman.h"
#include "ui/message_box_xml.h"
#include "ui/settings/setting_property_store.h"
#include "ui/window_targets.h"
#include "ui/xml/xml_settings.h"

int main(int argc, char** argv)
{
    using namespace VRK::KORV;
    // SIGINT and SIGTERM write to this pipe from signal context; the UI thread closes.
    int shutdownPipe[2] = {-1, -1};
    if (::pipe2(shutdownPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        shutdownPipe[0] = shutdownPipe[1] = -1;

    // No widget, box included, may exist before the application object.
    QApplication app(argc, argv);
    // Qt takes the locale from the environment; numbers in files and messages never do.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(kProductName);
    QApplication::setApplicationVersion(VRK::Base::VersionText());

    // The settings trees and the message box belong to this (the UI) thread.
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    VRK::UI::CQtMessageBox messageBox;

    ProgramProcess process;
    process.shutdownFd = shutdownPipe[1];
    process.argc = argc;
    process.argv = argv;
    process.messageBox = &messageBox;
    if (!RunStartup(ProgramStartupHooks(process)))
        return 1;

    if (StartLogs(&process.instanceLock) == StartupResult::AlreadyOpen) {
        VRK::UI::MessageBoxRequest request;
        request.caption = kProductName;
        request.text = "Application is already open.";
        request.iconKind = VRK::UI::MB_ICON_KIND_STOP;
        messageBox.Show(nullptr, request);
        return 1;
    }
    VRK::UI::g_DllComman.BindExports();
    BindSettingsExports();
    VRK::UI::g_DllComman.SetMessageBox(&messageBox);
    g_AppGlobals.SetMessageBox(&messageBox);
    VRK::UI::CVRKPRegistrySP::SetRuntimeClass(&VRK::UI::CVRKPRegistrySP::MakeXMLSettings);

    // Workers reach windows only through these role targets; they outlive every session, and
    // closing them first answers any Send a session thread is waiting in before it is joined.
    VRK::UI::CWindowTargets targets;
    SessionRootSeams seams;
    seams.MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
    seams.StartupPage = &targets.Target(VRK::UI::WindowRole::StartupPage);
    seams.CloseTargets = [&targets] { targets.CloseAll(); };
    seams.PositionEngine = &g_AppGlobals.NetPositions();
    // The sessions, their tables and stores; the login dialog that logs them in comes with
    // the shell's frame.
    CSessionRoot sessions(std::move(seams), {});

    SettingsFileContext files;
    files.appFolder = g_AppGlobals.m_strAppFolder;
    files.configIni = g_AppGlobals.m_strConfigIni;
    files.isLoggedIn = [] { return g_AppGlobals.g_LoggedIn.load(); };
    files.userType = [&sessions] { return sessions.UserType(); };
    g_AppSettings.SetFileContext(std::move(files));
    g_AppSettings.LoadSettingsFiles();
    OpenSettingsRoot();
    g_AppGlobals.LoadGlobalColumnProfile();
    VRK::UI::CVRKPXMLSettings::LoadFromFile(false, g_AppSettings.m_strWorkSpacePath.Get());
    VRK::Net::g_RejectReasonTable.Fill();

    QSocketNotifier shutdownNotifier(shutdownPipe[0], QSocketNotifier::Read);
    QObject::connect(&shutdownNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        while (::read(shutdownPipe[0], &byte, 1) > 0) {
        }
        QApplication::closeAllWindows();
        QApplication::quit();
    });

    // The settings entries come after the settings files, so saved values override them.
    // No one is logged in yet: the client rule for pending confirmation waits for the login.
    VRK::UI::CSettingPropertyStore settingsStore;
    UserRiskState userRisk;
    CreateSettingsEntries(settingsStore, g_AppSettings, userRisk, 0);

    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("KORVU %1").arg(VRK::Base::VersionText()));
    frame.resize(1280, 800);
    ProgramSettingsHost settingsHost(frame);
    GlobalPropertyCommand globalProperty(frame, settingsStore, g_AppSettings, userRisk, settingsHost, 0);
    frame.show();
    const int result = QApplication::exec();
    // Until the frame's own close flow exists, every orderly end keeps the settings.
    g_AppSettings.SaveSettingsFile();
    sessions.Shutdown();
    g_AppGlobals.SetMessageBox(nullptr);
    VRK::UI::g_DllComman.SetMessageBox(nullptr);
    GlobalsExit(process);
    return result;
}
