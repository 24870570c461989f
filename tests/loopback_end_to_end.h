#pragma once
// What the session end-to-end tests share: a fresh folder as KORVU_HOME, the loopback broadcast
// server, and the access server speaking first with the log-in scenario. A test class derives
// from it, starts the servers in its SetUp and calls the base TearDown last in its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "base/wire/rc4_key.h"
#include "tests/kept_password_home.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"

namespace VRK::Loopback::Testing {

using VRK::Testing::WriteKeptPasswordSettings;

// Thread: the test's main thread.
class LoopbackEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VRK::Base::InstallKeys("", ""); }

    // `prefix` names the temporary folder; the scenario's broadcast address is filled in.
    // Wrap the call in ASSERT_NO_FATAL_FAILURE.
    void StartServers(const std::string& prefix, LoginMarketOptions options = {})
    {
        std::string pattern = "/tmp/" + prefix + "_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ::setenv("KORVU_HOME", root.c_str(), 1);
        std::ofstream(root / "config.ini") << "[COMMON]\nBroadcastIP=\n";
        ASSERT_TRUE(broadcast.Start(0));
        broadcast.SetMulticastGroup("127.0.0.1:0");
        options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
        scenario = std::make_shared<CLoginScenario>(options);
        AccessServerOptions serverOptions;
        serverOptions.speakFirst = true;  // a plain line: the server greets first
        access = std::make_unique<CAccessServer>(scenario, serverOptions);
        ASSERT_TRUE(access->Start(0));
    }

    void TearDown() override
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

    std::filesystem::path root;
    CBroadcastServer broadcast;
    std::shared_ptr<CLoginScenario> scenario;
    std::unique_ptr<CAccessServer> access;
};

}  // namespace VRK::Loopback::Testing
