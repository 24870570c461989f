#include "platform/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace VRK::Platform {

namespace {

// WriteFileAtomic's temporary file: the path, this, and mkstemp's six letters.
constexpr const char* kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryLetters = 6;

std::string ParentFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view contents)
{
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::string ApplicationFolder()
{
    if (const char* home = std::getenv(kHomeVariable); home != nullptr && *home != '\0') {
        std::string folder(home);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    return ProgramFolder();
}

std::string ProgramFolder()
{
    std::vector<char> target(4096);
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size() - 1);
    if (length <= 0)
        return ".";
    return ParentFolder(std::string(target.data(), static_cast<std::size_t>(length)));
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

bool IsDirectory(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool CreateFolderPath(const std::string& path)
{
    if (path.empty())
        return false;
    std::string built = path.front() == '/' ? "/" : "";
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            if (!built.empty() && built.back() != '/')
                built += '/';
            built.append(path, start, end - start);
            if (!IsDirectory(built) && ::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
        start = end + 1;
    }
    return IsDirectory(path);
}

bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool IsNonRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& contents)
{
    // Opened without waiting and read only when it is a regular file: a FIFO or a device
    // under a file's name would otherwise hold the reader (start-up) for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    std::string data;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (got == 0)
            break;
        data.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    contents = std::move(data);
    return true;
}

namespace {

bool WriteAndRename(const std::string& path, std::string_view contents, bool waitForDisk)
{
    std::string temporary = path + kTemporarySuffix + std::string(kTemporaryLetters, 'X');
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // Keep the old file's permissions; a new file gets the usual ones.
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, contents) && (!waitForDisk || ::fsync(fd) == 0);
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view contents) { return WriteAndRename(path, contents, true); }

std::vector<std::string> RemoveStaleTemporaries(const std::string& path)
{
    std::vector<std::string> removed;
    const auto slash = path.rfind('/');
    const std::string folder = ParentFolder(path);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kTemporarySuffix;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return removed;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // Exactly what mkstemp makes of the pattern: the prefix and six letters or digits.
        if (name.size() != prefix.size() + kTemporaryLetters || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        const std::string stale = (folder == "/" ? folder : folder + "/") + name;
        struct stat info {};
        if (::lstat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(stale.c_str()) == 0)
            removed.push_back(stale);
    }
    return removed;
}

bool WriteSettingsFile(const std::string& path, std::string_view contents)
{
    return WriteAndRename(path, contents, false);
}

}  // namespace VRK::Platform
