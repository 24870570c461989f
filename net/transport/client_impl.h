#pragma once
// The reconnecting TCP client that carries tag-value messages: VRK::Net::CVRKClientImpl
// (receive, send and worker threads, message framing, heart-beat, reconnect) on one
// CVRKSocket (net/transport/vrk_socket.h). The broadcast client derives
// from it and overrides OnMessage, OnConnected and the connect attempt.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/vrk_thread.h"
#include "net/transport/vrk_socket.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::Net {

inline constexpr std::uint16_t kCodeHeartBeat = 11;
inline constexpr std::uint16_t kCodeBatch = 22;
inline constexpr int kErrorBufferFull = 10055;
inline constexpr std::uint32_t kClientBufferSize = 0x10000;
inline constexpr std::chrono::milliseconds kDefaultWaitTime{10000};
inline constexpr std::chrono::milliseconds kDefaultHeartBeatInterval{10000};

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
    void SetReconnectWait(std::chrono::milliseconds wait);  // and the wait time
    void SetWaitInfinite();
    void SetWaitDefault();
    void SetConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    void SetRawMode(bool on) { m_rawMode = on; }
    void SetLogFailures(bool on) { m_logFailures = on; }
    // On: a line on which four heart-beat cycles pass without a byte received is cut, and
    // the client connects again (off unless an owner turns it on).
    void SetHeartBeatCheck(bool on) { m_heartBeatCheck = on; }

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

    // A chunk of the current capacity: the spare when there is one. m_recvLock held.
    std::unique_ptr<Chunk> TakeChunkLocked();
    // Keeps a chunk of the current capacity as the spare. m_recvLock held.
    void RetireChunkLocked(std::unique_ptr<Chunk> chunk);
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
    std::deque<std::unique_ptr<Chunk>> m_chunks;        // front: read buffer, back: write buffer
    // The last chunk read to its end, reused for the next one the receiver fills: a
    // download of several MB would otherwise take (and fault in) a fresh 64 KB per 64 KB.
    std::unique_ptr<Chunk> m_spareChunk;  // m_recvLock
    std::uint32_t m_chunkCapacity = kClientBufferSize;  // m_recvLock
    std::mutex m_processLock;

    // Send side: owners append to m_appendBuffer; the send thread swaps it with its own.
    std::mutex m_sendLock;
    std::vector<std::uint8_t> m_appendBuffer;
    std::vector<std::uint8_t> m_sendingBuffer;  // send thread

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
    std::atomic<bool> m_heartBeatCheck{false};
    std::atomic<std::int64_t> m_heartBeatIntervalMs{kDefaultHeartBeatInterval.count()};
    std::atomic<std::int64_t> m_nextHeartBeatMs{0};  // steady clock
    bool m_rawMode = false;
    std::atomic<bool> m_logFailures{true};
    bool m_noDelay = true;
};

}  // namespace VRK::Net
