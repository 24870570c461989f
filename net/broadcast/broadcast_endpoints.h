#pragma once
// Where the broadcast client connects and listens: the address chosen at log-in or in the
// status dialog, the login reply's host, the local host the user typed, the multicast group
// and the local binding. The broadcast owner keeps them, so they outlive each client and
// each status dialog.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace VRK::Net {

// Thread: the login's session thread, the status dialog's UI thread and the client's
// threads; m_lock guards every member, and each compound change is one locked step.
class CBroadcastEndpoints {
public:
    // The login reply's data host becomes the server host and address; the local host's
    // first value comes from localHostDefault (read under the lock, only while none is
    // kept). Returns the address to connect to: the local host when the user chose it.
    std::string ApplyLoginHost(const std::string& serverHost, const std::function<std::string()>& localHostDefault);
    // The status dialog's Connect: the address becomes the current one, and the server
    // address too when it differs from the current one.
    void ChooseAddress(const std::string& address);

    // "host:port" the client connects to.
    std::string Address() const;
    // The server's address: from the login reply, or the last address chosen by hand.
    std::string ServerAddress() const;
    std::string ServerHostText() const;
    std::string LocalHostText() const;
    void SetLocalHostText(const std::string& text);
    bool UseLocalHost() const;
    void SetUseLocalHost(bool on);
    // "group:port"; [COMMON] "MulticastGroup" or the server's announcement.
    std::string MulticastGroup() const;
    void SetMulticastGroup(const std::string& group);
    // [COMMON] "BindingIP"
    std::string BindingAddress() const;
    // [COMMON] "LocalPortRange": low and high.
    std::pair<std::uint16_t, std::uint16_t> LocalPortRange() const;

private:
    mutable std::mutex m_lock;
    std::string m_address;
    std::string m_serverAddress;
    std::string m_serverHostText;
    std::string m_localHostText;
    bool m_useLocalHost = false;
    std::string m_multicastGroup;
    std::string m_bindingAddress;
    std::uint16_t m_localPortLow = 0;
    std::uint16_t m_localPortHigh = 0;
};

}  // namespace VRK::Net
