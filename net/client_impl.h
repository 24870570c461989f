#pragma once
// The reconnecting TCP client that carries tag-value messages: VRK::Net::CVRKSocket (one
// socket and the address it talks to) and VRK::Net::CVRKClientImpl (receive, send and
// worker threads, message framing, heart-beat, reconnect). The broadcast client derives
// from it and overrides OnMessage, OnConnected and the connect attempt.

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/vrk_thread.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::Net {

inline constexpr std::uint16_t kCodeHeartBeat = 11;
inline constexpr std::uint16_t kCodeBatch = 22;
inline constexpr int kErrorAddressNotAvailable = 10049;  // no resolved address
inline constexpr int kErrorBufferFull = 10055;
inline constexpr int kErrorAlreadyConnected = 10056;
inline constexpr std::size_t kHostTextMax = 1025;
inline constexpr std::size_t kPortTextMax = 32;
inline constexpr std::uint32_t kClientBufferSize = 0x10000;
inline constexpr std::chrono::milliseconds kDefaultWaitTime{10000};
inline constexpr std::chrono::milliseconds kDefaultHeartBeatInterval{10000};
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{10000};

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

class CVRKNetCommon {
public:
    // getaddrinfo with these hints, passive exactly when no host is given; null (logged)
    // when nothing was found.
    static AddressList ResolveAddress(const char* host, const char* service, int family, int type, int protocol);
};

// One socket and its address. Owner thread sets the address; the socket handle is read
// under m_socketLock (shared for blocking calls, exclusive to replace or close it), so no
// thread ever works on a closed or reused descriptor.
class CVRKSocket {
public:
    CVRKSocket();
    virtual ~CVRKSocket();
    CVRKSocket(const CVRKSocket&) = delete;
    CVRKSocket& operator=(const CVRKSocket&) = delete;

    virtual bool SetAddress(const char* host, std::uint16_t port);
    // "host:port" split at the first ':'; without ':' the previous port text stays.
    virtual bool SetAddressText(const char* text);
    virtual bool ResolveAddress();
    void SetOwnerValue(std::int32_t value) { m_ownerValue = value; }
    std::int32_t GetOwnerValue() const { return m_ownerValue; }

    virtual bool CreateSocket();
    bool CreateTcpSocket();
    bool CreateUdpSocket();
    // Binds to the given address, else to the resolved one; sets the last error.
    virtual bool Bind(const sockaddr* address = nullptr, socklen_t length = 0);
    virtual int Listen(int backlog);
    // Connects to the resolved address (10049 when there is none); gives up after the
    // connect time-out or when the client is being stopped.
    virtual bool Connect();
    virtual int SendTo(const void* bytes, std::size_t length, int flags);
    // Shuts the socket down (waking every thread blocked on it), then closes it.
    virtual void Close();

    bool IsSocketValid() const;
    int GetLastError() const { return m_lastError.load(); }
    const std::string& GetHostText() const { return m_host; }
    const std::string& GetPortText() const { return m_port; }
    int GetSocketHandleForTest() const;

protected:
    // Puts a new socket in place of the current one (the old one is closed first).
    bool ReplaceSocket(int fd);
    void ShutdownSocket();
    void CloseSocketHandle();
    // Whether a blocking call should give up (a stop is in progress).
    virtual bool IsStopping() const { return false; }

    AddressList m_resolved;
    int m_socket = -1;                      // m_socketLock
    mutable std::shared_mutex m_socketLock;
    std::atomic<int> m_lastReceiveError{0};
    std::atomic<int> m_lastSendError{0};
    std::atomic<int> m_lastError{0};
    std::string m_host;                     // at most 1025 characters
    std::string m_port;                     // at most 32 characters
    int m_family;
    int m_type;
    int m_protocol;
    std::int32_t m_ownerValue = 0;
    std::chrono::milliseconds m_connectTimeout{kDefaultConnectTimeout};
};

// Threads: a receive thread (connect and receive), a worker thread (parse, OnMessage,
// heart-beat) and a send thread; owner threads call Initialize, Start, Stop and Send.
// m_recvLock guards the receive chunk FIFO and their positions, m_processLock keeps parsing
// single-threaded, m_sendLock guards the append buffer; m_connected is atomic.
class CVRKClientImpl : public CVRKSocket {
public:
    CVRKClientImpl();
    ~CVRKClientImpl() override;

    // Buffers, threads (first call, or after Stop) and a new socket.
    bool Initialize();
    // The receive thread starts connecting.
    virtual void Start();
    // Wakes every blocked thread (socket shut down), joins them, then closes the socket.
    virtual void Stop();

    // False (nothing queued) while not connected; the caller keeps its message.
    virtual bool Send(VRK::Base::CTagValueMessage& message);
    virtual bool SendReader(VRK::Base::CTagValueReader& reader);
    virtual bool SendText(const char* text);
    bool SendBytes(const void* bytes, std::size_t length);

    void Close() override;
    bool IsConnected() const { return m_connected.load() == 1; }

    // Intervals, shortenable by tests.
    void SetHeartBeatInterval(std::chrono::milliseconds interval);
    void SetReconnectWait(std::chrono::milliseconds wait);   // and the wait time
    void SetWaitInfinite();
    void SetWaitDefault();
    void SetConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    void SetRawMode(bool on) { m_rawMode = on; }
    void SetLogFailures(bool on) { m_logFailures = on; }

protected:
    virtual void OnMessage(VRK::Base::CTagValueReader& reader) {}
    virtual bool OnRawData(const std::uint8_t* bytes, std::uint32_t length) { return true; }
    virtual void OnConnected() {}
    virtual void OnDisconnected() {}
    virtual void ConnectLoop();
    // One connect attempt of ConnectLoop; the broadcast client connects by name through
    // service records here.
    virtual bool AttemptConnect() { return Connect(); }
    virtual void HeartBeat();

    // Empties both queues, marks connected and calls OnConnected.
    void Connected();
    void NotifyClosed() { OnDisconnected(); }
    bool SocketInitialize();
    void ReceiveLoop();
    void ProcessReceived();
    // One frame at the start of bytes: whether a message was taken, how many bytes to
    // drop, and the full size of an incomplete message.
    bool ParseMessages(const std::uint8_t* bytes, std::uint32_t& window, std::uint32_t& needed);
    bool IsStopping() const override { return m_stopping.load(); }
    void WakeSender();

    // Waits on the receive event for the wait time; false when stopping.
    bool WaitReconnect();

    // Bytes as the receive loop would take them from the socket, without one: they fill
    // the chunk being written, then new chunks of the chunk capacity. The fuzzer reaches
    // the framer and the chunk joining through here and ProcessReceived.
    void AppendReceived(const std::uint8_t* bytes, std::size_t length);
    // Capacity of every receive chunk made from now on (64 KB unless set; at least 1).
    void SetChunkCapacity(std::uint32_t capacity);

    VRK::Thread::CManualEvent m_receiveEvent;
    // The method named by ConnectLoop's failure line; a subclass with a loop of its own
    // names that one.
    const char* m_connectLoopName = "VRK::Net::CVRKClientImpl::ConnectLoop";
    std::chrono::milliseconds m_reconnectWait{kDefaultWaitTime};
    std::atomic<std::int64_t> m_waitTimeMs{kDefaultWaitTime.count()};
    std::chrono::steady_clock::time_point m_connectTime{};

private:
    struct Chunk {
        explicit Chunk(std::uint32_t capacity) : data(new std::uint8_t[capacity]), capacity(capacity) {}
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t capacity;
        std::uint32_t read = 0;
        std::uint32_t write = 0;
    };

    void ReceiveThreadProc();
    void SendThreadProc();
    void WorkerThreadProc();
    void StartThreads();
    void JoinThreads();
    void ClearReceiveQueue();
    void ClearSendQueue();
    bool DispatchGuarded(VRK::Base::CTagValueReader& reader);
    void CheckHeartBeat();

    // Receive side.
    std::mutex m_recvLock;
    std::deque<std::unique_ptr<Chunk>> m_chunks;   // front: read buffer, back: write buffer
    std::uint32_t m_chunkCapacity = kClientBufferSize;   // m_recvLock
    std::mutex m_processLock;

    // Send side: owners append to m_appendBuffer; the send thread swaps it with its own.
    std::mutex m_sendLock;
    std::vector<std::uint8_t> m_appendBuffer;
    std::vector<std::uint8_t> m_sendingBuffer;      // send thread

    VRK::Thread::CManualEvent m_sendEvent;
    VRK::Thread::CManualEvent m_workerEvent;
    std::thread m_receiveThread;
    std::thread m_sendThread;
    std::thread m_workerThread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connected{0};
    std::atomic<bool> m_threadsRunning{false};

    std::unique_ptr<VRK::Base::CTagValueMessage> m_heartBeatMessage;
    std::atomic<int> m_heartBeatMisses{0};
    bool m_heartBeatCheck = false;
    std::atomic<std::int64_t> m_heartBeatIntervalMs{kDefaultHeartBeatInterval.count()};
    std::atomic<std::int64_t> m_nextHeartBeatMs{0};   // steady clock
    bool m_rawMode = false;
    std::atomic<bool> m_logFailures{true};
    bool m_noDelay = true;
};

}  // namespace VRK::Net
