/*
 * Builds and creates the folders the profiles lie in, and moves text into and out of fixed-width
 * char fields.
 */
#include "positions/reference/profile_folder.h"

#include <cstring>

#include "base/log/vrk_log.h"
#include "platform/file_util.h"

namespace VRK::KORV {

std::string ProfileFolderPath(const std::string& rootFolder, std::string_view relative)
{
    const std::string root = rootFolder.empty() ? VRK::Platform::ApplicationFolder() : rootFolder;
    const std::string folder = VRK::Platform::JoinPath(root, relative);
    // Callers tell failure by the empty path, as CInterestRateProfile::Load does before it opens
    // its file.
    if (!VRK::Platform::CreateFolderPath(folder)) {
        VRK::Util::CVRKLog::Log(("Folder could not be created: " + folder).c_str(), errno,
                                "VRK::KORV::ProfileFolderPath", __LINE__);
        return {};
    }
    return folder;
}

void CopyFixedText(char* field, std::size_t width, std::string_view text)
{
    // With width 0, width - 1 would wrap to a huge count.
    if (width == 0)
        return;
    std::memset(field, 0, width);
    // The last byte stays zero: "ABCDE" in a field of 4 becomes "ABC" and a zero.
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

std::string FixedText(const char* field, std::size_t width)
{
    std::size_t length = 0;
    // The width is tested first, so a field filled without a zero byte is not read past its end.
    while (length < width && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

}  // namespace VRK::KORV
