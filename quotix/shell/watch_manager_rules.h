#pragma once
// The watch manager's decisions, apart from any window: default names, what opening a
// watch file does, what a saved workspace entry restores, the day's cut-off time, the
// recent-file list and its menu text, and when a save has something to write.

#include "quotix/shell/shell_floor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace VRK::Quotix {

// "New Watch n" with the smallest n from 1 that taken refuses.
std::string NextNewWatchName(const std::function<bool(const std::string&)>& taken);

// Opening the watch file of a name and folder.
enum class OpenWatchAction {
    Create,          // a new bar for the file
    BringForward,    // the watch is open: shown and focused
    AlreadyCreated,  // "Watch Already Created": the name is open from another folder
    OpenFailed,      // "Watch Open Failed": the file cannot be read and written
};
// open: the name is open; sameFolder: from exactly this folder; fileOk: the file opens for
// reading and writing (asked only when the decision needs it).
OpenWatchAction DecideOpenWatch(bool force, bool open, bool sameFolder, const std::function<bool()>& fileOk);

// A saved workspace entry (its "WatchName" and "WatchFilePath").
enum class RestoreAction {
    Create,         // the watch file is there
    MoveTemporary,  // only the interrupted save's "~" file, read whole: moved into place, then made
    KeepTemporary,  // only a "~" file cut short: it stays where it is, nothing restored
    Nothing,        // neither file
    BadName,        // a name that is not a plain file name (or no name): nothing touched
};
// The entry's files as the decision asks about them, each only when it needs the answer (a
// bad name touches no file). The manager answers from the disk. Thread: the caller's.
class IRestoreFiles {
public:
    virtual ~IRestoreFiles() = default;
    // The watch file opens for reading and writing.
    virtual bool WatchFileOpens() = 0;
    // The interrupted save's "~" file opens for reading and writing.
    virtual bool TemporaryOpens() = 0;
    // The "~" file's records read whole.
    virtual bool TemporaryWhole() = 0;
};
RestoreAction DecideRestore(const std::string& name, IRestoreFiles& files);

// 15:00 of now's local calendar date (seconds since 1970), by the zone's rules.
std::int64_t DayCutOffTime(std::int64_t now);

// The recent-file values "1" to "10": stops at the first that cannot be read, skips empty ones.
std::map<std::string, int> ReadRecentFiles(const std::function<bool(const std::string& name, std::string& value)>& read);
// The paths as saved: in path order, numbered from 1.
std::vector<std::pair<std::string, std::string>> RecentFileValues(const std::map<std::string, int>& files);

// The menu text of a recent file: "&QuotixList\&<n> <title>  <folder>", the folder's '\'
// shown as '/', and a folder shortened with "/../" when the text would pass 64 characters.
// title receives the file's title (its name up to ".qrf").
std::string FormatRecentFileName(const std::string& path, int number, std::string* title = nullptr);

// A save writes when something changed, when the rows are sorted or grouped, or when the
// columns differ from the stored layout.
bool SaveDue(bool modified, bool sortedOrGrouped, bool columnsDiffer);

// The file of a watch.
std::string WatchFilePath(const std::string& folder, const std::string& name);

// Where the Save-As dialog opens: the folder chosen on the try before (a retry), else the
// watch's own folder, else the saved-watch folder. Never the process's current folder,
// which depends on how the program was started.
std::string SaveAsStartFolder(const std::string& chosenBefore, const std::string& watchFolder,
                              const std::string& savedWatchFolder);

}  // namespace VRK::Quotix
