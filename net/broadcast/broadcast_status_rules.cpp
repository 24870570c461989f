/*
 * Turns the status dialog's clicks into steps on the broadcast owner's endpoints, link state and
 * client. Connect settles the address first, then starts the client and clears the
 * user-disconnected flag; Disconnect stops the client and raises the flag. The flag alone drives
 * the buttons, so they do not tell whether a client is running.
 */
#include "net/broadcast/broadcast_status_rules.h"

#include "base/log/vrk_log.h"
#include "net/broadcast/broadcast_owner.h"
#include "net/broadcast/session_hub.h"

namespace VRK::Net {

bool CBroadcastOwnerControl::Running() const { return m_owner.Running(); }

void CBroadcastOwnerControl::Connect(const std::string& address) { m_owner.Connect(address); }

bool CBroadcastOwnerControl::Stop() { return m_owner.Stop(); }

std::string CBroadcastStatusRules::ServerHostText() const { return m_globals.Broadcast().Endpoints().ServerHostText(); }

std::string CBroadcastStatusRules::LocalHostText() const { return m_globals.Broadcast().Endpoints().LocalHostText(); }

bool CBroadcastStatusRules::UseLocalHost() const { return m_globals.Broadcast().Endpoints().UseLocalHost(); }

void CBroadcastStatusRules::SetUseLocalHost(bool on) { m_globals.Broadcast().Endpoints().SetUseLocalHost(on); }

void CBroadcastStatusRules::SetLocalHostText(const std::string& text)
{
    m_globals.Broadcast().Endpoints().SetLocalHostText(text);
}

BroadcastButtonStates CBroadcastStatusRules::UpdateButtonStates() const
{
    const bool disconnected = m_globals.Broadcast().Link().UserDisconnected();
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
    m_globals.Broadcast().Endpoints().ChooseAddress(address);
    // Asked only for the log line; the owner decides for itself, under its own lock, whether a
    // client exists.
    if (!m_client.Running())
        VRK::Util::CVRKLog::Log("\t\tBroadcast Start.", 0, "CBroadCastStatus::OnBnClickedCONNECT", __LINE__);
    // The owner reuses, re-initialises or creates the client.
    m_client.Connect(address);
    m_globals.Broadcast().Link().SetUserDisconnected(false);
    return true;
}

void CBroadcastStatusRules::OnBnClickedDisconnect()
{
    // The result is not needed: the flag is raised even when there was no client to stop.
    m_client.Stop();
    m_globals.Broadcast().Link().SetUserDisconnected(true);
}

std::string CBroadcastStatusRules::OnBnClickedRefresh()
{
    OnBnClickedDisconnect();
    // After a connect by hand to an address other than the current one, this is that address,
    // while ServerHostText still gives the login's host.
    return m_globals.Broadcast().Endpoints().ServerAddress();
}

}  // namespace VRK::Net
