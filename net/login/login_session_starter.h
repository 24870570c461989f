#pragma once
// How the log-in dialogs start the access session themselves (the forgot-password steps):
// the existing session reconnects, or a new one is made and connects to the login
// record's host address; the pending pre-login text is set before either.

#include <functional>
#include <string>

#include "net/login/login_dialog_rules.h"

namespace VRK::Platform {
class IMessageTarget;
}

namespace VRK::Net {

class CaClient;

// Thread: the UI thread.
class CLoginSessionStarter final : public ILoginSessionStarter {
public:
    struct Parts {
        std::function<CaClient*()> Session;              // the run's session, or null before the first connect
        std::function<CaClient*()> Create;               // makes (and keeps) the run's session
        VRK::Platform::IMessageTarget* Owner = nullptr;  // the main window
    };
    explicit CLoginSessionStarter(Parts parts) : m_parts(std::move(parts)) {}

    void StartSession(const std::string& preLoginText) override;
    void ClearPendingPreLoginText() override;
    void SendPasswordReset() override;

private:
    CaClient* Session() const;

    Parts m_parts;
};

}  // namespace VRK::Net
