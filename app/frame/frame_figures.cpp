#include "app/frame/frame_figures.h"

#include <QAction>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "app/frame/frame_mailbox.h"
#include "app/frame/layout/frame_layout_rules.h"
#include "app/frame/main_frame_context.h"
#include "app/frame/quote_drain.h"
#include "app/settings/app_settings.h"
#include "base/session_codes/window_messages.h"
#include "net/broadcast/session_hub.h"
#include "ui/currency_format.h"

namespace VRK::KORV {

CFrameFigures::CFrameFigures(const MainFrameContext& context, CQuoteDrain& quotes, std::function<void(int id)> command)
    : m_ctx(context), m_quotes(quotes), m_command(std::move(command))
{}

void CFrameFigures::Create(QToolBar& corner)
{
    m_bar = &corner;
    struct Figure {
        int command;
        const char* text;
        int width;
        const char* meaning;  // a bare number says nothing of itself
    };
    const Figure figures[] = {
        {kButtonM2M, "0", m_widths.m2m, "M2M: mark-to-market profit and loss"},
        {kButtonBuyQty, "0", m_widths.netQty, "Total buy quantity"},
        {kButtonSellQty, "0", m_widths.netQty, "Total sell quantity"},
        {kButtonNetQty, "0", m_widths.netQty, "Net quantity"},
        {kButtonUseBalance, "0", m_widths.useBalance, "Use balance"},
    };
    for (const Figure& figure : figures) {
        // Each figure after M2M stands behind a separator; the menu bar places both.
        if (figure.command != kButtonM2M)
            m_bar->addSeparator();
        auto* button = new QToolButton(m_bar);
        button->setText(QString::fromLatin1(figure.text));
        button->setProperty("command", figure.command);
        button->setMinimumWidth(figure.width);
        button->setToolTip(QString::fromLatin1(figure.meaning));
        m_bar->addWidget(button);
        m_buttons[figure.command] = button;
    }
}

QToolButton* CFrameFigures::Button(int command) const
{
    auto it = m_buttons.find(command);
    return it == m_buttons.end() ? nullptr : it->second;
}

void CFrameFigures::AdjustSize() const
{
    if (m_bar != nullptr)
        m_bar->adjustSize();
}

void CFrameFigures::ShowTotals(const PositionTotals& totals)
{
    const bool expiry = m_ctx.settings != nullptr && m_ctx.settings->m_strNetQtyShow.Get() == "Expiry";
    const bool changed = m_quotes.ShowTotals(totals, expiry, [this](int command, const std::string& text) {
        // A missing button is skipped.
        if (QToolButton* button = Button(command))
            button->setText(QString::fromStdString(text));
    });
    if (changed)
        AdjustSize();
}

bool CFrameFigures::BalanceTick() { return BalanceThrottleTick(m_balanceTicks, m_balanceRefreshPending); }

void CFrameFigures::FillMessageMap(CFrameMailbox& mailbox)
{
    mailbox.Add(VRK::Net::WM_USE_BALANCE_REFRESH, [this](WPARAM, LPARAM) { return OnUseBalanceRefresh(); });
}

CFrameFigures::LRESULT CFrameFigures::OnUseBalanceRefresh()
{
    // The clock's throttle asks again; the button shows the total the server sent.
    m_balanceRefreshPending = true;
    if (m_ctx.net != nullptr)
        m_useBalance = m_ctx.net->UseBalanceTotal();
    QToolButton* button = Button(kButtonUseBalance);
    if (button == nullptr)
        return 0;
    button->setText(QString::fromStdString(VRK::UI::FormatCurrency(&m_useBalance, FigureFormat())));
    AdjustSize();
    return 0;
}

// ---- the order buttons -------------------------------------------------------------------

std::vector<int> CFrameFigures::MenuBarCommands() const
{
    // The menus stand first, as on a menu bar that carries its buttons after them.
    std::vector<int> commands{-1};
    if (m_bar == nullptr)
        return commands;
    for (QAction* action : m_bar->actions()) {
        if (action->isSeparator()) {
            commands.push_back(0);
            continue;
        }
        const QWidget* widget = m_bar->widgetForAction(action);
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

void CFrameFigures::AddOrderButtons()
{
    if (m_bar == nullptr)
        return;
    const bool m2mShow = m_ctx.settings != nullptr && m_ctx.settings->m_bM2MToolbarShow.load();
    const OrderButtonPlan plan = PlanOrderButtons(MenuBarCommands(), m2mShow);
    for (const MenuBarButton& item : plan.append) {
        if (item.command == 0) {
            m_bar->addSeparator();
            continue;
        }
        auto* button = new QToolButton(m_bar);
        button->setText(QString::fromStdString(item.text));
        button->setProperty("command", item.command);
        if (item.image >= 0) {
            // The image list has no pictures of its own here; a standard one stands in.
            button->setIcon(m_bar->style()->standardIcon(
                item.command == kCommandUseBalance ? QStyle::SP_BrowserReload : QStyle::SP_DialogCancelButton));
        }
        button->setToolButtonStyle(item.showImage && item.image >= 0
                                       ? (item.text.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon)
                                       : Qt::ToolButtonTextOnly);
        QObject::connect(button, &QToolButton::clicked, m_bar, [this, command = item.command] {
            if (m_command)
                m_command(command);
        });
        m_bar->addWidget(button);
        m_buttons[item.command] = button;
    }
    // Positions count on the button strip (the menus are not on it).
    for (const auto& [command, position] : plan.positions)
        m_positions[command] = position - 1;
    m_bar->adjustSize();
}

void CFrameFigures::RemoveOrderButtons(std::int32_t userType)
{
    if (m_bar == nullptr)
        return;
    for (int command : OrderButtonsToRemove(MenuBarCommands(), userType)) {
        auto it = m_buttons.find(command);
        if (it == m_buttons.end())
            continue;
        QToolButton* button = it->second;
        m_buttons.erase(it);
        // The menu bar may already have moved the button off its action onto its panel.
        for (QAction* action : m_bar->actions()) {
            if (m_bar->widgetForAction(action) == button) {
                m_bar->removeAction(action);
                action->deleteLater();
            }
        }
        delete button;
    }
}

void CFrameFigures::DropOrderButtons()
{
    // By command id, each once: whatever stands at a position, only these two go.
    for (int command : {kCommandCancelAll, kCommandStopAll}) {
        auto it = m_buttons.find(command);
        if (it == m_buttons.end())
            continue;
        it->second->deleteLater();
        it->second->setParent(nullptr);
        m_buttons.erase(it);
    }
}

}  // namespace VRK::KORV
