// The frame's layout: its window icon and desktop name, the documents' area picture, the
// saved window placement, the panes kept by id, the bars after a layout load, the menu bar's
// order buttons, the focus when the frame gets it, plug-in bars closed or activated by id,
// Insert Script, the frame font, the "Customize..." dialog with the user tool bars, and the
// layout kept when a signal ends the program.
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "app/app_object.h"
#include "app/frame/layout/frame_layout_rules.h"
#include "app/frame/commands/global_property_command.h"
#include "app/frame/main_frame.h"
#include "app/frame/layout/selector_bar.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/frame/layout/window_placement.h"
#include "app/settings/app_settings.h"
#include "base/vrk_log.h"
#include "ui/docking_control_bar.h"
#include "ui/settings/property_tree.h"
#include "ui/toolbars/frame_toolbar_host.h"
#include "ui/toolbars/toolbar_customize_dialog.h"
#include "ui/toolbars/toolbar_xml.h"
#include "ui/xml/xml_settings.h"

// The pictures are compiled into a static library: nothing would pull them in unasked.
static void InitFrameImages() { Q_INIT_RESOURCE(frame_images); }

namespace VRK::KORV {
namespace {

constexpr const char* kProgramName = "KORVU";
constexpr const char* kGlobalPropertyKey = "GlobalProperty";
constexpr const char* kMDIBackgroundResource = ":/png/35027.png";
constexpr int kPropertyBarId = 32980;
constexpr const char* kPropertyBarSection = "PLUGINDLLS\\KORVU\\VRKPROPERTY\\";
constexpr int kLocalTradeBarId = 35053;
constexpr const char* kLocalTradeCaption = "Local Trade";
constexpr QRect kLocalTradeBarRect(50, 50, 550, 350);

void LogLayout(const std::string& text, const char* where, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), 0, where, line);
}

// The program's icon, drawn once: a letter on the program's colour.
QIcon ProgramIcon()
{
    static const QIcon icon = [] {
        QPixmap pixmap(64, 64);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x1F, 0x4E, 0x8C));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("K"));
        return QIcon(pixmap);
    }();
    return icon;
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
            const int id = action->property(VRK::UI::kCommandIdProperty).toInt();
            if (id != 0 && !action->text().isEmpty())
                commands.push_back({id, action->text().remove(QLatin1Char('&')).toStdString()});
        }
    };
    if (menus != nullptr)
        walk(menus->actions());
    return commands;
}

}  // namespace

void CMainFrame::SetLayoutServices(FrameLayoutServices services) { m_layout = std::move(services); }

void CMainFrame::PreCreateWindow()
{
    // The status bar shows no context menu.
    if (qobject_cast<VRK::UI::CVRKPStatusBarXML*>(findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) ==
        nullptr)
        setStatusBar(new VRK::UI::CVRKPStatusBarXML(this));
    setWindowIcon(ProgramIcon());
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kProgramName));
    LoadMDIBackground();
}

// ---- the documents' area picture, the panes kept by id, the layout at a signal's end ----

void CMainFrame::LoadMDIBackground()
{
    InitFrameImages();
    const QImage picture(QString::fromLatin1(kMDIBackgroundResource));
    if (picture.isNull()) {
        // The area keeps its plain background.
        LogLayout("the documents' area picture 35027 is missing", "VRK::KORV::CMainFrame::LoadMDIBackground", __LINE__);
        return;
    }
    m_mdiArea->SetBackgroundPicture(picture, [] {
        const CKORVUApp* app = CKORVUApp::Instance();
        return app != nullptr && app->LookId() != 0;
    });
}

void CMainFrame::CreatePropertyAndLocalTradeBars()
{
    // Without an id the dock manager would not know a pane, and its place would be lost at
    // every workspace save.
    if (CPropertyBar* pane = m_wndPropertyBar ? m_wndPropertyBar->GetPane() : nullptr) {
        pane->SetSectionPrefix(QString::fromLatin1(kPropertyBarSection));
        pane->SetDlgCtrlID(kPropertyBarId);
    }
    if (m_wndLocalTradeBar != nullptr)
        return;
    // Hidden and floating until a layout or a command shows it.
    VRK::UI::CKORVUDockingControlBar* bar = m_ctx.makeLocalTradeBar ? m_ctx.makeLocalTradeBar(this) : nullptr;
    if (bar == nullptr) {
        bar = new VRK::UI::CKORVUDockingControlBar(this);
        bar->setWidget(new QWidget(bar));
    }
    bar->setWindowTitle(QString::fromLatin1(kLocalTradeCaption));
    bar->SetDlgCtrlID(kLocalTradeBarId);
    // Hidden before it floats: a floating bar that is shown, however briefly, takes the focus
    // and enters the focus history.
    bar->hide();
    addDockWidget(Qt::RightDockWidgetArea, bar);
    bar->setFloating(true);
    bar->setGeometry(kLocalTradeBarRect);
    m_wndLocalTradeBar = bar;
}

bool CMainFrame::SaveWorkspaceAtSignalEnd()
{
    if (m_bClosed)
        return false;
    CloseFlowState state;
    if (m_ctx.settings != nullptr)
        state.autoSave = m_ctx.settings->m_bAutoSave;
    state.layoutPending = m_bLayoutPending;
    state.loginAccepted = m_bLoginAccepted;
    if (!CCloseFlow::SavesWorkspace(state, std::nullopt))
        return false;
    OnWorkspaceSave();
    return true;
}

// ---- window placement ----------------------------------------------------------------------

void CMainFrame::SaveWindowPlacement()
{
    QScreen* screen = PrimaryScreen();
    if (screen == nullptr)
        return;
    WindowShowState state = WindowShowState::Normal;
    if (isMinimized())
        state = WindowShowState::Minimized;
    else if (isMaximized() || isFullScreen())
        state = WindowShowState::Maximized;
    // A maximised or minimised window is kept by the place it goes back to.
    QRect normal = state == WindowShowState::Normal ? geometry() : normalGeometry();
    if (normal.isEmpty())
        normal = geometry();
    const WindowPlacementRecord record =
        PlacementToStore(ToSettings(normal), state, m_placementFlags, ToSettings(screen->availableGeometry()));
    VRK::UI::CVRKPRegistrySP registry;
    if (!WritePlacement(registry.Create(false, false), record))
        LogLayout("the window placement could not be written", "VRK::KORV::CMainFrame::SaveWindowPlacement", __LINE__);
}

void CMainFrame::RestoreWindowPlacement()
{
    if (m_layout.commandLine && IsEmbeddedOrAutomated(m_layout.commandLine()))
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
    if (placement.maximized && isVisible() && isMaximized())
        return;
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    if (!placement.keepPosition)
        setGeometry(FromSettings(placement.rect));
    if (placement.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// ---- bars ---------------------------------------------------------------------------------

void CMainFrame::RestoreBarsAfterLoad()
{
    if (m_layout.loadDockState)
        m_layout.loadDockState();
    OnResetToolbar(kInsertScriptBarId);
    const std::int32_t userType = m_ctx.userType ? m_ctx.userType() : 0;
    if (TradesOrders(userType))
        AddOrderToolbarButtons();
    if (m_wndMenuBar != nullptr)
        m_wndMenuBar->adjustSize();
    VRK::UI::CVRKPRegistrySP admin;
    if (!admin.Create(true, true).Open(kGlobalPropertyKey) && m_ctx.settings != nullptr)
        m_ctx.settings->m_bPendingConfirmation = userType == 3;
    if (m_layout.restoreDockState)
        m_layout.restoreDockState();
}

void CMainFrame::OnResetToolbar(int barId)
{
    if (barId != kInsertScriptBarId || m_wndInsertScriptBar == nullptr)
        return;
    QToolBar& bar = *m_wndInsertScriptBar;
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
            QWidget* made = m_layout.makeSelectorBox ? m_layout.makeSelectorBox(box.id, prompt, &bar) : nullptr;
            if (made == nullptr)
                made = new QLineEdit(&bar);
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

std::vector<int> CMainFrame::MenuBarCommands() const
{
    // The menus stand first, as on a menu bar that carries its buttons after them.
    std::vector<int> commands{-1};
    if (m_wndMenuBar == nullptr)
        return commands;
    for (QAction* action : m_wndMenuBar->actions()) {
        if (action->isSeparator()) {
            commands.push_back(0);
            continue;
        }
        const QWidget* widget = m_wndMenuBar->widgetForAction(action);
        if (widget != nullptr && !widget->property("command").isValid() &&
            !widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) {
            // The menu bar's panel, onto which it moves the buttons it places itself.
            for (const QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                commands.push_back(child->property("command").toInt());
            continue;
        }
        commands.push_back(widget != nullptr ? widget->property("command").toInt() : 0);
    }
    return commands;
}

void CMainFrame::AddOrderToolbarButtons()
{
    if (m_wndMenuBar == nullptr)
        return;
    const bool m2mShow = m_ctx.settings != nullptr && m_ctx.settings->m_bM2MToolbarShow.load();
    const OrderButtonPlan plan = PlanOrderButtons(MenuBarCommands(), m2mShow);
    for (const MenuBarButton& item : plan.append) {
        if (item.command == 0) {
            m_wndMenuBar->addSeparator();
            continue;
        }
        auto* button = new QToolButton(m_wndMenuBar);
        button->setText(QString::fromStdString(item.text));
        button->setProperty("command", item.command);
        if (item.image >= 0) {
            // The image list has no pictures of its own here; a standard one stands in.
            button->setIcon(style()->standardIcon(item.command == kCommandUseBalance ? QStyle::SP_BrowserReload
                                                                                     : QStyle::SP_DialogCancelButton));
        }
        button->setToolButtonStyle(item.showImage && item.image >= 0
                                       ? (item.text.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon)
                                       : Qt::ToolButtonTextOnly);
        connect(button, &QToolButton::clicked, this, [this, command = item.command] { OnCommand(command, 0); });
        m_wndMenuBar->addWidget(button);
        m_figureButtons[item.command] = button;
    }
    // Positions count on the button strip (the menus are not on it).
    for (const auto& [command, position] : plan.positions)
        m_menuBarPositions[command] = position - 1;
    m_wndMenuBar->adjustSize();
}

void CMainFrame::HideCustomMenu()
{
    for (QAction* action : menuBar()->actions()) {
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Custom"))
            action->setVisible(false);
    }
    menuBar()->update();
}

void CMainFrame::OnUpdateFrameMenu()
{
    HideCustomMenu();
    const std::int32_t userType = m_ctx.userType ? m_ctx.userType() : 0;
    if (TradesOrders(userType)) {
        AddOrderToolbarButtons();
    } else {
        for (int command : OrderButtonsToRemove(MenuBarCommands(), userType)) {
            auto it = m_figureButtons.find(command);
            if (it == m_figureButtons.end())
                continue;
            QToolButton* button = it->second;
            m_figureButtons.erase(it);
            // The menu bar may already have moved the button off its action onto its panel.
            for (QAction* action : m_wndMenuBar->actions()) {
                if (m_wndMenuBar->widgetForAction(action) == button) {
                    m_wndMenuBar->removeAction(action);
                    action->deleteLater();
                }
            }
            delete button;
        }
    }
    if (m_wndMenuBar != nullptr)
        m_wndMenuBar->adjustSize();
}

// ---- focus --------------------------------------------------------------------------------

void CMainFrame::focusInEvent(QFocusEvent* event)
{
    QMainWindow::focusInEvent(event);
    // Activation of the window says nothing about which window had the focus before.
    OnSetFocus(event->reason() == Qt::ActiveWindowFocusReason ? nullptr : QApplication::focusWidget());
}

void CMainFrame::OnSetFocus(QWidget* previous)
{
    FrameFocusState state;
    state.restoreFocus = m_bRestoreFocus;
    state.savedWindowAlive = !m_pFocusAtClose.isNull();
    state.previousGiven = previous != nullptr && previous != this;
    QPointer<QWidget> recent = m_layout.mostRecentFocus ? m_layout.mostRecentFocus() : nullptr;
    state.historyEmpty = !m_layout.mostRecentFocus || recent.isNull();
    state.recentAliveAndVisible = !recent.isNull() && recent->isVisible();
    bool clearRestore = false;
    const FrameFocusAction action = DecideFrameFocus(state, clearRestore);
    QPointer<QWidget> saved = m_pFocusAtClose;
    if (clearRestore) {
        m_bRestoreFocus = false;
        m_pFocusAtClose = nullptr;
    }
    switch (action) {
    case FrameFocusAction::FocusSavedWindow:
        if (!saved.isNull())
            saved->setFocus();
        break;
    case FrameFocusAction::FocusMostRecent:
        recent->setFocus();
        break;
    case FrameFocusAction::DropMostRecent:
        if (m_layout.removeFromFocusHistory)
            m_layout.removeFromFocusHistory(recent.data());
        break;
    case FrameFocusAction::None:
        break;
    }
}

void CMainFrame::OnInsertScript()
{
    // The selector's own bar knows which of its boxes takes the focus.
    if (m_selectorBar != nullptr) {
        m_selectorBar->ShowAndFocus();
        return;
    }
    if (m_wndInsertScriptBar == nullptr)
        return;
    if (m_wndInsertScriptBar->isHidden()) {
        m_wndInsertScriptBar->show();
        m_wndInsertScriptBar->activateWindow();
    }
    const QList<QAction*> actions = m_wndInsertScriptBar->actions();
    auto editAt = [&](int position) -> QLineEdit* {
        return position < actions.size() ? EditOf(m_wndInsertScriptBar->widgetForAction(actions.at(position)))
                                         : nullptr;
    };
    QLineEdit* symbol = editAt(2);
    QLineEdit* exchange = editAt(0);
    const int position = InsertScriptFocusPosition(symbol != nullptr, symbol == nullptr || symbol->text().isEmpty(),
                                                   exchange != nullptr);
    m_bRestoreFocus = true;
    // The box takes the focus (an editable combo box hands it on to its edit).
    if (position >= 0)
        m_wndInsertScriptBar->widgetForAction(actions.at(position))->setFocus();
}

// ---- plug-in bars by id -------------------------------------------------------------------

namespace {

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

LRESULT CMainFrame::OnCloseDockingBar(WPARAM, LPARAM lParam)
{
    const void* address = nullptr;
    QDockWidget* dock = nullptr;
    if (m_layout.resolveWindow && m_layout.resolveWindow(static_cast<std::uint64_t>(lParam), address))
        dock = DockByAddress(*this, address);
    if (dock != nullptr) {
        if (m_layout.removeFromFocusHistory)
            m_layout.removeFromFocusHistory(dock);
        // A tabbed bar's content lies in its tab's page, which names the bar: the content
        // goes back into the bar and the tab goes, or the page would outlive the bar (and
        // the next layout save would read the deleted bar through it).
        if (m_mdiArea != nullptr) {
            if (QWidget* page = m_mdiArea->PageOfPane(dock))
                m_mdiArea->TabbedDocumentToControlBar(page, false);
        }
        removeDockWidget(dock);
        delete dock;
    }
    update();
    return 0;
}

void CMainFrame::OnPressCloseButton(QWidget* bar)
{
    if (bar != nullptr && m_layout.removeFromFocusHistory)
        m_layout.removeFromFocusHistory(bar);
}

bool CMainFrame::ActivateBarByHandle(std::uint64_t windowId)
{
    const void* address = nullptr;
    if (!m_layout.resolveWindow || !m_layout.resolveWindow(windowId, address))
        return false;
    QDockWidget* dock = DockByAddress(*this, address);
    if (dock == nullptr)
        return false;
    dock->show();
    dock->raise();
    QWidget* content = dock->widget();
    if (content != nullptr && m_mdiArea != nullptr && m_mdiArea->isAncestorOf(content)) {
        // Shown as a tabbed document: its tab becomes the active one.
        for (int i = 0; i < m_mdiArea->GroupCount(); ++i) {
            QTabWidget* group = m_mdiArea->Group(i);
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

// ---- font ---------------------------------------------------------------------------------

bool CMainFrame::SetFrameFont(const VRK::UI::LOGFONTW& font)
{
    if (!AcceptsFrameFont(font.lfHeight))
        return false;
    setFont(VRK::UI::FontFromLogFont(font));
    m_frameFont = font;
    m_bFrameFontSet = true;
    return true;
}

// ---- tool bar customisation ---------------------------------------------------------------

VRK::UI::CFrameToolbarHost& CMainFrame::ToolbarHost()
{
    if (!m_toolbarHost)
        m_toolbarHost = std::make_unique<VRK::UI::CFrameToolbarHost>(*this, [this](int id) { OnCommand(id, 0); });
    return *m_toolbarHost;
}

int CMainFrame::CreateUserToolbars()
{
    VRK::UI::CVRKPRegistrySP registry;
    return ToolbarHost().LoadUserToolbars(registry.Create(false, true));
}

void CMainFrame::OnCustomize()
{
    // One sheet at a time: a second command brings the open one forward.
    if (auto* open = findChild<VRK::UI::CToolbarCustomizeDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return;
    }
    std::vector<VRK::UI::CustomizeCommand> commands =
        m_layout.customizeCommands ? m_layout.customizeCommands() : MenuCommands(menuBar());
    auto rules = std::make_shared<VRK::UI::CToolbarCustomizeRules>(ToolbarHost(), std::move(commands));
    auto* dialog = new VRK::UI::CToolbarCustomizeDialog(*rules, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The rules live as long as the dialog.
    connect(dialog, &QObject::destroyed, this, [rules] {});
    dialog->show();
}

}  // namespace VRK::KORV
