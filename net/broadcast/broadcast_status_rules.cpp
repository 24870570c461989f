#include "net/broadcast/broadcast_status_rules.h"

#include "base/log/vrk_log.h"
#include "net/broadcast/broadcast_owner.h"
#include "net/broadcast/session_hub.h"

namespace VRK::Net {

bool CBroadcastOwnerControl::Running() const { return m_owner.Running(); }

void CBroadcastOwnerControl::Connect(const std::string& address) { m_owner.Connect(address); }

bool CBroadcastOwnerControl::Stop() { return m_owner.Stop(); }

std::string CBroadcastStatusRules::ServerHostText() const
{
    VRK::Thread::CScopedLock guard(m_globals.TextLock);
    return m_globals.ServerHostText;
}

std::string CBroadcastStatusRules::LocalHostText() const
{
    VRK::Thread::CScopedLock guard(m_globals.TextLock);
    return m_globals.LocalHostText;
}

bool CBroadcastStatusRules::UseLocalHost() const
{
    VRK::Thread::CScopedLock guard(m_globals.TextLock);
    return m_globals.UseLocalHost;
}

void CBroadcastStatusRules::SetUseLocalHost(bool on)
{
    VRK::Thread::CScopedLock guard(m_globals.TextLock);
    m_globals.UseLocalHost = on;
}

void CBroadcastStatusRules::SetLocalHostText(const std::string& text)
{
    VRK::Thread::CScopedLock guard(m_globals.TextLock);
    m_globals.LocalHostText = text;
}

BroadcastButtonStates CBroadcastStatusRules::UpdateButtonStates() const
{
    const bool disconnected = m_globals.UserDisconnected.load();
    return BroadcastButtonStates{disconnected, !disconnected};
}

bool CBroadcastStatusRules::OnBnClickedCONNECT(const std::string& serverField, const std::string& localField,
                                               std::string& error)
{
    const std::string address = UseLocalHost() ? localField : serverField;
    if (address.empty()) {
        error = kBroadcastBlankAddressText;
        return false;
    }
    {
        VRK::Thread::CScopedLock guard(m_globals.TextLock);
        if (address != m_globals.BroadcastAddress)
            m_globals.ServerBroadcastAddress = address;
        m_globals.BroadcastAddress = address;
    }
    if (!m_client.Running())
        VRK::Util::CVRKLog::Log("\t\tBroadcast Start.", 0, "CBroadCastStatus::OnBnClickedCONNECT", __LINE__);
    // The owner reuses, re-initialises or creates the client.
    m_client.Connect(address);
    m_globals.UserDisconnected = false;
    return true;
}

void CBroadcastStatusRules::OnBnClickedDisconnect()
{
    m_client.Stop();
    m_globals.UserDisconnected = true;
}

std::string CBroadcastStatusRules::OnBnClickedRefresh()
{
    OnBnClickedDisconnect();
    VRK::Thread::CScopedLock guard(m_globals.TextLock);
    return m_globals.ServerBroadcastAddress;
}

}  // namespace VRK::Net
