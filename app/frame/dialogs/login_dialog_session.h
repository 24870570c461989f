#pragma once
// The log-in dialogs' side of the run's session: the login dialog's view of the server
// table, the log-in flags, the server's clock and the change of password, and the dialogs'
// starter over the session starter of the run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/login/login_session_starter.h"
#include "ui/login/login_dialog_rules.h"

namespace VRK::Net {
class CLoginState;
}

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::Net {
class CaClient;
class ServerTable;
struct LoginState;
}  // namespace VRK::Net

namespace VRK::KORV {

// Thread: the UI thread (the login dialog's life); the table and the flags guard themselves.
class CLoginDialogSession final : public VRK::UI::ILoginDialogSession {
public:
    // Sends request 136 through the selected server's session (unset: CaClient::Send).
    using SendFunction = std::function<bool(VRK::Net::CaClient* session, VRK::Base::CTagValueMessage& message)>;

    // serverClock: the log-in that keeps the server's offset to the system clock (null: none).
    CLoginDialogSession(VRK::Net::ServerTable& servers, VRK::Net::LoginState& flags,
                        const VRK::Net::CLoginState* serverClock, SendFunction send = {});

    std::vector<std::string> ServerNames() const override;
    bool FindServer(const std::string& name, std::string& address) const override;
    void SetServer(const std::string& name, const std::string& address) override;
    std::string SelectedServer() const override;
    void SetSelectedServer(const std::string& name) override;
    bool UserIdLocked() const override;
    bool AutoLoginArmed() const override;
    std::int64_t SessionDayEnd() const override;
    std::int64_t NowSeconds() const override;
    bool SendChangePassword(const std::string& userId, const std::string& currentPassword,
                            const std::string& newPassword) override;

private:
    VRK::Net::ServerTable& m_servers;
    VRK::Net::LoginState& m_flags;
    const VRK::Net::CLoginState* m_serverClock;
    SendFunction m_send;
};

// The log-in dialogs start, reset and forget the session's pre-login step through it.
// Thread: the UI thread.
class CLoginDialogStarter final : public VRK::UI::ILoginSessionStarter {
public:
    explicit CLoginDialogStarter(VRK::Net::CLoginSessionStarter::Parts parts) : m_starter(std::move(parts)) {}

    void StartSession(const std::string& preLoginText) override { m_starter.StartSession(preLoginText); }
    void ClearPendingPreLoginText() override { m_starter.ClearPendingPreLoginText(); }
    void SendPasswordReset() override { m_starter.SendPasswordReset(); }

private:
    VRK::Net::CLoginSessionStarter m_starter;
};

}  // namespace VRK::KORV
