// The frame's side of the plug-in host's served codes: what the host reads of the menu bar
// and the property pane.
#include "app/frame/commands/global_property_command.h"
#include "app/frame/main_frame.h"
#include "ui/menubar/custom_menu_bar.h"

namespace VRK::KORV {

std::vector<std::string>& CMainFrame::GetMenuButtonNames(std::vector<std::string>& names) const
{
    if (m_customMenuBar != nullptr)
        m_customMenuBar->CollectMenuButtons(names);
    return names;
}

CPropertyBar* CMainFrame::PropertyPane() const { return m_wndPropertyBar ? m_wndPropertyBar->GetPane() : nullptr; }

}  // namespace VRK::KORV
