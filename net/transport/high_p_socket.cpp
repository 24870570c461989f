#include "net/transport/high_p_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/containers/kept_blocks.h"
#include "base/containers/prefetch.h"
#include "base/crash_handler.h"
#include "base/tags.h"
#include "net/transport/access_log.h"
#include "net/transport/frame_codes.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Platform::CTcpPullClient;
using VRK::Platform::FetchResult;
using VRK::Platform::HandleResult;
using VRK::Platform::SocketOperation;

namespace {

constexpr std::uint32_t kKeepAliveTimeMs = 15000;
constexpr std::uint32_t kKeepAliveIntervalMs = 5000;
constexpr std::size_t kHeaderSize = VRK::Base::kTagValueHeaderLength;
// How far ahead one resynchronisation step looks for the next header.
constexpr std::size_t kResyncWindow = 64 * 1024;
// Delivered packet blocks kept for the next packets: a download's steps come faster than
// they are delivered, and blocks used again take no fresh memory.
constexpr std::size_t kMaxSparePackets = 64;
// Blocks of packets queued for the work pool before the I/O thread waits for it, and how
// long it waits without the work pool taking any before it goes on regardless. The work
// pool takes the whole queue at each look and wakes the waiting I/O thread, a system call
// and a switch on each side: at four blocks a large log-in woke it about a hundred times,
// at sixteen a quarter as often, for some 2 MB of blocks in flight at most.
constexpr std::size_t kMaxQueuedBlocks = 16;
constexpr std::chrono::milliseconds kQueueStall{50};

std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The header marks: '#' at 0 and 5, tag 1 at 1, tag 10001 at 6. The body length is not
// tested here; Frame refuses a packet whose body is empty.
bool HasHeaderMarks(const std::uint8_t* p)
{
    return p[0] == VRK::Base::kTagMark && Read16(p + 1) == Tag::HeaderMode && p[5] == VRK::Base::kTagMark &&
           Read16(p + 6) == Tag::HeaderLength;
}

// How many of the length bytes at data (which do not begin with a header mark) to drop:
// up to the next mark within one window, else all of the window but its last bytes, which
// may begin one. length is at least a header's.
std::size_t ResynchronisationSkip(const std::uint8_t* data, std::size_t length)
{
    const std::size_t window = std::min(length, kResyncWindow);
    std::size_t skip = 1;
    while (skip + kHeaderSize <= window && !HasHeaderMarks(data + skip))
        ++skip;
    if (skip + kHeaderSize > window)
        skip = window - (kHeaderSize - 1);
    return skip;
}

// The kit's pull buffer as the framer reads it.
class KitPullBuffer final : public IPullBuffer {
public:
    explicit KitPullBuffer(CTcpPullClient& client) : m_client(client) {}
    FetchResult Fetch(std::uint8_t* buffer, int length) override { return m_client.Fetch(buffer, length); }
    FetchResult Peek(std::uint8_t* buffer, int length) override { return m_client.Peek(buffer, length); }
    std::size_t BufferedLength() const override { return m_client.BufferedLength(); }
    void Consume(const CTcpPullClient::BufferedTake& take) override { m_client.Consume(take); }

private:
    CTcpPullClient& m_client;
};

}  // namespace

HighPSocket::HighPSocket() : m_Client(std::make_unique<CTcpPullClient>(*this)), m_HeartBeatMessage(0)
{
    m_HeartBeatMessage.Add(Tag::MessageCode, static_cast<std::uint16_t>(MSG_HEARTBEAT));
    m_Running = true;
    if (!VRK::Thread::BeginThreadOnce(
            m_HeartBeatThread, [this](std::stop_token) { HeartBeatThread(); }, "AccessHeartBeat")) {
        AccessLog("Failed to start HeartBeatInitializeThread.", 0, "VRK::Net::HighPSocket::HighPSocket", __LINE__);
        m_Running = false;
        return;
    }
    if (!VRK::Thread::BeginThreadOnce(
            m_WorkPoolThread, [this](std::stop_token) { WorkPoolThread(); }, "AccessWorkPool")) {
        AccessLog("Failed to start WorkPoolInitializeThread.", 0, "VRK::Net::HighPSocket::HighPSocket", __LINE__);
        m_Running = false;
        m_StartEvent.Set();
        m_OneSecEvent.Set();
        m_WaitEvent.Set();
        VRK::Thread::WaitAndCloseHandle(m_HeartBeatThread);
    }
}

HighPSocket::~HighPSocket() { Shutdown(); }

void HighPSocket::Shutdown()
{
    if (m_Destroying.exchange(true))
        return;
    StopConnection();
    if (m_Running.exchange(false)) {
        EndQueueWait();
        m_StartEvent.Set();
        m_OneSecEvent.Set();
        m_WaitEvent.Set();
        VRK::Thread::WaitAndCloseHandle(m_HeartBeatThread);
        m_WorkPoolEvent.Set();
        VRK::Thread::WaitAndCloseHandle(m_WorkPoolThread);
    }
    std::unique_lock guard(m_QueueLock);
    m_WorkQueue.clear();
    m_SparePackets.clear();
}

void HighPSocket::SetTlsTrust(const VRK::Platform::TlsClientConfig& trust,
                              VRK::Platform::CTcpPullClient::ContextLoaded loaded)
{
    {
        std::lock_guard guard(m_TrustLock);
        m_Trust = trust;
        m_TrustLoaded = std::move(loaded);
    }
    if (m_TlsRequired)
        PrepareTrust();
}

void HighPSocket::PrepareTrust()
{
    std::optional<VRK::Platform::TlsClientConfig> trust;
    VRK::Platform::CTcpPullClient::ContextLoaded loaded;
    {
        std::lock_guard guard(m_TrustLock);
        trust = m_Trust;
        loaded = m_TrustLoaded;
    }
    if (trust)
        m_Client->PrepareSSLContext(*trust, std::move(loaded));
}

void HighPSocket::SetHeartBeatTiming(const HeartBeatTiming& timing)
{
    std::lock_guard guard(m_TimingLock);
    m_Timing = timing;
}

HandleResult HighPSocket::OnHandShake(CTcpPullClient&)
{
    m_TlsEstablished = true;
    return HandleResult::Ok;
}

HandleResult HighPSocket::OnSend(CTcpPullClient&, const std::uint8_t*, int) { return HandleResult::Ok; }

HandleResult HighPSocket::OnPrepareConnect(CTcpPullClient& client, int socket)
{
    const int one = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        AccessLog("setsockopt TCP_NODELAY failed:", errno, "VRK::Net::HighPSocket::OnPrepareConnect", __LINE__);
    client.SetKeepAliveTime(kKeepAliveTimeMs);
    client.SetKeepAliveInterval(kKeepAliveIntervalMs);
    return HandleResult::Ignore;
}

HandleResult HighPSocket::OnConnect(CTcpPullClient&)
{
    ++m_ConnectionSerial;
    EndQueueWait();
    // A watch still serving an earlier connection ends now rather than at the end of its
    // ten-second cycle, so the new connection's TLS decision is not held up behind it.
    m_StartEvent.Set();
    m_OneSecEvent.Set();
    m_WaitEvent.Set();
    return HandleResult::Ok;
}

HandleResult HighPSocket::OnClose(CTcpPullClient& client, SocketOperation operation, int errorCode)
{
    const int kitError = client.GetLastError();
    if (operation == SocketOperation::HandShake || kitError == VRK::Platform::KIT_TLS_VERIFY ||
        kitError == VRK::Platform::KIT_TLS_PLAIN_PEER) {
        // The user must see why a server was refused, not just that the line dropped.
        SetRefusal("Access server refused: " + client.GetLastErrorText(), errorCode, __LINE__);
    } else if (operation == SocketOperation::Receive && errorCode == 0) {
        std::lock_guard guard(m_RefusalLock);
        m_DropText = "The access server closed the connection.";
    }
    if (!m_Destroying)
        OnDisconnect(errorCode);
    return HandleResult::Ok;
}

void HighPSocket::SetRefusal(const std::string& text, int errorCode, int line)
{
    // The log line's error number follows the reason, not the last word of it.
    const std::string logged = errorCode != 0 ? text + " - " : text;
    AccessLog(logged.c_str(), errorCode, "VRK::Net::HighPSocket::OnClose", line);
    m_AccessStatus.SetText(text);
    std::lock_guard guard(m_RefusalLock);
    m_RefusalText = text;
}

std::string HighPSocket::TakeRefusalText()
{
    std::lock_guard guard(m_RefusalLock);
    return std::exchange(m_RefusalText, std::string());
}

std::string HighPSocket::TakeDropText()
{
    std::lock_guard guard(m_RefusalLock);
    return std::exchange(m_DropText, std::string());
}

HandleResult HighPSocket::OnReceive(CTcpPullClient& client, int length)
{
    m_MissedCycles = 0;
    m_Received = true;
    m_OneSecEvent.Set();  // the server spoke: the line stays plain, the decision is made
    if (m_TlsRequired && !m_TlsEstablished) {
        AccessLog("Access server spoke plain TCP but TLS is required (config.ini SSL=TRUE).", 0,
                  "VRK::Net::HighPSocket::OnReceive", __LINE__);
        {
            std::lock_guard guard(m_RefusalLock);
            m_RefusalText = "Access server refused: it does not speak TLS";
        }
        m_AccessStatus.SetText("Access server refused: it does not speak TLS");
        client.Stop();
        return HandleResult::Ok;
    }
    KitPullBuffer source(client);
    const std::uint64_t serial = m_ConnectionSerial;
    std::size_t buffered = static_cast<std::size_t>(length);
    for (bool more = true; more;) {
        WorkItem packets = WaitForQueueRoom(serial);
        if (!packets)
            packets = std::make_unique<FramedPackets>(&m_PacketArena);
        more = FrameAccessPackets(source, buffered, *packets);
        if (!packets->Empty())
            OnFramed(*packets);
        std::unique_lock guard(m_QueueLock);
        if (packets->Empty()) {
            m_SparePackets.push_back(std::move(packets));
            break;
        }
        // The work pool takes the whole queue at each look and looks again until it finds
        // the queue empty: only a block put into an empty queue needs to wake it.
        const bool wake = m_WorkQueue.empty();
        m_WorkQueue.push_back(std::move(packets));
        guard.unlock();
        if (wake)
            m_WorkPoolEvent.Set();
    }
    return HandleResult::Ok;
}

HighPSocket::WorkItem HighPSocket::WaitForQueueRoom(std::uint64_t serial)
{
    std::unique_lock guard(m_QueueLock);
    const auto ended = [&] { return !m_Running || serial != m_ConnectionSerial; };
    while (m_WorkQueue.size() >= kMaxQueuedBlocks && !ended()) {
        const std::uint64_t taken = m_BlocksTaken;
        if (taken == m_StalledAt)
            break;
        if (!m_QueueRoom.wait_for(guard, kQueueStall, [&] { return m_BlocksTaken != taken || ended(); })) {
            m_StalledAt = taken;
            break;
        }
    }
    WorkItem spare;
    if (!m_SparePackets.empty()) {
        spare = std::move(m_SparePackets.back());
        m_SparePackets.pop_back();
    }
    return spare;
}

void HighPSocket::EndQueueWait()
{
    // Under the lock: a waiter has either seen the change already or is asleep to hear it.
    { std::lock_guard guard(m_QueueLock); }
    m_QueueRoom.notify_all();
}

void FramedPackets::Clear()
{
    m_Readers.clear();
    m_Used = 0;
}

PacketBlockArena::~PacketBlockArena() { std::free(m_Region); }

std::uint8_t* PacketBlockArena::Take()
{
    constexpr std::size_t kRegionBytes = kBlocks * FramedPackets::kBlockBytes;
    static_assert(kRegionBytes % VRK::Base::kHugePageBytes == 0);
    std::lock_guard guard(m_Lock);
    if (m_Region == nullptr && !m_Failed) {
        m_Region = static_cast<std::uint8_t*>(VRK::Base::AllocateHugePages(kRegionBytes));
        m_Failed = m_Region == nullptr;
    }
    if (m_Region == nullptr || m_Taken == kBlocks)
        return nullptr;
    return m_Region + FramedPackets::kBlockBytes * m_Taken++;
}

std::uint8_t* FramedPackets::Room(std::size_t size)
{
    if (m_Capacity - m_Used < size) {
        if (!m_Readers.empty())
            return nullptr;
        // Nothing framed over the block yet: it may be replaced by one large enough.
        if (m_ArenaBlock == nullptr && m_Arena != nullptr && size <= kBlockBytes)
            m_ArenaBlock = m_Arena->Take();
        if (m_ArenaBlock != nullptr && size <= kBlockBytes) {
            m_Capacity = kBlockBytes;
            m_Block = m_ArenaBlock;
        } else {
            m_Capacity = std::max(size, kBlockBytes);
            m_Bytes = std::make_unique_for_overwrite<std::uint8_t[]>(m_Capacity);
            m_Block = m_Bytes.get();
        }
        m_Used = 0;
    }
    return m_Block + m_Used;
}

void FramedPackets::AskAhead(std::size_t size) const
{
    constexpr std::size_t kLine = 64;
    constexpr std::size_t kReadersAhead = 4;
    if (m_Readers.size() + kReadersAhead <= m_Readers.capacity())
        VRK::Base::PrefetchForWrite(m_Readers.data() + m_Readers.size() + kReadersAhead - 1);
    constexpr std::size_t kPacketsAhead = 4;
    const std::size_t from = std::min(m_Used + (kPacketsAhead - 1) * size, m_Capacity);
    const std::size_t end = std::min(from + size, m_Capacity);
    for (std::size_t at = from & ~(kLine - 1); at < end; at += kLine)
        VRK::Base::PrefetchForWrite(m_Block + at);
}

void IPullBuffer::Consume(const CTcpPullClient::BufferedTake& take)
{
    std::vector<std::uint8_t> bytes(BufferedLength());
    if (!bytes.empty() && Peek(bytes.data(), static_cast<int>(bytes.size())) != FetchResult::Ok)
        return;
    const std::size_t used = std::min(take(bytes.data(), bytes.size()), bytes.size());
    if (used != 0)
        Fetch(bytes.data(), static_cast<int>(used));
}

bool FrameAccessPackets(IPullBuffer& source, std::size_t& buffered, FramedPackets& into)
{
    bool more = false;
    // One look at the pull buffer frames every whole packet in it that fits the block.
    source.Consume([&](const std::uint8_t* data, std::size_t length) {
        std::size_t at = 0;
        // Bytes after `at` known to be buffered: what the caller was told, then, once bytes
        // have been dropped to resynchronise, all that is there.
        std::size_t end = std::min(buffered, length);
        while (end - at >= kHeaderSize) {
            const std::uint8_t* header = data + at;
            if (!HasHeaderMarks(header)) {
                at += ResynchronisationSkip(header, length - at);
                end = length;
                continue;
            }
            // 32-bit sum: a body length near 65,535 must not wrap to a tiny packet.
            const std::uint32_t size =
                std::uint32_t{Read16(header + VRK::Base::kTagValueLengthOffset)} + kHeaderSize;
            if (end - at < size)
                break;
            // A packet too large for the reader is dropped whole (the next packet takes its
            // bytes' place).
            if (size > VRK::Base::kTagValueMaxReadSize) {
                at += size;
                continue;
            }
            std::uint8_t* bytes = into.Room(size);
            if (bytes == nullptr) {
                more = true;
                break;
            }
            std::memcpy(bytes, header, size);
            at += size;
            CTagValueReader reader(bytes, size);
            std::uint16_t needed = 0, consumed = 0;
            // One that does not decode is dropped likewise: its room is used again.
            if (!reader.Frame(needed, consumed))
                continue;
            into.m_Used += size;
            into.m_Readers.push_back(std::move(reader));
            into.AskAhead(size);
        }
        buffered = end - at;
        return at;
    });
    return more;
}

bool HighPSocket::Send(CTagValueMessage& message)
{
    const std::uint8_t* data = message.GetData();
    return m_Client->Send(data, message.GetSize(), 0);
}

void HighPSocket::ClearConnectionState()
{
    m_TlsEstablished = false;
    m_Received = false;
    m_MissedCycles = 0;
}

bool HighPSocket::GetPendingDataLength(std::int64_t& length) const
{
    return m_Client != nullptr && m_Client->GetPendingDataLength(length);
}

bool HighPSocket::StopConnection()
{
    ++m_ConnectionSerial;
    EndQueueWait();
    m_StartEvent.Set();
    m_OneSecEvent.Set();
    const bool stopped = m_Client->Stop();
    m_Client->CleanupSSLContext();
    m_Client->SetSSLAutoHandShake(false);
    ClearConnectionState();
    return stopped;
}

void HighPSocket::DeclareDead()
{
    ++m_ConnectionSerial;
    EndQueueWait();
    AccessLog("HeartBeat Not Received:", errno, "VRK::Net::HighPSocket::HeartBeatThread", __LINE__);
    {
        // The stop below reports no error: without a reason the user would not hear of it.
        std::lock_guard guard(m_RefusalLock);
        m_DropText = "HeartBeat Not Received";
    }
    m_StartEvent.Set();
    m_OneSecEvent.Set();
    m_Client->Stop();
    m_Client->CleanupSSLContext();
    m_Client->SetSSLAutoHandShake(false);
    ClearConnectionState();
}

void HighPSocket::HeartBeatThread()
{
    // Fatal signals run on a stack of each thread's own: without it a stack overflow here
    // would end the process without a dump.
    VRK::Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    while (m_Running) {
        m_WaitEvent.WaitAndReset();
        if (!m_Running)
            return;
        const std::uint64_t serial = m_ConnectionSerial;
        auto current = [&] { return serial == m_ConnectionSerial; };
        HeartBeatTiming timing;
        {
            std::lock_guard guard(m_TimingLock);
            timing = m_Timing;
        }
        // With TLS required the kit has begun the hand-shake at connect already.
        if (!m_TlsRequired) {
            m_OneSecEvent.Reset();
            // Data that came before the reset has decided already; later data ends the wait.
            // A server that greets does so at once: one still silent a quarter into the wait
            // may want TLS, and its trusted certificates load during the rest of it.
            const auto lead = timing.tlsDecision / 4;
            bool silent = !m_Received && !m_OneSecEvent.Wait(lead) && current() && !m_Received;
            if (silent) {
                PrepareTrust();
                silent = !m_OneSecEvent.Wait(timing.tlsDecision - lead) && current() && !m_Received;
            }
            if (silent && m_Client->IsConnected())
                m_Client->StartSSLHandShake();
        }
        m_StartEvent.Reset();
        while (m_Running && current() && m_Client->HasStarted() && m_Client->IsConnected()) {
            if (m_StartEvent.Wait(timing.cycle))
                break;
            const std::int32_t missed = m_MissedCycles.fetch_add(1);
            if (missed < timing.missedLimit) {
                Send(m_HeartBeatMessage);
            } else if (m_HeartBeatSwitch) {
                DeclareDead();
                break;
            }
        }
    }
}

void HighPSocket::WorkPoolThread()
{
    VRK::Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    std::deque<WorkItem> batch;
    while (m_Running) {
        m_WorkPoolEvent.Wait();
        m_WorkPoolEvent.Reset();
        for (;;) {
            {
                std::unique_lock guard(m_QueueLock);
                batch.swap(m_WorkQueue);
                m_BlocksTaken += batch.size();
            }
            if (batch.empty())
                break;
            m_QueueRoom.notify_all();
            for (WorkItem& packets : batch) {
                for (CTagValueReader& packet : *packets) {
                    if (!m_Running)
                        return;
                    Deliver(packet);
                }
                packets->Clear();
            }
            std::unique_lock guard(m_QueueLock);
            for (WorkItem& packets : batch) {
                if (m_SparePackets.size() == kMaxSparePackets)
                    break;
                m_SparePackets.push_back(std::move(packets));
            }
            guard.unlock();
            batch.clear();
        }
    }
}

void HighPSocket::DeliverGuarded(CTagValueReader& reader)
{
    try {
        OnMessage(reader);
    } catch (const std::exception& e) {
        const std::string text = "OnMessage of code " + std::to_string(reader.GetCode()) + " threw: " + e.what();
        AccessLog(text.c_str(), 0, "VRK::Net::HighPSocket::WorkPoolThread", __LINE__);
    } catch (...) {
        const std::string text = "OnMessage of code " + std::to_string(reader.GetCode()) + " threw.";
        AccessLog(text.c_str(), 0, "VRK::Net::HighPSocket::WorkPoolThread", __LINE__);
    }
}

void HighPSocket::Deliver(CTagValueReader& packet)
{
    UnpackAccessPacket(packet, [this](CTagValueReader& reader) { DeliverGuarded(reader); });
}

void UnpackAccessPacket(CTagValueReader& reader, const std::function<void(CTagValueReader&)>& deliver)
{
    if (reader.GetCode() != MSG_BATCH) {
        deliver(reader);
        return;
    }
    // A batch: whole messages back to back after the code field, each framed on its own.
    const std::uint8_t* data = reader.GetData();
    std::uint32_t offset = reader.GetPosition();
    const std::uint32_t end = reader.GetEnd();
    while (end > offset && end - offset > kHeaderSize) {
        CTagValueReader inner(data + offset, std::min<std::uint32_t>(end - offset, VRK::Base::kTagValueMaxReadSize));
        std::uint16_t needed = 0, consumed = 0;
        if (!inner.Frame(needed, consumed) || consumed == 0)
            break;
        deliver(inner);
        offset += consumed;
    }
}

}  // namespace VRK::Net
