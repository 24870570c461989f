#pragma once
// A full disk for tests: a body runs in a child process that sees a small tmpfs of its own
// mounted on a fresh temporary folder. The child has its own mount namespace (as root, or
// through a user namespace), so nobody else sees the mount and it goes with the child.
// Machines that allow neither report Unavailable, and the test skips with the reason.

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace VRK::Test {

enum class ChildOutcome { Passed, Failed, Unavailable };

struct ChildReport {
    ChildOutcome outcome = ChildOutcome::Unavailable;
    std::string text;  // the failures the body found, or why there was no file system
};

namespace Detail {

inline constexpr int kUnavailableStatus = 77;

inline bool WriteText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

inline void Report(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// In the child: a private mount namespace, then the tmpfs. Answers why not, or "".
inline std::string MountSmallFilesystem(const std::string& folder, std::size_t bytes)
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        WriteText("/proc/self/setgroups", "deny");
        if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return std::string("no user namespace map: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts not made private: ") + std::strerror(errno);
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("tmpfs not mounted: ") + std::strerror(errno);
    return {};
}

}  // namespace Detail

// Runs body(folder) in a child on a tmpfs of the given size; body answers the failures it
// found (empty: passed). Only the child's thread runs there, so body must not rely on
// threads of the parent.
inline ChildReport RunOnSmallFilesystem(std::size_t bytes, const std::function<std::string(const std::string&)>& body)
{
    ChildReport report;
    std::string folder = (std::filesystem::temp_directory_path() / "korvu-fullfs-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        report.text = "no temporary folder";
        return report;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::filesystem::remove_all(folder);
        report.text = "no pipe";
        return report;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string why = Detail::MountSmallFilesystem(folder, bytes);
        if (!why.empty()) {
            Detail::Report(pipeFds[1], why);
            ::_exit(Detail::kUnavailableStatus);
        }
        std::string failures;
        try {
            failures = body(folder);
        } catch (const std::exception& e) {
            failures = std::string("exception: ") + e.what();
        }
        Detail::Report(pipeFds[1], failures);
        ::_exit(failures.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    char chunk[4096];
    ssize_t n = 0;
    while (child > 0 && (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0)
        report.text.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        report.text = "no child process";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == Detail::kUnavailableStatus) {
        report.outcome = ChildOutcome::Unavailable;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        report.outcome = ChildOutcome::Passed;
    } else {
        report.outcome = ChildOutcome::Failed;
        if (!WIFEXITED(status))
            report.text += " (child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return report;
}

// Fills the file system of folder with one file until it refuses more; answers its path.
inline std::string FillUp(const std::string& folder)
{
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return path;
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last partial page, byte by byte.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    return path;
}

// What a child's body found wrong, line by line; the body answers Text().
class CChildChecks {
public:
    void Expect(bool ok, const std::string& what)
    {
        if (!ok)
            m_failures += what + "\n";
    }
    const std::string& Text() const { return m_failures; }

private:
    std::string m_failures;
};

// Counts how often needle occurs in text.
inline std::size_t CountOf(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

}  // namespace VRK::Test

// Runs a body on a small file system and turns its report into the test's result.
#define KORVU_EXPECT_ON_SMALL_FILESYSTEM(bytes, body)                                            \
    do {                                                                                         \
        const ::VRK::Test::ChildReport report_ = ::VRK::Test::RunOnSmallFilesystem(bytes, body); \
        if (report_.outcome == ::VRK::Test::ChildOutcome::Unavailable)                           \
            GTEST_SKIP() << "no small file system on this machine: " << report_.text;            \
        EXPECT_EQ(report_.outcome, ::VRK::Test::ChildOutcome::Passed) << report_.text;           \
    } while (0)
