#include "app/frame/layout/workspace_toolbars.h"

#include <QMainWindow>
#include <QToolBar>

#include "ui/toolbars/toolbar_customize_rules.h"
#include "ui/toolbars/toolbar_xml.h"

namespace VRK::KORV {

using VRK::UI::CVRKPToolBarXML;

void CWorkspaceToolbars::LoadKeyboardState(QMainWindow& frame) { VRK::UI::LoadKeyboardState(&frame); }

void CWorkspaceToolbars::SaveKeyboardState(QMainWindow& frame) { VRK::UI::SaveKeyboardState(&frame); }

bool CWorkspaceToolbars::LoadWorkspaceToolbar(QToolBar& bar)
{
    VRK::UI::CVRKPRegistrySP registry;
    const bool loaded = CVRKPToolBarXML::LoadWorkspaceToolbar(bar, registry.Create(false, true),
                                                              [this] { m_frame.OnInsertScriptKeyMissing(); });
    if (loaded)
        m_frame.OnToolbarLoaded(CVRKPToolBarXML::ControlIdOf(bar));
    return loaded;
}

void CWorkspaceToolbars::SaveWorkspaceToolbar(QToolBar& bar)
{
    VRK::UI::CVRKPRegistrySP registry;
    VRK::UI::CVRKPRegistry& store = registry.Create(false, false);
    CVRKPToolBarXML::SaveWorkspaceToolbar(bar, store);
    // A user bar deleted since the last save loses its key, so it does not come back.
    const QWidget* frame = bar.parentWidget();
    for (int id = VRK::UI::kFirstUserToolbarId; id <= VRK::UI::kLastUserToolbarId; ++id) {
        bool present = false;
        if (frame != nullptr) {
            for (const QToolBar* other : frame->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
                present = present || CVRKPToolBarXML::ControlIdOf(*other) == id;
        }
        if (!present)
            store.DeleteKey(VRK::UI::ToolbarKey(id), true);
    }
}

void CWorkspaceToolbars::LoadToolbarState(QToolBar& bar)
{
    if (!VRK::UI::IsUserToolbarId(CVRKPToolBarXML::ControlIdOf(bar)))
        return;
    VRK::UI::CVRKPRegistrySP registry;
    CVRKPToolBarXML::LoadWorkspaceToolbar(bar, registry.Create(false, true));
}

void CWorkspaceToolbars::SaveToolbarState(QToolBar& bar)
{
    if (!VRK::UI::IsUserToolbarId(CVRKPToolBarXML::ControlIdOf(bar)))
        return;
    VRK::UI::CVRKPRegistrySP registry;
    CVRKPToolBarXML::SaveWorkspaceToolbar(bar, registry.Create(false, false));
}

}  // namespace VRK::KORV
