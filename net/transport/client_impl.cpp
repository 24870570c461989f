/*
 * Runs a reconnecting client on three threads that hand work to each other through manual events.
 * The receive thread connects and reads socket bytes into a FIFO of chunks; the worker thread cuts
 * those bytes into messages, passes them to OnMessage and sends heart-beats; the send thread
 * writes out what callers have queued. Initialize must come before Start, because Start merely
 * sets the event on which the receive thread waits. m_connected decides whether that thread
 * connects or receives, and whether sends are accepted. When a connection is lost, the receive
 * thread itself closes the socket, makes a new one and goes back to connecting.
 */
#include "net/transport/client_impl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Util::CVRKLog;

namespace {

// The steady clock does not follow changes to the system time, so a clock adjustment can neither
// hold back nor hurry a heart-beat.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Frame reports its sizes in 16-bit variables, so no more than 65,535 bytes are offered to a
// reader at once.
constexpr std::uint32_t kMaxFrameWindow = 65535;
constexpr std::uint32_t kBatchMinRemaining = 10;

}  // namespace

// ---- CVRKClientImpl ----------------------------------------------------------------

CVRKClientImpl::CVRKClientImpl() : m_heartBeatMessage(std::make_unique<CTagValueMessage>(0))
{
    m_heartBeatMessage->Add(Tag::MessageCode, kCodeHeartBeat);
    m_nextHeartBeatMs = NowMs() + m_heartBeatIntervalMs.load();
}

CVRKClientImpl::~CVRKClientImpl()
{
    // Derived classes stop the client in their own destructors (their hooks must not run
    // on a half-destroyed object); this is the last line of defence.
    m_logFailures = false;
    // A virtual call made from a destructor runs this class's Stop, not an override further down.
    Stop();
}

// Also moves the next deadline, which CheckHeartBeat uses. A worker already waiting keeps the old
// timeout until that wait ends.
void CVRKClientImpl::SetHeartBeatInterval(std::chrono::milliseconds interval)
{
    m_heartBeatIntervalMs = interval.count();
    m_nextHeartBeatMs = NowMs() + interval.count();
}

void CVRKClientImpl::SetReconnectWait(std::chrono::milliseconds wait)
{
    m_reconnectWait = wait;
    m_waitTimeMs = wait.count();
}

// 2^40 ms is about 35 years, so the same timed wait serves for both cases. Start and Stop still
// end it early through the receive event.
void CVRKClientImpl::SetWaitInfinite() { m_waitTimeMs = std::int64_t{1} << 40; }

// Restores the value last given to SetReconnectWait, which SetWaitInfinite leaves untouched in
// m_reconnectWait.
void CVRKClientImpl::SetWaitDefault() { m_waitTimeMs = m_reconnectWait.count(); }

bool CVRKClientImpl::Initialize()
{
    if (m_host.empty()) {
        CVRKLog::Log("Empty host not valid: ", 0, "VRK::Net::CVRKClientImpl::Initialize", __LINE__);
        return false;
    }
    if (m_threadsRunning) {
        Stop();  // a new socket is never put under a thread that may be using the old one
    }
    try {
        m_connected = 0;
        {
            // m_processLock is taken before m_recvLock here, in ClearReceiveQueue and in
            // ProcessReceived. Taking them the other way round anywhere could deadlock.
            std::lock_guard process(m_processLock);
            std::lock_guard recv(m_recvLock);
            m_chunks.clear();
            // The FIFO must hold at least one chunk from here on: ReceiveLoop uses back() and
            // ProcessReceived uses front() without testing for an empty deque.
            m_chunks.push_back(std::make_unique<Chunk>(m_chunkCapacity));
        }
        {
            std::lock_guard send(m_sendLock);
            m_appendBuffer.clear();
            m_appendBuffer.reserve(kClientBufferSize);
        }
    } catch (const std::bad_alloc&) {
        CVRKLog::Log("BufferInitialize: ", ENOMEM, "VRK::Net::CVRKClientImpl::BufferInitialize", __LINE__);
        return false;
    }
    // The threads start before there is a socket, which works because the receive thread sleeps
    // until Start. If the socket step then fails they stay up, and the next Initialize or Stop
    // ends them.
    StartThreads();
    return SocketInitialize();
}

void CVRKClientImpl::StartThreads()
{
    // The flag and the events are put back before the threads exist; a thread that saw a leftover
    // m_stopping would leave its loop at once.
    m_stopping = false;
    m_receiveEvent.Reset();
    m_sendEvent.Reset();
    m_workerEvent.Reset();
    m_receiveThread = std::thread(&CVRKClientImpl::ReceiveThreadProc, this);
    m_sendThread = std::thread(&CVRKClientImpl::SendThreadProc, this);
    m_workerThread = std::thread(&CVRKClientImpl::WorkerThreadProc, this);
    m_threadsRunning = true;
}

bool CVRKClientImpl::SocketInitialize()
{
    if (!CreateSocket()) {
        if (m_logFailures) {
            CVRKLog::Log("Socket Failed: ", m_lastError, "VRK::Net::CVRKClientImpl::SocketInitialize", __LINE__);
        }
        return false;
    }
    // UDP has no connection to wait for, so it counts as connected at once and the receive thread
    // goes straight to ReceiveLoop after Start.
    if (m_protocol == IPPROTO_UDP) {
        m_connected = 1;
    } else if (m_noDelay) {
        std::shared_lock lock(m_socketLock);
        const int one = 1;
        // A failure here is only recorded: the connection works without the option, with small
        // writes possibly delayed.
        if (::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
            m_lastError = errno;
        }
    }
    return true;
}

// Besides starting the first connect, this cuts short a reconnect pause, since WaitReconnect waits
// on the same event.
void CVRKClientImpl::Start() { m_receiveEvent.Set(); }

void CVRKClientImpl::Stop()
{
    // A std::thread that is not running has the default id, which equals no running thread's id,
    // so an owner's call before Initialize does not take the early return.
    const auto self = std::this_thread::get_id();
    if (self == m_receiveThread.get_id() || self == m_sendThread.get_id() || self == m_workerThread.get_id()) {
        // One of our own threads cannot join itself: waking the others is all it may do.
        ShutdownSocket();
        return;
    }
    // The order matters: the flag is set before anything wakes, so that woken threads see it; the
    // socket is shut down so that blocked calls return; and the descriptor is closed only after
    // the join, when none of the three threads can still be using it.
    m_stopping = true;
    ShutdownSocket();
    m_receiveEvent.Set();
    m_sendEvent.Set();
    m_workerEvent.Set();
    JoinThreads();
    CloseSocketHandle();
    m_connected = 0;
    m_receiveEvent.Reset();
    m_sendEvent.Reset();
    m_workerEvent.Reset();
    m_threadsRunning = false;
    m_stopping = false;
}

void CVRKClientImpl::JoinThreads()
{
    for (std::thread* t : {&m_receiveThread, &m_sendThread, &m_workerThread}) {
        // Joining a thread that was never started or is already joined would throw; the test lets
        // Stop be called repeatedly.
        if (t->joinable()) {
            t->join();
        }
    }
}

void CVRKClientImpl::Close()
{
    CVRKSocket::Close();
    m_connected = 0;
    if (m_logFailures) {
        CVRKLog::Log("Socket Closed:", 0, "VRK::Net::CVRKClientImpl::Close", __LINE__);
    }
    // OnDisconnected runs on the thread that called Close, which for a lost connection is the
    // receive thread.
    NotifyClosed();
}

void CVRKClientImpl::Connected()
{
    if (m_logFailures) {
        CVRKLog::Log("Socket Connected:", 0, "VRK::Net::CVRKClientImpl::Connected", __LINE__);
    }
    // The queues are emptied while sends are still refused, so nothing queued for the new
    // connection is wiped, and the flag is set before OnConnected so that the hook can send.
    // ClearReceiveQueue waits for a parse in progress, handlers included, so an OnMessage that
    // waits for the reconnect would block both threads.
    ClearReceiveQueue();
    ClearSendQueue();
    m_heartBeatMisses = 0;
    m_nextHeartBeatMs = NowMs() + m_heartBeatIntervalMs.load();
    m_connected = 1;
    OnConnected();
}

void CVRKClientImpl::ClearReceiveQueue()
{
    std::lock_guard process(m_processLock);
    std::lock_guard recv(m_recvLock);
    // The last chunk is kept and rewound. Leftover bytes of a partial message from the old
    // connection would otherwise be joined to the start of the new stream.
    while (m_chunks.size() > 1) {
        m_chunks.pop_front();
    }
    if (m_chunks.empty()) {
        m_chunks.push_back(std::make_unique<Chunk>(m_chunkCapacity));
    }
    m_chunks.back()->read = 0;
    m_chunks.back()->write = 0;
}

void CVRKClientImpl::ClearSendQueue()
{
    std::lock_guard send(m_sendLock);
    m_appendBuffer.clear();
}

std::unique_ptr<CVRKClientImpl::Chunk> CVRKClientImpl::TakeChunkLocked()
{
    // The spare was rewound when it was retired. One left from an earlier capacity setting is
    // passed over and a new chunk is made.
    if (m_spareChunk && m_spareChunk->capacity == m_chunkCapacity)
        return std::move(m_spareChunk);
    return std::make_unique<Chunk>(m_chunkCapacity);
}

void CVRKClientImpl::RetireChunkLocked(std::unique_ptr<Chunk> chunk)
{
    // Chunks of another size are freed here, such as one built by ProcessReceived to hold exactly
    // one joined message.
    if (!chunk || chunk->capacity != m_chunkCapacity)
        return;
    chunk->read = 0;
    chunk->write = 0;
    m_spareChunk = std::move(chunk);
}

void CVRKClientImpl::SetChunkCapacity(std::uint32_t capacity)
{
    std::lock_guard recv(m_recvLock);
    // With a capacity of zero, AppendReceived and ReceiveLoop would find each new chunk full and
    // add chunks without end.
    m_chunkCapacity = std::max<std::uint32_t>(capacity, 1);
}

// Splits the input over chunks: with a capacity of 4 and an empty chunk, 10 bytes are stored as 4,
// 4 and 2. The worker is not woken, so the caller has to run ProcessReceived.
void CVRKClientImpl::AppendReceived(const std::uint8_t* bytes, std::size_t length)
{
    std::lock_guard recv(m_recvLock);
    if (m_chunks.empty()) {
        m_chunks.push_back(std::make_unique<Chunk>(m_chunkCapacity));
    }
    while (length > 0) {
        Chunk& chunk = *m_chunks.back();
        const std::size_t space = chunk.capacity - chunk.write;
        if (space == 0) {
            m_chunks.push_back(TakeChunkLocked());
            continue;
        }
        const std::size_t n = std::min(space, length);
        std::memcpy(chunk.data.get() + chunk.write, bytes, n);
        chunk.write += static_cast<std::uint32_t>(n);
        bytes += n;
        length -= n;
    }
}

bool CVRKClientImpl::WaitReconnect()
{
    // The event is not reset here. Callers reset it first, or a signal left over from earlier
    // would end the pause immediately. The return value does not tell a timeout from a Start.
    m_receiveEvent.Wait(std::chrono::milliseconds(m_waitTimeMs.load()));
    return !m_stopping;
}

// ---- threads -----------------------------------------------------------------------

void CVRKClientImpl::ReceiveThreadProc()
{
    VRK::Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    while (!m_stopping) {
        m_receiveEvent.Wait();
        if (m_stopping) {
            break;
        }
        // ConnectLoop leaves the event set after a success, so the next pass does not block and
        // comes here to receive.
        if (m_connected == 1) {
            ReceiveLoop();
        } else {
            ConnectLoop();
            if (m_connected != 1 && !m_stopping && !IsSocketValid()) {
                m_receiveEvent.Reset();  // nothing to connect with: wait for Start
            }
        }
    }
}

// Tries at once, then pauses for the wait time after each failure (10 seconds by default). The
// replacement socket is made before the pause, so it is ready when Start cuts the pause short.
void CVRKClientImpl::ConnectLoop()
{
    m_receiveEvent.Reset();
    while (!m_stopping) {
        if (AttemptConnect()) {
            m_lastError = 0;
            Connected();
            m_connectTime = std::chrono::steady_clock::now();
            m_receiveEvent.Set();
            return;
        }
        if (m_stopping) {
            return;
        }
        if (m_logFailures) {
            const std::string text = "Host: " + m_host + ":" + m_port + ", Connect failed: ";
            CVRKLog::Log(text.c_str(), m_lastError, m_connectLoopName, __LINE__);
        }
        // With no socket left there is nothing to retry on: the owner is told through
        // OnDisconnected, and the receive thread goes back to waiting for Start.
        if (!IsSocketValid()) {
            NotifyClosed();
            return;
        }
        // A socket whose connect failed is not reused: the next attempt gets a fresh one.
        if (!SocketInitialize()) {
            return;
        }
        m_receiveEvent.Reset();
        if (!WaitReconnect()) {
            return;
        }
    }
}

void CVRKClientImpl::ReceiveLoop()
{
    while (m_connected == 1 && !m_stopping) {
        Chunk* chunk;
        std::uint32_t space;
        {
            std::lock_guard recv(m_recvLock);
            // The pointer is used after the lock is released. That holds because the worker
            // removes or replaces the front chunk only when another follows it, so the last chunk
            // stays where it is.
            chunk = m_chunks.back().get();
            space = chunk->capacity - chunk->write;
        }
        int result;
        // A full chunk must not reach recv: asked for zero bytes it would return 0, which reads as
        // the peer having closed. kErrorBufferFull is a local marker that leads to a new chunk
        // below.
        if (space == 0) {
            result = kErrorBufferFull;
        } else {
            ssize_t n;
            {
                // A shared lock, so the send thread can use the socket while this thread is
                // blocked in recv.
                std::shared_lock lock(m_socketLock);
                // Only the worker reads this chunk, and only below its write position.
                n = m_socket < 0 ? -1 : ::recv(m_socket, chunk->data.get() + chunk->write, space, 0);
            }
            if (n > 0) {
                {
                    std::lock_guard recv(m_recvLock);
                    // The write position moves only once the bytes are in place, and under the
                    // lock, so the worker never sees a range that is still being filled.
                    chunk->write += static_cast<std::uint32_t>(n);
                }
                m_lastReceiveError = 0;
                m_heartBeatMisses = 0;
                m_workerEvent.Set();
                continue;
            }
            result = n == 0 ? 0 : errno;
            if (n < 0 && result == EINTR) {
                continue;
            }
        }
        m_lastReceiveError = result;
        if (result == kErrorBufferFull) {
            try {
                std::lock_guard recv(m_recvLock);
                m_chunks.push_back(TakeChunkLocked());
                continue;
            } catch (const std::bad_alloc&) {
                // Without memory for another chunk the connection is given up like any other
                // receive failure.
                result = ENOMEM;
            }
        }
        // The connection is gone (peer closed, reset, or a stop shut the socket down):
        // a fresh socket for the next connect, and a pause when the peer closed at once.
        m_connected = 0;
        Close();
        if (m_stopping) {
            break;
        }
        if (!SocketInitialize()) {
            break;
        }
        // Keeps a server that accepts and hangs up from being called in a tight loop. Closed 0.4
        // seconds after the connect, the client waits out the reconnect time; closed after 5
        // seconds, or failed with an error, it connects again at once. The event is set afterwards
        // so that ReceiveThreadProc moves on to ConnectLoop instead of sleeping.
        if (result == 0 && std::chrono::steady_clock::now() < m_connectTime + std::chrono::seconds(1)) {
            m_receiveEvent.Reset();
            WaitReconnect();
            m_receiveEvent.Set();
        }
        if (m_logFailures) {
            CVRKLog::Log("Receive failed: ", result, "VRK::Net::CVRKClientImpl::ReceiveLoop", __LINE__);
        }
    }
}

void CVRKClientImpl::SendThreadProc()
{
    VRK::Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    while (!m_stopping) {
        m_sendEvent.Wait();
        if (m_stopping) {
            break;
        }
        for (;;) {
            {
                std::lock_guard send(m_sendLock);
                if (m_appendBuffer.empty()) {
                    // Reset under the lock an appender takes to set it: nothing is missed.
                    m_sendEvent.Reset();
                    break;
                }
                // Swapping keeps the lock short, so callers can go on queueing during a slow send,
                // and the two vectors keep reusing their storage.
                m_appendBuffer.swap(m_sendingBuffer);
            }
            std::size_t sent = 0;
            int error = 0;
            {
                std::shared_lock lock(m_socketLock);
                // send may take only part: of 1,000 bytes it may accept 600, and the next pass
                // offers the remaining 400. MSG_NOSIGNAL turns a write to a closed connection into
                // an EPIPE error instead of a signal that would end the process.
                while (sent < m_sendingBuffer.size()) {
                    const ssize_t n = m_socket < 0 ? -1
                                                   : ::send(m_socket, m_sendingBuffer.data() + sent,
                                                            m_sendingBuffer.size() - sent, MSG_NOSIGNAL);
                    if (n < 0) {
                        if (errno == EINTR) {
                            continue;
                        }
                        error = m_socket < 0 ? EBADF : errno;
                        break;
                    }
                    sent += static_cast<std::size_t>(n);
                }
            }
            m_sendingBuffer.clear();
            if (error != 0) {
                m_lastSendError = error;
                if (m_logFailures) {
                    CVRKLog::Log("Send failed: ", error, "VRK::Net::CVRKClientImpl::StartSendThread", __LINE__);
                }
                // The failed send may have stopped inside a message, so whatever was queued behind
                // it is dropped as well. The socket is not closed here; reconnecting is left to
                // the receive thread.
                ClearSendQueue();
                break;
            }
        }
    }
}

void CVRKClientImpl::WorkerThreadProc()
{
    VRK::Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    while (!m_stopping) {
        // A timeout means that no bytes came for a whole interval, so a heart-beat is due. While
        // data keeps coming the timeout does not occur, and CheckHeartBeat does this job from
        // within ProcessReceived.
        if (m_workerEvent.Wait(std::chrono::milliseconds(m_heartBeatIntervalMs.load()))) {
            if (m_stopping) {
                break;
            }
            // Reset before parsing: bytes that arrive meanwhile set the event again and cause
            // another pass. The reverse order could erase that signal and leave them unread.
            m_workerEvent.Reset();
            ProcessReceived();
        } else if (m_connected == 1) {
            m_nextHeartBeatMs = NowMs() + m_heartBeatIntervalMs.load();
            HeartBeat();
        }
    }
}

void CVRKClientImpl::CheckHeartBeat()
{
    const std::int64_t now = NowMs();
    if (m_connected == 1 && now >= m_nextHeartBeatMs.load()) {
        m_nextHeartBeatMs = now + m_heartBeatIntervalMs.load();
        HeartBeat();
    }
}

void CVRKClientImpl::HeartBeat()
{
    if (m_rawMode) {
        return;
    }
    // Misses are counted only while the check is on, and ReceiveLoop zeroes them whenever bytes
    // arrive. On a silent line with a 10-second interval, heart-beats go out at about 10, 20 and
    // 30 seconds; at 40 the count reaches 4 and the line is cut.
    if (m_heartBeatCheck && ++m_heartBeatMisses > 3) {
        m_heartBeatMisses = 0;
        ShutdownSocket();  // the receive loop fails and the client reconnects
        return;
    }
    Send(*m_heartBeatMessage);
}

// ---- parsing -----------------------------------------------------------------------

void CVRKClientImpl::ProcessReceived()
{
    // A second caller leaves at once rather than waiting, since the holder of the lock loops over
    // the queue itself.
    std::unique_lock process(m_processLock, std::try_to_lock);
    if (!process.owns_lock()) {
        return;
    }
    for (;;) {
        CheckHeartBeat();
        Chunk* chunk;
        std::uint32_t n;
        {
            std::lock_guard recv(m_recvLock);
            chunk = m_chunks.front().get();
            n = chunk->write - chunk->read;
        }
        if (n == 0) {
            std::lock_guard recv(m_recvLock);
            if (m_chunks.size() < 2) {
                return;
            }
            // Fully read and no longer written: kept for the next chunk the receiver needs.
            RetireChunkLocked(std::move(m_chunks.front()));
            m_chunks.pop_front();
            continue;
        }
        // Goes in as the number of bytes offered and comes back from ParseMessages as the number
        // to drop. OnRawData gets it by value, so in raw mode the whole window is dropped whatever
        // the hook returns.
        std::uint32_t consumed = std::min(n, kMaxFrameWindow);
        std::uint32_t needed = 0;
        const std::uint8_t* bytes = chunk->data.get() + chunk->read;
        bool taken;
        if (m_rawMode) {
            taken = OnRawData(bytes, consumed);
        } else {
            taken = ParseMessages(bytes, consumed, needed);
        }
        // Parsing and the handlers ran without this lock, so the receiver could go on adding
        // bytes; only the position update needs it.
        std::lock_guard recv(m_recvLock);
        chunk->read += consumed;
        // Dropped bytes count as progress even when no message was taken, so the rest of the chunk
        // is tried again.
        if (taken || consumed > 0) {
            continue;
        }
        // An incomplete message: join it with the start of the following buffers once they
        // hold the rest (a message may span several); otherwise wait for more bytes.
        n -= consumed;
        if (n >= needed || m_chunks.size() < 2) {
            return;
        }
        std::uint32_t available = n;
        // With 40 bytes left here, 100 needed and following chunks of 50 and 30, the sum reaches
        // 120 and the join goes ahead, taking 40, 50 and 10. The last chunk keeps its other 20
        // bytes.
        for (std::size_t i = 1; i < m_chunks.size() && available < needed; ++i) {
            available += m_chunks[i]->write - m_chunks[i]->read;
        }
        if (available < needed) {
            return;
        }
        try {
            auto joined = std::make_unique<Chunk>(needed);
            std::memcpy(joined->data.get(), chunk->data.get() + chunk->read, n);
            std::uint32_t filled = n;
            for (std::size_t i = 1; filled < needed; ++i) {
                Chunk& next = *m_chunks[i];
                const std::uint32_t take = std::min(needed - filled, next.write - next.read);
                std::memcpy(joined->data.get() + filled, next.data.get() + next.read, take);
                next.read += take;
                filled += take;
            }
            joined->write = needed;
            // The joined chunk holds exactly one message and takes the front place, so the next
            // pass frames it in one piece.
            m_chunks.front() = std::move(joined);
        } catch (const std::bad_alloc&) {
            // The allocation comes before any position is changed, so the bytes stay queued and
            // the join is tried again when the worker next wakes.
            return;
        }
    }
}

bool CVRKClientImpl::ParseMessages(const std::uint8_t* bytes, std::uint32_t& window, std::uint32_t& needed)
{
    CTagValueReader reader(bytes, std::min(window, kMaxFrameWindow));
    std::uint16_t need = 0;
    std::uint16_t consumed = 0;
    const bool framed = reader.Frame(need, consumed);
    // Set before any handler runs: the outer frame is dropped as a whole, even if unpacking a
    // batch stops early.
    window = consumed;
    needed = need;
    if (!framed) {
        return false;
    }
    if (reader.GetCode() == kCodeBatch) {
        const std::uint8_t* data = reader.GetData();
        std::uint32_t position = reader.GetPosition();
        const std::uint32_t end = reader.GetEnd();
        // A remainder of 10 bytes or fewer ends the batch; from 11 on another message is tried.
        // Inner messages go straight to DispatchGuarded, so a batch inside a batch reaches
        // OnMessage still packed.
        while (end > position && end - position > kBatchMinRemaining) {
            CTagValueReader inner(data + position, std::min(end - position, kMaxFrameWindow));
            std::uint16_t innerNeeded = 0;
            std::uint16_t innerConsumed = 0;
            if (!inner.Frame(innerNeeded, innerConsumed)) {
                break;
            }
            DispatchGuarded(inner);
            position += innerConsumed;
        }
    } else {
        DispatchGuarded(reader);
    }
    return true;
}

// ParseMessages ignores the result, so a message whose handler threw is still taken and not
// offered again. An exception that escaped the worker thread would end the process.
bool CVRKClientImpl::DispatchGuarded(CTagValueReader& reader)
{
    try {
        OnMessage(reader);
        return true;
    } catch (...) {
        // A handler that throws loses only its own message.
        return false;
    }
}

// ---- sending -----------------------------------------------------------------------

bool CVRKClientImpl::Send(CTagValueMessage& message)
{
    if (m_connected != 1) {
        return false;
    }
    // Calling GetData in its own statement fixes it ahead of GetSize; the order in which arguments
    // are evaluated is not fixed.
    const std::uint8_t* data = message.GetData();
    return SendBytes(data, message.GetSize());
}

bool CVRKClientImpl::SendReader(CTagValueReader& reader)
{
    if (m_connected != 1) {
        return false;
    }
    return SendBytes(reader.GetData(), reader.GetEnd());
}

bool CVRKClientImpl::SendText(const char* text)
{
    if (m_connected != 1 || text == nullptr) {
        return false;
    }
    // The terminating zero is not sent, and an empty text is refused by SendBytes because its
    // length is 0.
    return SendBytes(text, std::strlen(text));
}

// True means queued, not sent: a failed send or a new connection still discards the queue. The
// bytes are copied, so the caller may reuse its buffer, and each call is appended whole under the
// lock, so messages from different threads do not mix.
bool CVRKClientImpl::SendBytes(const void* bytes, std::size_t length)
{
    if (m_connected != 1 || bytes == nullptr || length == 0) {
        return false;
    }
    try {
        std::lock_guard send(m_sendLock);
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        m_appendBuffer.insert(m_appendBuffer.end(), p, p + length);
        m_sendEvent.Set();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CVRKClientImpl::WakeSender()
{
    if (IsSocketValid()) {
        // Harmless with nothing queued: the send thread finds the buffer empty, resets the event
        // and waits again.
        m_sendEvent.Set();
    }
}

}  // namespace VRK::Net
