#pragma once
// How the log-in dialogs start the access session themselves (the forgot-password steps):
// the existing session reconnects, or a new one is made and connects to the login
// record's host address; the pending pre-login text is set before either.

#include <functional>
#include <string>

namespace VRK::Platform {
class IMessageTarget;
}

namespace VRK::Net {

class CaClient;

// The shell hands it to the log-in dialogs through their own starter interface.
// Thread: the UI thread.
class CLoginSessionStarter final {
public:
    struct Parts {
        std::function<CaClient*()> Session;              // the run's session, or null before the first connect
        std::function<CaClient*()> Create;               // makes (and keeps) the run's session
        VRK::Platform::IMessageTarget* Owner = nullptr;  // the main window
    };
    explicit CLoginSessionStarter(Parts parts) : m_parts(std::move(parts)) {}

    // The pending pre-login text set (empty: the password goes), then the existing session
    // reconnects or a new one connects to the login record's host address.
    void StartSession(const std::string& preLoginText);
    // The forgotten-password dialog closed: the session's pending pre-login text goes.
    void ClearPendingPreLoginText();
    // Request 395 is awaited (397) and the session sends its next request.
    void SendPasswordReset();

private:
    CaClient* Session() const;

    Parts m_parts;
};

}  // namespace VRK::Net
