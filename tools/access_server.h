#pragma once
// A loopback access server for tests, benchmarks and the demo.
//
// It listens on 127.0.0.1, accepts plain or TLS connections and cuts the received byte
// stream into tag-value packets. A server that speaks first greets in plain TCP at once;
// a silent one waits for the client's first byte and starts TLS when that byte opens a
// TLS hand-shake (and it has a certificate). What it answers is the business of a
// scenario; everything it receives is recorded for the test to inspect.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VRK::Loopback {

using Packet = std::vector<std::uint8_t>;

// Access-server message codes the loopback scenarios use.
inline constexpr std::uint16_t kCodeConnectStatus = 10;
inline constexpr std::uint16_t kCodeHeartBeat = 11;
inline constexpr std::uint16_t kCodeBatch = 22;

struct ReceivedPacket {
    int connection = 0;      // number of the connection, from 1 in accept order
    std::uint16_t mode = 0;  // header mode
    std::uint16_t code = 0;  // message code of a mode-0 packet, else 0
    bool secure = false;     // arrived over TLS
    Packet bytes;            // the whole packet as received
};

// Bytes of an answer that lie in a buffer the scenario keeps: sent from there, never copied.
struct PacketSlice {
    std::shared_ptr<const Packet> buffer;
    std::size_t offset = 0;
    std::size_t length = 0;
    // When not -1: a file the scenario keeps open that holds the buffer's bytes at the same
    // offsets. A plain line sends the slice from it with sendfile, so the system hands its
    // pages to the line instead of copying the bytes in (megabytes per master answer).
    int file = -1;
};

// What the server says. Thread: the connection's; one scenario per connection.
class IAccessScenario {
public:
    virtual ~IAccessScenario() = default;
    // Once per connection: at accept for a server that speaks first, otherwise once the
    // connection's mode is known (after the TLS hand-shake, or at the first plain byte).
    virtual std::vector<Packet> OnSessionStart(int connection) { return {}; }
    // The answers to one received packet.
    virtual std::vector<Packet> OnPacket(const ReceivedPacket& packet) = 0;
    // The answers as the server sends them: OnPacket's, unless the scenario hands out parts
    // of large answers it keeps.
    virtual std::vector<PacketSlice> OnPacketSlices(const ReceivedPacket& packet);
    // Whether the server ends the connection once the packet's answers are sent.
    virtual bool CloseAfter(const ReceivedPacket& packet) { return false; }
};

// Greets with the connect-status message (code 10) and answers nothing. Thread: the connection's.
class CConnectScenario : public IAccessScenario {
public:
    std::vector<Packet> OnSessionStart(int connection) override;
    std::vector<Packet> OnPacket(const ReceivedPacket& packet) override { return {}; }
};

// Greets like CConnectScenario and answers every heart-beat with one.
// Thread: the connection's.
class CHeartBeatScenario : public CConnectScenario {
public:
    std::vector<Packet> OnPacket(const ReceivedPacket& packet) override;
};

// Greets like CConnectScenario and sends every packet back unchanged.
// Thread: the connection's.
class CEchoScenario : public CConnectScenario {
public:
    std::vector<Packet> OnPacket(const ReceivedPacket& packet) override;
};

struct AccessServerOptions {
    bool speakFirst = false;      // greet in plain TCP at accept, never TLS
    std::string certificateFile;  // PEM; empty: TLS is not offered
    std::string keyFile;
};

// A packet holding only its message code, in mode 0.
Packet MakeCodeOnlyPacket(std::uint16_t code);

// Thread: one accept thread and one thread per connection; the record of received
// packets and the list of connections are guarded by the server's lock.
class CAccessServer {
public:
    CAccessServer(std::shared_ptr<IAccessScenario> scenario, AccessServerOptions options);
    ~CAccessServer();
    CAccessServer(const CAccessServer&) = delete;
    CAccessServer& operator=(const CAccessServer&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port). False with a reason on failure.
    bool Start(std::uint16_t port = 0);
    void Stop();
    std::uint16_t Port() const { return m_port; }
    std::string Address() const;  // "127.0.0.1:port"
    std::string LastError() const;

    std::vector<ReceivedPacket> Received() const;
    std::size_t CountCode(std::uint16_t code) const;
    int Connections() const;     // accepted so far
    int SecureSessions() const;  // connections that completed a TLS hand-shake
    // Waits until the predicate over the record holds; false at the time-out.
    bool WaitFor(const std::function<bool(const std::vector<ReceivedPacket>&)>& ready,
                 std::chrono::milliseconds timeout) const;
    bool WaitForCode(std::uint16_t code, std::size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForConnections(int count, std::chrono::milliseconds timeout) const;

    // Sends bytes on every open connection (from the connections' own threads).
    void SendToAll(const Packet& bytes);
    // Ends every open connection from the server side.
    void DropConnections();

private:
    struct Connection;
    void AcceptLoop();
    void Serve(Connection& connection);
    void Record(ReceivedPacket packet);

    std::shared_ptr<IAccessScenario> m_scenario;
    AccessServerOptions m_options;
    void* m_context = nullptr;  // SSL_CTX, when TLS is offered
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;
    bool m_stopping = false;

    mutable std::mutex m_lock;  // guards everything below
    mutable std::condition_variable m_changed;
    std::list<std::unique_ptr<Connection>> m_connections;
    std::vector<ReceivedPacket> m_received;
    int m_accepted = 0;
    int m_secure = 0;
    std::string m_lastError;
};

}  // namespace VRK::Loopback
