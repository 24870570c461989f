#pragma once

#include <string>
#include <string_view>

#include "platform/file_util.h"

// Folders and files under the application folder. Folder names keep their fixed spelling and are
// written with '/' ("Data/ShortCut"); a '\' in a relative path is read as '/' too.
namespace VRK::Util {

using VRK::Platform::CreateFolderPath;
using VRK::Platform::IsDirectory;
using VRK::Platform::IsPlainFileName;

// The application folder, then each folder of the relative path (each created when
// missing), then, when given, '/' and the file name. Empty when the relative path is
// empty, or when one of its folders or the file name is not a plain name (no "..", no
// separators: names reaching here may come from outside).
std::string MakeAppFolderPath(std::string_view relativeFolders, std::string_view fileName = {});

}  // namespace VRK::Util
