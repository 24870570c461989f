/*
 * Keeps the broadcast connection's address texts behind one mutex and hands them out as copies, so
 * callers hold nothing the lock guards. A log-in picks the current address from the server host or
 * the local host, and a hand-chosen address replaces it later. Setting the local-host flag or text
 * leaves the current address alone until the next log-in.
 */
#include "net/broadcast/broadcast_endpoints.h"

namespace VRK::Net {

std::string CBroadcastEndpoints::ApplyLoginHost(const std::string& serverHost,
                                                const std::function<std::string()>& localHostDefault)
{
    std::lock_guard guard(m_lock);
    m_serverAddress = serverHost;
    m_serverHostText = serverHost;
    // The callback runs with m_lock held and the mutex is not recursive, so it must not call back
    // into this object. If it gives an empty text, the next log-in asks again.
    if (m_localHostText.empty() && localHostDefault)
        m_localHostText = localHostDefault();
    m_address = m_useLocalHost ? m_localHostText : serverHost;
    return m_address;
}

void CBroadcastEndpoints::ChooseAddress(const std::string& address)
{
    std::lock_guard guard(m_lock);
    // Compared before m_address is overwritten: with current address L and server address S,
    // choosing L again keeps S, while choosing X makes both X.
    if (address != m_address)
        m_serverAddress = address;
    m_address = address;
}

std::string CBroadcastEndpoints::Address() const
{
    std::lock_guard guard(m_lock);
    return m_address;
}

std::string CBroadcastEndpoints::ServerAddress() const
{
    std::lock_guard guard(m_lock);
    return m_serverAddress;
}

std::string CBroadcastEndpoints::ServerHostText() const
{
    std::lock_guard guard(m_lock);
    return m_serverHostText;
}

std::string CBroadcastEndpoints::LocalHostText() const
{
    std::lock_guard guard(m_lock);
    return m_localHostText;
}

void CBroadcastEndpoints::SetLocalHostText(const std::string& text)
{
    std::lock_guard guard(m_lock);
    m_localHostText = text;
}

bool CBroadcastEndpoints::UseLocalHost() const
{
    std::lock_guard guard(m_lock);
    return m_useLocalHost;
}

void CBroadcastEndpoints::SetUseLocalHost(bool on)
{
    std::lock_guard guard(m_lock);
    m_useLocalHost = on;
}

std::string CBroadcastEndpoints::MulticastGroup() const
{
    std::lock_guard guard(m_lock);
    return m_multicastGroup;
}

void CBroadcastEndpoints::SetMulticastGroup(const std::string& group)
{
    std::lock_guard guard(m_lock);
    m_multicastGroup = group;
}

std::string CBroadcastEndpoints::BindingAddress() const
{
    std::lock_guard guard(m_lock);
    return m_bindingAddress;
}

std::pair<std::uint16_t, std::uint16_t> CBroadcastEndpoints::LocalPortRange() const
{
    std::lock_guard guard(m_lock);
    return {m_localPortLow, m_localPortHigh};
}

}  // namespace VRK::Net
