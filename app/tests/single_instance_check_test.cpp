// The single-instance question against a forked child that holds the folder's lock.
#include "app/single_instance_check.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/tests/temp_folder.h"
#include "ui/message_box.h"

using namespace VRK::KORV;

namespace {

TEST(SingleInstanceLockPath, OneLockPerFolder)
{
    struct Case {
        const char* folder;
        const char* path;
    } const cases[] = {
        {"/opt/korvu", "/opt/korvu/Log/KORVU.lock"},
        {"/opt/korvu/", "/opt/korvu/Log/KORVU.lock"},
        {"/srv/a b/KORVU", "/srv/a b/KORVU/Log/KORVU.lock"},
        {"/", "/Log/KORVU.lock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleInstanceLockPath(c.folder), c.path) << c.folder;
}

// A child process that takes the lock and waits to be ended.
class LockHolder {
public:
    explicit LockHolder(const std::string& path)
    {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            VRK::Platform::CSingleInstanceLock lock;
            const char ok = lock.Acquire(path) ? 1 : 0;
            [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(ok, 1);
    }
    ~LockHolder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    pid_t Pid() const { return m_pid; }
    bool Alive() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    // The signal that ended it.
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    pid_t m_pid = -1;
};

// The system's processes, except where a test names another program or answers the kill
// itself (recording it); every poll's pause is recorded.
class TestProcesses final : public IInstanceProcesses {
public:
    std::string ExeOf(pid_t pid) override { return exe ? *exe : m_system.ExeOf(pid); }
    bool Kill(pid_t pid) override
    {
        if (!killAnswer)
            return m_system.Kill(pid);
        killed.push_back(pid);
        return *killAnswer;
    }
    void Sleep(std::chrono::milliseconds period) override
    {
        sleeps.push_back(period);
        // The kill lands at once but the kernel frees the lock a moment later: a short
        // real pause stands in for the 500 ms poll.
        ::usleep(2000);
    }

    std::optional<std::string> exe;  // unset: the system's answer
    std::optional<bool> killAnswer;  // unset: the real kill
    std::vector<pid_t> killed;       // the kills answered here
    std::vector<std::chrono::milliseconds> sleeps;

private:
    CSystemInstanceProcesses m_system;
};

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = SingleInstanceLockPath(folder.Path());
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        self = std::filesystem::read_symlink("/proc/self/exe").string();
    }

    VRK::Test::CTempFolder folder;
    std::string path;
    TestProcesses processes;
    const std::vector<std::chrono::milliseconds>& sleeps = processes.sleeps;
    std::string self;
    VRK::UI::CScriptedMessageBox box;
};

TEST_F(SingleInstance, FreeFolderTakesTheLockWithoutAsking)
{
    VRK::Platform::CSingleInstanceLock lock;
    CSingleInstanceCheck check(box, processes, self);
    EXPECT_TRUE(check.Run(lock, path));
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_EQ(VRK::Platform::CSingleInstanceLock::ReadOwner(path), ::getpid());
    EXPECT_TRUE(box.Shown().empty());
}

TEST_F(SingleInstance, NoLeavesTheHolderAndThisCopyEnds)
{
    LockHolder holder(path);
    box.Script(VRK::UI::IDNO);
    VRK::Platform::CSingleInstanceLock lock;
    CSingleInstanceCheck check(box, processes, self);
    EXPECT_FALSE(check.Run(lock, path));
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "Application already running Terminate Old Application?");
    EXPECT_EQ(box.Shown()[0].buttonKind, VRK::UI::MB_KIND_YESNO);
    EXPECT_TRUE(holder.Alive());
    EXPECT_FALSE(lock.IsHeld());
}

TEST_F(SingleInstance, YesEndsTheHolderAndTakesTheLockInTime)
{
    LockHolder holder(path);
    box.Script(VRK::UI::IDYES);
    VRK::Platform::CSingleInstanceLock lock;
    CSingleInstanceCheck check(box, processes, self);
    EXPECT_TRUE(check.Run(lock, path));
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_EQ(holder.Wait(), SIGKILL);
    EXPECT_LE(sleeps.size(), static_cast<std::size_t>(CSingleInstanceCheck::kPolls));
    for (const auto period : sleeps)
        EXPECT_EQ(period, std::chrono::milliseconds(500));
    EXPECT_EQ(box.Shown().size(), 1u);
}

TEST_F(SingleInstance, AnotherProgramIsLeftAlone)
{
    LockHolder holder(path);
    box.Script(VRK::UI::IDYES);
    processes.exe = "/usr/bin/other-program";
    VRK::Platform::CSingleInstanceLock lock;
    CSingleInstanceCheck check(box, processes, self);
    EXPECT_FALSE(check.Run(lock, path));
    EXPECT_TRUE(holder.Alive());
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(box.Shown()[1].text, kOtherHolderText);
}

// The lock names this very process (another lock of its own holds the file): Yes must not
// end the program by its own hand.
TEST_F(SingleInstance, YesNeverEndsThisVeryProcess)
{
    VRK::Platform::CSingleInstanceLock held;
    ASSERT_TRUE(held.Acquire(path));
    ASSERT_EQ(VRK::Platform::CSingleInstanceLock::ReadOwner(path), ::getpid());
    box.Script(VRK::UI::IDYES);
    processes.killAnswer = true;
    processes.exe = self;  // whoever is asked runs this very program
    VRK::Platform::CSingleInstanceLock lock;
    CSingleInstanceCheck check(box, processes, self);
    EXPECT_FALSE(check.Run(lock, path));
    EXPECT_TRUE(processes.killed.empty());
    EXPECT_FALSE(lock.IsHeld());
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(box.Shown()[1].text, kOtherHolderText);
}

TEST_F(SingleInstance, HolderThatSurvivesIsReportedAfterTenSeconds)
{
    LockHolder holder(path);
    box.Script(VRK::UI::IDYES);
    processes.killAnswer = false;
    VRK::Platform::CSingleInstanceLock lock;
    CSingleInstanceCheck check(box, processes, self);
    EXPECT_FALSE(check.Run(lock, path));
    EXPECT_EQ(sleeps.size(), 20u);
    EXPECT_TRUE(holder.Alive());
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(box.Shown()[1].text, kStillHeldText);
}

}  // namespace
