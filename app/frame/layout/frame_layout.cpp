#include "app/frame/layout/frame_layout.h"

#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTabWidget>
#include <QToolBar>

#include "app/frame/documents/korvu_doc.h"
#include "app/frame/frame_rules.h"
#include "app/frame/layout/dock_state.h"
#include "app/frame/layout/frame_layout_rules.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/frame/layout/window_placement.h"
#include "base/log/vrk_log.h"
#include "ui/docking/dock_manager_xml.h"
#include "ui/docking/dock_records.h"
#include "ui/settings/property_tree.h"
#include "ui/toolbars/toolbar_customize_dialog.h"
#include "ui/toolbars/toolbar_xml.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

// Bar 538: the contract selector's boxes.
constexpr int kInsertScriptBar = 538;

void LogLayout(const std::string& text, const char* where, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), 0, where, line);
}

VRK::UI::SettingsRect ToSettings(const QRect& rect)
{
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QRect FromSettings(const VRK::UI::SettingsRect& rect)
{
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

QScreen* PrimaryScreen() { return QGuiApplication::primaryScreen(); }

// The edit a box of the selector bar types into, if it has one.
QLineEdit* EditOf(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit;
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->lineEdit();
    return nullptr;
}

struct SelectorBox {
    int id;
    const char* prompt;
};
constexpr SelectorBox kSelectorBoxes[] = {
    {34142, "Exchange"},   {34143, "Symbol"},      {34148, "SecurityType"}, {34145, "Expiry"},
    {34149, "OptionType"}, {34147, "StrikePrice"}, {34146, "SecurityID"},   {34150, "ScriptName"},
};
constexpr int kScriptNameWidth = 170;

// The menu table's commands the customise dialog offers when the program names none: the
// menu bar's actions that carry a command id.
std::vector<VRK::UI::CustomizeCommand> MenuCommands(QMenuBar* menus)
{
    std::vector<VRK::UI::CustomizeCommand> commands;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* action : actions) {
            if (action->menu() != nullptr) {
                walk(action->menu()->actions());
                continue;
            }
            // The menu bar's items carry their command as the action's data, tool-bar
            // buttons as a property.
            int id = action->property(VRK::UI::kCommandIdProperty).toInt();
            if (id == 0)
                id = action->data().toInt();
            if (id != 0 && !action->text().isEmpty())
                commands.push_back({id, action->text().remove(QLatin1Char('&')).toStdString()});
        }
    };
    if (menus != nullptr)
        walk(menus->actions());
    return commands;
}

// The frame's dock widget the registered address names; the address is only compared.
QDockWidget* DockByAddress(QMainWindow& frame, const void* address)
{
    for (QDockWidget* dock : frame.findChildren<QDockWidget*>()) {
        if (static_cast<const void*>(dock) == address || static_cast<const void*>(dock->widget()) == address)
            return dock;
    }
    return nullptr;
}

}  // namespace

CFrameLayout::CFrameLayout(QMainWindow& frame, CTabGroupArea& area, Command command, PageCommand pageCommand)
    : m_frame(frame), m_area(area), m_command(std::move(command)), m_pageCommand(std::move(pageCommand))
{}

CFrameLayout::~CFrameLayout() = default;

void CFrameLayout::OnPaneTabbed(QDockWidget* pane, bool tabbed) { m_dockManager->SetHiddenTabbed(pane, tabbed); }

// "Save" and "Close" of a tab's menu act on that tab's document.
void CFrameLayout::OnFrameCommand(int id, QWidget* page)
{
    if (m_pageCommand)
        m_pageCommand(id, page);
}

// ---- window placement ----------------------------------------------------------------------

void CFrameLayout::SaveWindowPlacement()
{
    QScreen* screen = PrimaryScreen();
    if (screen == nullptr)
        return;
    WindowShowState state = WindowShowState::Normal;
    if (m_frame.isMinimized())
        state = WindowShowState::Minimized;
    else if (m_frame.isMaximized() || m_frame.isFullScreen())
        state = WindowShowState::Maximized;
    // A maximised or minimised window is kept by the place it goes back to.
    QRect normal = state == WindowShowState::Normal ? m_frame.geometry() : m_frame.normalGeometry();
    if (normal.isEmpty())
        normal = m_frame.geometry();
    const WindowPlacementRecord record =
        PlacementToStore(ToSettings(normal), state, m_placementFlags, ToSettings(screen->availableGeometry()));
    VRK::UI::CVRKPRegistrySP registry;
    if (!WritePlacement(registry.Create(false, false), record))
        LogLayout("the window placement could not be written", "VRK::KORV::CFrameLayout::SaveWindowPlacement",
                  __LINE__);
}

void CFrameLayout::RestoreWindowPlacement()
{
    if (m_services != nullptr && IsEmbeddedOrAutomated(m_services->CommandLine()))
        return;
    VRK::UI::CVRKPRegistrySP registry;
    const std::optional<WindowPlacementRecord> stored = ReadPlacement(registry.Create(false, true));
    QScreen* primary = PrimaryScreen();
    if (!stored || primary == nullptr)
        return;
    m_placementFlags = stored->flags;
    std::vector<VRK::UI::SettingsRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(ToSettings(screen->availableGeometry()));
    const RestoredPlacement placement = PlacementToRestore(*stored, ToSettings(primary->availableGeometry()), screens);
    // A window maximized already stays so: asked to leave the state and take it again at
    // once, the window manager maximizes the frame while the window keeps painting at its
    // normal size, the rest of the screen black.
    if (placement.maximized && m_frame.isVisible() && m_frame.isMaximized())
        return;
    m_frame.setWindowState(m_frame.windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    if (!placement.keepPosition)
        m_frame.setGeometry(FromSettings(placement.rect));
    if (placement.maximized)
        m_frame.setWindowState(m_frame.windowState() | Qt::WindowMaximized);
}

// ---- the docking layout ---------------------------------------------------------------------

VRK::UI::CVRKPDockManagerXML& CFrameLayout::DockManager()
{
    if (m_dockManager == nullptr) {
        m_dockManager = new VRK::UI::CVRKPDockManagerXML(m_frame);
        m_area.SetOwner(this);
        QObject::connect(m_dockManager, &VRK::UI::CVRKPDockManagerXML::tabbedDocumentRequested, &m_frame,
                         [this](QDockWidget* pane) { m_area.ControlBarToTabbedDocument(pane); });
    }
    // Every pane the frame holds by now, by its control id.
    for (QDockWidget* pane : m_frame.findChildren<QDockWidget*>()) {
        const int id = VRK::UI::PaneControlId(pane);
        if (id != -1 && m_dockManager->FindBarByID(id) != pane)
            m_dockManager->RegisterPane(pane, id);
    }
    return *m_dockManager;
}

void CFrameLayout::RegisterDockingPane(QDockWidget* pane, int id) { DockManager().RegisterPane(pane, id); }

void CFrameLayout::SaveDockLayout()
{
    DockManager().SaveState();
    CVRKPMainClientAreaWndXML::SaveMDIState(m_area);
}

void CFrameLayout::LoadDockLayout()
{
    VRK::UI::CVRKPDockManagerXML& manager = DockManager();
    if (manager.LoadState())
        manager.RestoreDockState();
    CVRKPMainClientAreaWndXML::LoadMDIState(m_area, [&manager](int id) { return manager.FindBarByID(id); });
}

void CFrameLayout::FocusDockLayout() { CVRKPMainClientAreaWndXML::FocusFirstMDIChildContent(m_area); }

// ---- tool bars ------------------------------------------------------------------------------

QToolBar& CFrameLayout::CreateInsertScriptBar()
{
    if (m_insertScriptBar != nullptr)
        return *m_insertScriptBar;
    // "Insert Script": the contract selector's bar; its boxes come with the selector.
    m_insertScriptBar = m_frame.addToolBar(QStringLiteral("Insert Script"));
    m_insertScriptBar->setObjectName(QStringLiteral("InsertScript"));
    m_insertScriptBar->setProperty("controlId", kInsertScriptBar);
    m_insertScriptBar->setAllowedAreas(Qt::TopToolBarArea);
    return *m_insertScriptBar;
}

void CFrameLayout::OnResetToolbar(int barId)
{
    if (barId != kInsertScriptBar || m_insertScriptBar == nullptr)
        return;
    QToolBar& bar = *m_insertScriptBar;
    for (const SelectorBox& box : kSelectorBoxes) {
        QAction* found = nullptr;
        for (QAction* action : bar.actions()) {
            if (VRK::UI::CVRKPToolBarXML::CommandIdOf(bar, action) == box.id) {
                found = action;
                break;
            }
        }
        if (found == nullptr)
            continue;
        const QString prompt = QString::fromLatin1(box.prompt);
        QWidget* widget = bar.widgetForAction(found);
        QLineEdit* edit = EditOf(widget);
        if (edit == nullptr) {
            // A plain button where the box belongs (a workspace of plain entries): the box
            // goes back in its place.
            QWidget* made = new QLineEdit(&bar);
            QAction* action = bar.insertWidget(found, made);
            action->setProperty(VRK::UI::kCommandIdProperty, box.id);
            action->setText(prompt);
            bar.removeAction(found);
            if (found->parent() == &bar)
                delete found;
            widget = made;
            edit = EditOf(made);
        }
        if (edit != nullptr)
            edit->setPlaceholderText(prompt);
        if (box.id == VRK::UI::kScriptNameBoxId && widget != nullptr)
            widget->setMinimumWidth(kScriptNameWidth);
    }
    VRK::UI::CVRKPToolBarXML::AdjustLayout(bar);
}

VRK::UI::CFrameToolbarHost& CFrameLayout::ToolbarHost()
{
    if (!m_toolbarHost)
        m_toolbarHost = std::make_unique<VRK::UI::CFrameToolbarHost>(m_frame, [this](int id) {
            if (m_command)
                m_command(id);
        });
    return *m_toolbarHost;
}

int CFrameLayout::CreateUserToolbars()
{
    VRK::UI::CVRKPRegistrySP registry;
    return ToolbarHost().LoadUserToolbars(registry.Create(false, true));
}

void CFrameLayout::OnCustomize()
{
    // One sheet at a time: a second command brings the open one forward.
    if (auto* open = m_frame.findChild<VRK::UI::CToolbarCustomizeDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto rules = std::make_shared<VRK::UI::CToolbarCustomizeRules>(ToolbarHost(), MenuCommands(m_frame.menuBar()));
    auto* dialog = new VRK::UI::CToolbarCustomizeDialog(*rules, &m_frame);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The rules live as long as the dialog.
    QObject::connect(dialog, &QObject::destroyed, &m_frame, [rules] {});
    dialog->show();
}

// ---- plug-in bars by id and the focus history -------------------------------------------------

void CFrameLayout::OnCloseDockingBar(std::uint64_t windowId)
{
    const void* address = nullptr;
    QDockWidget* dock = nullptr;
    if (m_services != nullptr && m_services->ResolveWindow(windowId, address))
        dock = DockByAddress(m_frame, address);
    if (dock != nullptr) {
        ForgetFocus(dock);
        // A tabbed bar's content lies in its tab's page, which names the bar: the content
        // goes back into the bar and the tab goes, or the page would outlive the bar (and
        // the next layout save would read the deleted bar through it).
        if (QWidget* page = m_area.PageOfPane(dock))
            m_area.TabbedDocumentToControlBar(page, false);
        m_frame.removeDockWidget(dock);
        delete dock;
    }
    m_frame.update();
}

void CFrameLayout::OnPressCloseButton(QWidget* bar)
{
    if (bar != nullptr)
        ForgetFocus(bar);
}

bool CFrameLayout::ActivateBarByHandle(std::uint64_t windowId)
{
    const void* address = nullptr;
    if (m_services == nullptr || !m_services->ResolveWindow(windowId, address))
        return false;
    QDockWidget* dock = DockByAddress(m_frame, address);
    if (dock == nullptr)
        return false;
    dock->show();
    dock->raise();
    QWidget* content = dock->widget();
    if (content != nullptr && m_area.isAncestorOf(content)) {
        // Shown as a tabbed document: its tab becomes the active one.
        for (int i = 0; i < m_area.GroupCount(); ++i) {
            QTabWidget* group = m_area.Group(i);
            for (int tab = 0; group != nullptr && tab < group->count(); ++tab) {
                if (group->widget(tab) == content || group->widget(tab)->isAncestorOf(content))
                    group->setCurrentIndex(tab);
            }
        }
        return true;
    }
    if (content != nullptr)
        content->setFocus();
    return true;
}

QPointer<QWidget> CFrameLayout::MostRecentFocus() const
{
    return m_services != nullptr ? m_services->MostRecentFocus() : nullptr;
}

void CFrameLayout::ForgetFocus(QWidget* window) const
{
    if (m_services != nullptr)
        m_services->RemoveFromFocusHistory(window);
}

// ---- font -----------------------------------------------------------------------------------

bool CFrameLayout::SetFrameFont(const VRK::UI::LOGFONTW& font)
{
    if (!AcceptsFrameFont(font.lfHeight))
        return false;
    m_frame.setFont(VRK::UI::FontFromLogFont(font));
    m_frameFont = font;
    m_bFrameFontSet = true;
    return true;
}

}  // namespace VRK::KORV
