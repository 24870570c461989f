// The application object's start-up decisions without a display: the order of its steps,
// the plug-in bar-id walk, the crash notice, the frame's config.ini reading, and the
// documents of a command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_object.h"
#include "app/crash_notice.h"
#include "app/frame/main_frame_config.h"
#include "app/plugin_bar_ids.h"
#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/wire/rc4_key.h"
#include "platform/tests/temp_folder.h"
#include "ui/message_box.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;
namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every step recorded; the step named `failing` answers false, and a stored placement
// answers as the test sets it.
class RecordingInitSteps final : public IInitInstanceSteps {
public:
    std::vector<std::string> order;
    std::string failing;
    bool placementStored = false;

    bool StartLogs() override { return Check("logs"); }
    void RegistryClass() override { order.emplace_back("registry"); }
    void SettingsFiles() override { order.emplace_back("settings"); }
    void ColumnProfile() override { order.emplace_back("columns"); }
    void WorkspaceTree() override { order.emplace_back("workspace"); }
    void PluginBarIds() override { order.emplace_back("barIds"); }
    void RejectReasons() override { order.emplace_back("rejects"); }
    bool CreateFrame() override { return Check("frame"); }
    bool CommandLine() override { return Check("commandLine"); }
    void AppLookAtStartup() override { order.emplace_back("appLook"); }
    bool ReloadPlacement() override
    {
        order.emplace_back("placement");
        return placementStored;
    }
    void ShowMaximized() override { order.emplace_back("maximised"); }
    void CrashNotice() override { order.emplace_back("crash"); }
    void PluginUpdateWait() override { order.emplace_back("updateWait"); }
    void LogIn() override { order.emplace_back("logIn"); }

private:
    // A failing step is not recorded: it ended start-up instead of running.
    bool Check(const char* name)
    {
        if (failing == name)
            return false;
        order.emplace_back(name);
        return true;
    }
};

TEST(InitInstance, StepsRunInTheirOrder)
{
    RecordingInitSteps steps;
    ASSERT_TRUE(RunInitInstance(steps));
    EXPECT_EQ(steps.order, (std::vector<std::string>{"logs", "registry", "settings", "columns", "workspace", "barIds",
                                                     "rejects", "frame", "commandLine", "appLook", "placement",
                                                     "maximised", "crash", "updateWait", "logIn"}));

    // A stored placement: no maximised show.
    steps.order.clear();
    steps.placementStored = true;
    ASSERT_TRUE(RunInitInstance(steps));
    EXPECT_EQ(std::count(steps.order.begin(), steps.order.end(), "maximised"), 0);
}

TEST(InitInstance, AFailingStepEndsStartUp)
{
    struct Case {
        const char* failing;
        std::vector<std::string> ran;
    };
    const std::vector<std::string> beforeFrame = {"logs",      "registry", "settings", "columns",
                                                  "workspace", "barIds",   "rejects"};
    std::vector<std::string> beforeCommandLine = beforeFrame;
    beforeCommandLine.emplace_back("frame");
    const Case cases[] = {
        {"logs", {}},
        {"frame", beforeFrame},
        {"commandLine", beforeCommandLine},
    };
    for (const Case& c : cases) {
        RecordingInitSteps steps;
        steps.failing = c.failing;
        EXPECT_FALSE(RunInitInstance(steps)) << c.failing;
        EXPECT_EQ(steps.order, c.ran) << c.failing;
    }
}

TEST(InitInstance, CommandLineDocuments)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> documents;
    };
    const Case cases[] = {
        {{}, {}},
        {{"/ProcessID=\"12\"", "/CredentialFD=100"}, {}},
        {{"echooff", "update=x", "Delete=y", "-platform", "offscreen"}, {"offscreen"}},
        {{"/tmp/notes.txt"}, {"/tmp/notes.txt"}},
        {{"/processid=1", "a.txt", "b.txt"}, {"a.txt", "b.txt"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentsFromCommandLine(c.arguments), c.documents);
}

TEST(InitInstance, SetupConfigPathsMakesTheSpinnerFolder)
{
    VRK::Test::CTempFolder folder;
    EXPECT_EQ(SetupConfigPaths(folder.Path()), folder.File("config.ini"));
    EXPECT_TRUE(fs::is_directory(folder.File("CSV/SpinnerOrderBook")));
    std::string deep(300, 'a');
    EXPECT_EQ(SetupConfigPaths(folder.Path() + "/" + deep).size(), kMaxPathChars);
}

TEST(InitInstance, OnlyLook9999SelectsTheDarkManager)
{
    for (int look : {0, 7, 14, 9998, 10000})
        EXPECT_FALSE(SelectsDarkVisualManager(look)) << look;
    EXPECT_TRUE(SelectsDarkVisualManager(kDarkLookId));
}

// ---- plug-in bar ids ---------------------------------------------------------------------

TEST(PluginBarIds, Walk)
{
    struct Case {
        std::set<std::int32_t> used;
        std::set<std::int32_t> free;
        std::int32_t last;
    };
    const Case cases[] = {
        {{}, {}, 10000},
        {{10001}, {}, 10001},
        {{10001, 10003, 10006}, {10002, 10004, 10005}, 10006},
        {{10003}, {10001, 10002}, 10003},
        {{10001, 10002, 10003}, {}, 10003},
    };
    for (const Case& c : cases) {
        PluginBarIds ids;
        WalkPluginBarIds(c.used, ids);
        EXPECT_EQ(ids.freeIds, c.free);
        EXPECT_EQ(ids.lastId, c.last);
    }
}

class PluginBarStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override { VRK::UI::CVRKPXMLSettings::ResetTrees(); }

    void Bar(const std::string& plugin, const std::string& bar, std::int32_t id, const std::string& name)
    {
        auto& store = m_holder.Create(false, false);
        ASSERT_TRUE(store.CreateKey("PluginBarID\\" + plugin + "\\" + bar));
        if (id != 0) {
            ASSERT_TRUE(store.Write("ID", id));
        }
        if (!name.empty()) {
            ASSERT_TRUE(store.Write("BarName", name));
        }
    }
    PluginBarIds Restore()
    {
        VRK::UI::CVRKPRegistrySP holder;
        return RestorePluginBarIds(holder.Create(false, false));
    }
    VRK::UI::CVRKPRegistrySP m_holder;
};

TEST_F(PluginBarStore, NothingStoredLeavesTheLastIdAt10000)
{
    const PluginBarIds ids = Restore();
    EXPECT_TRUE(ids.freeIds.empty());
    EXPECT_TRUE(ids.barMap.empty());
    EXPECT_EQ(ids.lastId, 10000);
}

TEST_F(PluginBarStore, StoredBarsGiveTheMapAndTheGaps)
{
    Bar("Quotix", "10001", 10001, "Watch");
    Bar("Quotix", "10003", 10003, "Depth");
    Bar("Chart", "10006", 10006, "Chart");
    // A second bar with an id already used is not recorded.
    Bar("Chart", "10010", 10003, "Copy");
    // Incomplete bar keys record nothing.
    Bar("Chart", "10011", 10011, "");
    Bar("Chart", "10012", 0, "NoId");
    const PluginBarIds ids = Restore();
    EXPECT_EQ(ids.freeIds, (std::set<std::int32_t>{10002, 10004, 10005}));
    EXPECT_EQ(ids.lastId, 10006);
    EXPECT_EQ(ids.barMap.at("Quotix").at("Watch"), 10001);
    EXPECT_EQ(ids.barMap.at("Quotix").at("Depth"), 10003);
    EXPECT_EQ(ids.barMap.at("Chart").at("Chart"), 10006);
    EXPECT_EQ(ids.barMap.at("Chart").count("Copy"), 0u);
}

TEST_F(PluginBarStore, IdsBelow10001AreIgnored)
{
    Bar("Quotix", "500", 500, "Old");
    Bar("Quotix", "10002", 10002, "Watch");
    const PluginBarIds ids = Restore();
    EXPECT_EQ(ids.barMap.at("Quotix").count("Old"), 0u);
    EXPECT_EQ(ids.freeIds, (std::set<std::int32_t>{10001}));
    EXPECT_EQ(ids.lastId, 10002);
}

// ---- the crash notice --------------------------------------------------------------------

TEST(CrashNotice, Texts)
{
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"A\n\nB\n", "A B Dll Crash\nCheck for Latest Ver Or Ignore From Tool->PluginManager "},
        {"", "Dll Crash\nCheck for Latest Ver Or Ignore From Tool->PluginManager "},
        {"libQuotix64R.so\r\n", "libQuotix64R.so Dll Crash\nCheck for Latest Ver Or Ignore From Tool->PluginManager "},
    };
    VRK::Test::CTempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.File(kCrashFileName);
        WriteText(path, c.file);
        EXPECT_EQ(ReadCrashNotice(path).value_or("<none>"), c.message);
    }
    EXPECT_FALSE(ReadCrashNotice(folder.File("absent")).has_value());
}

TEST(CrashNotice, ShownOnceAndDeletedWhateverTheAnswer)
{
    VRK::Test::CTempFolder folder;
    const std::string path = folder.File(kCrashFileName);
    for (int answer : {VRK::UI::IDOK, VRK::UI::IDCANCEL}) {
        WriteText(path, "libX.so\n");
        VRK::UI::CScriptedMessageBox box;
        box.Script(answer);
        int updateListShown = 0;
        EXPECT_TRUE(ShowCrashNotice(path, box, [&] { ++updateListShown; }));
        ASSERT_EQ(box.Shown().size(), 1u);
        EXPECT_EQ(box.Shown()[0].buttonKind, VRK::UI::MB_KIND_OKCANCEL);
        EXPECT_EQ(box.Shown()[0].iconKind, VRK::UI::MB_ICON_KIND_STOP);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(updateListShown, answer == VRK::UI::IDOK ? 1 : 0);
        // The next start finds no file and shows nothing.
        EXPECT_FALSE(ShowCrashNotice(path, box, {}));
        EXPECT_EQ(box.Shown().size(), 1u);
    }
}

// ---- ReadConfig --------------------------------------------------------------------------

class FrameConfig : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VRK::Base::InstallKeys("", ""); }
    std::string Ini() const { return folder.File("config.ini"); }
    std::string Get(const char* section, const char* key) const
    {
        std::ifstream in(Ini(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return VRK::Util::CIniDocument(text).Get(section, key).value_or("<missing>");
    }
    VRK::Test::CTempFolder folder;
    LoginInfo login;
};

TEST_F(FrameConfig, EmptyFileGetsEveryKeyAndTheDefaults)
{
    WriteText(Ini(), "");
    const M2MToolbarWidths widths = ReadFrameConfig(Ini(), login, "20260314");
    EXPECT_EQ(login.GetUserTitle(), "KORVU");
    EXPECT_EQ(Get("COMMON", "UserTitle"), "");
    for (const char* key : {"LoginID", "PassWord", "Exchange", "Watch", "StepJump", "IgnoreBcast", "HostAddress"})
        EXPECT_EQ(Get("COMMON", key), "") << key;
    EXPECT_EQ(Get("COMMON", "DateTime"), "20260314");
    EXPECT_EQ(widths.m2m, 100);
    EXPECT_EQ(widths.netQty, 80);
    EXPECT_EQ(widths.useBalance, 110);
    EXPECT_EQ(widths.refreshButton, 80);
    EXPECT_EQ(Get(kM2MToolbarSection, "NetQty"), "80");
    EXPECT_EQ(Get(kM2MToolbarSection, "UseBalance"), "110");
}

TEST_F(FrameConfig, DateTimeMovesForwardOnly)
{
    struct Case {
        const char* stored;
        const char* after;
    };
    const Case cases[] = {
        {"20260313", "20260314"},  // yesterday: today's date
        {"20260315", "20260315"},  // tomorrow stays
        {"20260314", "20260314"},
        {"garbage", "20260314"},
    };
    for (const Case& c : cases) {
        WriteText(Ini(), std::string("[COMMON]\nDateTime=") + c.stored + "\n");
        ReadFrameConfig(Ini(), login, "20260314");
        EXPECT_EQ(Get("COMMON", "DateTime"), c.after) << c.stored;
    }
}

TEST_F(FrameConfig, WidthsOfZeroAreRewrittenWithTheirDefaults)
{
    WriteText(Ini(), "[M2M TOOLBAR SIZE]\nM2M=150\nNetQty=0\nUseBalance=abc\n");
    const M2MToolbarWidths widths = ReadFrameConfig(Ini(), login, "20260314");
    EXPECT_EQ(widths.m2m, 150);
    EXPECT_EQ(widths.netQty, 80);
    EXPECT_EQ(Get(kM2MToolbarSection, "NetQty"), "80");
    EXPECT_EQ(widths.useBalance, 110);
    EXPECT_EQ(Get(kM2MToolbarSection, "UseBalance"), "110");
    EXPECT_EQ(Get(kM2MToolbarSection, "RefreshBtn"), "80");
}

TEST_F(FrameConfig, RememberedLogIn)
{
    struct Case {
        std::string stored;
        std::string password;
    };
    const Case cases[] = {
        {"abc", ""},  // odd length: the empty password
        {"", ""},
        {VRK::Base::EncipherRememberedPassword("s3cret!"), "s3cret!"},
        {VRK::Base::EncipherRememberedPassword("x"), "x"},
    };
    for (const Case& c : cases) {
        WriteText(Ini(), "[COMMON]\nLoginID=U77\nPassword=" + c.stored +
                             "\nExchange=NSE\nUserTitle=Desk 4\n"
                             "HostAddress=10.0.0.1:9000\n");
        ReadFrameConfig(Ini(), login, "20260314");
        EXPECT_EQ(login.GetPassword(), c.password) << c.stored;
        EXPECT_EQ(login.GetLoginId(), "U77");
        EXPECT_EQ(login.GetExchange(), "NSE");
        EXPECT_EQ(login.GetUserTitle(), "Desk 4");
        EXPECT_EQ(login.GetHostAddress(), "10.0.0.1:9000");
    }
}

}  // namespace
