/*
 * Judges plug-in files by name, file status and imported library names, before anything is mapped.
 * OrderPluginFiles narrows a folder's listing to candidates through IsOnSkipList, IsSafeFileToRun
 * refuses a file for its type, owner, mode or folder, and CheckWidgetLibrary compares its widget
 * import with the name from HostWidgetLibraryName. The functions keep no state between calls, so
 * the order of use is the caller's.
 */
#include "plugins/plugin_loader_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/process_restart.h"
#include "plugins/elf_reader.h"

namespace VRK::Plugins {

namespace {

constexpr std::string_view kPluginSuffix = ".so";

constexpr std::array<std::string_view, 4> kSkipList = {
    "libstdc++.so",
    "libgcc_s.so",
    "libQt6Core.so",
    "libQt6Widgets.so",
};

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A carriage return is cut at the back only, so lines ending in CR LF parse like plain ones.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool SafeMode(const struct stat& status)
{
    const uid_t self = ::geteuid();
    return (status.st_uid == self || status.st_uid == 0) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool IsOnSkipList(std::string_view fileName)
{
    for (const std::string_view skipped : kSkipList)
        if (fileName == skipped)
            return true;
    return false;
}

std::map<std::string, int> ParseDllOrder(std::string_view text)
{
    std::map<std::string, int> order;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trim(text.substr(0, end));
        // The last line may lack a line feed: end is then text.size(), and the clamp keeps
        // remove_prefix within the view. For "a.so,3" end is 6 and 6 characters go, not 7.
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos)
            continue;
        const std::string_view name = Trim(line.substr(0, comma));
        const std::string_view number = Trim(line.substr(comma + 1));
        if (name.empty() || number.empty())
            continue;
        // Stays 0 when the field does not start with a number that fits; "12x" gives 12. A later
        // line for the same name replaces the earlier value.
        int value = 0;
        std::from_chars(number.data(), number.data() + number.size(), value);
        order[std::string(name)] = value;
    }
    return order;
}

std::set<std::string> OrderPluginFiles(const std::set<std::string>& listing)
{
    std::set<std::string> files;
    for (const std::string& name : listing) {
        // The length test comes first: for a name shorter than the suffix the subtraction would
        // wrap round and compare would throw.
        if (name.size() <= kPluginSuffix.size() ||
            name.compare(name.size() - kPluginSuffix.size(), kPluginSuffix.size(), kPluginSuffix) != 0)
            continue;
        if (!IsOnSkipList(name))
            files.insert(name);
    }
    return files;
}

bool IsSafeFileToRun(const std::string& path, std::string& reason)
{
    struct stat status {};
    // lstat looks at a link itself, not at its target, so the S_ISREG test below refuses links.
    if (::lstat(path.c_str(), &status) != 0) {
        reason = std::string("not readable: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode) || !SafeMode(status)) {
        reason = kUnsafePermissions;
        return false;
    }
    const std::size_t slash = path.find_last_of('/');
    // "x.so" is judged in ".", "/x.so" in "/". Whoever may write the folder can replace the file,
    // so the folder's mode counts too.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode) || !SafeMode(folderStatus)) {
        reason = kUnsafePermissions;
        return false;
    }
    reason.clear();
    return true;
}

std::string HostWidgetLibraryName()
{
    ImportScanner scanner;
    if (scanner.Scan(Platform::SelfExecutablePath()) && !scanner.Matching().empty())
        return scanner.Matching();
    return "libQt" + std::to_string(QT_VERSION_MAJOR) + "Widgets.so." + std::to_string(QT_VERSION_MAJOR);
}

std::string CheckWidgetLibrary(const std::string& matching, const std::string& hostName)
{
    if (matching.empty() || matching == hostName)
        return {};
    return matching + " is not match with KORVU";
}

}  // namespace VRK::Plugins
