#pragma once
// A loopback broadcast server for tests, benchmarks and the demo: it accepts the TCP
// control session on 127.0.0.1, records what the client asks, answers logins (with the
// feed address and the open state of the login's exchanges), snapshots and heart-beats, pushes quote, watch, index and other messages
// over TCP, and sends "KO" datagrams, plain or LZO-compressed, to a port on 127.0.0.1.
// It never sends to any other address.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/broadcast/market_records.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Loopback {

// One request the client sent.
struct BroadcastRequest {
    std::uint16_t code = 0;
    VRK::Net::ContractKey key{};
    int flag = -1;       // tag 5005, -1 when absent
    int depthType = -1;  // tag 127, -1 when absent
    std::string exchanges;
    std::string userId;
    std::chrono::steady_clock::time_point at{};
};

// A quote of contract `index` ("NSECM", security id = index + 1) whose prices follow seq.
VRK::Net::BroadCastRecord MakeLoopbackQuote(std::uint32_t index, std::uint32_t seq);

// Threads: an accept thread and one reader per connection; m_lock guards connections,
// requests and snapshots. Send* calls run on the caller's thread, each connection's writes
// under that connection's own lock.
class CBroadcastServer {
public:
    CBroadcastServer();
    ~CBroadcastServer();
    CBroadcastServer(const CBroadcastServer&) = delete;
    CBroadcastServer& operator=(const CBroadcastServer&) = delete;

    // Listens on 127.0.0.1 (port 0: an ephemeral port).
    bool Start(std::uint16_t port = 0);
    void Stop();
    std::uint16_t Port() const { return m_port; }

    // Announced with code 10 after every login; empty: no announcement.
    void SetMulticastGroup(const std::string& group);
    // Whether a login is answered with the open state of each of its exchanges (on at first).
    void SetGatewayReports(bool on) { m_gatewayReports = on; }
    // The contract's current record: the answer to snapshot requests (5026) and to a
    // plug-in's quote requests (5157, answered 5158 with the record in tag 60001). A
    // request for a contract without one gets no answer and a line on stderr.
    void SetSnapshot(const VRK::Net::BroadCastRecord& record);
    // Closes every accepted connection (the client sees the server drop it).
    void DropConnections();
    std::size_t ConnectionCount() const;
    // Every connection accepted since the start, dropped ones included: a reconnect is known
    // by it, as the count of open ones may still hold the dropped one.
    std::size_t AcceptedCount() const;

    std::vector<BroadcastRequest> Requests() const;
    std::size_t Count(std::uint16_t code) const;
    void ClearRequests();
    // Waits until the predicate over the requests holds (true) or the time passes.
    bool WaitFor(const std::function<bool(const std::vector<BroadcastRequest>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // TCP pushes to every connection.
    bool SendToAll(VRK::Base::CTagValueMessage& message);
    bool SendBytesToAll(const void* bytes, std::size_t length);
    bool SendQuotes(const VRK::Net::BroadCastRecord* records, std::size_t count);  // one 5000

    // UDP to 127.0.0.1:port.
    bool SendUdpRecord(const void* record, std::size_t size, std::uint16_t port, bool compress);
    bool SendUdpBytes(const void* bytes, std::size_t length, std::uint16_t port);
    // count quotes cycling over `contracts` contracts, at most ratePerSecond (0: no limit),
    // priced at `sequence` (a stream that passes the quotes sent so far moves its prices);
    // returns the number sent.
    std::size_t StreamUdpQuotes(std::uint16_t port, std::uint32_t contracts, std::size_t count, double ratePerSecond,
                                bool compress, std::uint32_t sequence = 0);

    // A "KO" datagram of the record (compressed behind the header when asked); returns its
    // length, 0 when it does not fit. workMemory: LZO1X_1_MEM_COMPRESS bytes.
    static std::size_t BuildDatagram(const void* record, std::size_t size, bool compress, std::uint8_t* out,
                                     std::size_t capacity, void* workMemory);

private:
    struct Connection;
    void AcceptThread();
    void ReaderThread(std::shared_ptr<Connection> connection);
    void Handle(Connection& connection, const std::uint8_t* bytes, std::size_t length);
    bool SendTo(Connection& connection, const void* bytes, std::size_t length);
    // The open state of every exchange of a login's list ("NSECM,NSEFO").
    void SendGatewayStates(Connection& connection, const std::string& exchanges);
    bool EnsureUdpSocket();

    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_gatewayReports{true};
    std::thread m_acceptThread;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::size_t m_accepted = 0;
    std::vector<std::thread> m_readers;
    std::vector<BroadcastRequest> m_requests;
    std::map<VRK::Net::ContractKey, VRK::Net::BroadCastRecord, VRK::Net::ContractKeyLess> m_snapshots;
    std::string m_group;

    std::mutex m_udpLock;
    int m_udp = -1;
    std::unique_ptr<std::uint8_t[]> m_lzoWork;
};

}  // namespace VRK::Loopback
