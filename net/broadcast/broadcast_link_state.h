#pragma once
// The broadcast connection's own counters and flags: the UDP feed's bytes, drops and first
// datagram, what the system granted the feed, and whether the user disconnected. The
// broadcast owner keeps them, so they outlive each client it creates and deletes.

#include <atomic>
#include <cstdint>
#include <optional>

#include "net/broadcast/feed_grants.h"

namespace VRK::Net {

// What the shell reads of the broadcast connection. Thread: any; each value is its own
// atomic, the grants their record's lock.
class IBroadcastLinkView {
public:
    virtual ~IBroadcastLinkView() = default;
    // The UDP bytes since the last call, read and reset in one step so no byte is lost.
    virtual std::uint64_t TakeUdpBytes() = 0;
    // A datagram with the feed's header has arrived since the session started.
    virtual bool UdpActive() const = 0;
    // Datagrams refused as malformed.
    virtual std::uint64_t UdpDropped() const = 0;
    // Nothing until the feed's thread first set its socket up.
    virtual std::optional<FeedGrants> Grants() const = 0;
    // The status dialog's Disconnect; cleared by the next connect.
    virtual bool UserDisconnected() const = 0;
};

// Thread: the client's TCP and UDP threads and the status dialog's UI thread write, the
// shell reads; every member is an atomic or guards itself.
class CBroadcastLinkState final : public IBroadcastLinkView {
public:
    void AddUdpBytes(std::uint64_t bytes) { m_udpBytes.fetch_add(bytes, std::memory_order_relaxed); }
    void AddUdpDropped(std::uint64_t count) { m_udpDropped.fetch_add(count, std::memory_order_relaxed); }
    // The hot path only reads once the flag is up.
    void MarkUdpActive()
    {
        if (!m_udpActive.load(std::memory_order_relaxed)) {
            m_udpActive = true;
        }
    }
    void SetGrants(const FeedGrants& grants) { m_grants.Set(grants); }
    void SetUserDisconnected(bool on) { m_userDisconnected = on; }

    std::uint64_t TakeUdpBytes() override { return m_udpBytes.exchange(0); }
    bool UdpActive() const override { return m_udpActive.load(); }
    std::uint64_t UdpDropped() const override { return m_udpDropped.load(); }
    std::optional<FeedGrants> Grants() const override { return m_grants.Get(); }
    bool UserDisconnected() const override { return m_userDisconnected.load(); }

private:
    std::atomic<bool> m_udpActive{false};
    std::atomic<bool> m_userDisconnected{false};
    std::atomic<std::uint64_t> m_udpBytes{0};
    std::atomic<std::uint64_t> m_udpDropped{0};
    CFeedGrantsRecord m_grants;
};

}  // namespace VRK::Net
