#pragma once
// The connection layer under the access-server session: frames tag-value packets out of
// the socket kit's pull buffer on the kit's I/O thread, hands them in arrival order to a
// work-pool thread, keeps the heart-beat, declares a silent server dead, and decides in
// the first second whether the line is plain TCP or TLS.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/vrk_lock.h"
#include "base/vrk_thread.h"
#include "base/wire/tag_value.h"
#include "net/transport/access_status.h"
#include "platform/socket_kit.h"

namespace VRK::Net {

// What the access framer reads from: the socket kit's pull buffer on a live line.
// Thread: the line's I/O thread.
class IPullBuffer {
public:
    virtual ~IPullBuffer() = default;
    // Copy the first length buffered bytes (Fetch also removes them); nothing is copied
    // when fewer are buffered.
    virtual VRK::Platform::FetchResult Fetch(std::uint8_t* buffer, int length) = 0;
    virtual VRK::Platform::FetchResult Peek(std::uint8_t* buffer, int length) = 0;
    virtual std::size_t BufferedLength() const = 0;
    // Hands the buffered bytes, in one piece, to take, which returns how many from the front
    // it has used; those are removed (at most all). take must not call the buffer. This one
    // reads through a copy; a buffer that can show its bytes in place does so, and the framer
    // then takes a whole run of packets at one turn of the buffer's lock.
    virtual void Consume(const VRK::Platform::CTcpPullClient::BufferedTake& take);
};

// Room for the blocks of a line's FramedPackets, side by side in huge pages: in small pages a
// download's first blocks were some three hundred faults on the line's thread. Hands out each
// block once; a block's FramedPackets keeps it for the arena's life, going round through the
// line's spare blocks. Thread: any (the I/O thread takes blocks).
class PacketBlockArena {
public:
    static constexpr std::size_t kBlocks = 32;

    PacketBlockArena() = default;
    ~PacketBlockArena();
    PacketBlockArena(const PacketBlockArena&) = delete;
    PacketBlockArena& operator=(const PacketBlockArena&) = delete;

    // A block of FramedPackets::kBlockBytes, or null when all are out or the memory cannot be
    // had.
    std::uint8_t* Take();

private:
    std::mutex m_Lock;
    std::uint8_t* m_Region = nullptr;  // made at the first Take
    std::size_t m_Taken = 0;
    bool m_Failed = false;
};

// Whole packets taken from the stream, in stream order: their bytes back to back in one
// block and a reader framed over each. A download's hundreds of thousands of packets so
// take no allocation each; cleared, the block and the readers' room are used again.
// Thread: filled on the line's I/O thread, read on the session's work-pool thread; the
// session's queue lock hands a block from one to the other.
class FramedPackets {
public:
    // Room for this many bytes of packets (a larger packet gets a block of its own).
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    FramedPackets() = default;
    // Its block from the arena when one is left, which outlives it.
    explicit FramedPackets(PacketBlockArena* arena) : m_Arena(arena) {}
    FramedPackets(const FramedPackets&) = delete;
    FramedPackets& operator=(const FramedPackets&) = delete;

    std::vector<VRK::Base::CTagValueReader>::iterator begin() { return m_Readers.begin(); }
    std::vector<VRK::Base::CTagValueReader>::iterator end() { return m_Readers.end(); }
    std::size_t Size() const { return m_Readers.size(); }
    bool Empty() const { return m_Readers.empty(); }
    VRK::Base::CTagValueReader& operator[](std::size_t n) { return m_Readers[n]; }
    void Clear();

private:
    friend bool FrameAccessPackets(IPullBuffer& source, std::size_t& buffered, FramedPackets& into);
    // Where the next packet of size bytes goes, or null when it does not fit beside the
    // packets held (the block is never moved under them).
    std::uint8_t* Room(std::size_t size);
    // Asks for the lines that the fourth packet from here, of about `size` bytes as this one,
    // and the fourth reader will be written to, held for writing: a block comes back from the
    // work pool's thread, which read it last, and each store into a line still there waited.
    void AskAhead(std::size_t size) const;

    PacketBlockArena* m_Arena = nullptr;
    std::uint8_t* m_ArenaBlock = nullptr;  // the arena's, once taken
    std::unique_ptr<std::uint8_t[]> m_Bytes;
    std::uint8_t* m_Block = nullptr;  // m_ArenaBlock or m_Bytes
    std::size_t m_Capacity = 0;
    std::size_t m_Used = 0;
    std::vector<VRK::Base::CTagValueReader> m_Readers;
};

// Takes the whole packets out of a pull buffer holding `buffered` bytes into `into`, in
// stream order, while they fit; buffered is left at the bytes still buffered. Bytes before
// a header mark are dropped up to the next mark, a packet that does not decode is dropped
// whole, an incomplete one stays buffered. True when a whole packet is left that did not
// fit: it goes into another FramedPackets.
bool FrameAccessPackets(IPullBuffer& source, std::size_t& buffered, FramedPackets& into);

// Hands deliver the messages of one received packet: a batch's messages one by one, each
// framed on its own, any other packet itself.
void UnpackAccessPacket(VRK::Base::CTagValueReader& reader,
                        const std::function<void(VRK::Base::CTagValueReader&)>& deliver);

// Periods of the heart-beat watch. Tests shorten them.
struct HeartBeatTiming {
    std::chrono::milliseconds tlsDecision{1000};  // silence after connect that asks for TLS
    std::chrono::milliseconds cycle{10000};       // one heart-beat per cycle
    int missedLimit = 3;                          // cycles without data before the server is dead
};

// Thread: events of the kit's I/O thread frame and queue; the work-pool thread delivers
// OnMessage; the heart-beat thread sends heart-beats and starts TLS; Send from any
// thread. m_QueueLock guards the work queue only; the flags and counter are atomics.
// The I/O thread stops taking packets off the line while the work-pool thread is a few
// blocks behind: the rest of a download waits in the system's socket buffers rather than in
// fresh memory of this process.
// A subclass must call Shutdown() first in its destructor: the threads call its virtuals.
class HighPSocket : public VRK::Platform::ITcpPullClientListener {
public:
    HighPSocket();
    ~HighPSocket() override;
    HighPSocket(const HighPSocket&) = delete;
    HighPSocket& operator=(const HighPSocket&) = delete;

    // Kit listener events.
    VRK::Platform::HandleResult OnHandShake(VRK::Platform::CTcpPullClient& client) override;
    VRK::Platform::HandleResult OnSend(VRK::Platform::CTcpPullClient& client, const std::uint8_t* data,
                                       int length) override;
    VRK::Platform::HandleResult OnReceive(VRK::Platform::CTcpPullClient& client, int length) override;
    VRK::Platform::HandleResult OnClose(VRK::Platform::CTcpPullClient& client, VRK::Platform::SocketOperation operation,
                                        int errorCode) override;
    VRK::Platform::HandleResult OnPrepareConnect(VRK::Platform::CTcpPullClient& client, int socket) override;
    VRK::Platform::HandleResult OnConnect(VRK::Platform::CTcpPullClient& client) override;

    // Finishes one message and queues its bytes; the kit's result.
    virtual bool Send(VRK::Base::CTagValueMessage& message);
    // One received message, on the work-pool thread.
    virtual void OnMessage(VRK::Base::CTagValueReader& reader) = 0;
    // A block of packets just framed, on the I/O thread, before the work pool may see it:
    // what is owed to every packet as it arrives, whenever it is handled. Each reader must
    // be left where it was found.
    virtual void OnFramed(FramedPackets& block) { (void)block; }
    // The connection is gone, on the I/O thread or the heart-beat thread.
    virtual void OnDisconnect(int errorCode) = 0;

    bool StopConnection();
    // The bytes sent and not yet written to the line; false without a connection.
    bool GetPendingDataLength(std::int64_t& length) const;

    VRK::Platform::CTcpPullClient& Client() { return *m_Client; }
    bool IsTlsEstablished() const { return m_TlsEstablished; }
    void SetHeartBeatSwitch(bool on) { m_HeartBeatSwitch = on; }
    bool HeartBeatSwitch() const { return m_HeartBeatSwitch; }
    // With TLS required the kit secures the line at connect and refuses a plain server;
    // otherwise a server silent for the first second gets TLS and a talking one stays plain.
    void SetTlsRequired(bool required) { m_TlsRequired = required; }
    bool TlsRequired() const { return m_TlsRequired; }
    // The trusted certificates the line's TLS verifies the server with (set after
    // SetTlsRequired, before each connect). Loading them costs tens of milliseconds of CPU:
    // with TLS required they load at once, otherwise only once the server has kept silent
    // for a quarter of the TLS decision, so a server that greets in plain TCP never costs
    // the load. loaded (when set) hears each load's result on the loading thread.
    void SetTlsTrust(const VRK::Platform::TlsClientConfig& trust,
                     VRK::Platform::CTcpPullClient::ContextLoaded loaded = {});
    void SetHeartBeatTiming(const HeartBeatTiming& timing);
    bool IsRunning() const { return m_Running; }
    // Why the last connection was refused ("Access server refused: ..."), emptied by the
    // call; empty when it was not refused. OnDisconnect tells the user with it.
    std::string TakeRefusalText();
    // Why a working line ended without the user asking ("HeartBeat Not Received", the
    // server closing it), emptied by the call; empty when nothing but the user ended it.
    std::string TakeDropText();
    // This session's status-bar text and connected flag.
    CAccessStatus& AccessStatus() { return m_AccessStatus; }
    const CAccessStatus& AccessStatus() const { return m_AccessStatus; }

protected:
    // Stops the connection and ends both threads; idempotent. Queued packets are dropped.
    void Shutdown();

private:
    using WorkItem = std::unique_ptr<FramedPackets>;

    void HeartBeatThread();
    void WorkPoolThread();
    void Deliver(VRK::Base::CTagValueReader& packet);
    void DeliverGuarded(VRK::Base::CTagValueReader& reader);
    void ClearConnectionState();
    void DeclareDead();
    // The connection ended or changed: a wait for queue room ends.
    void EndQueueWait();
    // On the I/O thread: returns once the work queue has room for another block, the
    // connection of serial has ended, or the work pool has stopped taking blocks; with a
    // spare block to fill, when there is one (taken under the same turn of the lock).
    WorkItem WaitForQueueRoom(std::uint64_t serial);
    // Starts loading the trusted certificates given to SetTlsTrust, if any.
    void PrepareTrust();

    CAccessStatus m_AccessStatus;
    VRK::Thread::CThreadSlot m_HeartBeatThread;
    VRK::Thread::CThreadSlot m_WorkPoolThread;
    VRK::Thread::CManualEvent m_StartEvent;
    VRK::Thread::CManualEvent m_OneSecEvent;
    VRK::Thread::CManualEvent m_WaitEvent;
    VRK::Thread::CManualEvent m_WorkPoolEvent;
    std::atomic<bool> m_Received{false};
    // Before the blocks that use it, so that it goes after them.
    PacketBlockArena m_PacketArena;
    std::mutex m_QueueLock;  // guards the work queue, the spare packet blocks and the counts below
    std::condition_variable m_QueueRoom;  // the work pool took blocks, or the connection ended
    std::deque<WorkItem> m_WorkQueue;
    std::uint64_t m_BlocksTaken = 0;  // blocks the work pool has taken off the queue
    // m_BlocksTaken when a wait for room last ran out: until the work pool takes blocks again
    // (it may be waiting on the I/O thread itself), the I/O thread does not wait for it.
    std::uint64_t m_StalledAt = ~std::uint64_t{0};
    std::vector<WorkItem> m_SparePackets;  // delivered, cleared, for the next packets
    std::unique_ptr<VRK::Platform::CTcpPullClient> m_Client;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_TlsEstablished{false};
    VRK::Base::CTagValueMessage m_HeartBeatMessage;
    std::atomic<std::int32_t> m_MissedCycles{0};
    std::atomic<bool> m_HeartBeatSwitch{true};
    std::atomic<bool> m_TlsRequired{false};
    std::atomic<bool> m_Destroying{false};
    // Bumped by every connect and stop: a watch serves one connection only, even when a
    // stop and the next connect both happen during its first second.
    std::atomic<std::uint64_t> m_ConnectionSerial{0};
    std::mutex m_TrustLock;  // guards m_Trust and m_TrustLoaded
    std::optional<VRK::Platform::TlsClientConfig> m_Trust;
    VRK::Platform::CTcpPullClient::ContextLoaded m_TrustLoaded;
    std::mutex m_TimingLock;  // guards m_Timing
    HeartBeatTiming m_Timing;
    std::mutex m_RefusalLock;  // guards m_RefusalText and m_DropText
    std::string m_RefusalText;
    std::string m_DropText;

    void SetRefusal(const std::string& text, int errorCode, int line);
};

}  // namespace VRK::Net
