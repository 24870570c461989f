#include "platform/process_restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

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
    FdGuard() = default;
    explicit FdGuard(int d) : fd(d) {}
    FdGuard(FdGuard&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// What a noted descriptor was opened on: the same number later open on another file is
// not what the starter handed over.
struct NotedDescriptor {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

// Written by NoteStartupDescriptors on the main thread before any other thread runs; read
// by the restart afterwards. Process-wide as the descriptors are: they are the process's.
std::vector<NotedDescriptor>& Noted()
{
    static std::vector<NotedDescriptor> noted;
    return noted;
}

bool Identify(int fd, NotedDescriptor& out)
{
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) != 0 || ::fstat(fd, &status) != 0)
        return false;
    out = {fd, status.st_dev, status.st_ino};
    return true;
}

}  // namespace

std::string SelfExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::string(path, static_cast<std::size_t>(n));
}

void NoteStartupDescriptors()
{
    std::vector<NotedDescriptor> noted;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            NotedDescriptor descriptor;
            if (end != entry->d_name && *end == '\0' && fd >= kFirstHandedFd && fd <= INT_MAX && fd != own &&
                Identify(static_cast<int>(fd), descriptor))
                noted.push_back(descriptor);
        }
        ::closedir(folder);
    }
    std::sort(noted.begin(), noted.end(),
              [](const NotedDescriptor& a, const NotedDescriptor& b) { return a.fd < b.fd; });
    Noted() = std::move(noted);
}

std::vector<int> StartupDescriptorsStillOpen()
{
    std::vector<int> open;
    for (const NotedDescriptor& noted : Noted()) {
        NotedDescriptor now;
        if (Identify(noted.fd, now) && now.device == noted.device && now.inode == noted.inode)
            open.push_back(noted.fd);
    }
    return open;
}

std::vector<std::string> BuildRestartArguments(const std::string& executable, pid_t oldProcess, int credentialFd)
{
    std::vector<std::string> arguments{
        executable, std::string(kProcessIdSwitch) + "\"" + std::to_string(static_cast<long>(oldProcess)) + "\""};
    if (credentialFd >= 0)
        arguments.push_back(std::string(kCredentialFdSwitch) + std::to_string(credentialFd));
    return arguments;
}

bool SpawnWithInheritedPipe(const std::string& executable, const std::vector<std::string>& arguments,
                            const std::vector<int>& handed, const std::string& payload, pid_t& child,
                            std::string& error)
{
    if (payload.size() > kMaxCredentialBytes) {
        error = "credentials too long";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    struct ActionsGuard {
        posix_spawn_file_actions_t* actions;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
    } actionsGuard{&actions};

    std::vector<int> sources = handed;
    FdGuard readEnd;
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
        sources.push_back(readEnd.fd);
    }
    // Each source is first copied above the numbers the copy gets, so placing one never
    // overwrites another still to be placed; dup2 makes the placed copy inheritable.
    const int past = kFirstHandedFd + static_cast<int>(sources.size());
    std::vector<FdGuard> lifted;
    lifted.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const int high = ::fcntl(sources[i], F_DUPFD_CLOEXEC, past);
        if (high < 0) {
            error = ErrorText("fcntl", errno);
            return false;
        }
        lifted.emplace_back(high);
        const int rc = posix_spawn_file_actions_adddup2(&actions, high, kFirstHandedFd + static_cast<int>(i));
        if (rc != 0) {
            error = ErrorText("posix_spawn_file_actions_adddup2", rc);
            return false;
        }
    }
    const int closed = posix_spawn_file_actions_addclosefrom_np(&actions, past);
    if (closed != 0) {
        error = ErrorText("posix_spawn_file_actions_addclosefrom_np", closed);
        return false;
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
    const std::vector<int> handed = StartupDescriptorsStillOpen();
    const int credentialFd = withCredentials ? kFirstHandedFd + static_cast<int>(handed.size()) : -1;
    const bool started = SpawnWithInheritedPipe(executable, BuildRestartArguments(executable, ::getpid(), credentialFd),
                                                handed, payload, child, error);
    // The payload's bytes are overwritten before they are freed.
    std::fill(payload.begin(), payload.end(), '\0');
    return started;
}

bool ProcessRuns(pid_t process)
{
    if (process <= 0 || (::kill(process, 0) != 0 && errno != EPERM))
        return false;
    // "pid (name) state ...": the name may hold anything, the last ')' ends it.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(process));
    FdGuard file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return true;  // no /proc to ask: it exists
    char text[512];
    const ssize_t n = ::read(file.fd, text, sizeof text - 1);
    if (n <= 0)
        return true;
    text[n] = '\0';
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || close[1] != ' ')
        return true;
    return close[2] != 'Z' && close[2] != 'X';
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
