#pragma once
// CaBroadcast: the host's market-data client. A TCP control session (login, reference-
// counted subscriptions, filters, quote/watch/index/event/TER/gateway messages) on the
// reconnecting client base, a UDP feed on its own thread ("KO" datagrams, plain or LZO),
// and a one-shot snapshot request on a short connection of its own. Everything received
// ends in the queues and caches of the session's market feed and, for quote records, at once in the
// plug-ins' per-contract callbacks.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/session_codes/gateway_states.h"
#include "base/vrk_lock.h"
#include "net/broadcast/broadcast_udp_feed.h"
#include "net/broadcast/market_records.h"
#include "net/broadcast/udp_pass_table.h"
#include "net/transport/client_impl.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Net {

class SessionHub;
class IServiceResolver;

// Message codes of the broadcast session.
inline constexpr std::uint16_t kBcastGroupAnnounce = 10;
inline constexpr std::uint16_t kBcastGatewayState = 155;
inline constexpr std::uint16_t kBcastDepth = 5000;
inline constexpr std::uint16_t kBcastWatch = 5001;
inline constexpr std::uint16_t kBcastIndex = 5003;
inline constexpr std::uint16_t kBcastLogin = 5006;
inline constexpr std::uint16_t kBcastDepthRemove = 5007;
inline constexpr std::uint16_t kBcastFilter = 5016;
inline constexpr std::uint16_t kBcastEvent = 5017;
inline constexpr std::uint16_t kBcastTer = 5023;
inline constexpr std::uint16_t kBcastTerRemove = 5024;
inline constexpr std::uint16_t kBcastSnapshotRequest = 5026;
inline constexpr std::uint16_t kBcastSnapshotReply = 5027;
inline constexpr std::uint16_t kBcastPluginSubscribe = 5130;
inline constexpr std::uint16_t kBcastWatchAlt = 5135;

// Threads: the receive thread runs ConnectLoop and OnConnected, the worker thread runs
// OnMessage, the UDP thread runs UDPConnect and OnUdpPacket; callers' threads subscribe.
// m_subscriptionLock guards the subscription counts and the dropped sets (lock order:
// subscription lock, then a queue, cache, registry or send lock). m_addressLock guards the
// address text and the copy of the socket's host and port.
class CaBroadcast : public CVRKClientImpl {
public:
    explicit CaBroadcast(SessionHub& globals);
    ~CaBroadcast() override;

    bool InitializeBroadCast(const std::string& address);
    void AddBroadCastRequest(const ContractKey& contract, std::uint32_t type, std::uint8_t value);
    void RemoveBroadCastRequest(const ContractKey& contract, std::uint32_t type);
    void AddFilterRequest(const ContractKey& contract);
    void RemoveFilterRequest(const ContractKey& contract);
    bool SendBroadCastLogin();
    // The user's exchanges changed (the permission reply): a connected session whose login
    // carried another list logs in again with this one. The login goes out at the connect,
    // which often comes before the permission reply, and a server that honours the list
    // would otherwise send nothing.
    bool RenewLoginExchanges();
    // Connects again to the same address (a fresh session; the login follows the connect).
    void Reconnect();
    // One-shot snapshot of the contract named by the record's key: true only when the
    // record now holds that contract (from the depth cache or from the server).
    bool SingleBroadCastRequest(BroadCastRecord& record);

    bool SubscriptionsEnabled() const { return m_subscriptionsEnabled.load(); }
    // The UDP feed's bound port once its thread runs (0 before); tests send to it.
    std::uint16_t UdpPort() const { return m_udpPort.load(); }
    bool UdpRunning() const { return m_udpRunning.load(); }
    void StopUdpThread();
    // The SRV look-up used for a broadcast address that is a DNS name (null: the system's).
    void SetServiceResolver(IServiceResolver* resolver) { m_resolver = resolver; }
    // Snapshot connection time-outs (send, receive).
    void SetSnapshotTimeouts(std::chrono::milliseconds send, std::chrono::milliseconds receive);

    // The UDP path for one plain record (public for benchmarks and fuzzing).
    void OnUdpPacket(const std::uint8_t* packet, std::size_t length);
    // The UDP path for the plain records of one batch receive, in order: each stream (the
    // depth queue, the immediate callbacks, the caches and subscription drops, the index
    // queue) sees them as one OnUdpPacket each would give it, with a lock taken per run of
    // quote records instead of per record.
    void OnUdpPackets(const std::uint8_t* const* packets, const std::size_t* lengths, std::size_t count);
    // The TCP message codes OnMessage hands to a handler, in its handler table's order
    // (the fuzz target draws its codes from them).
    static std::vector<std::uint16_t> HandledCodes();

protected:
    void OnMessage(VRK::Base::CTagValueReader& reader) override;
    void OnConnected() override;
    void OnDisconnected() override;
    bool AttemptConnect() override;

private:
    using KeyCounts = std::unordered_map<ContractKey, std::int32_t, ContractKeyHash, ContractKeyEqual>;
    using KeySet = std::unordered_set<ContractKey, ContractKeyHash, ContractKeyEqual>;

    // m_loginLock held.
    bool SendLogin(const std::string& exchanges, const std::string& loginId);
    bool ResolveServiceRecord(const std::string& name, bool connect);
    // caller: the method named in the log line when the thread cannot start.
    void StartUdpThread(const char* caller);
    void UDPConnect();
    void OnGatewayStatus(VRK::Base::CTagValueReader& reader);
    void OnDepthMessage(VRK::Base::CTagValueReader& reader);
    void OnWatchMessage(VRK::Base::CTagValueReader& reader);
    void OnIndexMessage(VRK::Base::CTagValueReader& reader);
    void OnEventMessage(VRK::Base::CTagValueReader& reader);
    void OnTerMessage(VRK::Base::CTagValueReader& reader);
    void OnGroupAnnounce(VRK::Base::CTagValueReader& reader);
    // What OnMessage does with each code it handles; any other code goes no further than
    // the plug-ins' message callbacks.
    struct MessageHandler {
        std::uint16_t Code;
        void (CaBroadcast::*Handle)(VRK::Base::CTagValueReader& reader);
    };
    static constexpr std::array<MessageHandler, 8> kMessageHandlers = {{
        {kBcastGroupAnnounce, &CaBroadcast::OnGroupAnnounce},
        {kBcastGatewayState, &CaBroadcast::OnGatewayStatus},
        {kBcastDepth, &CaBroadcast::OnDepthMessage},
        {kBcastWatch, &CaBroadcast::OnWatchMessage},
        {kBcastWatchAlt, &CaBroadcast::OnWatchMessage},
        {kBcastIndex, &CaBroadcast::OnIndexMessage},
        {kBcastEvent, &CaBroadcast::OnEventMessage},
        {kBcastTer, &CaBroadcast::OnTerMessage},
    }};
    void StoreWatch(const BroadCastRecord& watch);
    // OnUdpPackets; without kCheckHeader for records DecodeDatagram has passed, whose magic,
    // length and code are known good.
    template <bool kCheckHeader>
    void OnUdpRecords(const std::uint8_t* const* packets, const std::size_t* lengths, std::size_t count);
    // A run of at most 64 quote records from datagrams, in order (UDP thread).
    void OnUdpQuotes(const BroadCastRecord* const* records, std::size_t count);
    // The steps of a depth record whichever road it came by (TCP message or UDP datagram):
    // the drain's queue and the plug-ins' immediate callbacks, unless a restart is pending.
    void QueueDepth(const BroadCastRecord& record);
    // The depth cache of a subscribed contract and the watch queue and cache of a watched one
    // (subscription lock held).
    void CacheDepth(const BroadCastRecord& record);
    // The same with what it looks up already known: whether the contract has a depth
    // subscription and whether it was ever registered with the watch callbacks.
    void CacheDepth(const BroadCastRecord& record, bool depthSubscribed, bool watched);
    bool SendKeyRequest(std::uint16_t code, const ContractKey& contract, int flagBefore, int flagAfter,
                        std::int32_t depthType = -1);
    bool SendSubscribe(const ContractKey& contract, std::uint32_t type, std::uint8_t value);
    bool SendRemove(const ContractKey& contract, std::uint32_t type);
    bool HasSubscription(std::uint32_t type, const ContractKey& contract) const;  // subscription lock held
    // The subscribed contracts of a type, null when there are none (subscription lock held).
    // The table of a type, once made, lives as long as the client.
    const KeyCounts* Subscriptions(std::uint32_t type) const;
    // After every change of the subscription counts (subscription lock held): whether any
    // contract now has a depth or a watch subscription, for the UDP thread to read.
    void NoteDepthOrWatchSubscribed();
    // What the subscriptions the UDP thread's pass reads stand at now: the client's counts and
    // the watch callbacks' keys; 0 stands for none (never settled). Takes no lock.
    std::uint32_t PassStamp() const;
    std::string Address() const;
    // After each change of the socket's host and port: their copy for the snapshot.
    void KeepConnectAddress();

    SessionHub& m_globals;
    mutable std::mutex m_addressLock;
    std::string m_address;
    std::string m_connectHost;  // the socket's host and port texts, for callers' threads
    std::string m_connectPort;
    mutable VRK::Thread::CVRKLock m_subscriptionLock;
    std::unordered_map<std::uint32_t, KeyCounts> m_counts;
    // The depth and watch subscriptions of m_counts by contract, with whether each was dropped
    // for the datagrams: what the UDP thread's pass asks of every record, in one look-up.
    CUdpPassTable m_passTable;
    KeySet m_droppedIndex;
    // Whether Subscriptions gives a table for depth or watch: the UDP thread reads it without
    // the lock, and while it and the watch callbacks' registry say nothing, it has nothing to
    // cache or drop.
    std::atomic<bool> m_depthOrWatchSubscribed{false};
    // Moved (under the subscription lock) with every change of the subscription counts. With
    // the watch callbacks' key count it stamps what the UDP thread's pass found of a contract
    // (PassStamp): a contract settled at the current stamp needs no pass.
    std::atomic<std::uint32_t> m_passVersion{1};

    std::mutex m_udpLock;  // guards m_udpSocket against close while a stop shuts it down
    int m_udpSocket = -1;
    std::atomic<bool> m_udpRunning{false};
    std::atomic<std::uint16_t> m_udpPort{0};
    std::thread m_udpThread;
    std::mutex m_udpThreadLock;  // serialises starts and stops of the UDP thread
    std::atomic<bool> m_subscriptionsEnabled{false};
    std::mutex m_loginLock;                       // one login at a time, with the list it carried
    std::optional<std::string> m_loginExchanges;  // what the last login carried
    IServiceResolver* m_resolver = nullptr;
    std::chrono::milliseconds m_snapshotSendTimeout{1};
    std::chrono::milliseconds m_snapshotReceiveTimeout{3};
};

}  // namespace VRK::Net
