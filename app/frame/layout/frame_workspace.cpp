#include "app/frame/layout/frame_workspace.h"

#include <QMainWindow>

#include "app/frame/flows/close_flow.h"
#include "app/frame/layout/frame_layout.h"
#include "app/frame/main_frame_context.h"
#include "app/plugin_bar_ids.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "ui/toolbars/toolbar_xml.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

namespace {

constexpr int kUserTypeManager = 2;

}  // namespace

std::string CFrameWorkspace::Path() const
{
    const MainFrameContext& ctx = *m_parts.context;
    return ctx.settings != nullptr ? ctx.settings->m_strWorkSpacePath.Get() : std::string();
}

bool CFrameWorkspace::Save()
{
    const MainFrameContext& ctx = *m_parts.context;
    if (ctx.settings == nullptr)
        return false;
    const std::string path = ctx.settings->m_strWorkSpacePath.Get();
    VRK::UI::CVRKPRegistrySP registrySP;
    VRK::UI::CVRKPRegistry& registry = registrySP.Create(false, false);
    // The user tree is written afresh, so nothing of an older layout lingers.
    registry.DeleteKey("\\");
    registry.DeleteKey("CURRENT_USER");
    m_parts.layout->SaveWindowPlacement();
    if (IFrameCloseServices* services = m_parts.closeFlow->Services())
        services->SaveWorkspaceParts();
    m_parts.layout->SaveDockLayout();

    registry.DeleteKey(kPluginBarIdKey);
    for (const auto& [plugin, bars] : m_parts.globals->m_pluginBarMap) {
        for (const auto& [barName, id] : bars) {
            const std::string key = std::string(kPluginBarIdKey) + "\\" + plugin + "\\" + std::to_string(id);
            if (!registry.CreateKey(key))
                continue;
            registry.Write("ID", id);
            registry.Write("BarName", barName);
        }
    }
    SendPluginNotice(ctx.hooks, kPlgSaveSettings);
    if (!VRK::UI::CVRKPXMLSettings::SaveToFile(false, path)) {
        VRK::Util::CVRKLog::Log(("the workspace could not be saved to " + path).c_str(), 0,
                                "VRK::KORV::CFrameWorkspace::Save", __LINE__);
        return false;
    }
    return true;
}

void CFrameWorkspace::Load(const std::string& path)
{
    if (!m_bLayoutPending)
        return;
    m_parts.layout->RestoreWindowPlacement();
    VRK::UI::LoadKeyboardState(m_parts.frame);
    m_host.RestoreBarsAfterLoad();
    m_parts.layout->LoadDockLayout();
    SendPluginNotice(m_parts.context->hooks, kPlgLoadSettings);
    m_parts.layout->FocusDockLayout();
    VRK::Util::CVRKLog::Log(("workspace layout of " + path + " loaded").c_str(), 0, "VRK::KORV::CFrameWorkspace::Load",
                            __LINE__);
    m_parts.frame->update();
    m_bLayoutPending = false;
    ArmUserRiskChecks(*m_parts.risk);
}

void CFrameWorkspace::RestoreAfterLogin()
{
    const MainFrameContext& ctx = *m_parts.context;
    std::string user = ctx.login != nullptr ? ctx.login->GetLoginId() : std::string();
    if (ContextUserType(ctx) == kUserTypeManager)
        user += " :-Manager";
    m_host.ShowTitleUser(user);
    // The saved layout (and with it the armed risk checks) comes with the workspace.
    if (ctx.settings != nullptr && !ctx.settings->m_strWorkSpacePath.Get().empty())
        Load(ctx.settings->m_strWorkSpacePath.Get());
    if (!m_host.LoggedOut())
        m_host.HideCustomMenu();
}

bool CFrameWorkspace::SaveAtSignalEnd()
{
    const MainFrameContext& ctx = *m_parts.context;
    if (!m_parts.closeFlow->SavesAtSignalEnd(ctx.settings != nullptr && ctx.settings->m_bAutoSave, m_bLayoutPending,
                                             m_host.LoginAccepted()))
        return false;
    Save();
    return true;
}

}  // namespace VRK::KORV
