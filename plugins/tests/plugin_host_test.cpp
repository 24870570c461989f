// The plug-in host against real plug-in libraries built in-tree: loading and the version
// check, registration, command ids and shortcuts, start-up replies, the caller's module,
// the crash file and the exports as a plug-in binds them.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "fixtures/fixture_state.h"
#include "net/access/secret_fields.h"
#include "platform/tests/temp_folder.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_keys.h"
#include "plugins/tests/plugin_host_access.h"

namespace VRK::Plugins {
namespace {

namespace fs = std::filesystem;

// Stands in for the application behind the host. The getters hand back fields a test sets
// beforehand, and the action methods only count or store their calls, so a test reads afterwards
// what the host asked for. The host keeps a plain pointer to it, so it must outlive the host.
class RecordingServices : public IPluginHostServices {
public:
    std::vector<std::string> EnabledExchanges() override { return enabled; }
    std::vector<std::string> TradableExchanges() override { return tradable; }
    std::string LoginId() override { return loginId; }
    std::string TypedUserId() override { return typedUserId; }
    std::int32_t UserType() override { return userType; }
    void EnableChat() override { ++chatEnabled; }
    std::vector<AcceleratorRow> FrameAccelerators() override { return frameTable; }
    bool HasKeyboardManager() override { return keyboardManager; }
    // Every call is stored whole. An empty list therefore means the host never called, which
    // differs from a call that passed an empty table.
    void UpdateAcceleratorTable(const std::vector<AcceleratorRow>& rows) override { updatedTables.push_back(rows); }
    void KillTimer(int id) override { killedTimers.push_back(id); }
    // True as soon as any caption has saved keys, even if it is not the one looked up next. This
    // lets a test tell "nothing saved, use the default" from "something saved, but not for this
    // command".
    bool HasSavedShortcuts() override { return !saved.empty(); }
    // When the caption is unknown the result is false and the output vector is left as the caller
    // passed it.
    bool FindSavedShortcuts(const std::string& caption, std::vector<ShortcutBytes>& shortcuts) override
    {
        const auto found = saved.find(caption);
        if (found == saved.end())
            return false;
        shortcuts = found->second;
        return true;
    }
    bool VerifyPassword() override { return passwordVerified; }

    std::vector<std::string> enabled, tradable;
    std::string loginId = "LOGIN1", typedUserId = "typed-user";
    // The good plug-in's greeting is expected to carry this same value, so changing the default
    // breaks that test.
    std::int32_t userType = 3;
    int chatEnabled = 0;
    std::vector<AcceleratorRow> frameTable;
    bool keyboardManager = true;
    bool passwordVerified = false;
    std::vector<std::vector<AcceleratorRow>> updatedTables;
    std::vector<int> killedTimers;
    std::map<std::string, std::vector<ShortcutBytes>> saved;
};

// The log is one instance for the whole process, so tests search this text for their own line
// instead of comparing all of it.
std::string LogText() { return Util::CVRKLog::Instance().PendingText(); }

// Gives each test its own folder, recording services and active host. Tests install library
// copies, load them through the host, then look at the host's tables, the recorded calls, or the
// state the plug-in keeps inside its own library.
class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder of its own on every run: a loaded plug-in stays loaded for the process, so a
        // repeated test that named the same file would get the first run's library and state.
        m_folder = std::make_unique<VRK::Test::CTempFolder>();
        m_root = m_folder->Path();
        // With an empty root the paths below would become relative and create "Plugin" in the
        // working directory. A failure here skips the test body, but TearDown still runs.
        ASSERT_FALSE(m_root.empty());
        fs::create_directories(m_root / "Plugin");
        // Puts crash reports into this test's root, where the throwing plug-in's test looks for
        // them.
        Base::CVRKExceptionHandler::SetDumpPathBase((m_root / "plugins_tests").c_str());
        m_host = std::make_unique<CPluginHost>(&m_services);
        // The exported functions take no host argument and work on the active one, so it has to be
        // set before a plug-in calls back during its load.
        SetActivePluginHost(m_host.get());
    }
    void TearDown() override
    {
        // The active pointer is cleared while the host is still alive, so no export can reach a
        // destroyed one.
        SetActivePluginHost(nullptr);
        // The binary log outlives each host, so its forward is removed before the host goes.
        // Otherwise a later log entry could still be forwarded on behalf of a host that no longer
        // exists.
        Util::CVRKLogBin::Instance().SetForwardCallback(nullptr, 0);
        m_host.reset();
        m_folder.reset();
    }
    // A fresh copy of a test plug-in in this test's folder: a new file is a new load.
    std::string Install(const std::string& name, const std::string& as = {})
    {
        // Returns the bare file name, which LoadPlugin takes next to the folder.
        // Install("good_plugin", "b_good") copies good_plugin.so to b_good.so and returns
        // "b_good.so"; tests choose such names to fix the load order.
        const std::string file = (as.empty() ? name : as) + ".so";
        fs::copy_file(fs::path(KORVU_TEST_PLUGIN_DIR) / (name + ".so"), m_root / "Plugin" / file,
                      fs::copy_options::overwrite_existing);
        return file;
    }
    std::string Folder() const { return (m_root / "Plugin").string(); }
    void* Library(const std::string& file) const
    {
        // RTLD_NOLOAD gives a handle only if the library is already in the process. The lookup
        // thus never loads anything itself, and null proves that the library is not resident.
        return ::dlopen((m_root / "Plugin" / file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    // Reads the record the plug-in keeps within its own library. The result is null if the library
    // is not loaded or lacks the export, so callers assert on it before use.
    FixtureState* State(const std::string& file) const
    {
        void* library = Library(file);
        auto* fn = reinterpret_cast<FixtureStateFn>(library != nullptr ? ::dlsym(library, "FixtureStateOf") : nullptr);
        return fn != nullptr ? fn() : nullptr;
    }

    std::unique_ptr<VRK::Test::CTempFolder> m_folder;
    fs::path m_root;
    RecordingServices m_services;
    std::unique_ptr<CPluginHost> m_host;
};

// ---- the version check

struct VersionCase {
    // Name of the built test plug-in without ".so"; Install adds the ending.
    const char* library;
    const char* failure;  // "" when it loads
};

TEST_F(PluginHostTest, VersionTableDecidesWhichLibrariesLoad)
{
    // The texts are compared letter for letter, spelling included. In the "Dll" lines Found is the
    // plug-in's number and Requred the host's; in the "KORVU" lines it is the reverse, as with a
    // plug-in that asks for 316 from a host at 315.
    const VersionCase cases[] = {
        {"version_ok_plugin", ""},
        {"version_major2_plugin", "Dll Major version not Match Found:2, Requred:3"},
        {"version_component311_plugin", "Dll VRK version not match Found:311, Requred:312"},
        {"version_mfc74_plugin", "Dll MFC version not match Found:74, Requred:75"},
        {"version_host316_plugin", "KORVU VRK version not match Found:315, Requred:316"},
        {"version_host117_plugin", "KORVU MFC version not match Found:116, Requred:117"},
        {"no_version_plugin", "GetPluginVersion not find in dll"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.library);
        const std::string file = Install(c.library);
        // The 7 is handed on to the plug-in, and another test finds it again in the greeting.
        const bool loaded = m_host->LoadPlugin(Folder(), file, 7);
        EXPECT_EQ(loaded, c.failure[0] == 0);
        if (c.failure[0] != 0) {
            EXPECT_EQ(m_host->NotLoaded().at(file), c.failure);
            EXPECT_NE(LogText().find("Plugin PATH " + file + ", Version Error: " + c.failure), std::string::npos);
            EXPECT_EQ(Library(file), nullptr) << "a refused library is unloaded";
        }
    }
    // All seven cases run on one host, so a single entry shows that the refused ones left nothing
    // behind.
    EXPECT_EQ(TablesOf(*m_host).LoadedModules.size(), 1u);
}

TEST(PluginVersion, FirstFailureWins)
{
    // The five numbers are the plug-in's major, component and MFC versions, then the VRK and MFC
    // versions it needs from the host. This set matches on all of them, and the empty text means
    // it is accepted.
    EXPECT_EQ(CheckPluginVersion({3, 312, 75, 315, 116}), "");
    EXPECT_EQ(CheckPluginVersion({4, 1, 1, 999, 999}), "Dll Major version not Match Found:4, Requred:3");
    // Component 1 and MFC 1 are wrong too, yet the host's VRK version is what gets reported. That
    // check therefore comes after the major version and before the plug-in's own component and MFC
    // numbers.
    EXPECT_EQ(CheckPluginVersion({3, 1, 1, 316, 999}), "KORVU VRK version not match Found:315, Requred:316");
}

// What the exports log once (a missing service, a call from the wrong thread) is noted by
// the host: once per key, and again by the next host (a later session's).
TEST(PluginHostNotices, EachKeyIsFirstOncePerHost)
{
    CPluginHost first;
    EXPECT_TRUE(first.FirstNotice("missing service: GetWatch"));
    EXPECT_FALSE(first.FirstNotice("missing service: GetWatch"));
    EXPECT_TRUE(first.FirstNotice("missing service: GetDepth"));
    // The first host is still alive here, so the notices must be kept per host object and not in a
    // static shared by all.
    CPluginHost second;
    EXPECT_TRUE(second.FirstNotice("missing service: GetWatch"));
}

// ---- registration

TEST_F(PluginHostTest, GoodPluginRegistersIntoTheRightMaps)
{
    const std::string file = Install("good_plugin");
    ASSERT_TRUE(m_host->LoadPlugin(Folder(), file, 7));
    // Module ids count up from 1 in load order, and this is the only plug-in loaded on this host.
    const ModuleId module = 1;

    const PluginIdentity& identity = TablesOf(*m_host).Identities.at(module);
    EXPECT_STREQ(identity.Name, "GoodPlugin");
    EXPECT_STREQ(identity.CopyrightText, "(c) fixture");
    EXPECT_STREQ(identity.Description, "a plug-in of the tests");
    EXPECT_EQ(identity.IdentityOne, 11);
    EXPECT_EQ(identity.IdentityTwo, 22);

    const auto& entries = TablesOf(*m_host).MenuCommands.at(module).at(u"GoodPlugin");
    ASSERT_EQ(entries.size(), 3u) << "the entry without 65535 is dropped";
    EXPECT_EQ(std::u16string(entries[0].Caption), u"Open Good");
    // The leading bytes are modifier flags and the last is the virtual key. The shortcut table
    // further down shows the first flag becoming Ctrl and the second Alt, so {0, 1, 0, 'G'} is
    // Alt+G.
    EXPECT_EQ(entries[0].Shortcut, (ShortcutBytes{1, 0, 1, 0x70}));
    EXPECT_EQ(entries[1].Shortcut, (ShortcutBytes{0, 1, 0, 'G'}));
    EXPECT_EQ(entries[2].Hidden, 1);
    for (const PluginMenuEntry& entry : entries)
        EXPECT_NE(entry.Callback, 0u);

    ASSERT_EQ(TablesOf(*m_host).ServerCallbacks.count(9101), 1u);
    EXPECT_EQ(TablesOf(*m_host).ServerCallbacks.at(9101).size(), 2u) << "a duplicate code stays once";
    for (const auto& [callback, owner] : TablesOf(*m_host).ServerCallbacks.at(9101))
        EXPECT_EQ(owner, module);
    EXPECT_EQ(TablesOf(*m_host).ServerCallbacks.count(100), 0u) << "a code before any callback is dropped";
    // Each request code maps to its response code. Only the key side counts as a request, which is
    // why 7003 is recognised below, while 7005 was not registered at all.
    const std::map<std::uint16_t, std::uint16_t> pairs{{7001, 7002}, {7003, 7004}};
    EXPECT_EQ(TablesOf(*m_host).RequestResponseCodes, pairs);
    std::map<std::uint16_t, std::uint16_t> codes;
    EXPECT_EQ(m_host->GetPluginMessageCodes(codes), pairs);
    EXPECT_TRUE(m_host->IsPluginRequestCode(7003));
    EXPECT_FALSE(m_host->IsPluginRequestCode(7005));

    EXPECT_EQ(TablesOf(*m_host).PluginMessageCallbacks.count(32039), 1u);
    EXPECT_EQ(TablesOf(*m_host).PluginMessageCallbacks.count(32100), 1u);
    EXPECT_EQ(TablesOf(*m_host).BroadcastCallbacks.at(5158).size(), 1u);
    // LoadPlugin only collects these codes, so they are still waiting here, in ascending order.
    // LoadPlugins is what answers them. 31111 is kept like the others although it later gets no
    // reply.
    const std::vector<std::uint16_t> startup{30009, 30011, 30013, 31111, 32009};
    std::vector<std::uint16_t> named;
    for (const auto& [code, callbacks] : TablesOf(*m_host).StartupRequests)
        named.push_back(code);
    EXPECT_EQ(named, startup);

    EXPECT_EQ(TablesOf(*m_host).LoadCompleteEntries.count(module), 1u);
    EXPECT_EQ(TablesOf(*m_host).LogoutEntries.count(module), 1u);
    EXPECT_EQ(TablesOf(*m_host).CloseEntries.count(module), 1u);
    EXPECT_EQ(m_services.chatEnabled, 0);
}

TEST_F(PluginHostTest, ItsOwnOnMessageRunsWhileItsLookupByNameFindsTheHosts)
{
    const std::string file = Install("good_plugin");
    ASSERT_TRUE(m_host->LoadPlugin(Folder(), file, 7));
    FixtureState* state = State(file);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->OnMessageCalls, 1);
    EXPECT_EQ(state->GreetingCode, 30026);
    // The 7 passed to LoadPlugin and the user type 3 from the recording services both arrive
    // unchanged in the greeting.
    EXPECT_EQ(state->GreetingLoadValue, 7);
    EXPECT_EQ(state->GreetingUserType, 3);
    EXPECT_NE(state->GreetingLogHandle, 0u);
    EXPECT_EQ(state->GreetingLogHandle, m_host->LogBinHandle()) << "the greeting names the process's binary log";
    // Plug-in and host both define a function named OnMessage. The plug-in's direct use must reach
    // its own, while its lookup by name must give the host's; if the two were equal, one would
    // have replaced the other.
    EXPECT_NE(state->OwnOnMessage, state->HostOnMessage);
    // dlopen with null gives the handle of the program itself, so dlsym finds the host's exported
    // function and not the plug-in's.
    EXPECT_EQ(state->HostOnMessage, ::dlsym(::dlopen(nullptr, RTLD_NOW), "OnMessage"));
    EXPECT_EQ(state->CreateDllBarCalls, 1);
}

TEST_F(PluginHostTest, OnlyChatSwitchesTheChatFeatureOn)
{
    ASSERT_TRUE(m_host->LoadPlugin(Folder(), Install("lower_chat_plugin"), 7));
    // Checked between the two loads, so that the count of 1 below can only come from the second
    // plug-in.
    EXPECT_EQ(m_services.chatEnabled, 0);
    ASSERT_TRUE(m_host->LoadPlugin(Folder(), Install("chat_plugin"), 7));
    EXPECT_EQ(m_services.chatEnabled, 1);
}

TEST_F(PluginHostTest, ACutBufferKeepsTheMessagesBeforeTheCut)
{
    ASSERT_TRUE(m_host->LoadPlugin(Folder(), Install("cut_buffer_plugin"), 7));
    EXPECT_STREQ(TablesOf(*m_host).Identities.at(1).Name, "CutBuffer");
    EXPECT_EQ(TablesOf(*m_host).MenuCommands.at(1).at(u"CutBuffer").size(), 1u);
    // The identity and menu messages came before the cut and are kept. The load still succeeds,
    // and nothing from behind the cut reaches the callback table.
    EXPECT_TRUE(TablesOf(*m_host).ServerCallbacks.empty());
}

TEST_F(PluginHostTest, AThrowingGetDllInfoEndsThatLoadOnlyAndLeavesACrashReport)
{
    // The prefixes make the throwing plug-in load first, so the second one proves that the loop
    // went on after the exception.
    Install("throw_dllinfo_plugin", "a_throw");
    Install("version_ok_plugin", "b_fine");
    m_host->LoadPlugins(Folder());
    auto createBarCalls = [this](const std::string& file) {
        void* library = Library(file);
        auto* fn = reinterpret_cast<int (*)()>(library ? ::dlsym(library, "CreateDllBarCalls") : nullptr);
        // -1 means the library is not loaded or lacks the export. The 0 expected for a_throw.so
        // therefore says more: it is loaded, but its load ended before CreateDllBar was called.
        return fn != nullptr ? fn() : -1;
    };
    EXPECT_EQ(createBarCalls("a_throw.so"), 0);
    EXPECT_EQ(createBarCalls("b_fine.so"), 1);
    // The plug-in that threw stays in the table, unlike one refused by the version check.
    EXPECT_EQ(TablesOf(*m_host).LoadedModules.size(), 2u);
    bool report = false;
    for (const auto& entry : fs::directory_iterator(m_root))
        report = report || entry.path().string().find(".dmp.txt") != std::string::npos;
    EXPECT_TRUE(report) << "no crash report beside " << m_root;
    EXPECT_NE(LogText().find("Plugin Filename :b_fine.so FilePath : " + Folder() + "/, Ignore: False, Loaded"),
              std::string::npos);
}

TEST_F(PluginHostTest, AThrowingCallbackPluginStillLoadsWithItsCallbacksKept)
{
    ASSERT_TRUE(m_host->LoadPlugin(Folder(), Install("throw_callback_plugin"), 7));
    EXPECT_EQ(TablesOf(*m_host).ServerCallbacks.at(9101).size(), 1u);
    EXPECT_EQ(TablesOf(*m_host).MenuCommands.at(1).at(u"ThrowingCallbacks").size(), 1u);
}

TEST_F(PluginHostTest, AMissingPluginFolderIsCreatedAndNothingLoads)
{
    // SetUp already made this folder, so it has to be removed for the host to find it missing.
    fs::remove_all(m_root / "Plugin");
    m_host->LoadPlugins(Folder());
    EXPECT_TRUE(fs::is_directory(m_root / "Plugin"));
    EXPECT_TRUE(TablesOf(*m_host).LoadedModules.empty());
    // The host has an identity entry of its own, which is there even when no plug-in loads.
    EXPECT_STREQ(TablesOf(*m_host).Identities.at(kHostModule).Name, "KORVU");
}

// ---- command ids and shortcuts

TEST_F(PluginHostTest, CommandIdsFollowLoadOrderThenNameThenEntries)
{
    // Installed in the reverse of the expected order, so the result follows the file names and not
    // the order of copying.
    Install("good_plugin", "b_good");
    Install("alpha_plugin", "a_alpha");
    m_host->LoadPlugins(Folder());
    ASSERT_EQ(TablesOf(*m_host).CommandCallbacks.size(), 5u);
    const auto& alpha = TablesOf(*m_host).MenuCommands.at(1).at(u"Alpha");
    const auto& good = TablesOf(*m_host).MenuCommands.at(2).at(u"GoodPlugin");
    // Ids run on from 26500 without a gap across plug-ins: Alpha's two entries take 26500 and
    // 26501, GoodPlugin's three take 26502 to 26504.
    EXPECT_EQ(alpha[0].CommandId, 26500);
    EXPECT_EQ(alpha[1].CommandId, 26501);
    EXPECT_EQ(good[0].CommandId, 26502);
    EXPECT_EQ(good[2].CommandId, 26504);
    EXPECT_EQ(TablesOf(*m_host).CommandCallbacks.at(26500), alpha[0].Callback);
    EXPECT_NE(LogText().find("CMD: 26502, ItemName: Open Good, MenuName: "), std::string::npos);
    // The good plug-in had registered start-up codes. LoadPlugins has answered them and emptied
    // the table.
    EXPECT_TRUE(TablesOf(*m_host).StartupRequests.empty());
}

TEST_F(PluginHostTest, TwoMenuBatchesUnderOneNameKeepTheirRegistrationOrder)
{
    Install("two_batches_plugin");
    m_host->LoadPlugins(Folder());
    const auto& entries = TablesOf(*m_host).MenuCommands.at(1).at(u"Batches");
    std::vector<std::u16string> captions;
    std::vector<std::uint16_t> ids;
    for (const PluginMenuEntry& entry : entries) {
        captions.emplace_back(entry.Caption);
        ids.push_back(entry.CommandId);
    }
    // The captions are chosen so that sorting would show: alphabetically "Batches Fourth" would
    // come second.
    EXPECT_EQ(captions,
              (std::vector<std::u16string>{u"Batches First", u"Batches Second", u"Batches Third", u"Batches Fourth"}));
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{26500, 26501, 26502, 26503}));
}

struct ShortcutCase {
    const char* name;
    std::map<std::string, std::vector<ShortcutBytes>> saved;
    std::vector<AcceleratorRow> frame;
    // A multimap, because one command may have several keys, as in the case with two saved ones.
    std::multimap<std::uint16_t, ShortcutBytes> accelerators;  // after the merge
    std::vector<AcceleratorRow> table;                         // handed to the frame
    const char* logLine;
};

TEST_F(PluginHostTest, ShortcutsFromDefaultsSavedTableAndFrameClash)
{
    // 0x09 is the virtual-key flag 0x01 plus Ctrl 0x08, and 0x71 is F2. The plug-in's default {1,
    // 0, 0, 0x71} turns into the same flags and key, which makes the clash in the last case.
    const AcceleratorRow frameCtrlF2{0x09, 0x71, 100};
    const std::vector<ShortcutCase> cases = {
        {"saved table empty: the plug-in's default",
         {},
         {},
         {{26500, {1, 0, 0, 0x71}}},
         {{0x09, 0x71, 26500}},
         "Accelerator Updated"},
        {"saved table without the caption: no working key",
         {{"Other", {{0, 0, 0, 'X'}}}},
         {},
         {{26500, {0, 0, 0, 0}}},
         {{0x01, 0, 26500}},
         "Accelerator Updated"},
        {"two saved keys: two rows for one id",
         {{"Alpha First", {{1, 0, 0, 'A'}, {0, 1, 0, 'B'}}}},
         {},
         {{26500, {1, 0, 0, 'A'}}, {26500, {0, 1, 0, 'B'}}},
         {{0x09, 'A', 26500}, {0x11, 'B', 26500}},
         "Accelerator Updated"},
        {"a frame key clash: the frame keeps it",
         {},
         {frameCtrlF2},
         {{26500, {1, 0, 0, 0x71}}},
         {},
         "Duplicate CMD: 26500, Assign CMD: 100 Key: Ctrl+F2"},
    };
    for (const ShortcutCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.saved = c.saved;
        m_services.frameTable = c.frame;
        m_services.updatedTables.clear();
        // A new host for each case starts numbering at 26500 again and carries over no
        // accelerators from the case before.
        m_host = std::make_unique<CPluginHost>(&m_services);
        SetActivePluginHost(m_host.get());
        fs::remove_all(m_root / "Plugin");
        fs::create_directories(m_root / "Plugin");
        // The index gives names alpha_0 to alpha_3, so each case loads a fresh library and not the
        // one still resident under an old name. The subtraction needs c to be a reference into the
        // vector; a copy would make it meaningless.
        Install("alpha_plugin", std::string("alpha_") + std::to_string(&c - cases.data()));
        m_host->LoadPlugins(Folder());
        EXPECT_EQ(TablesOf(*m_host).Accelerators, c.accelerators);
        // In the clash case the plug-in's only key is dropped, so there is nothing to install and
        // the frame must not be called. The Accelerators table still records the key the plug-in
        // wanted.
        if (c.table.empty()) {
            EXPECT_TRUE(m_services.updatedTables.empty());
        } else {
            ASSERT_EQ(m_services.updatedTables.size(), 1u);
            EXPECT_EQ(m_services.updatedTables[0], c.table);
        }
        EXPECT_NE(LogText().find(c.logLine), std::string::npos);
    }
}

TEST(PluginKeys, VirtualKeysBecomeQtKeysAndTexts)
{
    EXPECT_EQ(AcceleratorKeyText(kAccelVirtualKey | kAccelControl | kAccelShift, 0x74), "Ctrl+Shift+F5");
    EXPECT_EQ(AcceleratorKeyText(kAccelVirtualKey | kAccelAlt, 'G'), "Alt+G");
    EXPECT_EQ(AcceleratorKeyText(kAccelVirtualKey, 0x2E), "Del");
    // Key 0 has no text, which is why the row {0x01, 0, 26500} above amounts to no working key.
    EXPECT_EQ(AcceleratorKeyText(kAccelVirtualKey, 0), "");
}

// ---- start-up replies

TEST_F(PluginHostTest, StartupRepliesByteForByteInCodeOrder)
{
    // The tradable list stays empty on purpose, so the reply 30012 is expected to hold its message
    // code and nothing more.
    m_services.enabled = {"NSE", "BSE"};
    m_services.loginId = "U1";
    m_services.typedUserId = "typed";
    const std::string file = Install("good_plugin");
    m_host->LoadPlugins(Folder());
    FixtureState* state = State(file);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->ReplyCount, 4) << "the unknown start-up code gets no reply";

    std::vector<std::uint8_t> expected;
    // Finish has to run before the bytes are read, since it completes the header. The finished
    // messages are joined into one block, in the order the plug-in should have received them.
    auto add = [&expected](Base::CTagValueMessage& message) {
        message.Finish();
        expected.insert(expected.end(), message.GetData(), message.GetData() + message.GetSize());
    };
    Base::CTagValueMessage exchanges;
    exchanges.Add(Tag::MessageCode, std::uint16_t{30010});
    exchanges.AddString(Tag::ExchangeList, "NSE");
    exchanges.AddString(Tag::ExchangeList, "BSE");
    add(exchanges);
    Base::CTagValueMessage list;  // an empty set still answers
    list.Add(Tag::MessageCode, std::uint16_t{30012});
    add(list);
    Base::CTagValueMessage user;
    user.Add(Tag::MessageCode, std::uint16_t{30014});
    // The length counts the closing zero: 3 for "U1", and 6 for "typed" below.
    user.AddString(Tag::UserID, "U1", 3, true);
    add(user);
    Base::CTagValueMessage login;
    login.Add(Tag::MessageCode, std::uint16_t{32010});
    login.AddString(Tag::ServerName, "typed", 6, true);
    add(login);

    // The lengths must match before memcmp runs, or it would read past the shorter block.
    ASSERT_EQ(state->ReplyLength, expected.size());
    EXPECT_EQ(std::memcmp(state->Replies, expected.data(), expected.size()), 0);
    EXPECT_EQ(state->ReplyCodes[0], 30010);
    EXPECT_EQ(state->ReplyCodes[3], 32010);
}

// ---- the caller's module

TEST_F(PluginHostTest, TheCallersModuleIsThePluginThatCalledTheHost)
{
    const std::string file = Install("good_plugin");
    ASSERT_TRUE(m_host->LoadPlugin(Folder(), file, 7));
    auto* probe = reinterpret_cast<KorvuHandleId (*)(void*)>(::dlsym(Library(file), "ProbeCaller"));
    ASSERT_NE(probe, nullptr);
    int window = 0;
    HandleEntry entry;
    // The handle the plug-in obtained resolves to an entry owned by module 1, though the plug-in
    // passes no module id: the host works it out from the calling code.
    ASSERT_TRUE(m_host->Handles().Resolve(probe(&window), HandleKind::Window, entry));
    EXPECT_EQ(entry.Module, 1u);

    // The host's own export, called here directly from the test program, so the entry must belong
    // to the host.
    auto* registerWindow =
        reinterpret_cast<KorvuRegisterWindowFn>(::dlsym(::dlopen(nullptr, RTLD_NOW), "KorvuRegisterWindow"));
    int own = 0;
    ASSERT_TRUE(
        m_host->Handles().Resolve(registerWindow(reinterpret_cast<KorvuWindow>(&own)), HandleKind::Window, entry));
    EXPECT_EQ(entry.Module, kHostModule) << "called from host code only";

    EXPECT_EQ(m_host->GetCallerPluginModule(reinterpret_cast<const void*>(probe)), 1u);
    EXPECT_EQ(m_host->GetCallerPluginModule(reinterpret_cast<const void*>(&CheckPluginVersion)), kHostModule);
    // The C library's own strlen: the sanitizer build's &::strlen is its interceptor, which
    // lies in the program's own code.
    const void* systemCode = ::dlsym(::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "strlen");
    ASSERT_NE(systemCode, nullptr);
    // Code in neither a plug-in nor the program gives kNoModule, which is distinct from the host's
    // id. A null address counts as the host.
    EXPECT_EQ(m_host->GetCallerPluginModule(systemCode), CPluginHost::kNoModule);
    EXPECT_EQ(m_host->GetCallerPluginModule(nullptr), kHostModule);
}

// ---- crashes: each in a forked child, which the crash handler ends

int RunCrashingChild(const fs::path& root, const std::string& folder, bool inPlugin)
{
    const pid_t child = ::fork();
    if (child == 0) {
        Base::CVRKExceptionHandler::SetDumpPathBase((root / "child").c_str());
        // An empty hook takes the place of the error box, so the child has none to show while it
        // crashes.
        Base::SetErrorBoxHook([](const char*, const char*) {});
        CPluginHost::SetCrashFilePath((root / "Crash").string());
        // Installed only after the fork, so the test process keeps its own signal handling.
        Base::CVRKExceptionHandler::SetProcessExceptionHandlers();
        Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
        CPluginHost host;
        host.LoadPlugins(folder);
        void* library = ::dlopen((fs::path(folder) / "crash_plugin.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto* crash = reinterpret_cast<void (*)()>(library ? ::dlsym(library, "CrashNow") : nullptr);
        // Exit code 42 means the plug-in or its function was not found, and 43 below that the
        // crash did not end the child. _exit skips the exit handlers copied from the parent.
        if (crash == nullptr)
            ::_exit(42);
        if (inPlugin) {
            crash();
        } else {
            // The volatile access keeps the compiler from dropping the write to null.
            volatile int* nowhere = nullptr;
            *nowhere = 2;
        }
        ::_exit(43);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit gives its code, and death by a signal the negative signal number, for example
    // -11 for SIGSEGV. A test can thus tell a crash the handler ended from one it missed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(PluginHostTest, APluginCrashNamesThePluginInCrash)
{
    Install("crash_plugin");
    const int status = RunCrashingChild(m_root, Folder(), true);
    EXPECT_EQ(status, Base::CVRKExceptionHandler::kExitCode);
    std::ifstream in(m_root / "Crash");
    std::stringstream text;
    text << in.rdbuf();
    // The file holds the name the plug-in registered, not its file name crash_plugin.so, followed
    // by a line end.
    EXPECT_EQ(text.str(), "CrashPlugin\n");
}

TEST_F(PluginHostTest, AHostCrashWritesNoCrashFile)
{
    Install("crash_plugin");
    const int status = RunCrashingChild(m_root, Folder(), false);
    EXPECT_EQ(status, Base::CVRKExceptionHandler::kExitCode);
    // The plug-in is loaded in this child too, so being loaded is not enough: the fault has to lie
    // in its code. The root is new for each test, so no older file can be found here.
    EXPECT_FALSE(fs::exists(m_root / "Crash"));
}

// ---- the binary log's forward

TEST_F(PluginHostTest, NoPasswordReachesALogRecord)
{
    const std::string file = Install("good_plugin");
    m_host->LoadPlugins(Folder());
    FixtureState* state = State(file);
    ASSERT_NE(state, nullptr);

    Base::CTagValueMessage login;
    login.Add(Tag::MessageCode, std::uint16_t{101});
    login.AddString(Tag::UserID, "trader");
    login.AddString(Tag::Password, "hunter2secret");
    login.Finish();
    // The way the access session writes what it sends.
    std::vector<std::uint8_t> masked;
    ASSERT_TRUE(Net::MaskSecretFields(login.GetData(), login.GetSize(), masked));
    Util::CVRKLogBin::Instance().WriteMessage(static_cast<std::uint32_t>(masked.size()), masked.data(),
                                              Util::CVRKLogBin::kKindSent);

    ASSERT_GE(state->LogRecords, 1) << "the log's entry reaches the plug-in as 32039";
    // Built with an explicit length because a binary record may contain zero bytes, which would
    // end a plain C string early.
    const std::string record(reinterpret_cast<const char*>(state->LastLogRecord), state->LastLogRecordLength);
    EXPECT_EQ(record.find("hunter2secret"), std::string::npos);
    EXPECT_NE(record.find("********"), std::string::npos);
    // The user id must survive. Together with the asterisks this shows that a real record arrived
    // with only the password replaced, and that the first check did not pass on an empty one.
    EXPECT_NE(record.find("trader"), std::string::npos);
}

TEST_F(PluginHostTest, PluginDataSendFinishesTheSendersBytesAndOffersThemToTheCodesHandlers)
{
    const std::string file = Install("good_plugin");
    ASSERT_TRUE(m_host->LoadPlugin(Folder(), file, 7));
    FixtureState* state = State(file);
    ASSERT_NE(state, nullptr);
    auto* send = reinterpret_cast<PluginDataSendFn>(::dlsym(::dlopen(nullptr, RTLD_NOW), "PluginDataSend"));
    ASSERT_NE(send, nullptr);

    Base::CTagValueMessage built;
    built.Add(Tag::MessageCode, std::uint16_t{32039});
    built.AddString(Tag::Data, "entry");
    // Unfinished: the body length in the header is still 0 until the host writes it.
    std::vector<std::uint8_t> bytes(built.GetPlainData(), built.GetPlainData() + built.GetPlainSize());
    KorvuMessage message{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0};
    // The result is also 1 for the refused messages below, so only the plug-in's record count
    // tells whether its handler ran.
    EXPECT_EQ(send(&message), 1) << "its handler did not take it";
    EXPECT_EQ(state->LogRecords, 1);
    std::uint16_t body = 0;
    std::memcpy(&body, bytes.data() + 8, 2);
    // The header is 10 bytes long with the body length in its bytes 8 and 9, so a message of 30
    // bytes must show 20. The host writes it into the sender's own buffer, which is why it can be
    // read back here.
    EXPECT_EQ(body, bytes.size() - 10);

    bytes[3] = 1;  // a compressed message is not a plug-in's plain bytes
    EXPECT_EQ(send(&message), 1);
    EXPECT_EQ(state->LogRecords, 1);
    // Four bytes are less than the 10-byte header, so the handler must not see this message, nor
    // the null one after it.
    KorvuMessage shortMessage{bytes.data(), 4, 0};
    EXPECT_EQ(send(&shortMessage), 1);
    EXPECT_EQ(send(nullptr), 1);
    EXPECT_EQ(state->LogRecords, 1);
}

TEST_F(PluginHostTest, KillPluginTimersWithoutTimersDoesNothing)
{
    m_host->KillPluginTimers();
    EXPECT_TRUE(m_services.killedTimers.empty());
    TablesOf(*m_host).PluginTimers[50] = 1;
    TablesOf(*m_host).PluginTimers[51] = 2;
    m_host->KillPluginTimers();
    // The table's keys are the timer ids, and those are what the services receive; the values 1
    // and 2 are not passed on.
    EXPECT_EQ(m_services.killedTimers, (std::vector<int>{50, 51}));
    // Killing the timers leaves their entries in the table.
    EXPECT_EQ(TablesOf(*m_host).PluginTimers.size(), 2u);
}

// ---- the end of the post-login downloads

std::vector<std::string> g_loginSeen;
// Registered as a plain function pointer, which cannot capture anything, so it writes to a list at
// file scope. The load-complete function and the dialog below use the same list, which makes their
// relative order visible.
int SeeNotice(KorvuMessageView* view)
{
    g_loginSeen.push_back(std::to_string(view->code));
    return 0;
}
void SeeLoadComplete() { g_loginSeen.push_back("load complete"); }

class RiskDialogServices final : public IPluginDispatchServices {
public:
    bool DefaultWatchShow() override { return defaultWatch; }
    void RunUserRiskDialog() override { g_loginSeen.push_back("user risk dialog"); }
    bool defaultWatch = true;
};

// The plug-ins hear 32087 and 30025 before the modal risk dialog of a Manager or Client
// shows; the load-complete entries come after it.
TEST_F(PluginHostTest, LoginCompletedTellsThePluginsBeforeTheRiskDialog)
{
    // One handle, owned by module 1, serves both codes; the recorded code tells the two calls
    // apart.
    const HandleId notice = m_host->Handles().Register(HandleKind::Callback, reinterpret_cast<const void*>(&SeeNotice), 1);
    TablesOf(*m_host).PluginMessageCallbacks[kCodeHostEvent][notice] = 1;
    TablesOf(*m_host).PluginMessageCallbacks[kCodeStartup][notice] = 1;
    TablesOf(*m_host).LoadCompleteEntries[1] = &SeeLoadComplete;
    RiskDialogServices dispatch;
    m_host->SetDispatchServices(&dispatch);
    struct Case {
        std::int32_t userType;
        bool defaultWatch;
        bool dialog;
    };
    // User types 2 and 3 get the dialog only while the default watch shows, and type 14 gets none
    // even then. The other three steps are expected in every case.
    const Case cases[] = {{2, true, true}, {3, true, true}, {3, false, false}, {14, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.userType) + (c.defaultWatch ? " with" : " without") + " the default watch");
        g_loginSeen.clear();
        m_services.userType = c.userType;
        dispatch.defaultWatch = c.defaultWatch;
        m_host->SendLoginCompleted();
        std::vector<std::string> expected{"32087", "30025"};
        if (c.dialog)
            expected.push_back("user risk dialog");
        expected.push_back("load complete");
        EXPECT_EQ(g_loginSeen, expected);
    }
    // The dispatch object is local to this test while the host lives on until TearDown, so the
    // pointer is taken back first.
    m_host->SetDispatchServices(nullptr);
}

}  // namespace
}  // namespace VRK::Plugins
