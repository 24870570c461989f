#pragma once
// The use-balance request (command 35062 and the status timer): one request outstanding at
// a time. The busy flag is the session's, which the reply clears; it also clears on a
// disconnect and 30 s after the request, so a lost reply never blocks later refreshes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/wire/tag_value.h"

namespace VRK::KORV {

inline constexpr std::int64_t kUseBalanceTimeoutMs = 30000;
inline constexpr std::uint16_t kMsgUseBalanceRequest = 189;
inline constexpr std::uint16_t kUseBalanceLoginIdLength = 20;

// Thread: UI. The flag and the amount are atomics the access session also writes.
class CUseBalanceRequest {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic
    using Send = std::function<bool(VRK::Base::CTagValueMessage& message)>;

    CUseBalanceRequest(std::atomic<bool>& busy, std::atomic<double>& total, Clock clock, Send send);

    static VRK::Base::CTagValueMessage BuildRequest(const std::string& loginId);

    // True when a request went out; false while one is outstanding or when sending failed.
    bool Request(const std::string& loginId);
    // The session went away: its reply will not come.
    void OnDisconnect();
    // Clears a flag older than the time-out; the request and the status timer call it.
    void Expire();

private:
    std::atomic<bool>& m_busy;
    std::atomic<double>& m_total;
    Clock m_clock;
    Send m_send;
    std::int64_t m_sentAt = 0;
};

}  // namespace VRK::KORV
