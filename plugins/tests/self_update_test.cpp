#include "plugins/self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace VRK::Plugins {
namespace {

namespace fs = std::filesystem;

// Counts the pauses, answers "alive" for the watched process a given number of times and
// records every start; a program run to its end runs for real (the package is a script).
class FakeUpdateSystem final : public IUpdateSystem {
public:
    bool IsProcessAlive(std::int64_t processId) override
    {
        return (watched == 0 || processId == watched) && alive-- > 0;
    }
    int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) override
    {
        return m_system.RunAndWait(program, arguments);
    }
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override
    {
        programs.push_back(program);
        started = arguments;
        return true;
    }
    void Sleep(int) override { ++sleeps; }
    void Pause() override {}
    void Echo(const std::string&) override {}
    std::tm LocalTime() override { return std::tm{}; }

    std::int64_t watched = 0;  // 0: any process
    int alive = 0;
    int sleeps = 0;
    std::vector<std::string> programs;  // every start's program
    std::vector<std::string> started;   // the last start's arguments

private:
    CSystemUpdate m_system;
};

struct SwitchCase {
    std::vector<std::string> Arguments;
    bool Update, Delete, ProcessId, EchoOff;
    const char* Value;
};

TEST(CCmdLineInfo, SwitchTable)
{
    const SwitchCase cases[] = {
        {{"/Update=/opt/k/KORVU64R"}, true, false, false, false, "/opt/k/KORVU64R"},
        {{"update=/opt/k/KORVU64R"}, true, false, false, false, "/opt/k/KORVU64R"},
        {{"-Delete=\"/opt/k/Plugin/KORVU64R\""}, false, true, false, false, "/opt/k/Plugin/KORVU64R"},
        {{"/ProcessID=\"42\""}, false, false, true, false, "42"},
        {{"echooffplease"}, false, false, false, true, ""},
        {{"/Update=a", "/Delete=b"}, true, true, false, false, "b"},
        {{"/Updat=a", "other"}, false, false, false, false, ""},
    };
    for (const SwitchCase& c : cases) {
        CCmdLineInfo info;
        for (const std::string& argument : c.Arguments)
            info.ParseSwitch(argument);
        EXPECT_EQ(info.Update, c.Update) << c.Arguments[0];
        EXPECT_EQ(info.Delete, c.Delete) << c.Arguments[0];
        EXPECT_EQ(info.ProcessId, c.ProcessId) << c.Arguments[0];
        EXPECT_EQ(info.EchoOff, c.EchoOff) << c.Arguments[0];
        EXPECT_EQ(info.SwitchValue, c.Value) << c.Arguments[0];
    }
}

TEST(SelfUpdate, BackupNameOfTheFirstOfMarch)
{
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 1;
    local.tm_hour = 9;
    local.tm_min = 5;
    EXPECT_EQ(BackupFileName("KORVU64R", local), "Backup/KORVU64R_20250301_0905");
    EXPECT_EQ(BackupFileName("KORVU64R.exe", local), "Backup/KORVU64R_20250301_0905.exe");
}

TEST(SelfUpdate, ProcessIdValueTakesTheIdOnly)
{
    std::int64_t id = 0;
    bool more = false;
    EXPECT_TRUE(ParseProcessIdValue("4242", id, more));
    EXPECT_EQ(id, 4242);
    EXPECT_FALSE(more);
    EXPECT_TRUE(ParseProcessIdValue("4242,user,secret", id, more));
    EXPECT_TRUE(more);
    EXPECT_FALSE(ParseProcessIdValue("x1", id, more));
    EXPECT_FALSE(ParseProcessIdValue("", id, more));
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_update_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "Plugin");
        Write(m_root / "KORVU64R", "old build");
        Write(m_root / "Plugin" / "KORVU64R", "new build");
    }
    void TearDown() override { fs::remove_all(m_root); }
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_root;
    FakeUpdateSystem m_system;
};

TEST_F(HandOver, LeavesTheNewBuildAndNoStagedFile)
{
    std::tm local{};
    local.tm_year = 125;
    local.tm_mon = 2;
    local.tm_mday = 1;
    local.tm_hour = 9;
    local.tm_min = 5;
    const std::string installed = (m_root / "KORVU64R").string();
    const std::string staged = (m_root / "Plugin" / "KORVU64R").string();
    const HandOverResult result =
        RunUpdateHandOver(staged, installed, (m_root / "Backup").string(), local, m_system);
    const std::vector<std::string> started = m_system.started;
    EXPECT_TRUE(result.BackedUp && result.Replaced && result.Started);
    EXPECT_EQ(Read(installed), "new build");
    EXPECT_EQ(Read(m_root / "Backup" / "KORVU64R_20250301_0905"), "old build");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1], "/Delete=" + staged);

    // The new build's start: the switch is accepted and the staged file goes.
    CCmdLineInfo info;
    info.ParseSwitch(started[1]);
    ASSERT_TRUE(info.Delete);
    EXPECT_TRUE(IsAcceptedDeleteTarget(info.SwitchValue, (m_root / "Plugin").string()));
    EXPECT_TRUE(DeleteStagedFile(info.SwitchValue, m_system));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(m_system.sleeps, 0);
}

TEST_F(HandOver, AFailedReplacementStartsWithoutDeleteAfterTwentyOneTries)
{
    const std::string installed = (m_root / "KORVU64R").string();
    const HandOverResult result = RunUpdateHandOver((m_root / "Plugin" / "missing").string(), installed,
                                                    (m_root / "Backup").string(), std::tm{}, m_system);
    EXPECT_FALSE(result.Replaced);
    EXPECT_EQ(m_system.sleeps, kFileStepTries);
    EXPECT_EQ(m_system.started, std::vector<std::string>{installed});
    EXPECT_EQ(Read(installed), "old build");
}

TEST_F(HandOver, ForeignTargetsAreRefused)
{
    Write(m_root / "other", "x");
    EXPECT_TRUE(IsAcceptedUpdateTarget((m_root / "KORVU64R").string(), (m_root / "KORVU64R").string()));
    EXPECT_TRUE(
        IsAcceptedUpdateTarget((m_root / "Plugin" / ".." / "KORVU64R").string(), (m_root / "KORVU64R").string()));
    EXPECT_FALSE(IsAcceptedUpdateTarget((m_root / "other").string(), (m_root / "KORVU64R").string()));
    EXPECT_FALSE(IsAcceptedDeleteTarget((m_root / "KORVU64R").string(), (m_root / "Plugin").string()));
    EXPECT_FALSE(IsAcceptedDeleteTarget((m_root / "Plugin" / ".." / "other").string(), (m_root / "Plugin").string()));
}

}  // namespace
}  // namespace VRK::Plugins

namespace VRK::Plugins {
namespace {

class PackageUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_package_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "Plugin");
        fs::permissions(m_root, fs::perms(0755));
        fs::permissions(m_root / "Plugin", fs::perms(0755));
        m_system.alive = 2;
    }
    void TearDown() override { fs::remove_all(m_root); }
    void Package(int exitCode)
    {
        const fs::path path = m_root / "Plugin" / kPackageFileName;
        std::ofstream(path) << "#!/bin/sh\n[ \"$2\" = /VERYSILENT ] || exit 9\necho \"$1\" > \""
                            << (m_root / "ran").string() << "\"\nexit " << exitCode << "\n";
        fs::permissions(path, fs::perms(0644));
    }
    fs::path m_root;
    FakeUpdateSystem m_system;
};

TEST_F(PackageUpdate, ASucceedingPackageMovesToUpdatesAndTheProgramStarts)
{
    Package(0);
    EXPECT_EQ(RunPackageUpdate(m_root.string(), "/opt/KORVU64R", 77, false, m_system), 0);
    EXPECT_EQ(m_system.sleeps, 2);
    EXPECT_TRUE(fs::exists(m_root / "Updates" / kPackageFileName));
    EXPECT_FALSE(fs::exists(m_root / "Plugin" / kPackageFileName));
    EXPECT_EQ(m_system.programs, std::vector<std::string>{"/opt/KORVU64R"});
    std::ifstream ran(m_root / "ran");
    std::string line;
    std::getline(ran, line);
    EXPECT_EQ(line, "/dir=" + m_root.string());
}

TEST_F(PackageUpdate, AFailingPackageLeavesBoth)
{
    Package(1);
    EXPECT_EQ(RunPackageUpdate(m_root.string(), "/opt/KORVU64R", 77, false, m_system), 1);
    EXPECT_TRUE(fs::exists(m_root / "Plugin" / kPackageFileName));
    EXPECT_FALSE(fs::exists(m_root / "Updates" / kPackageFileName));
    EXPECT_TRUE(m_system.programs.empty());
}

TEST_F(PackageUpdate, AGroupWritablePackageIsNotRun)
{
    Package(0);
    fs::permissions(m_root / "Plugin" / kPackageFileName, fs::perms(0664));
    EXPECT_EQ(RunPackageUpdate(m_root.string(), "/opt/KORVU64R", 0, false, m_system), -1);
    EXPECT_FALSE(fs::exists(m_root / "ran"));
}

TEST_F(PackageUpdate, ThePackageWinsOverAStagedProgram)
{
    Package(0);
    std::ofstream(m_root / "Plugin" / "KORVU64R") << "x";
    fs::permissions(m_root / "Plugin" / "KORVU64R", fs::perms(0644));
    const auto result = ApplyPendingUpdate(CCmdLineInfo{}, m_root.string(), (m_root / "KORVU64R").string(),
                                           "/opt/korvu_update_helper", 42, m_system);
    EXPECT_EQ(result.Kind, PendingUpdate::PackageHandedOver);
    EXPECT_EQ(m_system.started, (std::vector<std::string>{"/opt/korvu_update_helper", m_root.string(),
                                                   (m_root / "KORVU64R").string(), "42"}));
    fs::remove(m_root / "Plugin" / kPackageFileName);
    const auto staged = ApplyPendingUpdate(CCmdLineInfo{}, m_root.string(), (m_root / "KORVU64R").string(),
                                           "/opt/korvu_update_helper", 42, m_system);
    EXPECT_EQ(staged.Kind, PendingUpdate::ProgramHandedOver);
    ASSERT_EQ(m_system.started.size(), 2U);
    EXPECT_EQ(m_system.started[1], "/Update=" + (m_root / "KORVU64R").string());
}

}  // namespace
}  // namespace VRK::Plugins

namespace VRK::Plugins {
namespace {

TEST_F(HandOver, AForeignUpdateTargetIsRefusedAndStartUpContinues)
{
    Write(m_root / "other", "x");
    CCmdLineInfo info;
    info.ParseSwitch("/Update=" + (m_root / "other").string());
    UpdateEnvironment environment;
    environment.AppFolder = m_root.string();
    environment.OwnProgram = (m_root / "Plugin" / "KORVU64R").string();
    environment.System = &m_system;
    std::string message;
    EXPECT_EQ(ProcessUpdateCommandLine(info, environment, message), StartupAction::Continue);
    EXPECT_TRUE(m_system.programs.empty());
    EXPECT_EQ(Read(m_root / "KORVU64R"), "old build");

    CCmdLineInfo own;
    own.ParseSwitch("/Update=" + (m_root / "KORVU64R").string());
    EXPECT_EQ(ProcessUpdateCommandLine(own, environment, message), StartupAction::Exit);
    EXPECT_EQ(m_system.programs.size(), 1U);
    EXPECT_EQ(Read(m_root / "KORVU64R"), "new build");
}

TEST_F(HandOver, TheProcessIdWaitUsesTheSleeper)
{
    CCmdLineInfo info;
    info.ParseSwitch("/ProcessID=\"123,user,secret\"");
    m_system.watched = 123;
    m_system.alive = 3;
    UpdateEnvironment environment;
    environment.System = &m_system;
    std::string message;
    EXPECT_EQ(ProcessUpdateCommandLine(info, environment, message), StartupAction::Continue);
    EXPECT_EQ(m_system.sleeps, 4);
    EXPECT_TRUE(info.ReloginUserId.empty());
}

}  // namespace
}  // namespace VRK::Plugins
