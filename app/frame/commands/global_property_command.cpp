#include "app/frame/commands/global_property_command.h"

#include <QMenuBar>
#include <algorithm>

#include "app/frame/layout/frame_layout_rules.h"
#include "app/settings/global_property_list.h"
#include "app/shell_globals.h"
#include "net/access/session_seams.h"
#include "plugins/plugin_host.h"
#include "ui/host_api_table.h"
#include "ui/settings/property_tree.h"

namespace VRK::KORV {

int ProgramSettingsHost::ShowMessageBox(const std::string& caption, const std::string& text, int buttonKind,
                                        int iconKind, const std::string& first, const std::string& second)
{
    m_globals.m_customButtonFirst = first;
    m_globals.m_customButtonSecond = second;
    return m_globals.ShowMessageBox(&m_frame, caption, text, buttonKind, iconKind);
}

bool ProgramSettingsHost::UpdateRtdRegistration(bool enabled, std::int32_t port)
{
    return m_globals.UpdateRtdRegistration(enabled, port, &m_frame);
}

void ProgramSettingsHost::SetFrameFont(const LOGFONTW& font)
{
    if (AcceptsFrameFont(font.lfHeight))
        m_frame.setFont(UI::FontFromLogFont(font));
}

void ProgramSettingsHost::RestartApplication()
{
    // A settings restart carries no credentials: the new copy asks for them.
    Net::CProcessRestarter restarter(nullptr);
    restarter.RestartApplication({}, {}, false);
}

GlobalPropertyCommand::GlobalPropertyCommand(QMainWindow& frame, UI::CSettingPropertyStore& store,
                                             AppSettings& settings, UserRiskState& risk, ISettingsApplyHost& host,
                                             std::int32_t userType)
    : m_frame(frame),
      m_store(store),
      m_settings(settings),
      m_risk(risk),
      m_userType(userType),
      m_apply(store, settings, risk, host)
{
    m_pane = new CPropertyBar(&frame);
    // Hidden before it floats: made a floating window while not yet hidden, it was shown and
    // hidden again at every start, a flash before the frame came up.
    m_pane->hide();
    frame.addDockWidget(Qt::RightDockWidgetArea, m_pane);
    m_pane->setFloating(true);
    m_pane->resize(360, 560);
    m_pane->OnSettingsPropertyChanged = [this](UI::CVRKPProp* item) { m_apply.OnSettingsPropertyChanged(item); };

    QMenu* view = nullptr;
    for (QAction* action : frame.menuBar()->actions()) {
        if (action->menu() != nullptr && action->text() == QStringLiteral("&View"))
            view = action->menu();
    }
    if (view == nullptr)
        view = frame.menuBar()->addMenu(QStringLiteral("&View"));
    m_action = view->addAction(QStringLiteral("Global Property"));
    m_action->setData(kGlobalPropertyCommand);
    QObject::connect(m_action, &QAction::triggered, m_pane, [this] { OnGlobalProperty(); });
    // A pane the saved layout shows again comes with its list, not empty until reopened. A
    // command that shows it fills it itself (with its own source), so the check waits for it.
    QObject::connect(
        m_pane, &QDockWidget::visibilityChanged, m_pane,
        [this](bool visible) {
            if (visible && m_pane->isVisible() && m_pane->GetSourceTitle().isEmpty() &&
                m_pane->GetList().GetList().GetItems().empty())
                FillList();
        },
        Qt::QueuedConnection);
}

void GlobalPropertyCommand::OnGlobalProperty()
{
    if (m_pane == nullptr)
        return;
    PlaceInsideFrame();
    m_pane->show();
    m_pane->raise();
    m_pane->setFocus();
    FillList();
}

void GlobalPropertyCommand::FillList()
{
    m_pane->SetSourceTitle(QString::fromLatin1(kKorvuPropertySource), true);
    FillGlobalPropertyList(m_store, m_pane->GetList().GetList(), m_settings, m_risk, m_userType, UI::g_HostApiTable);
}

void GlobalPropertyCommand::PlaceInsideFrame()
{
    // A floating pane made before the frame had its place would open at the screen's
    // corner, over the menus: it opens at the right of the frame's work area instead.
    QWidget* work = m_frame.centralWidget();
    if (!m_pane->isFloating() || work == nullptr || !m_frame.isVisible())
        return;
    const QRect area(work->mapToGlobal(QPoint(0, 0)), work->size());
    const QRect pane = m_pane->frameGeometry();
    if (area.contains(pane))
        return;
    const QRect placed =
        FloatingPaneRect(area, QSize(m_pane->width(), m_pane->height()), pane.size() - m_pane->size());
    m_pane->setGeometry(placed);
}

QRect FloatingPaneRect(const QRect& workArea, const QSize& pane, const QSize& frameExtra)
{
    constexpr int kGap = 8;
    const int width = std::max(1, std::min(pane.width(), workArea.width() - 2 * kGap - frameExtra.width()));
    const int height = std::max(1, std::min(pane.height(), workArea.height() - 2 * kGap - frameExtra.height()));
    const int left = std::max(workArea.left(), workArea.right() + 1 - kGap - width - frameExtra.width());
    return QRect(left, workArea.top() + kGap, width, height);
}

void ProgramSettingsHost::SendPropertyChanged(const std::u16string& caption)
{
    m_owner.SettingsPropertyApplied(caption);
    if (VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost())
        host->SendPropertyChanged(caption);
}

}  // namespace VRK::KORV
