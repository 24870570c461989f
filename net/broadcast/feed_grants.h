#pragma once
// What the system granted the UDP feed (the receive thread's scheduling, the socket's receive
// queue) as the feed's thread found on setting them up, and what running without the grants
// risks: the text the program logs once and the connection pop-up shows.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "net/broadcast/broadcast_udp_feed.h"

namespace VRK::Net {

// Found, not guessed: the scheduling request's answer and the queue the socket reports.
struct FeedGrants {
    UdpThreadPriority Priority = UdpThreadPriority::Normal;
    // SO_RCVBUF as the socket reports it after the request (the kernel's figure, which
    // counts its bookkeeping too and is twice what was granted).
    std::int64_t ReceiveQueueBytes = 0;
    bool QueueForced = false;  // SO_RCVBUFFORCE was granted (beyond net.core.rmem_max)
};

// Thread: the UDP thread sets it at every start, the UI thread reads; m_lock guards it.
class CFeedGrantsRecord {
public:
    void Set(const FeedGrants& grants)
    {
        std::lock_guard guard(m_lock);
        m_grants = grants;
    }
    // Nothing until the feed's thread first set its socket up.
    std::optional<FeedGrants> Get() const
    {
        std::lock_guard guard(m_lock);
        return m_grants;
    }

private:
    mutable std::mutex m_lock;
    std::optional<FeedGrants> m_grants;
};

// The bytes a feed datagram holds of the socket's queue (its buffer and the kernel's
// bookkeeping): measured on loopback for a datagram of a whole quote record.
inline constexpr std::int64_t kQueuedDatagramBytes = 1280;
// How long the receive thread may be kept off a core while the feed runs on: an ordinary
// thread waits out others' time slices behind a parallel build (a scheduling period of the
// time-sharing class on an eight-core machine); a real-time one only the kernel's own work.
inline constexpr std::int64_t kOrdinaryWaitMicroseconds = 24'000;
inline constexpr std::int64_t kRealTimeWaitMicroseconds = 2'000;

// Thread: any; keeps nothing.
class CFeedGrantsRules {
public:
    // Whether the feed has what it asks for: the real-time class and the whole queue.
    static bool FullyGranted(const FeedGrants& grants);
    // The burst rate, in records a second, the queue rides out while the thread waits for a
    // core as long as its class may (kOrdinaryWaitMicroseconds, kRealTimeWaitMicroseconds).
    static std::int64_t BurstRateHeld(const FeedGrants& grants);
    // What the program runs without and what that risks, for the log and the connection
    // pop-up; empty when it has every grant.
    static std::string RiskText(const FeedGrants& grants);
};

}  // namespace VRK::Net
