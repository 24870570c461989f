// The restart's argument vector, its credential pipe, the descriptors a new copy gets, and
// when an old copy counts as ended.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/process_restart.h"

extern char** environ;

namespace VRK::Platform {
namespace {

int ExitCodeOf(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ProcessRestart, ArgumentsNameTheOldProcessAndThePipeButNoSecret)
{
    const auto with = BuildRestartArguments("/opt/korvu/KORVU64R", 4321, 5);
    EXPECT_EQ(with, (std::vector<std::string>{"/opt/korvu/KORVU64R", "/ProcessID=\"4321\"", "/CredentialFD=5"}));
    const auto without = BuildRestartArguments("/opt/korvu/KORVU64R", 4321, -1);
    EXPECT_EQ(without.size(), 2u);

    const char* argv[] = {"KORVU64R", "/ProcessID=\"4321\"", "/CredentialFD=5", nullptr};
    EXPECT_EQ(CredentialFdFromArguments(3, argv), 5);
    const char* bad[] = {"KORVU64R", "/CredentialFD=12x"};
    EXPECT_EQ(CredentialFdFromArguments(2, bad), -1);
}

TEST(ProcessRestart, CredentialPipeRoundTrip)
{
    struct Case {
        std::string payload;
        bool ok;
        std::string id, password;
    };
    const Case cases[] = {
        {std::string("U1\0p@ss word\0", 13), true, "U1", "p@ss word"},
        {std::string("U1\0", 3), false, "", ""},
        {std::string("\0pw\0", 4), false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], c.payload.data(), c.payload.size()), static_cast<ssize_t>(c.payload.size()));
        ::close(fds[1]);
        std::string id, password;
        EXPECT_EQ(ReadCredentialPipe(fds[0], id, password), c.ok);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // closed after reading
    }
}

TEST(ProcessRestart, ChildInheritsThePipeUnderTheAgreedNumber)
{
    pid_t child = 0;
    std::string error;
    // test(1) answers whether the descriptor is a pipe in the child.
    ASSERT_TRUE(SpawnWithInheritedPipe("/usr/bin/test", {"test", "-p", "/proc/self/fd/3"}, {},
                                       std::string("U1\0pw\0", 6), child, error))
        << error;
    EXPECT_EQ(ExitCodeOf(child), 0);

    ASSERT_TRUE(SpawnWithInheritedPipe("/usr/bin/test", {"test", "-p", "/proc/self/fd/3"}, {}, "", child, error));
    EXPECT_EQ(ExitCodeOf(child), 1);

    EXPECT_FALSE(SpawnWithInheritedPipe("/nonexistent/program", {"program"}, {}, "", child, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(
        SpawnWithInheritedPipe("/usr/bin/test", {"test"}, {}, std::string(kMaxCredentialBytes + 1, 'x'), child, error));
}

// A restarted copy holds what its starter handed the old one (a lock the starter waits
// on) and none of what the old one opened itself: before, the old copy's log, sockets and
// listeners lived on in every copy after it.
TEST(ProcessRestart, ACopyGetsWhatThisProcessWasHandedAndNothingItOpenedItself)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/korvu_restart_fds_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const auto make = [&](const char* name) {
        std::ofstream(folder / name) << name;
        return (folder / name).string();
    };
    const std::string given = make("given"), ownOnExec = make("own-cloexec"), own = make("own"), later = make("later");

    const int givenFd = ::open(given.c_str(), O_RDONLY);
    const int ownOnExecFd = ::open(ownOnExec.c_str(), O_RDONLY | O_CLOEXEC);
    NoteStartupDescriptors();
    // Opened after the start, inheritable, and under a number no handed one is placed on.
    const int opened = ::open(own.c_str(), O_RDONLY);
    const int ownFd = ::fcntl(opened, F_DUPFD, 300);
    ::close(opened);
    std::vector<int> handed = StartupDescriptorsStillOpen();
    EXPECT_NE(std::find(handed.begin(), handed.end(), givenFd), handed.end());
    EXPECT_EQ(std::find(handed.begin(), handed.end(), ownOnExecFd), handed.end());
    EXPECT_EQ(std::find(handed.begin(), handed.end(), ownFd), handed.end());

    // The copy lists its descriptors: number -> what it is open on.
    const std::string listing = (folder / "listing").string();
    pid_t child = 0;
    std::string error;
    ASSERT_TRUE(SpawnWithInheritedPipe(
        "/bin/sh",
        {"sh", "-c", "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done > \"$0\"", listing}, handed,
        std::string("U1\0pw\0", 6), child, error))
        << error;
    ASSERT_EQ(ExitCodeOf(child), 0);
    std::map<int, std::string> inCopy;
    std::ifstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos)
            inCopy[std::atoi(line.c_str())] = line.substr(blank + 1);
    }
    const int givenAt =
        kFirstHandedFd + static_cast<int>(std::find(handed.begin(), handed.end(), givenFd) - handed.begin());
    EXPECT_EQ(inCopy[givenAt], given);
    EXPECT_EQ(inCopy[kFirstHandedFd + static_cast<int>(handed.size())].rfind("pipe:", 0), 0u)
        << inCopy[kFirstHandedFd + static_cast<int>(handed.size())];
    for (const auto& [fd, what] : inCopy) {
        EXPECT_NE(what, own) << fd;
        EXPECT_NE(what, ownOnExec) << fd;
    }

    // The number given at the start, closed and reused for something else, is not handed on.
    ASSERT_EQ(::dup2(ownFd, givenFd), givenFd);
    handed = StartupDescriptorsStillOpen();
    EXPECT_EQ(std::find(handed.begin(), handed.end(), givenFd), handed.end());

    for (const int fd : {givenFd, ownOnExecFd, ownFd})
        ::close(fd);
    NoteStartupDescriptors();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The new copy waits while the old one runs: one that has ended but was not yet collected
// by its parent has ended (waiting on it held the new copy until the parent looked).
TEST(ProcessRestart, AProcessThatEndedHasEndedWhetherCollectedOrNot)
{
    EXPECT_TRUE(ProcessRuns(::getpid()));
    EXPECT_FALSE(ProcessRuns(0));
    EXPECT_FALSE(ProcessRuns(-1));

    std::string program = "/bin/true";
    char* argv[] = {program.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);  // ended, not collected
    EXPECT_FALSE(ProcessRuns(child));
    EXPECT_EQ(ExitCodeOf(child), 0);
    EXPECT_FALSE(ProcessRuns(child));
}

}  // namespace
}  // namespace VRK::Platform
