#include "quotix/shell/watch_manager_rules.h"

#include <ctime>
#include <filesystem>

#include "base/app_paths.h"

namespace VRK::Quotix {

namespace fs = std::filesystem;

std::string NextNewWatchName(const std::function<bool(const std::string&)>& taken)
{
    for (int n = 1;; ++n) {
        std::string name = "New Watch " + std::to_string(n);
        if (!taken(name))
            return name;
    }
}

OpenWatchAction DecideOpenWatch(bool force, bool open, bool sameFolder, const std::function<bool()>& fileOk)
{
    if (!force && open && sameFolder)
        force = true;
    if (force && open)
        return OpenWatchAction::BringForward;
    if (!fileOk())
        return OpenWatchAction::OpenFailed;
    return open ? OpenWatchAction::AlreadyCreated : OpenWatchAction::Create;
}

RestoreAction DecideRestore(const std::string& name, IRestoreFiles& files)
{
    if (name.empty() || !Util::IsPlainFileName(name))
        return RestoreAction::BadName;
    if (files.WatchFileOpens())
        return RestoreAction::Create;
    if (!files.TemporaryOpens())
        return RestoreAction::Nothing;
    return files.TemporaryWhole() ? RestoreAction::MoveTemporary : RestoreAction::KeepTemporary;
}

std::int64_t DayCutOffTime(std::int64_t now)
{
    const std::time_t seconds = static_cast<std::time_t>(now);
    std::tm fields{};
    if (::localtime_r(&seconds, &fields) == nullptr)
        return 0;
    fields.tm_hour = 15;
    fields.tm_min = 0;
    fields.tm_sec = 0;
    fields.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&fields));
}

std::map<std::string, int> ReadRecentFiles(const std::function<bool(const std::string& name, std::string& value)>& read)
{
    std::map<std::string, int> files;
    for (int number = 1; number <= 10; ++number) {
        std::string value;
        if (!read(std::to_string(number), value))
            break;
        if (!value.empty())
            files[value] = number;
    }
    return files;
}

std::vector<std::pair<std::string, std::string>> RecentFileValues(const std::map<std::string, int>& files)
{
    std::vector<std::pair<std::string, std::string>> values;
    int number = 0;
    for (const auto& [path, ignored] : files)
        values.emplace_back(std::to_string(++number), path);
    return values;
}

std::string FormatRecentFileName(const std::string& path, int number, std::string* title)
{
    const auto slash = path.find_last_of("\\/");
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const auto extension = name.find(".qrf"); extension != std::string::npos)
        name.resize(extension);
    if (title != nullptr)
        *title = name;
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    const std::string head = "&QuotixList\\&" + std::to_string(number) + " " + name + "  ";
    constexpr std::size_t kLimit = 64;
    if (head.size() + folder.size() <= kLimit)
        return head + folder;
    // The first part and as much of the end as fits: "/home/../Watch".
    const auto first = folder.find('/', folder.empty() || folder[0] != '/' ? 0 : 1);
    const std::string start = first == std::string::npos ? std::string() : folder.substr(0, first);
    const std::size_t room = kLimit > head.size() + start.size() + 4 ? kLimit - head.size() - start.size() - 4 : 0;
    std::string tail = folder.size() > room ? folder.substr(folder.size() - room) : folder;
    if (const auto cut = tail.find('/'); cut != std::string::npos)
        tail = tail.substr(cut + 1);
    return head + start + "/../" + tail;
}

bool SaveDue(bool modified, bool sortedOrGrouped, bool columnsDiffer) { return modified || sortedOrGrouped || columnsDiffer; }

std::string WatchFilePath(const std::string& folder, const std::string& name)
{
    return (fs::path(folder) / (name + ".qrf")).string();
}

std::string SaveAsStartFolder(const std::string& chosenBefore, const std::string& watchFolder,
                              const std::string& savedWatchFolder)
{
    if (!chosenBefore.empty())
        return chosenBefore;
    if (!watchFolder.empty())
        return watchFolder;
    return savedWatchFolder;
}

}  // namespace VRK::Quotix
