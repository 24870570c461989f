// The restart's argument vector and its credential pipe.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_restart.h"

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
    const auto with = BuildRestartArguments("/opt/korvu/KORVU64R", 4321, true);
    EXPECT_EQ(with, (std::vector<std::string>{"/opt/korvu/KORVU64R", "/ProcessID=\"4321\"", "/CredentialFD=100"}));
    const auto without = BuildRestartArguments("/opt/korvu/KORVU64R", 4321, false);
    EXPECT_EQ(without.size(), 2u);

    const char* argv[] = {"KORVU64R", "/ProcessID=\"4321\"", "/CredentialFD=100", nullptr};
    EXPECT_EQ(CredentialFdFromArguments(3, argv), 100);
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
    ASSERT_TRUE(SpawnWithInheritedPipe("/usr/bin/test", {"test", "-p", "/proc/self/fd/100"}, std::string("U1\0pw\0", 6),
                                       child, error))
        << error;
    EXPECT_EQ(ExitCodeOf(child), 0);

    ASSERT_TRUE(SpawnWithInheritedPipe("/usr/bin/test", {"test", "-p", "/proc/self/fd/100"}, "", child, error));
    EXPECT_EQ(ExitCodeOf(child), 1);

    EXPECT_FALSE(SpawnWithInheritedPipe("/nonexistent/program", {"program"}, "", child, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(
        SpawnWithInheritedPipe("/usr/bin/test", {"test"}, std::string(kMaxCredentialBytes + 1, 'x'), child, error));
}

}  // namespace
}  // namespace VRK::Platform
