// The demo as scripts/run starts it (scripts/start on this build): the loopback servers,
// config.ini pointed at them and the program, twice in one home folder. The demo answers
// the log-in as DEMO, the entry it is offered by, so the server list keeps that entry and
// the second start still sees the demo in it; the first start gives the home the demo
// market's interest rate, the second keeps it. Each run stays logged in past three
// of the periods in which a silent access server is declared dead (shortened here), and a
// password the server refuses brings the log-in dialog back with the refusal's text. A
// start on a home where a copy runs leaves that copy's config and servers alone.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/loopback_end_to_end.h"
#include "platform/process_restart.h"
#include "program_process.h"

namespace VRK::Testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kHeartBeatCycle = 300ms;
// Four cycles without an answer end a line whose server stays silent.
constexpr auto kDeadPeriod = kHeartBeatCycle * 4;
constexpr const char* kLoggedIn = "Log In Completed";
constexpr const char* kRefusal = "Login dialog shows: Invalid password";

class DemoRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_demo_run_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        // The program alone, with the build's servers beside it, as scripts/start finds them.
        build = PluginFreeRunFolder();
        std::error_code ignored;
        fs::create_directory_symlink(fs::path(KORVU_BUILD_DIR) / "tools", build / "tools", ignored);
        // The terms taken, the circular seen and the password kept, so the log-in handed over
        // goes unasked.
        VRK::Loopback::Testing::WriteKeptPasswordSettings(home);
    }
    void TearDown() override
    {
        // A start a failed test left running goes with everything it started.
        for (const pid_t pid : running) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        if (!::testing::Test::HasFailure())
            fs::remove_all(home, ignored);
    }

    // scripts/start with the log-in handed over on descriptor 3; its output in the home's
    // file of that name.
    pid_t Start(const std::string& password, const std::string& refusePassword = {},
                const std::string& outputName = "start.out")
    {
        std::vector<std::string> env = {"KORVU_HOME=" + home.string(),
                                        "KORVU_BUILD=" + build.string(),
                                        "TZ=Asia/Kolkata",
                                        "XDG_RUNTIME_DIR=" + home.string(),
                                        "KORVU_HEARTBEAT_MS=" + std::to_string(kHeartBeatCycle.count()),
                                        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
        if (!virtualDisplay)
            env.push_back("QT_QPA_PLATFORM=offscreen");
        if (!refusePassword.empty())
            env.push_back("KORVU_DEMO_REFUSE_PASSWORD=" + refusePassword);
        for (std::string& variable : SanitizerEnvironment())
            env.push_back(std::move(variable));
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string script = KORVU_START_SCRIPT;
        std::string credentialArgument = "/CredentialFD=3";
        std::vector<char*> argv = {script.data(), credentialArgument.data(), nullptr};
        const std::string output = (home / outputName).string();
        int pipeFds[2] = {-1, -1};
        if (::pipe(pipeFds) != 0)
            return 0;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ::posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 3);
        ::posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        // A group of its own: a script that does not end is ended with its program and servers.
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        ::posix_spawnattr_setpgroup(&attributes, 0);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, script.c_str(), &actions, &attributes, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
        ::close(pipeFds[0]);
        if (spawned == 0) {
            const std::string credentials = std::string("TRADER1") + '\0' + password + '\0';
            [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], credentials.data(), credentials.size());
        }
        ::close(pipeFds[1]);
        if (spawned == 0)
            running.push_back(pid);
        return spawned == 0 ? pid : 0;
    }

    // SIGTERM to the script, which ends the program in order and then the servers; the exit
    // status, -1 when the script had to be killed with everything it started.
    int End(pid_t pid)
    {
        ::kill(pid, SIGTERM);
        return Reap(pid, std::chrono::seconds(60));
    }

    // The script's exit status once it ends by itself within the bound; -1 when it had to
    // be killed with everything it started.
    int Reap(pid_t pid, std::chrono::milliseconds bound)
    {
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, bound);
        if (!ended) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        std::erase(running, pid);
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // True while the started script runs (it is left to Reap).
    static bool Runs(pid_t pid)
    {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    // The program a script started (its child KORVU64R), 0 before it runs.
    static pid_t ProgramOf(pid_t script)
    {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
            const std::string stat = ReadWholeFile(entry.path() / "stat");
            // "pid (name) state parent ...": the name may hold spaces, the last ')' ends it.
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos || stat.find("(KORVU64R)") == std::string::npos)
                continue;
            std::istringstream rest(stat.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == script)
                return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
        return 0;
    }

    // The demo access server's port that config.ini names (its first loopback entry).
    int AccessPort() const
    {
        const std::string host = HostAddress();
        const std::size_t at = host.find("127.0.0.1:");
        return at == std::string::npos ? 0 : std::atoi(host.c_str() + at + 10);
    }

    // True when a server listens on the loopback port.
    static bool Accepts(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    // The run's text log starts empty, so what it holds is this run's.
    void ClearLogs()
    {
        std::error_code ignored;
        if (fs::is_directory(home / "Log"))
            for (const auto& entry : fs::directory_iterator(home / "Log"))
                if (entry.path().extension() == ".log")
                    fs::remove(entry.path(), ignored);
    }

    std::string HostAddress() const
    {
        const std::string config = ReadWholeFile(home / "config.ini");
        const std::size_t at = config.find("HostAddress=");
        return at == std::string::npos ? std::string() : config.substr(at, config.find('\n', at) - at);
    }

    fs::path home;
    fs::path build;
    bool virtualDisplay = false;  // no display given: the script starts one of its own
    std::vector<pid_t> running;   // started scripts not yet reaped
};

TEST_F(DemoRun, TwoRunsInOneHomeStayLoggedInAndARefusalIsShownInTheDialog)
{
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ClearLogs();
        const pid_t pid = Start("demo");
        ASSERT_NE(pid, 0);
        const bool loggedIn =
            WaitFor([&] { return TextLogOf(home).find(kLoggedIn) != std::string::npos; }, std::chrono::seconds(90));
        if (loggedIn)
            std::this_thread::sleep_for(3 * kDeadPeriod);
        const std::string log = TextLogOf(home);
        const int status = End(pid);
        ASSERT_TRUE(loggedIn) << "never logged in; script:\n"
                              << ReadWholeFile(home / "start.out") << "\nlog:\n"
                              << log;
        EXPECT_EQ(log.find("HeartBeat Not Received"), std::string::npos) << log;
        EXPECT_EQ(log.find("OnDisConnect Access"), std::string::npos) << log;
        EXPECT_EQ(status, 0) << ReadWholeFile(home / "start.out");
        // The home takes the demo market's rate for its derivative segment; the next start
        // finds it saved and keeps it.
        EXPECT_NE(ReadWholeFile(home / "start.out")
                      .find(run == 1 ? "interest rate of NSEFO: 7.00 %" : "interest rates of NSEFO kept as saved"),
                  std::string::npos)
            << ReadWholeFile(home / "start.out");
        EXPECT_TRUE(fs::exists(home / "Data/Profile/InterestRate/InterestRate.qrf"));
        // The demo answers under the name it was chosen by (the log-in's account text, which
        // the window title shows, names the same server): the server list keeps DEMO, and
        // the next start knows the entry.
        EXPECT_EQ(HostAddress(), "HostAddress=DEMO*|127.0.0.1:" + std::to_string(AccessPort())) << HostAddress();
    }

    ClearLogs();
    const pid_t pid = Start("wrong", "wrong");
    ASSERT_NE(pid, 0);
    const bool shown =
        WaitFor([&] { return TextLogOf(home).find(kRefusal) != std::string::npos; }, std::chrono::seconds(90));
    const std::string log = TextLogOf(home);
    End(pid);
    EXPECT_TRUE(shown) << "the log-in dialog never came back with the refusal; log:\n" << log;
}

// A second start on the home of a running copy: its program asks whether to end the
// first, and whatever the answer, the first copy's config.ini and demo servers stay as
// they were (a start once pointed config.ini at servers of its own, which stopped with
// it, so the first copy could not log in again). The answer cannot be given to the box
// here: No is the second program ending while it asks; Yes is the first program ended
// at once, as the second's Yes ends it, and the copy that took over must still find the
// first start's servers up, until it ends too.
TEST_F(DemoRun, ASecondStartLeavesTheRunningCopyAloneAndACopyThatTookOverKeepsItsServers)
{
    ClearLogs();
    const pid_t first = Start("demo", {}, "first.out");
    ASSERT_NE(first, 0);
    ASSERT_TRUE(WaitFor([&] { return TextLogOf(home).find(kLoggedIn) != std::string::npos; }, std::chrono::seconds(90)))
        << "never logged in; script:\n"
        << ReadWholeFile(home / "first.out") << "\nlog:\n"
        << TextLogOf(home);
    // The first program may write its own settings to config.ini; the servers it names are
    // what a start must leave alone.
    const std::string servers = HostAddress();
    const int port = AccessPort();
    ASSERT_GT(port, 0) << ReadWholeFile(home / "config.ini");
    ASSERT_TRUE(Accepts(port));
    const pid_t firstProgram = ProgramOf(first);
    ASSERT_NE(firstProgram, 0);

    {
        SCOPED_TRACE("the second copy is told No");
        const pid_t second = Start("demo", {}, "second.out");
        ASSERT_NE(second, 0);
        ASSERT_TRUE(WaitFor([&] { return ProgramOf(second) != 0; }, std::chrono::seconds(30)))
            << ReadWholeFile(home / "second.out");
        EXPECT_EQ(HostAddress(), servers);
        End(second);
        EXPECT_EQ(HostAddress(), servers);
        EXPECT_TRUE(Accepts(port));
        EXPECT_TRUE(Runs(first));
        EXPECT_EQ(::kill(firstProgram, 0), 0) << "the first program has gone";
        EXPECT_EQ(TextLogOf(home).find("OnDisConnect Access"), std::string::npos) << TextLogOf(home);
    }

    {
        SCOPED_TRACE("the third copy is told Yes");
        const pid_t third = Start("demo", {}, "third.out");
        ASSERT_NE(third, 0);
        ASSERT_TRUE(WaitFor([&] { return ProgramOf(third) != 0; }, std::chrono::seconds(30)))
            << ReadWholeFile(home / "third.out");
        ::kill(firstProgram, SIGKILL);
        EXPECT_TRUE(WaitFor(
            [&] { return ReadWholeFile(home / "first.out").find("stay up for the copy that took over") != std::string::npos; },
            std::chrono::seconds(30)))
            << ReadWholeFile(home / "first.out");
        EXPECT_TRUE(Runs(first));
        EXPECT_TRUE(Accepts(port));
        EXPECT_EQ(HostAddress(), servers);
        End(third);
        // The last copy on them gone, the first start stops its servers and ends.
        EXPECT_NE(Reap(first, std::chrono::seconds(30)), -1) << ReadWholeFile(home / "first.out");
        EXPECT_FALSE(Accepts(port));
    }
}

// A program that restarts ends after starting a new copy of itself, which holds what the
// program was handed. The start script waits for that copy: its virtual display and demo
// servers stay up while the copy runs (they were stopped the moment the first program
// ended, and the copy came up on no display and no servers), and go when it ends by
// itself; a signal to the script ends the copy in order. The program here is a stand-in
// that restarts at once, as the real one does once "Restart" is answered.
TEST_F(DemoRun, ARestartedCopyKeepsTheStartsDisplayAndServersUntilItEnds)
{
    const fs::path fake = home / "build";
    fs::create_directories(fake / "KORVU");
    std::error_code ignored;
    fs::create_directory_symlink(fs::path(KORVU_BUILD_DIR) / "tools", fake / "tools", ignored);
    const fs::path program = fake / "KORVU" / "KORVU64R";
    std::ofstream(program) << "#!/usr/bin/env bash\n"
                              "case \"${1:-}\" in\n"
                              "/ProcessID=*)\n"
                              "  old=\"${1#/ProcessID=}\"; old=\"${old//\\\"/}\"\n"
                              "  while kill -0 \"$old\" 2>/dev/null; do sleep 0.05; done\n"
                              "  trap 'echo in order > \"$KORVU_HOME/copy.ended\"; exit 0' TERM\n"
                              "  echo \"$$ ${DISPLAY:-}\" > \"$KORVU_HOME/copy.tmp\"\n"
                              "  mv \"$KORVU_HOME/copy.tmp\" \"$KORVU_HOME/copy\"\n"
                              "  while [ ! -e \"$KORVU_HOME/end\" ]; do sleep 0.05; done ;;\n"
                              "*) \"$0\" \"/ProcessID=\\\"$$\\\"\" & ;;\n"
                              "esac\n";
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    build = fake;
    virtualDisplay = true;

    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "the script is signalled" : "the copy ends by itself");
        for (const char* name : {"copy", "copy.ended", "end"})
            fs::remove(home / name, ignored);
        const pid_t pid = Start("demo");
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(home / "copy"); }, std::chrono::seconds(30)))
            << ReadWholeFile(home / "start.out");
        std::istringstream copy(ReadWholeFile(home / "copy"));
        pid_t copyPid = 0;
        std::string display;
        copy >> copyPid >> display;
        // A copy the script failed to wait for is not left behind.
        struct EndsCopy {
            pid_t pid;
            ~EndsCopy()
            {
                if (pid > 0 && VRK::Platform::ProcessRuns(pid))
                    ::kill(pid, SIGKILL);
            }
        } copyGone{copyPid};
        ASSERT_EQ(display.rfind(':', 0), 0u) << "the copy has no display: " << display;
        const fs::path xSocket = "/tmp/.X11-unix/X" + display.substr(1);
        const int port = AccessPort();
        ASSERT_GT(port, 0) << ReadWholeFile(home / "config.ini");

        // The first program has ended; its copy runs on the start's display and servers.
        EXPECT_TRUE(WaitFor(
            [&] {
                return ReadWholeFile(home / "start.out").find("stay up until the last copy ends") != std::string::npos;
            },
            std::chrono::seconds(30)))
            << ReadWholeFile(home / "start.out");
        EXPECT_TRUE(Runs(pid)) << ReadWholeFile(home / "start.out");
        EXPECT_TRUE(Accepts(port));
        EXPECT_TRUE(fs::exists(xSocket));

        if (bySignal) {
            EXPECT_NE(End(pid), -1) << ReadWholeFile(home / "start.out");
            EXPECT_EQ(ReadWholeFile(home / "copy.ended"), "in order\n");
        } else {
            std::ofstream(home / "end").flush();
            EXPECT_EQ(Reap(pid, std::chrono::seconds(30)), 0) << ReadWholeFile(home / "start.out");
        }
        EXPECT_TRUE(WaitFor([&] { return !VRK::Platform::ProcessRuns(copyPid); }, std::chrono::seconds(10)));
        EXPECT_FALSE(Accepts(port));
        EXPECT_FALSE(fs::exists(xSocket));
    }
}

}  // namespace
}  // namespace VRK::Testing
