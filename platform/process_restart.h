#pragma once
// Starting a new copy of the program that logs in with the current user's credentials.
// The copy is started with posix_spawn and an argument vector (never through a shell);
// the login id and password reach it through a pipe it inherits, so they appear in
// neither its argument vector nor its environment:
//
//   KORVU64R /ProcessID="<old pid>" /CredentialFD=<fd>     the pipe holds "id\0password\0"

#include <sys/types.h>
#include <string>
#include <vector>

namespace VRK::Platform {

inline constexpr const char* kProcessIdSwitch = "/ProcessID=";
inline constexpr const char* kCredentialFdSwitch = "/CredentialFD=";
// The descriptor number the new copy finds the credential pipe under.
inline constexpr int kCredentialFd = 100;
// Larger credentials are refused: the pipe is filled before the copy starts.
inline constexpr std::size_t kMaxCredentialBytes = 4096;

// The path of the running program (/proc/self/exe); empty when unknown.
std::string SelfExecutablePath();

// The argument vector of the new copy: the program, the old process id, and the pipe's
// descriptor when credentials are passed.
std::vector<std::string> BuildRestartArguments(const std::string& executable, pid_t oldProcess, bool withCredentials);

// Starts the program with the argument vector; payload, when not empty, is written to a
// pipe whose read end the program inherits as descriptor kCredentialFd. The environment
// is the caller's. False, with the reason, when nothing was started.
bool SpawnWithInheritedPipe(const std::string& executable, const std::vector<std::string>& arguments,
                            const std::string& payload, pid_t& child, std::string& error);

// Starts a new copy of the running program with the credentials (none when either is empty).
bool RestartWithCredentials(const std::string& loginId, const std::string& password, pid_t& child, std::string& error);

// In the new copy: the descriptor named by a "/CredentialFD=" argument, or -1.
int CredentialFdFromArguments(int argc, const char* const* argv);
// Reads "id\0password\0" from the descriptor and closes it. False when it holds no such pair.
bool ReadCredentialPipe(int fd, std::string& loginId, std::string& password);

}  // namespace VRK::Platform
