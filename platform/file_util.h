#pragma once

#include <string>
#include <string_view>
#include <vector>

// Files and folders as the program uses them: the application folder, folder creation,
// whole-file reads and crash-safe rewrites. Stateless; safe from any thread. Failures
// come back as false with errno left as the system set it, for the caller to log.
namespace VRK::Platform {

// The environment variable that moves the application folder (tests, portable data).
inline constexpr const char* kHomeVariable = "KORVU_HOME";

// The folder of the program file (a portable install keeps its data beside it), or
// $KORVU_HOME when set and not empty. No trailing '/'.
std::string ApplicationFolder();
// The folder of the program file itself, whatever $KORVU_HOME says: what was installed
// with the program (its Plugin folder) lies there. No trailing '/'.
std::string ProgramFolder();

// folder + '/' + name, without doubling a '/' already at the end of folder.
std::string JoinPath(std::string_view folder, std::string_view name);

bool IsDirectory(const std::string& path);
bool FileExists(const std::string& path);

// Creates every missing folder of a '/'-separated path; true when all exist afterwards.
bool CreateFolderPath(const std::string& path);

// A name from outside that may become one path component: not empty, no '/' or '\',
// not "." or "..", no control characters.
bool IsPlainFileName(std::string_view name);

// The whole file; false when it cannot be opened or read, or is no regular file (errno
// EINVAL: a FIFO, a device or a folder under the name).
bool ReadWholeFile(const std::string& path, std::string& contents);
// The name exists and is something other than a regular file (or a link to one).
bool IsNonRegularFile(const std::string& path);

// Writes the bytes to a temporary file in the same folder, flushes it to disk and
// renames it over path, so a crash leaves either the old or the new file whole.
bool WriteFileAtomic(const std::string& path, std::string_view contents);
// As WriteFileAtomic, without waiting for the disk: for settings files, and for a new empty
// file a crash can lose nothing of (a first start writes a few dozen, and each wait cost up
// to a tenth of a second). A crash of the program still finds the old file or the new one
// whole; a power loss may take a setting back. Trades, orders and every other record with
// contents keep WriteFileAtomic.
bool WriteSettingsFile(const std::string& path, std::string_view contents);
// Removes the temporary files a WriteFileAtomic of path left beside it when the process was
// killed mid-way ("<path>.tmpXXXXXX"); the paths removed. Only for a file that one thread
// writes: another writer's temporary file in progress would go too.
std::vector<std::string> RemoveStaleTemporaries(const std::string& path);

}  // namespace VRK::Platform
