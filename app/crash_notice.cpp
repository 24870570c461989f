#include "app/crash_notice.h"

#include <cstdio>
#include <fstream>

#include "app/app_startup.h"
#include "base/log/vrk_log.h"
#include "ui/message_box.h"

namespace VRK::KORV {

std::optional<std::string> ReadCrashNotice(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return std::nullopt;
    std::string message;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            message += line + " ";
    }
    message += "Dll Crash\n";
    message += "Check for Latest Ver Or Ignore From Tool->PluginManager ";
    return message;
}

bool ShowCrashNotice(const std::string& path, VRK::UI::IMessageBox& box, const std::function<void()>& onOk)
{
    const std::optional<std::string> text = ReadCrashNotice(path);
    if (!text)
        return false;
    VRK::UI::MessageBoxRequest request;
    request.caption = kProductName;
    request.text = *text;
    request.buttonKind = VRK::UI::MB_KIND_OKCANCEL;
    request.iconKind = VRK::UI::MB_ICON_KIND_STOP;
    const int answer = box.Show(nullptr, request);
    // Deleted whatever the answer, so each crash is told once.
    if (std::remove(path.c_str()) != 0)
        VRK::Util::CVRKLog::Log(("cannot delete " + path).c_str(), errno, "VRK::KORV::ShowCrashNotice", __LINE__);
    if (answer == VRK::UI::IDOK && onOk)
        onOk();
    return true;
}

}  // namespace VRK::KORV
