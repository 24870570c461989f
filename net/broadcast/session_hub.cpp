#include "net/broadcast/session_hub.h"

#include <memory>

#include "base/session_codes/gateway_states.h"
#include "base/session_codes/window_messages.h"
#include "platform/message_target.h"

namespace VRK::Net {

int CGatewayStateTable::Exchange(const std::string& exchange, int state)
{
    std::lock_guard guard(m_lock);
    auto [it, inserted] = m_states.emplace(exchange, state);
    if (inserted) {
        return kGatewayClose;
    }
    const int previous = it->second;
    it->second = state;
    return previous;
}

std::map<std::string, int> CGatewayStateTable::Copy() const
{
    std::lock_guard guard(m_lock);
    return m_states;
}

void CGatewayStateTable::Clear()
{
    std::lock_guard guard(m_lock);
    m_states.clear();
}

bool PostSessionNotification(VRK::Platform::IMessageTarget* target, const std::string& category,
                             const std::string& text)
{
    if (target == nullptr) {
        return false;
    }
    return PostOwned(target, WM_SESSION_NOTIFICATION,
                     reinterpret_cast<VRK::Platform::WPARAM>(new std::string(category)),
                     reinterpret_cast<VRK::Platform::LPARAM>(new std::string(text)));
}

}  // namespace VRK::Net
