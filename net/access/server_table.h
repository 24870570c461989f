#pragma once
// The access servers the user logs in to and the log-in flags that outlive one log-in:
// server name -> (address, session), the selected server, the locked user id, the armed
// automatic log-in and the end of the session's day. The login dialog fills the table
// before a connect; the login reply rewrites the entry of the server that answered.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace VRK::Net {

class CaClient;

struct ServerEntry {
    std::string Address;          // "host", a service name, or "host:port"
    CaClient* Session = nullptr;  // the server's session, once one exists
};

// Thread: the UI thread and the session's work-pool thread; m_lock guards the map and the
// selected name (readers take copies).
class ServerTable {
public:
    void Set(const std::string& name, const std::string& address, CaClient* session);
    void Erase(const std::string& name);
    bool Contains(const std::string& name) const;
    bool Find(const std::string& name, ServerEntry& entry) const;
    std::map<std::string, ServerEntry> Copy() const;
    void Clear();

    std::string SelectedServer() const;
    void SetSelectedServer(const std::string& name);
    // The session of the selected server, or null.
    CaClient* SelectedSession() const;
    // Forgets a session that is going away, wherever it is entered.
    void ForgetSession(const CaClient* session);

    // "HostAddress" of config.ini: name ("*" after the named server) "|" address, joined
    // by ';' in name order.
    std::string HostAddressText(const std::string& markedServer) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, ServerEntry> m_entries;
    std::string m_selected;
};

// The log-in flags of the run. Any thread; each flag is atomic.
struct LoginState {
    std::atomic<bool> UserIdLocked{false};  // a log-in was accepted in this run
    std::atomic<bool> AutoLoginArmed{true};
    std::atomic<std::int64_t> SessionDayEnd{0};  // seconds since 1970
};

}  // namespace VRK::Net
