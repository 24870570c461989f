#include "app/frame/dialogs/login_dialog_session.h"

#include <ctime>

#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/login_requests.h"
#include "net/access/server_table.h"
#include "net/broadcast/login_state.h"

namespace VRK::KORV {

CLoginDialogSession::CLoginDialogSession(VRK::Net::ServerTable& servers, VRK::Net::LoginState& flags,
                                         const VRK::Net::CLoginState* serverClock, SendFunction send)
    : m_servers(servers), m_flags(flags), m_serverClock(serverClock), m_send(std::move(send))
{
    if (!m_send)
        m_send = [](VRK::Net::CaClient* session, VRK::Base::CTagValueMessage& message) {
            return session->Send(message);
        };
}

std::vector<std::string> CLoginDialogSession::ServerNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_servers.Copy())
        names.push_back(entry.first);
    return names;
}

bool CLoginDialogSession::FindServer(const std::string& name, std::string& address) const
{
    VRK::Net::ServerEntry entry;
    if (!m_servers.Find(name, entry))
        return false;
    address = entry.Address;
    return true;
}

// The dialog names servers before any session exists; a session enters itself on connect.
void CLoginDialogSession::SetServer(const std::string& name, const std::string& address)
{
    m_servers.Set(name, address, nullptr);
}

std::string CLoginDialogSession::SelectedServer() const { return m_servers.SelectedServer(); }

void CLoginDialogSession::SetSelectedServer(const std::string& name) { m_servers.SetSelectedServer(name); }

bool CLoginDialogSession::UserIdLocked() const { return m_flags.UserIdLocked.load(); }

bool CLoginDialogSession::AutoLoginArmed() const { return m_flags.AutoLoginArmed.load(); }

std::int64_t CLoginDialogSession::SessionDayEnd() const { return m_flags.SessionDayEnd.load(); }

std::int64_t CLoginDialogSession::NowSeconds() const
{
    const std::int64_t offset = m_serverClock != nullptr ? m_serverClock->ClockOffsetSeconds() : 0;
    return static_cast<std::int64_t>(std::time(nullptr)) + offset;
}

bool CLoginDialogSession::SendChangePassword(const std::string& userId, const std::string& currentPassword,
                                             const std::string& newPassword)
{
    VRK::Net::ServerEntry entry;
    if (!m_servers.Find(m_servers.SelectedServer(), entry) || entry.Session == nullptr)
        return false;
    VRK::Base::CTagValueMessage message;
    VRK::Net::BuildChangePasswordRequest(message, userId, currentPassword, newPassword);
    return m_send(entry.Session, message);
}

}  // namespace VRK::KORV
