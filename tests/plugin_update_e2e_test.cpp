// A plug-in update end to end over the loopback access server: the installed plug-in and
// the program carry their version notes; the server's plug-in list (9214) offers a newer
// build; with "DOIT" not "TRUE" the update list requests it at once (9225); the received
// file replaces the old one only when its MD5 matches the list's; the next start loads the
// new build and offers nothing more.

#include <openssl/evp.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/crash_handler.h"
#include "base/session_codes/window_messages.h"
#include "base/wire/rc4_key.h"
#include "korvu_version.h"
#include "net/access/sequence_services.h"
#include "net/wire/message_codes.h"
#include "plugins/dll_update_dialog.h"
#include "plugins/elf_reader.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_inventory_services.h"
#include "plugins/plugin_update_window.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "tools/login_session.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::Testing {
namespace {

namespace fs = std::filesystem;
using VRK::Loopback::CLoginScenario;

constexpr const char* kPluginName = "Updatable.so";

std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class PluginUpdateEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        VRK::Base::InstallKeys("", "");
        VRK::UI::Test::App();
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_plugin_update_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("KORVU_HOME", root.c_str(), 1);
        std::ofstream(root / "config.ini") << "[COMMON]\nBroadcastIP=\nDOIT=\n";
        fs::create_directories(root / "Plugin");
        fs::permissions(root / "Plugin", fs::perms(0755));
        fs::copy_file(Fixture("update_v1_plugin"), root / "Plugin" / kPluginName);
        fs::permissions(root / "Plugin" / kPluginName, fs::perms(0644));
        fs::create_symlink(KORVU_PROGRAM_PATH, root / "KORVU64R");
        VRK::Base::CVRKExceptionHandler::SetDumpPathBase((root / "e2e_tests").c_str());
        ASSERT_TRUE(broadcast.Start(0));
        broadcast.SetMulticastGroup("127.0.0.1:0");
    }

    void TearDown() override
    {
        session.reset();
        if (world)
            world->net.Broadcast().Stop();
        if (access)
            access->Stop();
        broadcast.Stop();
        world.reset();
        window.reset();
        inventory.reset();
        ::unsetenv("KORVU_HOME");
        fs::remove_all(root);
    }

    static fs::path Fixture(const std::string& name) { return fs::path(KORVU_TEST_PLUGIN_DIR) / (name + ".so"); }

    // The server lists (and sends) the newer build; corrupt: its bytes change on the way.
    void StartServer(bool corrupt)
    {
        VRK::Loopback::LoginMarketOptions options;
        options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
        options.PluginFiles.push_back({kPluginName, "1.0.0.2", ReadBytes(Fixture("update_v2_plugin")), corrupt});
        scenario = std::make_shared<CLoginScenario>(options);
        VRK::Loopback::AccessServerOptions serverOptions;
        serverOptions.speakFirst = true;
        access = std::make_unique<VRK::Loopback::CAccessServer>(scenario, serverOptions);
        ASSERT_TRUE(access->Start(0));

        // The program's start: the inventory of the application folder, the hidden list.
        world = std::make_unique<LoginWorld>(root.string());
        inventory = std::make_unique<VRK::Plugins::CPluginInventoryServices>(&world->services, nullptr);
        inventory->Initialize(root.string(), (root / "KORVU64R").string());
        inventory->OnOffer = [this] { offered = true; };
        window = std::make_unique<VRK::Plugins::CPluginUpdateWindow>(*inventory, nullptr);
        window->RequestFiles = [this](const std::string& selection) {
            requested = selection;
            session->Sequence().SetDllUpdateList(selection);
        };
        world->frontServices = inventory.get();
        world->pluginFolder = (root / "Plugin").string();
        world->login.SetLoginId(options.LoginId);
        world->login.SetPassword("pass-word-1");
        world->login.SetNewPassword("");
        world->login.SetHostAddress(access->Address());
    }

    // Logs in; the offer reaches the UI thread (WM_PLUGIN_UPDATE_LIST) and is requested at
    // once, as "DOIT" is not "TRUE"; returns when the files' reply has been handled.
    void LogInAndTakeTheOffer()
    {
        session = std::make_unique<CLoginSession>(*world);
        session->Client().Connect(&world->frame, access->Address());
        ASSERT_TRUE(WaitUntil([&] { return offered.load(); })) << "no offer";
        window->ShowUpdateList(VRK::Plugins::ShowUpdateListFirst(""));
        EXPECT_FALSE(window->Dialog().isVisible());
        ASSERT_TRUE(WaitUntil([&] { return world->services.Count("ApplyPendingUpdate") == 1; }))
            << "the files' reply was not handled";
    }

    // The next start, after this run's inventory and list have gone: a fresh inventory and
    // loader over the same folder. Returns how many libraries loaded; `offer` is what the
    // same server list offers then.
    std::size_t LoadAtNextStart(VRK::Plugins::PluginInventoryEntry& entry, std::vector<std::string>& offer)
    {
        window.reset();
        inventory.reset();
        VRK::Plugins::CPluginInventoryServices next(nullptr, nullptr);
        next.Initialize(root.string(), (root / "KORVU64R").string());
        EXPECT_TRUE(next.Profile().FindPluginFileEntry(kPluginName, entry));
        VRK::Net::PluginServerFile listed;
        listed.Name = kPluginName;
        listed.Version = "1.0.0.2";
        const auto bytes = ReadBytes(Fixture("update_v2_plugin"));
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), listed.Checksum.data(), &length, EVP_md5(), nullptr);
        listed.HasChecksum = true;
        next.OnPluginServerList({listed});
        offer = next.Offer();
        VRK::Plugins::CPluginHost host;
        VRK::Plugins::SetActivePluginHost(&host);
        host.LoadPlugins((root / "Plugin").string());
        const std::size_t loaded = host.LoadedModuleCount();
        VRK::Plugins::SetActivePluginHost(nullptr);
        return loaded;
    }

    std::size_t Received(std::uint16_t code) const
    {
        std::size_t n = 0;
        for (const auto& packet : access->Received())
            n += CLoginScenario::CodeOf(packet) == code;
        return n;
    }

    fs::path root;
    VRK::Loopback::CBroadcastServer broadcast;
    std::shared_ptr<CLoginScenario> scenario;
    std::unique_ptr<VRK::Loopback::CAccessServer> access;
    std::unique_ptr<LoginWorld> world;
    std::unique_ptr<VRK::Plugins::CPluginInventoryServices> inventory;
    std::unique_ptr<VRK::Plugins::CPluginUpdateWindow> window;
    std::unique_ptr<CLoginSession> session;
    std::atomic<bool> offered{false};
    std::string requested;
};

TEST_F(PluginUpdateEndToEnd, TheProgramAndThePluginCarryTheirVersionNotes)
{
    VRK::Plugins::VersionNote note;
    ASSERT_TRUE(VRK::Plugins::ReadVersionNoteFile(KORVU_PROGRAM_PATH, note));
    EXPECT_EQ(note.ProductVersion, KORVU_VERSION_TEXT);
    StartServer(false);
    VRK::Plugins::PluginInventoryEntry entry;
    ASSERT_TRUE(inventory->Profile().FindPluginFileEntry(kPluginName, entry));
    EXPECT_EQ(entry.Version, "1.0.0.1");
    ASSERT_TRUE(inventory->Profile().FindPluginFileEntry("KORVU64R", entry));
    EXPECT_EQ(entry.Version, KORVU_VERSION_TEXT);
}

TEST_F(PluginUpdateEndToEnd, ANewerPluginIsRequestedCheckedAndLoadedAtTheNextStart)
{
    StartServer(false);
    LogInAndTakeTheOffer();
    EXPECT_EQ(requested, kPluginName);
    EXPECT_EQ(Received(VRK::Net::MSG_DLL_UPDATE_REQUEST), 1u);
    EXPECT_EQ(ReadBytes(root / "Plugin" / kPluginName), ReadBytes(Fixture("update_v2_plugin")));
    EXPECT_FALSE(fs::exists(root / "Plugin" / (std::string(kPluginName) + ".part")));
    // The running inventory knows the new build at once.
    VRK::Plugins::PluginInventoryEntry entry;
    ASSERT_TRUE(inventory->Profile().FindPluginFileEntry(kPluginName, entry));
    EXPECT_EQ(entry.Version, "1.0.0.2");

    session.reset();
    std::vector<std::string> offer;
    EXPECT_EQ(LoadAtNextStart(entry, offer), 1u);
    EXPECT_EQ(entry.Version, "1.0.0.2");
    // The same list offers nothing once the build is current.
    EXPECT_TRUE(offer.empty());
}

TEST_F(PluginUpdateEndToEnd, AFileWhoseCheckSumDiffersLeavesTheOldBuild)
{
    StartServer(true);
    LogInAndTakeTheOffer();
    EXPECT_EQ(ReadBytes(root / "Plugin" / kPluginName), ReadBytes(Fixture("update_v1_plugin")));
    EXPECT_FALSE(fs::exists(root / "Plugin" / (std::string(kPluginName) + ".part")));
    session.reset();
    VRK::Plugins::PluginInventoryEntry entry;
    std::vector<std::string> offer;
    EXPECT_EQ(LoadAtNextStart(entry, offer), 1u);
    EXPECT_EQ(entry.Version, "1.0.0.1");
    // Still offered: the next log-in asks for it again.
    EXPECT_EQ(offer, std::vector<std::string>{kPluginName});
}

TEST_F(PluginUpdateEndToEnd, AnIgnoredPluginIsNeverOffered)
{
    StartServer(false);
    VRK::Plugins::PluginInventoryEntry entry;
    ASSERT_TRUE(inventory->Profile().FindPluginFileEntry(kPluginName, entry));
    entry.Ignore = 1;
    inventory->Profile().SaveEntry(entry);
    session = std::make_unique<CLoginSession>(*world);
    session->Client().Connect(&world->frame, access->Address());
    ASSERT_TRUE(WaitUntil([&] { return world->frame.Count(VRK::Net::WM_LOGIN_COMPLETED) >= 1; }));
    EXPECT_FALSE(offered.load());
    EXPECT_EQ(Received(VRK::Net::MSG_DLL_LIST_REQUEST), 1u);
    EXPECT_EQ(Received(VRK::Net::MSG_DLL_UPDATE_REQUEST), 0u);
}

}  // namespace
}  // namespace VRK::Testing
