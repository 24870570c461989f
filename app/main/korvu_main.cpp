// KORVU64R: the trading terminal's program.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QSocketNotifier>

#include "app/app_globals.h"
#include "app/app_startup.h"
#include "app/session_root.h"
#include "base/version.h"
#include "ui/dll_comman.h"
#include "ui/message_box_xml.h"
#include "ui/xml/xml_settings.h"

int main(int argc, char** argv)
{
    // SIGINT and SIGTERM write to this pipe from signal context; the UI thread closes.
    int shutdownPipe[2] = {-1, -1};
    if (::pipe2(shutdownPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        shutdownPipe[0] = shutdownPipe[1] = -1;
    VRK::KORV::GlobalsInit(shutdownPipe[1]);

    QApplication app(argc, argv);
    QApplication::setApplicationName(VRK::KORV::kProductName);
    QApplication::setApplicationVersion(VRK::Base::VersionText());

    if (VRK::KORV::StartLogs() == VRK::KORV::StartupResult::AlreadyOpen) {
        QMessageBox::critical(nullptr, VRK::KORV::kProductName, QStringLiteral("Application is already open."));
        return 1;
    }
    // The settings trees and the message box belong to this (the UI) thread.
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    VRK::UI::CQtMessageBox messageBox;
    VRK::UI::g_DllComman.BindExports();
    VRK::UI::g_DllComman.SetMessageBox(&messageBox);
    VRK::KORV::g_AppGlobals.SetMessageBox(&messageBox);
    VRK::KORV::g_AppGlobals.LoadGlobalColumnProfile();

    QSocketNotifier shutdownNotifier(shutdownPipe[0], QSocketNotifier::Read);
    QObject::connect(&shutdownNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        while (::read(shutdownPipe[0], &byte, 1) > 0) {
        }
        QApplication::closeAllWindows();
        QApplication::quit();
    });

    // The sessions, their tables and stores; the login dialog that logs them in comes with
    // the shell's frame.
    VRK::KORV::CSessionRoot sessions({}, {});

    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("KORVU %1").arg(VRK::Base::VersionText()));
    frame.resize(1280, 800);
    frame.show();
    const int result = QApplication::exec();
    sessions.Shutdown();
    VRK::KORV::g_AppGlobals.SetMessageBox(nullptr);
    VRK::UI::g_DllComman.SetMessageBox(nullptr);
    VRK::KORV::GlobalsExit();
    return result;
}
