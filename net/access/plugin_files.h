#pragma once
// Plug-in files that the access server sends (6003) and the plug-in update request
// (9225/9226). A file is written only under a plain file name inside the "Plugin" folder,
// into a temporary file of that folder, and renamed over the old file only when its
// transfer is complete (the next file's name or the update response closes it); a transfer
// broken off by a new walk or the session's end leaves the old file as it was. The state
// is a member of the session's CDownloadSequence (net/access/message_sequence.h).

#include <string>

namespace VRK::Net {

inline constexpr const char* kPluginFolder = "Plugin";
inline constexpr std::size_t kPluginFileNameChars = 260;
// Suffix of the file a plug-in is received into, beside its final name.
inline constexpr const char* kPluginPartSuffix = ".part";

}  // namespace VRK::Net
