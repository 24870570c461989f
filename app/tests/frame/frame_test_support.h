#pragma once
// What the frame's test files share: the one application object of the test program, and a
// pump that runs the UI thread's events until a condition holds.

#include <stdlib.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/app_object.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"

namespace VRK::KORV::FrameTests {

// Thread: the UI thread (the test's main thread).
inline CKORVUApp& TheApp()
{
    if (CKORVUApp* app = CKORVUApp::Instance())
        return *app;
    static int argc = 1;
    static char name[] = "app_frame_tests";
    static char* argv[] = {name, nullptr};
    static CKORVUApp* app = new CKORVUApp(argc, argv);
    return *app;
}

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
