/*
 * Changes the main window's tool bars for the customise rules, finding each bar by its control id
 * among the frame's direct children on every call, so no list of bars can go stale. User bars come
 * from one helper that docks the bar and links its buttons to the command callback. Loading uses
 * that helper for each user id whose key opens and then fills the bar from the registry. Saving
 * writes the bars that exist and removes the keys of the other user ids, which keeps keys and bars
 * in step.
 */
#include "ui/toolbars/frame_toolbar_host.h"

#include <algorithm>

namespace VRK::UI {

namespace {
// Bars() leaves this id out, so the customise dialog does not list that bar.
constexpr int kMenuBarControlId = 59398;
}

// The frame is held by reference and has to outlive the host; onCommand may be empty.
CFrameToolbarHost::CFrameToolbarHost(QMainWindow& frame, std::function<void(int)> onCommand)
    : m_frame(frame), m_onCommand(std::move(onCommand))
{}

QToolBar* CFrameToolbarHost::Bar(int id) const
{
    for (QToolBar* bar : m_frame.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (CVRKPToolBarXML::ControlIdOf(*bar) == id)
            return bar;
    }
    return nullptr;
}

std::vector<CustomizeBar> CFrameToolbarHost::Bars() const
{
    std::vector<CustomizeBar> bars;
    for (QToolBar* bar : m_frame.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        const int id = CVRKPToolBarXML::ControlIdOf(*bar);
        if (id == 0 || id == kMenuBarControlId)
            continue;
        CustomizeBar info;
        info.id = id;
        info.name = bar->windowTitle().toStdString();
        // isHidden() tells the bar's own state; isVisible() would also be false for a shown bar
        // while the frame is not on screen.
        info.visible = !bar->isHidden();
        // Buttons and captions grow in step and separators count, so index i here is the action
        // RemoveButton(id, i) takes off.
        for (QAction* action : bar->actions()) {
            info.buttons.push_back(CVRKPToolBarXML::CommandIdOf(*bar, action));
            info.captions.push_back(action->isSeparator() ? std::string()
                                                          : action->text().remove(QLatin1Char('&')).toStdString());
        }
        bars.push_back(std::move(info));
    }
    std::sort(bars.begin(), bars.end(), [](const CustomizeBar& a, const CustomizeBar& b) { return a.id < b.id; });
    return bars;
}

void CFrameToolbarHost::ShowBar(int id, bool show)
{
    if (QToolBar* bar = Bar(id))
        bar->setVisible(show);
}

CVRKPToolBarXML* CFrameToolbarHost::MakeUserBar(int id, const std::string& name)
{
    // The frame is the parent and owns the bar; the returned pointer is only for use.
    auto* bar = new CVRKPToolBarXML(id, QString::fromStdString(name), &m_frame);
    bar->SetAllowTextLabels(true);
    // A row of its own, so a new bar is not squeezed behind the selector's boxes.
    m_frame.addToolBarBreak(Qt::TopToolBarArea);
    m_frame.addToolBar(Qt::TopToolBarArea, bar);
    // The bar is the connection's context, so the link ends with the bar; the host must still
    // exist whenever one of its bars is triggered.
    QObject::connect(bar, &QToolBar::actionTriggered, bar, [this, bar](QAction* action) {
        const int command = CVRKPToolBarXML::CommandIdOf(*bar, action);
        if (command != 0 && m_onCommand)
            m_onCommand(command);
    });
    return bar;
}

void CFrameToolbarHost::CreateUserBar(int id, const std::string& name) { MakeUserBar(id, name)->show(); }

void CFrameToolbarHost::RenameBar(int id, const std::string& name)
{
    if (QToolBar* bar = Bar(id))
        bar->setWindowTitle(QString::fromStdString(name));
}

void CFrameToolbarHost::DeleteBar(int id)
{
    QToolBar* bar = Bar(id);
    if (bar == nullptr)
        return;
    // removeToolBar only hides the bar and takes it out of the layout. The delete is immediate, so
    // Bar(id) finds nothing from here on and the id can be used again.
    m_frame.removeToolBar(bar);
    delete bar;
}

void CFrameToolbarHost::AppendButton(int barId, const CustomizeCommand& command)
{
    QToolBar* bar = Bar(barId);
    if (bar == nullptr)
        return;
    ToolbarEntry entry;
    entry.id = command.id;
    entry.text = command.caption;
    entry.dragCollection = true;
    entry.labelShow = true;
    entry.imageShow = false;
    CVRKPToolBarXML::AppendEntry(*bar, entry);
}

void CFrameToolbarHost::RemoveButton(int barId, int index)
{
    QToolBar* bar = Bar(barId);
    if (bar == nullptr || index < 0 || index >= bar->actions().size())
        return;
    QAction* action = bar->actions().at(index);
    bar->removeAction(action);
    // removeAction only detaches. An action the bar owns would stay in memory until the bar goes,
    // while one with another parent may be in use elsewhere and is left alone.
    if (action->parent() == bar)
        delete action;
}

int CFrameToolbarHost::LoadUserToolbars(CVRKPRegistry& registry)
{
    int made = 0;
    for (int id = kFirstUserToolbarId; id <= kLastUserToolbarId; ++id) {
        // An id that already has a bar is skipped, so a second load makes no duplicates.
        if (Bar(id) != nullptr || !registry.Open(ToolbarKey(id)))
            continue;
        // Names count from 1: id 59433 gets the prefix and "2" (59433 - 59432 + 1).
        CVRKPToolBarXML* bar = MakeUserBar(id, kUserToolbarNamePrefix + std::to_string(id - kFirstUserToolbarId + 1));
        if (!CVRKPToolBarXML::LoadWorkspaceToolbar(*bar, registry)) {
            DeleteBar(id);  // a key of another format: the bar is not made
            continue;
        }
        ++made;
    }
    return made;
}

void CFrameToolbarHost::SaveUserToolbars(CVRKPRegistry& registry)
{
    for (int id = kFirstUserToolbarId; id <= kLastUserToolbarId; ++id) {
        if (QToolBar* bar = Bar(id))
            CVRKPToolBarXML::SaveWorkspaceToolbar(*bar, registry);
        else
            registry.DeleteKey(ToolbarKey(id), true);
    }
}

}  // namespace VRK::UI
