#include "ui/window_targets.h"

#include "base/session_codes/window_messages.h"

namespace VRK::UI {

void CWindowProxyTarget::Attach(QObject* window, IWindowMessageHandler* handler)
{
    m_window = window;
    m_handler = window != nullptr ? handler : nullptr;
}

LRESULT CWindowProxyTarget::Deliver(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (m_window.isNull() || m_handler == nullptr) {
        VRK::Net::FreeUntakenPayload(message, wParam, lParam);
        return 0;
    }
    return m_handler->OnWindowMessage(message, wParam, lParam);
}

void CWindowTargets::CloseAll()
{
    for (CWindowProxyTarget& target : m_targets)
        target.Close();
}

}  // namespace VRK::UI
