// The demo as scripts/run starts it (scripts/start on this build): the loopback servers,
// config.ini pointed at them and the program, twice in one home folder. After the first
// log-in the program's server list has rewritten "HostAddress" with an entry of its own,
// and the second start must still see the demo in it. Each run stays logged in past three
// of the periods in which a silent access server is declared dead (shortened here), and a
// password the server refuses brings the log-in dialog back with the refusal's text.
#include <fcntl.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
        std::ofstream(home / "Settings.xml") << "<LOCAL_MACHINE>\n<EnvCommon>\n"
                                                "<Terms_ConditionCount>\"3\"</Terms_ConditionCount>\n"
                                                "<PasswordRetain>\"1\"</PasswordRetain>\n"
                                                "<SebiCircular>\"4102444800\"</SebiCircular>\n</EnvCommon>\n"
                                                "<GlobalProperty>\n"
                                                "<WorkSpace-PasswordRetain>\"1\"</WorkSpace-PasswordRetain>\n"
                                                "</GlobalProperty>\n</LOCAL_MACHINE>\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!::testing::Test::HasFailure())
            fs::remove_all(home, ignored);
    }

    // scripts/start with the log-in handed over on descriptor 3; its output in the home.
    pid_t Start(const std::string& password, const std::string& refusePassword = {})
    {
        std::vector<std::string> env = {"KORVU_HOME=" + home.string(),
                                        "KORVU_BUILD=" + build.string(),
                                        "QT_QPA_PLATFORM=offscreen",
                                        "TZ=Asia/Kolkata",
                                        "XDG_RUNTIME_DIR=" + home.string(),
                                        "KORVU_HEARTBEAT_MS=" + std::to_string(kHeartBeatCycle.count()),
                                        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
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
        const std::string output = (home / "start.out").string();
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
        return spawned == 0 ? pid : 0;
    }

    // SIGTERM to the script, which ends the program in order and then the servers; the exit
    // status, -1 when the script had to be killed with everything it started.
    static int End(pid_t pid)
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60))) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        // The server list has written its own entry beside the demo's: the next start must
        // still know it for the demo.
        EXPECT_NE(HostAddress().find(";"), std::string::npos) << HostAddress();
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

}  // namespace
}  // namespace VRK::Testing
