#include "app/shell_globals.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/app_startup.h"
#include "app/settings/app_settings.h"
#include "app/settings/settings_list.h"
#include "base/app_paths.h"
#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "base/text_util.h"
#include "platform/file_util.h"
#include "ui/host_api_table.h"

namespace VRK::KORV {

std::string CAppSettingsPositionView::M2MCalculation() const { return m_settings.m_strM2MCalculation.Get(); }
bool CAppSettingsPositionView::MergeExpiry() const { return m_settings.m_bMergeExpiry.load(); }
std::string CAppSettingsPositionView::NetQtyShow() const { return m_settings.m_strNetQtyShow.Get(); }

CAppGlobals::CAppGlobals() = default;

CProgramPositions::CProgramPositions(const AppSettings& settings) : Settings(settings)
{
    ManualTrades.SetNoticeSink(&NoticeDrop);
}

namespace {

constexpr const char* kRtdOverwriteQuestion = "Do you want to overwrite RTD key?";
constexpr const char* kRestartNotice = "Please Restart Korvu.";
constexpr const char* kRtdLoopbackHost = "127.0.0.1:";

}  // namespace

int CAppGlobals::ShowMessageBox(void* owner, const std::string& caption, const std::string& text, int buttonKind,
                                int iconKind, std::uint32_t extraStyle)
{
    VRK::UI::IMessageBox* box = m_messageBox != nullptr ? m_messageBox : VRK::UI::g_HostApiTable.GetMessageBox();
    if (box == nullptr)
        return 0;
    VRK::UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = buttonKind;
    request.iconKind = iconKind;
    request.extraStyle = extraStyle;
    request.customFirst = m_customButtonFirst;
    request.customSecond = m_customButtonSecond;
    return box->Show(owner, request);
}

void CAppGlobals::LoadGlobalColumnProfile()
{
    const std::string path = Util::MakeAppFolderPath(kColumnProfileFolder, kColumnProfileFile);
    if (path.empty() || !Platform::FileExists(path))
        return;
    m_globalColumnProfile.SetRootName(kColumnProfileRoot);
    m_globalColumnProfile.LoadFromFile(path);
}

std::string CAppGlobals::RtdFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    return Platform::JoinPath(base, kProductName);
}

std::string CAppGlobals::ProgramPath()
{
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
    if (path.size() > kRtdPathChars)
        path.resize(kRtdPathChars);
    return path;
}

bool CAppGlobals::UpdateRtdRegistration(bool rtdEnabled, int rtdPort, void* mainFrame)
{
    const auto message = [&](const char* text, int buttonKind, int iconKind, std::uint32_t style) {
        return VRK::UI::g_HostApiTable.ShowMessageBoxXML(mainFrame, Util::Utf8ToUtf16(kProductName),
                                                         Util::Utf8ToUtf16(text), buttonKind, iconKind, style);
    };
    const std::string folder = RtdFolder();
    const std::string file = Platform::JoinPath(folder, kRtdFileName);
    const std::string program = ProgramPath();
    const std::string host = kRtdLoopbackHost + std::to_string(rtdPort);
    const auto writeKey = [&] {
        if (!Platform::CreateFolderPath(folder) || !Util::WriteIniString(file, kRtdSection, kRtdKeyPath, program) ||
            !Util::WriteIniString(file, kRtdSection, kRtdKeyHost, host))
            Util::CVRKLog::Log("RTD registration not written", errno, "VRK::KORV::CAppGlobals::UpdateRtdRegistration",
                               __LINE__);
    };

    const bool exists = Platform::FileExists(file);
    if (!exists && rtdEnabled) {
        writeKey();
    } else if (exists && rtdEnabled) {
        const std::string stored = Util::ReadIniString(file, kRtdSection, kRtdKeyPath).substr(0, kRtdPathChars);
        int answer = VRK::UI::IDOK;
        if (stored != program)
            answer = message(kRtdOverwriteQuestion, VRK::UI::MB_KIND_OKCANCEL, VRK::UI::MB_ICON_KIND_QUESTION,
                             VRK::UI::MB_DEFBUTTON2);
        if (answer != VRK::UI::IDOK) {
            message(kRestartNotice, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_NONE, 0);
            return true;
        }
        writeKey();
    } else if (exists && !rtdEnabled) {
        std::error_code error;
        std::filesystem::remove(file, error);
        if (error)
            Util::CVRKLog::Log("RTD registration not removed", error.value(),
                               "VRK::KORV::CAppGlobals::UpdateRtdRegistration", __LINE__);
    }
    message(kRestartNotice, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_NONE, 0);
    return false;
}

}  // namespace VRK::KORV
