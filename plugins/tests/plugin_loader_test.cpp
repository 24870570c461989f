// The loader's file rules against real test plug-ins in a temporary folder: order, skip
// list, Ignore, staged files, refused files (unsafe, corrupt, another widget toolkit) and
// the order file.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_loader_rules.h"
#include "plugins/tests/elf_builder.h"
#include "plugins/tests/plugin_host_access.h"

namespace VRK::Plugins {
namespace {

namespace fs = std::filesystem;

// The inventory's side of a load, recorded: the files it ignores are the test's to set.
struct RecordingFiles final : IPluginFileInventory {
    // A name in Ignored counts as ignored; the match is exact, case included.
    bool IsPluginUpdateIgnored(const std::string& fileName) override { return Ignored.count(fileName) != 0; }
    void RegisterPluginFile(const std::string& fileName, const std::string& path) override
    {
        Registered.push_back(fileName + "=" + path);
    }
    void ShowNotLoaded(const std::map<std::string, std::string>& notLoaded) override { Shown = notLoaded; }

    std::set<std::string> Ignored;
    std::vector<std::string> Registered;  // name=path
    std::map<std::string, std::string> Shown;
};

class PluginLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep runs at the same time out of each other's
        // folders; whatever an earlier run left under the same name is removed next.
        m_root = fs::temp_directory_path() / ("plugin_loader_test_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Plugin");
        // Set explicitly, so the result does not depend on the umask of whoever runs the tests.
        fs::permissions(m_root / "Plugin", fs::perms(0755));
        Base::CVRKExceptionHandler::SetDumpPathBase((m_root / "plugins_tests").c_str());
        m_host = std::make_unique<CPluginHost>();
        SetActivePluginHost(m_host.get());
    }
    void TearDown() override
    {
        // The host stops being active and the log's forward callback is cleared before the host is
        // destroyed, so neither can lead to it afterwards. The folder with the library files goes
        // last.
        SetActivePluginHost(nullptr);
        Util::CVRKLogBin::Instance().SetForwardCallback(nullptr, 0);
        m_host.reset();
        fs::remove_all(m_root);
    }
    // Copies a built test plug-in under a name of the test's choice, since the rules under test go
    // by file name. The folder is created when absent, as the staging folder "Plugins" is not made
    // by SetUp.
    std::string Install(const std::string& name, const std::string& as, const char* folder = "Plugin")
    {
        fs::create_directories(m_root / folder);
        fs::copy_file(fs::path(KORVU_TEST_PLUGIN_DIR) / (name + ".so"), m_root / folder / as,
                      fs::copy_options::overwrite_existing);
        // The copy must not keep a group-writable mode from the build folder, or the loader would
        // refuse it.
        fs::permissions(m_root / folder / as, fs::perms(0644));
        return as;
    }
    void WriteBytes(const std::string& as, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(m_root / "Plugin" / as, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        fs::permissions(m_root / "Plugin" / as, fs::perms(0644));
    }
    std::string Folder() const { return (m_root / "Plugin").string(); }
    // Names come in the order of the host's module table, which the order test reads as the order
    // of loading.
    std::vector<std::string> LoadedNames() const
    {
        std::vector<std::string> names;
        for (const auto& [module, value] : TablesOf(*m_host).LoadedModules)
            names.push_back(m_host->PluginName(module));
        return names;
    }

    fs::path m_root;
    // The host is handed this object by the tests; declared first, it outlives the host.
    RecordingFiles m_files;
    std::unique_ptr<CPluginHost> m_host;
};

TEST_F(PluginLoaderTest, UpperCaseFirstLetterLoadsFirst)
{
    // The lower-case file is installed first, so the expected order cannot come from the order of
    // creation. In byte order 'C' (0x43) sorts before 'c' (0x63).
    Install("lower_chat_plugin", "chat.so");
    Install("chat_plugin", "Chat.so");
    m_host->LoadPlugins(Folder());
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Chat", "chat"}));
}

TEST_F(PluginLoaderTest, SkipListAndIgnore)
{
    // A working plug-in under a runtime library's name: only the name can be the reason it is
    // skipped.
    Install("alpha_plugin", "libstdc++.so");
    Install("chat_plugin", "Chat.so");
    Install("alpha_plugin", "Alpha.so");
    m_files.Ignored = {"Alpha.so"};
    m_host->SetFileInventory(m_files);
    m_host->LoadPlugins(Folder());
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Chat"}));
    // A skipped name does not enter the file table at all, while an ignored file is listed there
    // and logged but not loaded.
    EXPECT_EQ(TablesOf(*m_host).PluginFiles.count("libstdc++.so"), 0u);
    EXPECT_EQ(TablesOf(*m_host).PluginFiles.count("Alpha.so"), 1u);
    EXPECT_NE(Util::CVRKLog::Instance().PendingText().find("Plugin Filename :Alpha.so FilePath : " + Folder() +
                                                           "/, Ignore: True"),
              std::string::npos);
}

struct RefusedCase {
    const char* File;
    const char* Reason;
};

TEST_F(PluginLoaderTest, RefusedFilesAreListedWithTheirReason)
{
    std::vector<std::uint8_t> good;
    {
        std::ifstream in(fs::path(KORVU_TEST_PLUGIN_DIR) / "good_plugin.so", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The first 200 bytes still hold the whole 64-byte header of a 64-bit ELF file, so this one
    // starts out as a library and breaks off later, unlike Text.so, which is no ELF file at all.
    WriteBytes("Truncated.so", std::vector<std::uint8_t>(good.begin(), good.begin() + 200));
    WriteBytes("Text.so", {'n', 'o', 't', ' ', 'e', 'l', 'f'});
    WriteBytes("Qt5.so", Testing::MakeElf({"libc.so.6", "libQt5Widgets.so.5"}));
    Install("good_plugin", "Writable.so");
    // The same library loads with mode 0644 in principle; the group's write bit is the one thing
    // changed here.
    fs::permissions(m_root / "Plugin" / "Writable.so", fs::perms(0664));
    m_host->SetFileInventory(m_files);
    m_host->LoadPlugins(Folder());
    std::map<std::string, std::string>& shown = m_files.Shown;
    const RefusedCase cases[] = {
        {"Truncated.so", "Corruped dll"},
        {"Text.so", "Corruped dll"},
        {"Qt5.so", "libQt5Widgets.so.5 is not match with KORVU"},
        {"Writable.so", kUnsafePermissions},
    };
    // Indexing a name that was not reported gives an empty reason, so a missing entry shows up as
    // a failed comparison with the file's name.
    for (const RefusedCase& c : cases)
        EXPECT_EQ(shown[c.File], c.Reason) << c.File;
    EXPECT_TRUE(TablesOf(*m_host).LoadedModules.empty());
}

TEST_F(PluginLoaderTest, AStagedFileReplacesTheOldOneBeforeLoading)
{
    // The old file lies in "Plugin" and its replacement in "Plugins". After the load the staged
    // copy is gone, and the inventory was told once, with the path in "Plugin" and not the staging
    // path.
    Install("no_version_plugin", "Chat.so");
    Install("chat_plugin", "Chat.so", "Plugins");
    m_host->SetFileInventory(m_files);
    m_host->LoadPlugins(Folder());
    const std::vector<std::string>& registered = m_files.Registered;
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Chat"}));
    EXPECT_FALSE(fs::exists(m_root / "Plugins" / "Chat.so"));
    EXPECT_EQ(registered, (std::vector<std::string>{"Chat.so=" + (m_root / "Plugin" / "Chat.so").string()}));
}

TEST_F(PluginLoaderTest, AGroupWritableStagedFileStaysStaged)
{
    Install("chat_plugin", "Chat.so", "Plugins");
    // Mode 0666 lets group and others write, so the file is neither moved nor loaded and stays
    // where it was staged.
    fs::permissions(m_root / "Plugins" / "Chat.so", fs::perms(0666));
    m_host->LoadPlugins(Folder());
    EXPECT_TRUE(fs::exists(m_root / "Plugins" / "Chat.so"));
    EXPECT_FALSE(fs::exists(m_root / "Plugin" / "Chat.so"));
}

TEST(DllOrder, OnlyTwoNonEmptyFieldsCount)
{
    // b.so has one field and c.so three, ",4" lacks a name and "d.so," a number, so those four
    // lines are dropped. The last line shows that a space before the number and a carriage return
    // after it do no harm: it gives 5.
    const auto order = ParseDllOrder("a.so,1\nb.so\nc.so,2,3\n,4\nd.so,\r\ne.so, 5\r\n");
    EXPECT_EQ(order, (std::map<std::string, int>{{"a.so", 1}, {"e.so", 5}}));
}

TEST(PluginFiles, OrderAndSkip)
{
    // Only names with something before a final ".so" remain: ".so" alone, x.txt and a.so.1 fall
    // out, and libgcc_s.so is left out as a runtime library.
    EXPECT_EQ(OrderPluginFiles({"b.so", "B.so", ".so", "x.txt", "libgcc_s.so", "a.so.1"}),
              (std::set<std::string>{"B.so", "b.so"}));
    // An empty answer means no objection, both for a file that names no widget library and for one
    // that names the host's own.
    EXPECT_EQ(CheckWidgetLibrary("", "libQt6Widgets.so.6"), "");
    EXPECT_EQ(CheckWidgetLibrary("libQt6Widgets.so.6", "libQt6Widgets.so.6"), "");
}

}  // namespace
}  // namespace VRK::Plugins
