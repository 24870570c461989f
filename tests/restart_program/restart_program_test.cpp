// The program's restart as a user meets it: logged in, the server asks for a restart
// (6009), the user answers "Restart" and the close's question "Yes"; the program ends and a
// new copy comes up on its own, takes the home, and logs in again by itself with the kept
// password. The copy holds the lock its starter handed the first one (a start script waits
// on it before it stops the display and servers) and no descriptor the first one opened.
//
// The first copy is this test program started again with the test's name, running the
// program's root under the driver that answers the boxes; the restart starts this program's
// file again with the restart's switches, and main below then runs the program's root as
// KORVU64R's main does.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program_root.h"
#include "base/memory_release.h"
#include "net/wire/message_codes.h"
#include "platform/process_restart.h"
#include "platform/single_instance.h"
#include "tests/loopback_end_to_end.h"
#include "tests/program_process.h"
#include "tests/program_support/program_driver.h"
#include "tools/login_scenario.h"

namespace VRK::Testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRoleVariable = "KORVU_RESTART_TEST_ROLE";
constexpr const char* kRestartText = "A new version is ready. Restart now?";
constexpr const char* kPassword = "restart-pass";
constexpr const char* kLoggedIn = "Log In Completed";

// The first copy: logs in as the user types it, then waits; the server's prompt is answered
// "Restart" and the close's question with its accepting button, and the program ends.
int RunFirstCopy()
{
    CProgramDriver driver;
    driver.Answers = {{kRestartText, "Restart"}};
    const int code = driver.Run({[] { return CProgramDriver::TypeLogIn("TRADER1", kPassword); }, [] { return false; }},
                                std::chrono::seconds(120));
    EXPECT_TRUE(driver.BoxShown(kRestartText)) << driver.BoxTexts();
    return code;
}

class ProgramRestart : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    void SetUp() override
    {
        if (std::getenv(kRoleVariable) != nullptr)
            return;  // the first copy: the test body runs the program
        ASSERT_NO_FATAL_FAILURE(StartServers("korvu_restart_program"));
        // The terms taken, the circular seen, the password kept and a kept log-in going by
        // itself: the restarted copy logs in unasked, as a user who keeps the password sees.
        VRK::Loopback::Testing::WriteKeptPasswordSettings(root);
        std::ofstream(root / "config.ini", std::ios::trunc)
            << "[COMMON]\nBroadcastIP=\nAutoLogin=TRUE\nHostAddress=DEMO*|" << access->Address() << "\n";
        lineage = (root / "lineage").string();
        std::ofstream(lineage).flush();
    }
    void TearDown() override
    {
        if (std::getenv(kRoleVariable) != nullptr)
            return;
        if (first > 0) {
            ::kill(first, SIGKILL);
            ::waitpid(first, nullptr, 0);
        }
        if (restarted > 0 && VRK::Platform::ProcessRuns(restarted))
            ::kill(restarted, SIGKILL);
        LoopbackEndToEnd::TearDown();
    }

    // This program again, running this test as the first copy, its output in the home. It
    // holds a shared lock on the lineage file as its only descriptor past the standard
    // three, as the start script hands it one.
    pid_t StartFirstCopy()
    {
        const int lock = ::open(lineage.c_str(), O_RDONLY);
        if (lock < 0 || ::flock(lock, LOCK_SH) != 0)
            return 0;
        const std::string self = VRK::Platform::SelfExecutablePath();
        std::string filter = std::string("--gtest_filter=") +
                             ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "." +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::vector<std::string> env = {"KORVU_HOME=" + root.string(), "QT_QPA_PLATFORM=offscreen", "TZ=Asia/Kolkata",
                                        "XDG_RUNTIME_DIR=" + root.string(), std::string(kRoleVariable) + "=first"};
        for (std::string& variable : SanitizerEnvironment())
            env.push_back(std::move(variable));
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = self;
        std::vector<char*> argv = {program.data(), filter.data(), nullptr};
        const std::string output = (root / "first.out").string();
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ::posix_spawn_file_actions_adddup2(&actions, lock, 3);
        ::posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(lock);
        return spawned == 0 ? pid : 0;
    }

    // Whether any process still holds the lineage file's shared lock.
    bool LineageHeld() const
    {
        const int probe = ::open(lineage.c_str(), O_RDONLY | O_CLOEXEC);
        const bool free = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) == 0;
        if (probe >= 0)
            ::close(probe);
        return !free;
    }

    // The process's descriptors open on the file.
    static int DescriptorsOn(pid_t pid, const fs::path& file)
    {
        int count = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored))
            if (fs::read_symlink(entry.path(), ignored) == file)
                ++count;
        return count;
    }

    fs::path TextLogFile() const
    {
        for (const auto& entry : fs::directory_iterator(root / "Log"))
            if (entry.path().extension() == ".log")
                return entry.path();
        return {};
    }

    std::string Output() const { return ReadWholeFile(root / "first.out"); }

    std::string lineage;
    pid_t first = 0;
    pid_t restarted = 0;
};

TEST_F(ProgramRestart, TheServersPromptAnsweredRestartBringsUpANewCopyThatLogsInWhileTheOldOneEnds)
{
    if (std::getenv(kRoleVariable) != nullptr) {
        EXPECT_EQ(RunFirstCopy(), 0);
        return;
    }
    first = StartFirstCopy();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitFor([&] { return TextLogOf(root).find(kLoggedIn) != std::string::npos; }, 90s))
        << Output() << TextLogOf(root);
    access->SendToAll(VRK::Loopback::MakeRestartRequest(kRestartText));

    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(first, &status, WNOHANG) == first; }, 60s)) << Output();
    const pid_t old = std::exchange(first, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();

    // The new copy takes the home once the old one has ended.
    const std::string lockPath = (root / "Log" / "KORVU.lock").string();
    ASSERT_TRUE(WaitFor(
        [&] {
            const pid_t owner = VRK::Platform::CSingleInstanceLock::ReadOwner(lockPath);
            if (owner <= 0 || owner == old || !VRK::Platform::ProcessRuns(owner))
                return false;
            restarted = owner;
            return true;
        },
        60s))
        << Output() << TextLogOf(root);
    const std::string arguments = ReadWholeFile("/proc/" + std::to_string(restarted) + "/cmdline");
    EXPECT_NE(arguments.find(std::string("/ProcessID=\"") + std::to_string(old) + "\""), std::string::npos)
        << arguments;
    // A plain restart hands over no credentials: the kept password logs in.
    EXPECT_EQ(arguments.find("/CredentialFD="), std::string::npos) << arguments;
    ASSERT_TRUE(access->WaitForCode(VRK::Net::MSG_LOGIN_REQUEST, 2, 60s)) << Output() << TextLogOf(root);
    EXPECT_EQ(access->Connections(), 2);

    EXPECT_TRUE(LineageHeld()) << "the restarted copy let go of the lock its starter waits on";
    const fs::path log = TextLogFile();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(DescriptorsOn(restarted, log), 1) << "the restarted copy holds the old copy's log too";

    ::kill(restarted, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return !VRK::Platform::ProcessRuns(restarted); }, 60s)) << TextLogOf(root);
    // Let go once every process that inherited it has ended (the exit of one that is already a
    // zombie may still be closing its files).
    EXPECT_TRUE(WaitFor([&] { return !LineageHeld(); }, 60s)) << "a process outlived the copy holding its lock";
}

}  // namespace
}  // namespace VRK::Testing

int main(int argc, char** argv)
{
    VRK::Platform::NoteStartupDescriptors();
    // A copy the program started again (its restart) is the program: it runs as KORVU64R's
    // main runs it.
    const std::size_t switchLength = std::strlen(VRK::Platform::kProcessIdSwitch);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], VRK::Platform::kProcessIdSwitch, switchLength) == 0) {
            VRK::Base::KeepHeapInOneArena();
            VRK::KORV::CProgramRoot root(argc, argv);
            return root.Run();
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
