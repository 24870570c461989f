#pragma once
// What one log-in tells the rest of the session: the user's id and exchanges, the server
// the log-in went to, the order numbers it hands out and how far the server's clock is
// ahead of ours. The access session's login reply and handlers write it; the broadcast
// client's login, the order and trade messages, the plug-in host and the shell read it.

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/vrk_lock.h"

namespace VRK::Net {

// Thread: any. m_textLock guards the exchanges, the id and the server name, and every
// accessor takes it itself, so no caller holds it; the numbers are atomics.
class CLoginState {
public:
    CLoginState() = default;
    CLoginState(const CLoginState&) = delete;
    CLoginState& operator=(const CLoginState&) = delete;

    // ---- the logged-in user
    void SetUserExchanges(std::set<std::string> exchanges);
    std::set<std::string> UserExchanges() const;
    // The same, in order, for callers that hand a list on.
    std::vector<std::string> UserExchangeNames() const;
    void SetLoginId(std::string loginId);
    std::string LoginId() const;
    // The broadcast login's exchange list (the user's exchanges joined with ',') and the id
    // it goes with, read in one hold so the two always belong to the same log-in.
    std::string LoginExchangeList(std::string& loginId) const;

    // The server name of the current log-in (the ServerTable key).
    std::string SelectedServer() const;
    void SetSelectedServer(std::string name);

    // ---- order numbers: each accepted login reply sets the first; the host's own numbering
    // and the plug-ins' GetOrderNo draw from it, so no two numbers are the same.
    void SetFirstOrderNumber(std::int32_t first) { m_orderNumbers = first; }
    std::int32_t NextOrderNumber() { return m_orderNumbers.fetch_add(1) + 1; }

    // ---- seconds the access server's clock is ahead of ours, kept by the session's time
    // synchronisation (the system clock is never set); the host's time functions, the
    // security master's start of day and the log-in's end of day add it.
    void SetClockOffsetSeconds(std::int64_t seconds) { m_clockOffsetSeconds = seconds; }
    std::int64_t ClockOffsetSeconds() const { return m_clockOffsetSeconds.load(); }

private:
    mutable VRK::Thread::CVRKLock m_textLock;
    std::set<std::string> m_userExchanges;  // m_textLock
    std::string m_loginId;                  // m_textLock
    std::string m_selectedServer;           // m_textLock
    std::atomic<std::int32_t> m_orderNumbers{0};
    std::atomic<std::int64_t> m_clockOffsetSeconds{0};
};

}  // namespace VRK::Net
