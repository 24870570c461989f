#pragma once
// What the tests that run the program itself share: its text logs in a home folder, a wait
// that polls, and a start of the program with a home folder, optional arguments and an
// optional log-in handed over on descriptor 3, as a restarted copy gets it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace VRK::Testing {

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every text log of the program's "Log" folder, one after the other.
inline std::string TextLogOf(const std::filesystem::path& home)
{
    std::string all;
    if (std::filesystem::is_directory(home / "Log"))
        for (const auto& entry : std::filesystem::directory_iterator(home / "Log"))
            if (entry.path().extension() == ".log")
                all += ReadWholeFile(entry.path());
    return all;
}

// Polls a condition every 20 ms for at most `bound`: the program starts at its own pace.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The program hard-linked into a runnable folder of its own, with an empty Plugin/ beside
// it: the program runs load their plug-ins from the program's folder, and these runs are
// about the program alone, whatever plug-ins the build made. Made once per test process
// inside the build (a hard link costs no room) and removed when the process ends.
inline std::filesystem::path PluginFreeRunFolder()
{
    namespace fs = std::filesystem;
    static const fs::path folder = [] {
        const fs::path program = KORVU_PROGRAM_PATH;
        const fs::path made = program.parent_path().parent_path() / ("KORVU_alone_" + std::to_string(::getpid()));
        std::error_code ignored;
        fs::remove_all(made, ignored);
        fs::create_directories(made / "KORVU" / "Plugin");
        std::error_code linked;
        fs::create_hard_link(program, made / "KORVU" / "KORVU64R", linked);
        if (linked)
            fs::copy_file(program, made / "KORVU" / "KORVU64R", ignored);
        static const fs::path removed = made;
        std::atexit([] {
            std::error_code quiet;
            fs::remove_all(removed, quiet);
        });
        return made;
    }();
    return folder;
}

inline std::string PluginFreeProgram() { return (PluginFreeRunFolder() / "KORVU" / "KORVU64R").string(); }

// The variables of this process's environment that a sanitizer build of the program needs
// too: the sanitizers' options (suppressions, halting at the first report) and the OpenMP
// thread limit (the race detector cannot see libgomp's barriers, so the master load runs
// on one thread under it). A child started with an environment of its own gets them here.
inline std::vector<std::string> SanitizerEnvironment()
{
    std::vector<std::string> kept;
    for (const char* name : {"OMP_THREAD_LIMIT", "TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            kept.push_back(std::string(name) + '=' + value);
    return kept;
}

// The program on the home folder, offscreen, in the tests' time zone. With a log-in, its id
// and password reach the program on descriptor 3 ("/CredentialFD=3"), never in its
// arguments. 0 when it could not be started.
inline pid_t StartProgram(const std::filesystem::path& home, const std::string& loginId = {},
                          const std::string& password = {})
{
    std::vector<std::string> env = {"KORVU_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen", "TZ=Asia/Kolkata",
                                    "XDG_RUNTIME_DIR=" + home.string()};
    for (std::string& variable : SanitizerEnvironment())
        env.push_back(std::move(variable));
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = PluginFreeProgram();
    std::string credentialArgument = "/CredentialFD=3";
    std::vector<char*> argv = {program.data()};
    if (!loginId.empty())
        argv.push_back(credentialArgument.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!loginId.empty()) {
        if (::pipe(pipeFds) != 0)
            return 0;
        ::posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 3);
        ::posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    }
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (!loginId.empty()) {
        ::close(pipeFds[0]);
        if (spawned == 0) {
            const std::string credentials = loginId + '\0' + password + '\0';
            [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], credentials.data(), credentials.size());
        }
        ::close(pipeFds[1]);
    }
    return spawned == 0 ? pid : 0;
}

// A loopback server program (tools/) with its output in `output`; the address its first line
// names after `prefix` ("access server on "), empty when it did not start within the bound.
inline std::string StartLoopbackServer(const std::string& path, std::vector<std::string> arguments,
                                       const std::filesystem::path& output, const std::string& prefix, pid_t& pid)
{
    const std::string outputFile = output.string();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = path;
    std::vector<char*> argv = {program.data()};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = 0;
    ::posix_spawn_file_actions_destroy(&actions);
    std::string address;
    if (pid != 0)
        WaitFor([&] {
            const std::string text = ReadWholeFile(outputFile);
            const std::size_t at = text.find(prefix);
            if (at == std::string::npos)
                return false;
            const std::size_t begin = at + prefix.size();
            address = text.substr(begin, text.find_first_of(" \n", begin) - begin);
            return true;
        });
    return address;
}

// SIGTERM, then the exit status; -1 when the program did not end in order within the bound.
inline int EndProgram(pid_t pid, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    ::kill(pid, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, bound);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace VRK::Testing
