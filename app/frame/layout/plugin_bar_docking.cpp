#include "app/frame/layout/plugin_bar_docking.h"

#include <QDockWidget>
#include <QLayout>

#include "app/frame/main_frame.h"
#include "app/frame/layout/tab_group_area.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "ui/docking/dock_manager_xml.h"

namespace VRK::KORV {

namespace {

// The content a tab page holds for its pane (the page's one widget).
const QWidget* ContentOfPage(const QWidget* page)
{
    const QLayout* layout = page != nullptr ? page->layout() : nullptr;
    return layout != nullptr && layout->count() > 0 ? layout->itemAt(0)->widget() : nullptr;
}

std::int32_t ToLayoutAnswer(VRK::UI::LayoutPaneState state)
{
    switch (state) {
    case VRK::UI::LayoutPaneState::NotLoaded:
        return KORVU_LAYOUT_NOT_LOADED;
    case VRK::UI::LayoutPaneState::Lacks:
        return KORVU_LAYOUT_LACKS_BAR;
    case VRK::UI::LayoutPaneState::Shows:
        return KORVU_LAYOUT_SHOWS_BAR;
    case VRK::UI::LayoutPaneState::Hides:
        return KORVU_LAYOUT_HIDES_BAR;
    }
    return KORVU_LAYOUT_LACKS_BAR;
}

}  // namespace

CPluginBarDocking::CPluginBarDocking(CMainFrame& frame) : m_frame(&frame) {}

QDockWidget* CPluginBarDocking::FindBar(const void* bar) const
{
    if (m_frame == nullptr || bar == nullptr)
        return nullptr;
    for (QDockWidget* dock : m_frame->findChildren<QDockWidget*>()) {
        if (static_cast<const void*>(dock) == bar || static_cast<const void*>(dock->widget()) == bar)
            return dock;
        if (static_cast<const void*>(ContentOfPage(m_frame->MDIArea().PageOfPane(dock))) == bar)
            return dock;
    }
    return nullptr;
}

std::int32_t CPluginBarDocking::RegisterDockingBar(const void* bar)
{
    QDockWidget* dock = FindBar(bar);
    const int id = VRK::UI::PaneControlId(dock);
    if (dock == nullptr || id == -1)
        return KORVU_LAYOUT_LACKS_BAR;
    // The frame's dock manager takes in every pane it holds at first use; one registered
    // already keeps its caption.
    if (m_frame->Layout().DockManager().FindBarByID(id) != dock)
        m_frame->Layout().RegisterDockingPane(dock, id);
    return ToLayoutAnswer(m_frame->Layout().DockManager().LoadedLayoutState(id));
}

bool CPluginBarDocking::MakeTabbedDocument(const void* bar)
{
    QDockWidget* dock = FindBar(bar);
    if (dock == nullptr)
        return false;
    // Made before its tab: the tab tells the dock manager it is hidden as one.
    m_frame->Layout().DockManager();
    CTabGroupArea& area = m_frame->MDIArea();
    // A tabbed pane's content lives in its page, so it is found by its page, not tabbed again.
    return area.PageOfPane(dock) != nullptr || area.ControlBarToTabbedDocument(dock) != nullptr;
}

bool CPluginBarDocking::SetTabbedDocumentTitle(const void* bar, const std::u16string& title)
{
    QDockWidget* dock = FindBar(bar);
    QWidget* page = dock != nullptr ? m_frame->MDIArea().PageOfPane(dock) : nullptr;
    if (page == nullptr)
        return false;
    m_frame->MDIArea().SetPageTitle(page, QString::fromStdU16String(title));
    return true;
}

bool CPluginBarDocking::IsTabbedDocument(const void* bar)
{
    QDockWidget* dock = FindBar(bar);
    return dock != nullptr && m_frame->MDIArea().PageOfPane(dock) != nullptr;
}

}  // namespace VRK::KORV
