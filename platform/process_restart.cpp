#include "platform/process_restart.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace VRK::Platform {

namespace {

std::string ErrorText(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Closes a descriptor when it goes out of scope.
struct FdGuard {
    int fd = -1;
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::string SelfExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::string(path, static_cast<std::size_t>(n));
}

std::vector<std::string> BuildRestartArguments(const std::string& executable, pid_t oldProcess, bool withCredentials)
{
    std::vector<std::string> arguments{
        executable, std::string(kProcessIdSwitch) + "\"" + std::to_string(static_cast<long>(oldProcess)) + "\""};
    if (withCredentials)
        arguments.push_back(std::string(kCredentialFdSwitch) + std::to_string(kCredentialFd));
    return arguments;
}

bool SpawnWithInheritedPipe(const std::string& executable, const std::vector<std::string>& arguments,
                            const std::string& payload, pid_t& child, std::string& error)
{
    if (payload.size() > kMaxCredentialBytes) {
        error = "credentials too long";
        return false;
    }
    FdGuard readEnd;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    struct ActionsGuard {
        posix_spawn_file_actions_t* actions;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
    } actionsGuard{&actions};

    if (!payload.empty()) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error = ErrorText("pipe2", errno);
            return false;
        }
        readEnd.fd = fds[0];
        FdGuard writeEnd{fds[1]};
        // The pipe holds the whole payload before the copy starts, so nothing waits on it.
        if (!WriteAll(writeEnd.fd, payload.data(), payload.size())) {
            error = ErrorText("write", errno);
            return false;
        }
        if (readEnd.fd == kCredentialFd) {
            const int moved = ::fcntl(readEnd.fd, F_DUPFD_CLOEXEC, kCredentialFd + 1);
            if (moved < 0) {
                error = ErrorText("fcntl", errno);
                return false;
            }
            ::close(readEnd.fd);
            readEnd.fd = moved;
        }
        // dup2 onto the agreed number; the copy it makes is inheritable, the original is not.
        const int rc = posix_spawn_file_actions_adddup2(&actions, readEnd.fd, kCredentialFd);
        if (rc != 0) {
            error = ErrorText("posix_spawn_file_actions_adddup2", rc);
            return false;
        }
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const int rc = ::posix_spawn(&child, executable.c_str(), &actions, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = ErrorText("posix_spawn", rc);
        return false;
    }
    return true;
}

bool RestartWithCredentials(const std::string& loginId, const std::string& password, pid_t& child, std::string& error)
{
    const std::string executable = SelfExecutablePath();
    if (executable.empty()) {
        error = "the program's own path is unknown";
        return false;
    }
    const bool withCredentials = !loginId.empty() && !password.empty();
    std::string payload;
    if (withCredentials) {
        payload.append(loginId).push_back('\0');
        payload.append(password).push_back('\0');
    }
    const bool started = SpawnWithInheritedPipe(
        executable, BuildRestartArguments(executable, ::getpid(), withCredentials), payload, child, error);
    // The payload's bytes are overwritten before they are freed.
    std::fill(payload.begin(), payload.end(), '\0');
    return started;
}

int CredentialFdFromArguments(int argc, const char* const* argv)
{
    const std::size_t prefix = std::strlen(kCredentialFdSwitch);
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || std::strncmp(argv[i], kCredentialFdSwitch, prefix) != 0)
            continue;
        char* end = nullptr;
        const long fd = std::strtol(argv[i] + prefix, &end, 10);
        if (end != argv[i] + prefix && *end == '\0' && fd >= 0 && fd <= INT_MAX)
            return static_cast<int>(fd);
    }
    return -1;
}

bool ReadCredentialPipe(int fd, std::string& loginId, std::string& password)
{
    if (fd < 0)
        return false;
    FdGuard guard{fd};
    std::string data;
    char buffer[512];
    while (data.size() <= kMaxCredentialBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    const std::size_t first = data.find('\0');
    const std::size_t second = first == std::string::npos ? std::string::npos : data.find('\0', first + 1);
    const bool ok = second != std::string::npos && first > 0;
    if (ok) {
        loginId = data.substr(0, first);
        password = data.substr(first + 1, second - first - 1);
    }
    std::fill(data.begin(), data.end(), '\0');
    return ok;
}

}  // namespace VRK::Platform
