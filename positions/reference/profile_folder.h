#pragma once
// Where the reference profiles and the error-report file lie: a folder path under a root
// folder (the application folder unless a test or the composition root gives another),
// each missing folder created.

#include <string>
#include <string_view>

namespace VRK::KORV {

// rootFolder + '/' + relative ('/'-separated), created when missing; empty when it cannot
// be created. An empty root is the application folder.
std::string ProfileFolderPath(const std::string& rootFolder, std::string_view relative);

// Copies text into a fixed char field, cut to width - 1 bytes and zero-padded behind it.
void CopyFixedText(char* field, std::size_t width, std::string_view text);

// The text of a fixed char field up to its first zero byte (at most width bytes).
std::string FixedText(const char* field, std::size_t width);

}  // namespace VRK::KORV
