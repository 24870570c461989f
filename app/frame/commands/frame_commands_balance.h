#pragma once
// The use-balance request (command 35062 and the status timer): one request outstanding at
// a time. The request's state is the session's, whose reply ends it; it also ends on a
// disconnect and 30 s after the request, so a lost reply never blocks later refreshes.

#include <cstdint>
#include <functional>
#include <string>

#include "base/wire/tag_value.h"
#include "net/broadcast/use_balance_state.h"

namespace VRK::KORV {

inline constexpr std::int64_t kUseBalanceTimeoutMs = 30000;
inline constexpr std::uint16_t kMsgUseBalanceRequest = 189;
inline constexpr std::uint16_t kUseBalanceLoginIdLength = 20;

// Thread: UI. The state is the session's (atomics the access session also writes).
class CUseBalanceRequest {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic
    using Send = std::function<bool(VRK::Base::CTagValueMessage& message)>;

    CUseBalanceRequest(VRK::Net::CUseBalanceState& state, Clock clock, Send send);

    static VRK::Base::CTagValueMessage BuildRequest(const std::string& loginId);

    // True when a request went out; false while one is outstanding or when sending failed.
    bool Request(const std::string& loginId);
    // The session went away: its reply will not come.
    void OnDisconnect();
    // Clears a flag older than the time-out; the request and the status timer call it.
    void Expire();

private:
    VRK::Net::CUseBalanceState& m_state;
    Clock m_clock;
    Send m_send;
    std::int64_t m_sentAt = 0;
};

}  // namespace VRK::KORV
