#include "app/frame/frame_mailbox.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "app/frame/commands/command_window.h"
#include "app/frame/flows/frame_login_services.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/window_messages.h"
#include "ui/message_box.h"

namespace VRK::KORV {

namespace {

void Log(const std::string& text, const char* where) { VRK::Util::CVRKLog::Log(text.c_str(), 0, where, __LINE__); }

}  // namespace

CFrameMailbox::CFrameMailbox(QWidget& window, VRK::UI::IMessageBox* messageBox, FrameLoginServices* services)
    : m_window(window), m_messageBox(messageBox), m_services(services)
{}

bool CFrameMailbox::BuildMessageMap()
{
    if (m_messageMapBuilt)
        return false;
    m_messageMapBuilt = true;
    AddOwnHandlers();
    if (m_routes != nullptr)
        m_routes->FillMessageMap(*this);
    return true;
}

void CFrameMailbox::AddOwnHandlers()
{
    namespace N = VRK::Net;
    Add(N::WM_SHOW_MESSAGE_BOX, [this](WPARAM wParam, LPARAM) { return OnShowMessageBox(wParam); });
    Add(N::WM_SHOW_SECOND_FACTOR, [this](WPARAM wParam, LPARAM) { return OnShowSecondFactor(wParam); });
    Add(N::WM_LOAD_PLUGINS, [this](WPARAM, LPARAM) { return OnLoadPlugins(); });
    Add(N::WM_PLUGIN_UPDATE_LIST, [this](WPARAM, LPARAM) { return OnPluginUpdateList(); });
    // The record stays with the sender; 1: seen before.
    Add(N::WM_MANUAL_TRADE_CHANGE, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (m_services != nullptr && m_services->manualTrades != nullptr)
            return m_services->manualTrades->ManualTradeChange(wParam, lParam);
        return 0;
    });
    Add(N::WM_MANUAL_TRADE_ADD, [this](WPARAM, LPARAM lParam) -> LRESULT {
        if (m_services != nullptr && m_services->manualTrades != nullptr)
            return m_services->manualTrades->ManualTradeAdd(lParam);
        return 0;
    });
}

void CFrameMailbox::TellOnce(const std::string& what, const char* where)
{
    if (m_told.insert(what).second)
        Log(what, where);
}

CFrameMailbox::LRESULT CFrameMailbox::Deliver(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    BuildMessageMap();
    ++m_handledMessages[message];
    if (const auto found = m_map.find(message); found != m_map.end())
        return found->second(wParam, lParam);
    // A number without a handler here: a handler-owned payload is freed, so nothing leaks.
    --m_handledMessages[message];
    const VRK::Net::WindowMessageRule* rule = VRK::Net::FindWindowMessageRule(message);
    TellOnce("no handler for window message " + (rule != nullptr ? std::string(rule->Name) : std::to_string(message)),
             "VRK::KORV::CFrameMailbox::Deliver");
    VRK::Net::FreeUntakenPayload(message, wParam, lParam);
    return 0;
}

bool CFrameMailbox::RouteCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = static_cast<int>(wParam & 0xFFFF);
    const auto mapCommand = [this](int command) { return m_routes != nullptr && m_routes->OnMapCommand(command); };
    // A control's notification, or a command inside another one: the map alone.
    if (lParam != 0 || m_bInOnCommand)
        return mapCommand(id);
    m_bInOnCommand = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_bInOnCommand};

    if (m_routes != nullptr && m_routes->OnFirstCommand(wParam))
        return true;
    if (m_services != nullptr && m_services->plugins != nullptr && m_services->plugins->PluginCommand(id))
        return true;
    // The window with the focus and its parents see the command before the frame does.
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr && widget != &m_window;
         widget = widget->parentWidget()) {
        auto* window = dynamic_cast<ICommandWindow*>(widget);
        if (window == nullptr)
            continue;
        QPointer<QWidget> alive(widget);
        if (window->OnWindowCommand(wParam & 0xFFFF)) {
            if (alive)
                alive->setFocus();
            return true;
        }
    }
    return mapCommand(id);
}

// ---- the mailbox's own handlers ------------------------------------------------------------

CFrameMailbox::LRESULT CFrameMailbox::OnShowMessageBox(WPARAM wParam)
{
    // Sent: the request stays with the sender.
    const auto* request = reinterpret_cast<const VRK::Net::MessageBoxRequest*>(wParam);
    if (request == nullptr)
        return 0;
    if (m_messageBox == nullptr) {
        Log(request->caption + ": " + request->text, "VRK::KORV::CFrameMailbox::OnShowMessageBox");
        return VRK::UI::IDOK;
    }
    VRK::UI::MessageBoxRequest box;
    box.caption = request->caption;
    box.text = request->text;
    box.buttonKind = VRK::UI::MB_KIND_OK;
    return m_messageBox->Show(nullptr, box);
}

CFrameMailbox::LRESULT CFrameMailbox::OnShowSecondFactor(WPARAM wParam)
{
    if (m_services != nullptr && m_services->dialogs != nullptr)
        return m_services->dialogs->AnswerSecondFactor(wParam, &m_window);
    Log("no second-factor dialog to ask with", "VRK::KORV::CFrameMailbox::OnShowSecondFactor");
    return 0;
}

CFrameMailbox::LRESULT CFrameMailbox::OnLoadPlugins()
{
    if (m_bPluginsLoadAsked)
        return 0;
    m_bPluginsLoadAsked = true;
    if (m_services != nullptr && m_services->plugins != nullptr)
        m_services->plugins->LoadPlugins();
    return 0;
}

CFrameMailbox::LRESULT CFrameMailbox::OnPluginUpdateList()
{
    if (m_services != nullptr && m_services->plugins != nullptr)
        m_services->plugins->PluginUpdateList();
    else
        TellOnce("the plug-in update list has no sender", "VRK::KORV::CFrameMailbox::OnPluginUpdateList");
    return 0;
}

}  // namespace VRK::KORV
