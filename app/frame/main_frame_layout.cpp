// The frame's layout: its window icon and desktop name, the documents' area picture, the
// saved window placement, the panes kept by id, the bars after a layout load, the menu bar's
// order buttons, the focus when the frame gets it, plug-in bars closed or activated by id,
// Insert Script, the frame font and the "Customize..." dialog with the user tool bars.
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
#include "base/log/vrk_log.h"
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

// The edit a box of the selector bar types into, if it has one.
QLineEdit* EditOf(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit;
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->lineEdit();
    return nullptr;
}

}  // namespace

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

// ---- the documents' area picture, the panes kept by id ------------------------------------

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
    VRK::UI::CKORVUDockingControlBar* bar = m_ctx.localTradeBar != nullptr ? m_ctx.localTradeBar->MakeLocalTradeBar(this) : nullptr;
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

// ---- bars ---------------------------------------------------------------------------------

void CMainFrame::RestoreBarsAfterLoad()
{
    m_layout->OnResetToolbar(kInsertScriptBarId);
    const std::int32_t userType = ContextUserType(m_ctx);
    if (TradesOrders(userType))
        m_figures->AddOrderButtons();
    m_figures->AdjustSize();
    VRK::UI::CVRKPRegistrySP admin;
    if (!admin.Create(true, true).Open(kGlobalPropertyKey) && m_ctx.settings != nullptr)
        m_ctx.settings->m_bPendingConfirmation = userType == 3;
}

void CMainFrame::HideCustomMenu()
{
    for (QAction* action : menuBar()->actions()) {
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Custom"))
            action->setVisible(false);
    }
    menuBar()->update();
}

void CMainFrame::ShowTitleUser(const std::string& user) { SetFrameTitle(user, ""); }
bool CMainFrame::LoggedOut() { return LoginFlow().LoggedOut(); }
bool CMainFrame::LoginAccepted() { return LoginFlow().LoginAccepted(); }

void CMainFrame::OnUpdateFrameMenu()
{
    HideCustomMenu();
    const std::int32_t userType = ContextUserType(m_ctx);
    if (TradesOrders(userType))
        m_figures->AddOrderButtons();
    else
        m_figures->RemoveOrderButtons(userType);
    m_figures->AdjustSize();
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
    QPointer<QWidget> recent = m_layout->MostRecentFocus();
    state.historyEmpty = recent.isNull();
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
        m_layout->ForgetFocus(recent.data());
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
    QToolBar* bar = m_layout->InsertScriptBar();
    if (bar == nullptr)
        return;
    if (bar->isHidden()) {
        bar->show();
        bar->activateWindow();
    }
    const QList<QAction*> actions = bar->actions();
    auto editAt = [&](int position) -> QLineEdit* {
        return position < actions.size() ? EditOf(bar->widgetForAction(actions.at(position)))
                                         : nullptr;
    };
    QLineEdit* symbol = editAt(2);
    QLineEdit* exchange = editAt(0);
    const int position = InsertScriptFocusPosition(symbol != nullptr, symbol == nullptr || symbol->text().isEmpty(),
                                                   exchange != nullptr);
    m_bRestoreFocus = true;
    // The box takes the focus (an editable combo box hands it on to its edit).
    if (position >= 0)
        bar->widgetForAction(actions.at(position))->setFocus();
}

}  // namespace VRK::KORV
