#pragma once
// What the frame's test files share: the one application object of the test program (the_app.h),
// and a pump that runs the UI thread's events until a condition holds.

#include <stdlib.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/app_object.h"
#include "app/frame/dialogs/login_dialog_session.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/tests/frame/fake_login_services.h"
#include "app/session_root.h"
#include "app/tests/frame/the_app.h"
#include "net/access/server_table.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "ui/login/login_dialog.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"

namespace VRK::KORV::FrameTests {

// False when the condition still fails after the given seconds.
inline bool RunUntil(const std::function<bool()>& done, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The frame's log-in steps answered by the real log-in dialog, which the test fills with
// `loginId` and the scenario's password and submits; `reLogin` shows it as asked again. The
// session fake logs in on `sessions`. The session root and the box must outlive the fakes.
inline void AnswerLogInDialog(FakeFrameLogin& fakes, CSessionRoot& sessions, VRK::UI::IMessageBox& box,
                              const std::string& configIniPath, const std::string& loginId, bool reLogin)
{
    fakes.session.sessions = &sessions;
    fakes.dialogs.logOutBox = &box;
    fakes.dialogs.runDialog = [&sessions, &box, configIniPath, loginId, reLogin](LoginDialogMode, QWidget* owner) {
        CLoginDialogSession access(sessions.Servers(), sessions.LoginFlags(), nullptr);
        VRK::UI::LoginDialogParts parts;
        parts.Tables.Access = &access;
        parts.Tables.Login = &sessions.Login();
        parts.Tables.Session = &sessions.Tables();
        parts.Box = &box;
        parts.ConfigIniPath = configIniPath;
        VRK::UI::DlgKORVULogin dialog(std::move(parts), owner);
        dialog.SetReLogin(reLogin);
        QTimer::singleShot(20, &dialog, [&dialog, loginId] {
            dialog.UserIdEdit()->setText(QString::fromStdString(loginId));
            dialog.PasswordEdit()->setText(QStringLiteral("pass-word-1"));
            dialog.SubmitButton()->click();
        });
        return dialog.exec() == QDialog::Accepted;
    };
}

// Both loopback servers on free ports, the access server speaking first with the log-in
// scenario, and a config.ini naming it as "DEMO", in a fresh folder that is the test's
// KORVU_HOME. Check `started`; everything stops and goes with the object.
// Thread: the test's main thread.
struct LoopbackServers {
    explicit LoopbackServers(const std::string& folderPrefix)
    {
        std::string pattern = "/tmp/" + folderPrefix + "_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        root = pattern;
        ::setenv("KORVU_HOME", root.c_str(), 1);
        if (!broadcast.Start(0))
            return;
        broadcast.SetMulticastGroup("127.0.0.1:0");
        market.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
        VRK::Loopback::AccessServerOptions serverOptions;
        serverOptions.speakFirst = true;
        access = std::make_unique<VRK::Loopback::CAccessServer>(std::make_shared<VRK::Loopback::CLoginScenario>(market),
                                                                serverOptions);
        if (!access->Start(0))
            return;
        config = (root / "config.ini").string();
        std::ofstream(config) << "[COMMON]\nBroadcastIP=\nHostAddress=DEMO*|" << access->Address() << "\n";
        started = true;
    }
    ~LoopbackServers()
    {
        if (access)
            access->Stop();
        broadcast.Stop();
        ::unsetenv("KORVU_HOME");
        if (!root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    }
    LoopbackServers(const LoopbackServers&) = delete;
    LoopbackServers& operator=(const LoopbackServers&) = delete;

    bool started = false;
    std::filesystem::path root;
    std::string config;
    VRK::Loopback::CBroadcastServer broadcast;
    VRK::Loopback::LoginMarketOptions market;
    std::unique_ptr<VRK::Loopback::CAccessServer> access;
};

}  // namespace VRK::KORV::FrameTests
