#include "ui/ui_conversions.h"

#include <sys/stat.h>

#include <vector>

#include "base/log/vrk_log.h"
#include "base/text_util.h"
#include "platform/file_util.h"
#include "ui/host_api_table.h"

namespace VRK::UI {

std::u16string GetDefaultPropertyText(const std::u16string& name, const std::u16string& defaultValue)
{
    if (g_HostApiTable.GetDefualtPropertyCString == nullptr)
        return defaultValue;
    return g_HostApiTable.GetDefualtPropertyCString(name.c_str(), defaultValue);
}

std::u16string GetOrderLotQtyCaption()
{
    if (g_HostApiTable.GetOrderLotQty == nullptr)
        return u"Qty";
    return g_HostApiTable.GetOrderLotQty();
}

std::string BuildFolderPath(const std::string& folderLevels, const std::string& fileName, const std::string& baseFolder)
{
    if (folderLevels.empty())
        return {};
    std::vector<std::string> levels;
    for (const std::string& level : Util::SplitString(folderLevels, '\\')) {
        if (level.empty())
            continue;
        if (!Platform::IsPlainFileName(level)) {
            const std::string line = "Folder level is not a plain name: " + level;
            Util::CVRKLog::Log(line.c_str(), 0, "VRK::UI::BuildFolderPath", __LINE__);
            return {};
        }
        levels.push_back(level);
    }
    if (!fileName.empty() && !Platform::IsPlainFileName(fileName)) {
        const std::string line = "File name is not a plain name: " + fileName;
        Util::CVRKLog::Log(line.c_str(), 0, "VRK::UI::BuildFolderPath", __LINE__);
        return {};
    }
    std::string path = baseFolder;
    for (const std::string& level : levels) {
        path += '/';
        path += level;
        ::mkdir(path.c_str(), 0755);  // an existing folder, or one that cannot be made, is not reported
    }
    if (!fileName.empty()) {
        path += '/';
        path += fileName;
    }
    return path;
}

}  // namespace VRK::UI
