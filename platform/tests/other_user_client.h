#pragma once
// A client of a loopback server run by another user of this machine: a forked child that
// drops to "nobody" before it connects. Needs root (tests that use it skip otherwise).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

namespace VRK::Test {

enum class OtherUserOutcome {
    ClosedUnread = 10,  // the server closed the connection before sending a byte
    GotBytes = 11,      // the server answered
    TimedOut = 12,      // neither within the child's bound
    SetupFailed = 13,   // the child could not drop its user or connect
    Lost = 14           // the child did not end in the parent's bound
};

inline bool CanRunAsOtherUser() { return ::geteuid() == 0 && ::getpwnam("nobody") != nullptr; }

// What a "nobody" process saw when it connected to 127.0.0.1:port and read.
inline OtherUserOutcome ConnectAsOtherUser(std::uint16_t port)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        return OtherUserOutcome::SetupFailed;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = ::fork();
    if (child == 0) {
        // Raw calls only: this child of a threaded process runs one thread.
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, gid, gid, gid) != 0 ||
            ::syscall(SYS_setresuid, uid, uid, uid) != 0)
            ::_exit(static_cast<int>(OtherUserOutcome::SetupFailed));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(static_cast<int>(OtherUserOutcome::SetupFailed));
        timeval bound{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n > 0)
            ::_exit(static_cast<int>(OtherUserOutcome::GotBytes));
        if (n == 0 || errno == ECONNRESET)
            ::_exit(static_cast<int>(OtherUserOutcome::ClosedUnread));
        ::_exit(static_cast<int>(OtherUserOutcome::TimedOut));
    }
    if (child < 0)
        return OtherUserOutcome::SetupFailed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return OtherUserOutcome::Lost;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? static_cast<OtherUserOutcome>(WEXITSTATUS(status)) : OtherUserOutcome::Lost;
}

}  // namespace VRK::Test
