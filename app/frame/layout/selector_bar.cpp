#include "app/frame/layout/selector_bar.h"

#include <QToolBar>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "app/session_root.h"
#include "base/session_codes/exchange_tables.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/load_threads.h"
#include "net/access/session_seams.h"
#include "plugins/handle_registry.h"
#include "plugins/plugin_host.h"
#include "ui/focus_history.h"
#include "ui/host_api_table.h"
#include "ui/window_helpers.h"

namespace VRK::KORV {

namespace {

using VRK::UI::CVRKToolBarButton;
using VRK::UI::SelectorBox;

// The bar the registered callback serves. Process-wide because the plug-in host calls the
// callback as a bare C function with no context of ours; the frame has one selector bar,
// which sets and clears it. UI thread.
CInsertScriptBar* g_pActiveSelectorBar = nullptr;

}  // namespace

CInsertScriptBar::CInsertScriptBar(QToolBar& bar, SelectorServices services)
    : m_bar(&bar), m_services(std::move(services)), m_boxes(bar)
{
    m_rules = std::make_unique<VRK::UI::CSelectorRules>(m_boxes, static_cast<VRK::UI::ISelectorHost&>(*this));
    g_pActiveSelectorBar = this;
}

CInsertScriptBar::~CInsertScriptBar()
{
    for (QPointer<CVRKToolBarButton>& button : m_buttons)
        delete button.data();
    if (g_pActiveSelectorBar == this)
        g_pActiveSelectorBar = nullptr;
}

CInsertScriptBar* CInsertScriptBar::Active() { return g_pActiveSelectorBar; }

int CInsertScriptBar::GetMasterRequest(MasterRequest& request, MasterTextList* list, const std::int32_t* limit)
{
    return m_services.master != nullptr ? m_services.master->AskMaster(request, list, limit) : 1;
}

int CInsertScriptBar::PluginDataSend(VRK::Base::CTagValueMessage& message)
{
    if (m_services.pluginDataSend)
        return m_services.pluginDataSend(message);
    // The export table is bound at start-up, after the frame may have been made.
    const auto send = VRK::UI::g_HostApiTable.PluginDataSend;
    return send != nullptr ? send(&message) : 1;
}

std::uint64_t CInsertScriptBar::GetPrevFocus(int boxId)
{
    if (m_services.focus == nullptr || m_services.handles == nullptr)
        return 0;
    QWidget* previous = m_services.focus->PrevFocus(Box(boxId));
    return previous != nullptr ? m_services.handles->RegisterWindow(previous) : 0;
}

void CInsertScriptBar::FocusLatest()
{
    if (m_services.focus != nullptr)
        m_services.focus->FocusLatest();
}

void CInsertScriptBar::CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& reply)
{
    if (m_services.replies != nullptr)
        m_services.replies->CallReply(callback, reply);
}

bool CInsertScriptBar::SelectCorporateActionRecord(const MasterRecord* record)
{
    return m_services.corporateAction != nullptr && m_services.corporateAction->SelectRecord(record);
}

bool CInsertScriptBar::ContainerContract(std::uint64_t window, std::string& exchange, std::string& securityId)
{
    if (m_services.handles == nullptr)
        return false;
    auto* widget = qobject_cast<QWidget*>(m_services.handles->ResolveWindow(window));
    if (widget == nullptr)
        return false;
    QWidget* container = VRK::UI::FindHostContainer(widget, m_bar != nullptr ? m_bar->window() : nullptr);
    if (container == nullptr)
        return false;
    exchange = VRK::UI::ContainerBoxText(container, VRK::UI::kBoxExchange);
    securityId = VRK::UI::ContainerBoxText(container, VRK::UI::kBoxSecurityID);
    return true;
}

void CInsertScriptBar::Populate()
{
    if (m_bar == nullptr)
        return;
    int image = 0;
    for (const SelectorBox& layout : VRK::UI::kSelectorBoxes) {
        auto* button = new CVRKToolBarButton(layout.id, image++, *m_rules, m_bar);
        m_bar->addAction(button);
        m_buttons.emplace_back(button);
        if (layout.separatorAfter)
            m_bar->addSeparator();
    }
}

bool CInsertScriptBar::Register()
{
    if (m_bar == nullptr || m_services.handles == nullptr)
        return false;
    m_windowId = m_services.handles->RegisterWindow(m_bar);
    m_callbackId = m_services.handles->Register(VRK::Plugins::HandleKind::Callback,
                                                reinterpret_cast<const void*>(&OnSelectorPluginMessage),
                                                VRK::Plugins::kHostModule);
    VRK::Base::CTagValueMessage message(VRK::Base::kTagValueModePlain);
    message.Add(VRK::Tag::MessageCode, VRK::UI::kPlgRegisterWindow);
    message.Add(VRK::Tag::PluginWindow, m_windowId);
    message.Add(VRK::Tag::PluginWindowCallback, m_callbackId);
    PluginDataSend(message);
    return true;
}

void CInsertScriptBar::ShowAndFocus()
{
    if (m_bar == nullptr)
        return;
    m_bar->show();
    if (VRK::UI::CVRKToolBarEditCtrl* box = Box(m_rules->BoxToFocusOnShow()))
        box->setFocus(Qt::ShortcutFocusReason);
}

bool CInsertScriptBar::RequestSelectedScript(QWidget* focused)
{
    if (m_services.handles == nullptr || m_callbackId == 0)
        return false;
    QWidget* container = focused != nullptr
                             ? VRK::UI::FindHostContainer(focused, m_bar != nullptr ? m_bar->window() : nullptr)
                             : nullptr;
    const std::uint64_t window = container != nullptr ? m_services.handles->RegisterWindow(container) : 0;
    VRK::Base::CTagValueMessage message(VRK::Base::kTagValueModePlain);
    message.Add(VRK::Tag::MessageCode, VRK::UI::kPlgSelectedScriptRequest);
    message.Add(VRK::Tag::PluginWindowCallback, m_callbackId);
    message.Add(VRK::Tag::PluginWindow, window);
    PluginDataSend(message);
    return true;
}

int CSessionSelectorMaster::AskMaster(VRK::KORV::MasterRequest& request, MasterTextList* list,
                                      const std::int32_t* limit)
{
    if (m_sessions.IsShutDown())
        return 1;
    MasterRequestContext context;
    context.PermittedSegments = [this] {
        const std::set<std::string> names = m_sessions.Tables().EnabledExchanges();
        return std::vector<std::string>(names.begin(), names.end());
    };
    const std::size_t most = limit != nullptr && *limit > 0 ? static_cast<std::size_t>(*limit) : 0;
    return HandleMasterRequest(m_sessions.Stores().Masters, request, list, most, context);
}

QWidget* CSelectorFocusHistory::PrevFocus(QWidget* window) { return m_focus.GetPrevFocus(window); }
void CSelectorFocusHistory::FocusLatest() { m_focus.FocusLatest(); }

SelectorServices SessionSelectorServices(CSessionRoot& sessions, ISelectorMaster& master, ISelectorFocus& focus)
{
    SelectorServices services;
    services.master = &master;
    services.handles = &sessions.PluginHost().Handles();
    services.replies = &sessions.PluginHost();
    services.focus = &focus;
    return services;
}

int OnSelectorPluginMessage(KorvuMessageView* message)
{
    CInsertScriptBar* bar = CInsertScriptBar::Active();
    if (bar == nullptr || message == nullptr || message->bytes == nullptr)
        return 1;
    VRK::Base::CTagValueReader reader(message->bytes, message->length);
    return bar->Rules().OnSelectorPluginMessage(reader);
}

}  // namespace VRK::KORV
