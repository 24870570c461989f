#include "base/app_paths.h"

#include "base/text_util.h"

namespace VRK::Util {

std::string MakeAppFolderPath(std::string_view relativeFolders, std::string_view fileName)
{
    if (relativeFolders.empty())
        return {};
    if (!fileName.empty() && !IsPlainFileName(fileName))
        return {};
    std::string path = VRK::Platform::ApplicationFolder();
    std::string relative(relativeFolders);
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    for (const auto& folder : SplitString(relative, '/')) {
        if (folder.empty())
            continue;
        if (!IsPlainFileName(folder))
            return {};
        path = VRK::Platform::JoinPath(path, folder);
        // A folder that cannot be made still yields its path; opening the file reports it.
        if (!IsDirectory(path))
            CreateFolderPath(path);
    }
    if (!fileName.empty())
        path = VRK::Platform::JoinPath(path, fileName);
    return path;
}

}  // namespace VRK::Util
