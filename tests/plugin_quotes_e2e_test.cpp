// A plug-in as the program runs it: the session's host loads a test plug-in that registers
// a server code and subscribes a contract's watch and depth records through the host's
// functions. Against both loopback servers, the log-in's records of that code reach it on
// the session's work-pool thread, and the broadcast server's quotes reach its callbacks
// through the frame's drain on the UI thread.
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/exports/host_api_install.h"
#include "app/frame/main_frame.h"
#include "app/session_root.h"
#include "app/tests/frame/frame_test_support.h"
#include "base/session_codes/window_messages.h"
#include "base/wire/rc4_key.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/recording_frame.h"
#include "plugins/plugin_host.h"
#include "positions/reference/reference_profiles.h"
#include "tools/broadcast_server.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

using FrameTests::RunUntil;
using FrameTests::TheApp;

// The plug-in's own functions, bound from the library the host loaded.
struct QuotePlugin {
    explicit QuotePlugin(const std::string& path)
    {
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return;
        subscribe = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(library, "QuotesSubscribe"));
        count = reinterpret_cast<int (*)(char)>(::dlsym(library, "QuotesCount"));
        offThread = reinterpret_cast<int (*)(char)>(::dlsym(library, "QuotesOffThread"));
        lastThread = reinterpret_cast<unsigned long (*)(char)>(::dlsym(library, "QuotesLastThread"));
    }
    ~QuotePlugin()
    {
        if (library != nullptr)
            ::dlclose(library);  // the host's own reference keeps it loaded
    }
    bool Bound() const { return subscribe && count && offThread && lastThread; }

    void* library = nullptr;
    int (*subscribe)(const char*, const char*) = nullptr;
    int (*count)(char) = nullptr;
    int (*offThread)(char) = nullptr;
    unsigned long (*lastThread)(char) = nullptr;
};

TEST(PluginQuotesEndToEnd, ServerCodeOnTheWorkPoolAndQuotesThroughTheFramesDrain)
{
    namespace fs = std::filesystem;
    TheApp();
    VRK::Base::InstallKeys("", "");
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    FrameTests::LoopbackServers servers("korvu_plugin_quotes");
    ASSERT_TRUE(servers.started);
    const fs::path pluginFolder = servers.root / "Plugin";
    fs::create_directories(pluginFolder);
    const fs::path pluginPath = pluginFolder / "quote_plugin.so";
    fs::copy_file(KORVU_QUOTE_PLUGIN, pluginPath);

    VRK::Platform::CRecordingTarget mainFrame;
    VRK::Net::FreePostedPayloads(mainFrame);
    SessionRootSeams seams;
    seams.MainFrame = &mainFrame;
    SessionRootOptions options;
    options.StoreFolder = servers.root.string();
    options.ConfigIniPath = servers.config;
    options.PluginFolder = pluginFolder.string();
    options.StopWait = std::chrono::milliseconds(5000);
    auto sessions = std::make_unique<CSessionRoot>(seams, options);
    ReferenceProfiles profiles(servers.root.string());
    auto hostApi = std::make_unique<CHostApiInstall>(*sessions, profiles);

    VRK::Plugins::CPluginHost& host = sessions->PluginHost();
    sessions->LoadPlugins();
    EXPECT_TRUE(host.IsLoaded());
    EXPECT_TRUE(host.NotLoaded().empty());
    QuotePlugin plugin(pluginPath.string());
    ASSERT_TRUE(plugin.Bound()) << ::dlerror();

    MainFrameContext context;
    context.login = &sessions->Login();
    context.net = &sessions->Net();
    context.dispatch = &host;
    context.timings = {3'600'000, 3'600'000, 5, 3'600'000};
    auto frame = std::make_unique<CMainFrame>(std::move(context));
    ASSERT_TRUE(frame->OnCreate());
    const unsigned long ui = static_cast<unsigned long>(::pthread_self());

    // The log-in's holiday records carry the code the plug-in registered.
    ASSERT_TRUE(sessions->LogIn(servers.market.LoginId, "pass-word-1", servers.access->Address()));
    ASSERT_TRUE(RunUntil([&] { return mainFrame.Count(VRK::Net::WM_LOGIN_COMPLETED) == 1; }));
    EXPECT_EQ(plugin.count('S'), servers.market.Holidays);
    EXPECT_NE(plugin.lastThread('S'), 0ul);
    EXPECT_NE(plugin.lastThread('S'), ui);

    ASSERT_TRUE(
        RunUntil([&] { return sessions->Net().Broadcast().Running() && servers.broadcast.ConnectionCount() > 0; }));
    const VRK::Net::BroadCastRecord quote = VRK::Loopback::MakeLoopbackQuote(3, 1);
    ASSERT_EQ(plugin.subscribe(quote.Key.Exchange, quote.Key.SecurityID), 1);
    // Sent until both callbacks saw one (the subscription may reach the server after the first).
    ASSERT_TRUE(RunUntil([&] {
        if (plugin.count('W') > 0 && plugin.count('D') > 0)
            return true;
        servers.broadcast.SendQuotes(&quote, 1);
        return false;
    }));
    EXPECT_EQ(plugin.offThread('W'), 0);
    EXPECT_EQ(plugin.offThread('D'), 0);
    EXPECT_EQ(plugin.lastThread('W'), ui);
    EXPECT_GT(frame->DrainedRecords(), 0u);

    frame->KillTimers();
    hostApi->Close();
    EXPECT_TRUE(sessions->Shutdown());
    frame.reset();
    hostApi.reset();
    sessions.reset();
}

}  // namespace
}  // namespace VRK::KORV
