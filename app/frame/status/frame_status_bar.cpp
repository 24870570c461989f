#include "app/frame/status/frame_status_bar.h"

#include <QLabel>
#include <QStatusBar>

#include "app/frame/commands/command_ids.h"

namespace VRK::KORV {

namespace {

// The status bar's indicator table: pane text and width (0: as wide as the text).
struct PaneSpec {
    int id;
    const char* text;
    int width;
    const char* tip;
};
constexpr int ID_INDICATOR_ACCESS = 107;
constexpr int ID_INDICATOR_BROADCAST = 108;
constexpr PaneSpec kPanes[kStatusPaneCount] = {
    {ID_INDICATOR_ACCESS, " ", 16, "Interactive Status"},
    {ID_INDICATOR_BROADCAST, " ", 16, "Broadcast Status"},
    {109, "Status", 0, nullptr},
    {Cmd::kErrorReport, "ErrorReport", 100, nullptr},
    {588, " ", 100, nullptr},  // stretches
    {105, " ", 0, nullptr},
    {Cmd::kChat, "Chat", 50, nullptr},
    {0, kLoginToContinue, 300, nullptr},
    {59137, "CAP", 0, nullptr},
    {59138, "NUM", 0, nullptr},
    {59139, "SCRL", 0, nullptr},
};

}  // namespace

bool CFrameStatusBar::Create(QStatusBar& bar)
{
    m_bar = &bar;
    m_panes.clear();
    for (int i = 0; i < kStatusPaneCount; ++i) {
        auto* pane = new QLabel(QString::fromLatin1(kPanes[i].text), &bar);
        pane->setProperty("indicatorId", kPanes[i].id);
        if (kPanes[i].width > 0)
            pane->setMinimumWidth(kPanes[i].width);
        if (kPanes[i].tip != nullptr)
            pane->setToolTip(QString::fromLatin1(kPanes[i].tip));
        // All panes in their order, the UAT pane taking the room that is left.
        bar.addPermanentWidget(pane, i == kMessagePane ? 1 : 0);
        m_panes.push_back(pane);
    }
    return static_cast<int>(m_panes.size()) == kStatusPaneCount;
}

void CFrameStatusBar::AttachView(QWidget& commandWindow, CStatusBarView::Command command)
{
    m_view = new CStatusBarView(m_panes, &commandWindow, std::move(command), &commandWindow);
}

QLabel* CFrameStatusBar::Pane(int index) const
{
    return index >= 0 && index < static_cast<int>(m_panes.size()) ? m_panes[index] : nullptr;
}

void CFrameStatusBar::Repaint() const
{
    if (m_bar != nullptr)
        m_bar->update();
}

void CFrameStatusBar::SetInteractiveIcon(int index)
{
    if (m_view != nullptr)
        m_view->SetIcon(kPaneInteractive, index);
}

void CFrameStatusBar::SetBroadcastIcon(int index)
{
    if (m_view != nullptr)
        m_view->SetIcon(kPaneBroadcast, index);
}

void CFrameStatusBar::SetErrorReportBadge(int count)
{
    const BadgeState badge = ErrorReportBadge(count);
    if (m_view != nullptr)
        m_view->SetBadge(kPaneErrorReport, Cmd::kErrorReport, badge, badge.colour);
    Repaint();
}

void CFrameStatusBar::SetChatBadge(int count)
{
    if (m_view != nullptr)
        m_view->SetBadge(kPaneChat, Cmd::kChat, ChatBadge(count), 0u);
    Repaint();
}

void CFrameStatusBar::SetPaneText(int pane, const std::string& text)
{
    if (m_view != nullptr)
        m_view->SetPaneText(pane, text);
}

void CFrameStatusBar::SetTrafficText(const std::string& text)
{
    if (QLabel* pane = TrafficPane())
        pane->setText(QString::fromStdString(text));
}

void CFrameStatusBar::ShowChatPane(bool enabled)
{
    SetPaneText(kPaneChat, enabled ? kChatPaneText : "");
    SetChatBadge(0);
}

void CFrameStatusBar::ClearErrorReports(bool badgeShown, bool clearText)
{
    m_unreadErrorReports = 0;
    if (badgeShown)
        SetErrorReportBadge(0);
    if (clearText) {
        SetPaneText(kPaneErrorReport, " ");
        Repaint();
    }
}

void CFrameStatusBar::ShowUatWarning(const std::string& text)
{
    m_paneShowsConnection = false;
    SetPaneText(kPaneUat, text);
    if (QLabel* pane = Pane(kPaneUat))
        pane->setToolTip(QString::fromStdString(text));
    Repaint();
}

void CFrameStatusBar::ShowConnectionText(const std::string& text)
{
    if (QLabel* pane = MessagePane()) {
        pane->setText(QString::fromStdString(text));
        m_paneShowsConnection = true;
    }
}

void CFrameStatusBar::ClearConnectionText()
{
    if (!m_paneShowsConnection)
        return;
    m_paneShowsConnection = false;
    if (QLabel* pane = MessagePane())
        pane->setText(QString());
}

}  // namespace VRK::KORV
