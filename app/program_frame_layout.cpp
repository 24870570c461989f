#include "app/program_frame_layout.h"

#include "app/frame/main_frame.h"
#include "app/session_root.h"
#include "plugins/plugin_host.h"
#include "ui/focus_history.h"
#include "ui/menubar/custom_menu_bar.h"

namespace VRK::KORV {

bool CProgramFrameLayout::ResolveWindow(std::uint64_t windowId, const void*& address)
{
    VRK::Plugins::HandleEntry entry;
    const std::unique_ptr<CSessionRoot>& sessions = m_owners.sessions;
    if (!sessions || !sessions->PluginHost().Handles().Resolve(windowId, VRK::Plugins::HandleKind::Window, entry))
        return false;
    address = entry.Address;
    return true;
}

QWidget* CProgramFrameLayout::MostRecentFocus() { return m_owners.focusHistory.GetPrevFocus(nullptr); }

void CProgramFrameLayout::RemoveFromFocusHistory(QWidget* window) { m_owners.focusHistory.Remove(window); }

std::vector<std::string> CProgramFrameLayout::CommandLine()
{
    const int argc = m_owners.argc;
    return std::vector<std::string>(m_owners.argv + (argc > 0 ? 1 : 0), m_owners.argv + argc);
}

void CProgramWorkspaceToolbars::OnToolbarLoaded(int barId)
{
    if (m_frame)
        m_frame->Layout().OnResetToolbar(barId);
}

void CProgramWorkspaceToolbars::OnInsertScriptKeyMissing()
{
    if (m_frame && m_frame->CustomMenuBar() != nullptr)
        m_frame->CustomMenuBar()->Visibility().SetAllCommandVisibility();
}

}  // namespace VRK::KORV
