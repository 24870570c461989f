#pragma once
// Starting a new copy of the program, optionally logging in with the current user's
// credentials. The copy is started with posix_spawn and an argument vector (never through a
// shell); the login id and password reach it through a pipe it inherits, so they appear in
// neither its argument vector nor its environment:
//
//   KORVU64R /ProcessID="<old pid>" /CredentialFD=<fd>     the pipe holds "id\0password\0"
//
// The copy inherits what this process was itself given when it started (its standard
// descriptors and any other descriptor its starter left open for it, such as a lock its
// starter waits on) and nothing this process opened: an old copy's sockets, listeners and
// files would otherwise outlive it in the new one.

#include <sys/types.h>
#include <string>
#include <vector>

namespace VRK::Platform {

inline constexpr const char* kProcessIdSwitch = "/ProcessID=";
inline constexpr const char* kCredentialFdSwitch = "/CredentialFD=";
// The first descriptor number a copy gets past its standard three.
inline constexpr int kFirstHandedFd = 3;
// Larger credentials are refused: the pipe is filled before the copy starts.
inline constexpr std::size_t kMaxCredentialBytes = 4096;

// The path of the running program (/proc/self/exe); empty when unknown.
std::string SelfExecutablePath();

// Notes the descriptors this process holds now above the standard three that stay open
// across an exec: called first thing in main, they are the ones its starter handed it.
// Each call replaces the notes. Thread: the main thread, before any other starts.
void NoteStartupDescriptors();
// The noted descriptors that are still open on what they were given for (a number closed
// and reused since for something else is not one of them), in ascending order.
std::vector<int> StartupDescriptorsStillOpen();

// The argument vector of the new copy: the program, the old process id, and the pipe's
// descriptor number when credentials are passed (credentialFd >= 0).
std::vector<std::string> BuildRestartArguments(const std::string& executable, pid_t oldProcess, int credentialFd);

// Starts the program with the argument vector. The copy gets the standard three
// descriptors, then `handed` under the numbers from kFirstHandedFd on, in their order,
// then, when payload is not empty, a pipe holding it (number kFirstHandedFd +
// handed.size()); every other descriptor is closed in the copy. The environment is the
// caller's. False, with the reason, when nothing was started.
bool SpawnWithInheritedPipe(const std::string& executable, const std::vector<std::string>& arguments,
                            const std::vector<int>& handed, const std::string& payload, pid_t& child,
                            std::string& error);

// Starts a new copy of the running program with the credentials (none when either is
// empty), handing it the descriptors still open of those this process was started with.
bool RestartWithCredentials(const std::string& loginId, const std::string& password, pid_t& child, std::string& error);

// Whether the process still runs: it exists and has not ended (a process that ended but
// was not yet collected by its parent has ended).
bool ProcessRuns(pid_t process);

// In the new copy: the descriptor named by a "/CredentialFD=" argument, or -1.
int CredentialFdFromArguments(int argc, const char* const* argv);
// Reads "id\0password\0" from the descriptor and closes it. False when it holds no such pair.
bool ReadCredentialPipe(int fd, std::string& loginId, std::string& password);

}  // namespace VRK::Platform
