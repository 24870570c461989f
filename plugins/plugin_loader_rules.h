#pragma once
// The loader's decisions that need no loaded library: which files of the plug-in folder
// are candidates and in what order, the order file's pairs, whether a file may be loaded
// or moved at all (its owner and permissions), and whether a library's widget-toolkit
// import matches the host's.
//
// Thread: free functions over their arguments; no shared state.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace VRK::Plugins {

// Library file names the loader never loads, compared case-sensitively: the toolkit and
// runtime libraries an installer may leave beside the plug-ins.
bool IsOnSkipList(std::string_view fileName);

// Lines "name,number" of "DLLOrder.csv"; lines without exactly two non-empty fields are
// passed over. Nothing reads the numbers for the load order.
std::map<std::string, int> ParseDllOrder(std::string_view text);

// The candidate plug-ins of a folder's listing: names ending in ".so" (and longer than it),
// not on the skip list, ordered byte by byte (upper-case letters first).
std::set<std::string> OrderPluginFiles(const std::set<std::string>& listing);

// Whether a file may be moved, loaded or run: a regular file (not a link) owned by this
// user or root, writable by neither group nor others, in a folder of the same kind. The
// reason names what failed; "Unsafe file permissions" for an owner or mode refusal.
inline constexpr const char* kUnsafePermissions = "Unsafe file permissions";
bool IsSafeFileToRun(const std::string& path, std::string& reason);

// The widget-toolkit library the host itself imports (from its own program file), or the
// toolkit it was built against when the program file cannot be read.
std::string HostWidgetLibraryName();

// "" when the library may load; else the update list's reason: the joined names followed
// by " is not match with KORVU". A library that imports no widget library passes.
std::string CheckWidgetLibrary(const std::string& matching, const std::string& hostName);

}  // namespace VRK::Plugins
