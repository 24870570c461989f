/*
 * Runs a TCP server on the loopback address with an accept thread and one thread per connection.
 * Start opens the socket and launches AcceptLoop, which registers each client and starts Serve for
 * it; Serve cuts the byte stream into packets, asks the shared scenario for answers, records the
 * packet and then sends. Other threads do not write to a client socket themselves: SendToAll and
 * DropConnections leave work under the connection's outLock and wake its thread through an
 * eventfd. Where both locks are held, m_lock is taken before outLock. Stop joins the accept thread
 * first, then the connection threads.
 */
#include "tools/access_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/tags.h"

namespace VRK::Loopback {

namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr unsigned char kFieldMark = '#';
constexpr unsigned char kTlsHandshakeRecord = 0x16;
constexpr int kPollMilliseconds = 50;

std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void Write16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

// Needs kHeaderSize readable bytes at p. Bytes 3 and 4 hold the mode and are left unchecked, so a
// header of any mode matches. A body length of zero does not count as a header, and Serve steps
// over such bytes.
bool IsHeader(const std::uint8_t* p)
{
    return p[0] == kFieldMark && Read16(p + 1) == Tag::HeaderMode && p[5] == kFieldMark &&
           Read16(p + 6) == Tag::HeaderLength && Read16(p + 8) != 0;
}

}  // namespace

Packet MakeCodeOnlyPacket(std::uint16_t code)
{
    // Ten header bytes and one five-byte field: mark, two-byte tag, two-byte value. The zero fill
    // leaves the mode in bytes 3 and 4 at 0, and the length at byte 8 counts the body alone, 5 of
    // the 15 bytes.
    Packet packet(kHeaderSize + 5, 0);
    packet[0] = kFieldMark;
    Write16(&packet[1], Tag::HeaderMode);
    packet[5] = kFieldMark;
    Write16(&packet[6], Tag::HeaderLength);
    Write16(&packet[8], 5);
    packet[10] = kFieldMark;
    Write16(&packet[11], Tag::MessageCode);
    Write16(&packet[13], code);
    return packet;
}

std::vector<PacketSlice> IAccessScenario::OnPacketSlices(const ReceivedPacket& packet)
{
    std::vector<PacketSlice> slices;
    for (Packet& answer : OnPacket(packet)) {
        // Read before the move: the braces below evaluate left to right, so answer would already
        // be empty by then.
        const std::size_t length = answer.size();
        slices.push_back({std::make_shared<const Packet>(std::move(answer)), 0, length});
    }
    return slices;
}

std::vector<Packet> CConnectScenario::OnSessionStart(int) { return {MakeCodeOnlyPacket(kCodeConnectStatus)}; }

std::vector<Packet> CHeartBeatScenario::OnPacket(const ReceivedPacket& packet)
{
    // Serve fills code only for mode-0 packets, so a heart-beat in another mode arrives with code
    // 0 and gets no answer.
    if (packet.code == kCodeHeartBeat)
        return {MakeCodeOnlyPacket(kCodeHeartBeat)};
    return {};
}

std::vector<Packet> CEchoScenario::OnPacket(const ReceivedPacket& packet) { return {packet.bytes}; }

// State of one client, worked by its own Serve thread. Other threads reach out, closing and wakeFd
// only while holding outLock. The object stays in m_connections after the client has gone, until
// Stop takes it out and joins the thread.
struct CAccessServer::Connection {
    int number = 0;
    int fd = -1;
    int wakeFd = -1;
    SSL* ssl = nullptr;
    std::thread thread;
    std::mutex outLock;  // guards out and closing
    std::vector<Packet> out;
    bool closing = false;

    // Makes the poll in Serve return. Several wakes add up in the eventfd's counter and are
    // cleared by a single read. Callers hold outLock and have seen closing false, so wakeFd is
    // still open.
    void Wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
    }

    // True only when every byte was taken: if 600 of 1000 bytes go out, the next turn sends the
    // other 400. After a false, part of a packet may already be on the wire, so the connection has
    // to end.
    bool SendAll(const std::uint8_t* data, std::size_t length)
    {
        while (length != 0) {
            const ssize_t sent =
                ssl ? SSL_write(ssl, data, static_cast<int>(length)) : ::send(fd, data, length, MSG_NOSIGNAL);
            if (sent <= 0) {
                if (!ssl && sent < 0 && errno == EINTR)
                    continue;
                return false;
            }
            data += sent;
            length -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    // The answers to one request go out in one write: sent one by one, each small packet
    // would wait for the acknowledgement of the one before. A plain connection gathers
    // them from where they lie; TLS takes them joined, as one record stream.
    bool SendPackets(const std::vector<Packet>& packets)
    {
        std::vector<iovec> parts;
        parts.reserve(packets.size());
        for (const Packet& packet : packets)
            parts.push_back({const_cast<std::uint8_t*>(packet.data()), packet.size()});
        return SendParts(parts);
    }
    bool SendPackets(const std::vector<PacketSlice>& slices)
    {
        std::vector<iovec> parts;
        parts.reserve(slices.size());
        for (const PacketSlice& slice : slices) {
            // sendfile writes to the bare socket and would bypass the encryption, so TLS takes the
            // same bytes from the buffer instead.
            if (slice.file >= 0 && !ssl && slice.length != 0) {
                // The parts before it go first, in order.
                if (!SendParts(parts) || !SendFromFile(slice.file, slice.offset, slice.length))
                    return false;
                parts.clear();
                continue;
            }
            parts.push_back({const_cast<std::uint8_t*>(slice.buffer->data() + slice.offset), slice.length});
        }
        return SendParts(parts);
    }
    bool SendFromFile(int file, std::size_t offset, std::size_t length)
    {
        // sendfile advances this local offset and leaves the file's own position alone, so
        // connections can share one descriptor.
        auto at = static_cast<off_t>(offset);
        while (length != 0) {
            const ssize_t sent = ::sendfile(fd, file, &at, length);
            if (sent < 0 && errno == EINTR)
                continue;
            // Zero means the file ended before length bytes were sent; trying again would loop
            // forever.
            if (sent <= 0)
                return false;
            length -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    bool SendParts(std::vector<iovec>& parts)
    {
        // Without this, a list of nothing but empty parts would make sendmsg return 0, which
        // counts as a failure below.
        std::erase_if(parts, [](const iovec& part) { return part.iov_len == 0; });
        if (parts.size() == 1)
            return SendAll(static_cast<const std::uint8_t*>(parts.front().iov_base), parts.front().iov_len);
        if (ssl) {
            Packet joined;
            for (const iovec& part : parts) {
                const auto* bytes = static_cast<const std::uint8_t*>(part.iov_base);
                joined.insert(joined.end(), bytes, bytes + part.iov_len);
            }
            return SendAll(joined.data(), joined.size());
        }
        std::size_t first = 0;
        while (first < parts.size()) {
            msghdr message{};
            message.msg_iov = &parts[first];
            message.msg_iovlen = std::min<std::size_t>(parts.size() - first, IOV_MAX);
            const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            // Step over what went out; a part sent in half goes on from where it stopped.
            auto left = static_cast<std::size_t>(sent);
            // With parts of 100 and 50 bytes and 120 sent, the first part uses up 100 and first
            // moves on; the second then starts 20 bytes in with 30 left.
            while (left != 0) {
                iovec& part = parts[first];
                if (left < part.iov_len) {
                    part.iov_base = static_cast<std::uint8_t*>(part.iov_base) + left;
                    part.iov_len -= left;
                    break;
                }
                left -= part.iov_len;
                ++first;
            }
        }
        return true;
    }
};

CAccessServer::CAccessServer(std::shared_ptr<IAccessScenario> scenario, AccessServerOptions options)
    : m_scenario(std::move(scenario)), m_options(std::move(options))
{}

CAccessServer::~CAccessServer()
{
    Stop();
    if (m_context)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

bool CAccessServer::Start(std::uint16_t port)
{
    auto fail = [this](const std::string& text) {
        std::lock_guard guard(m_lock);
        m_lastError = text;
        return false;
    };
    if (!m_options.certificateFile.empty()) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context || SSL_CTX_use_certificate_chain_file(context, m_options.certificateFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, m_options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            if (context)
                SSL_CTX_free(context);
            return fail("cannot load the server certificate " + m_options.certificateFile);
        }
        m_context = context;
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Built before close, which may overwrite errno.
        const std::string text = std::string("listen: ") + std::strerror(errno);
        ::close(m_listenFd);
        m_listenFd = -1;
        return fail(text);
    }
    // getsockname has filled in the bound address, so this is the real port even when 0 was asked
    // for.
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void CAccessServer::Stop()
{
    // An open m_listenFd marks a running server, so a second Stop, such as the destructor's, ends
    // here.
    if (m_listenFd < 0)
        return;
    {
        // AcceptLoop checks this under the same lock, so a client accepted from here on is closed
        // and not registered. The shutdown below gets the thread out of a blocked accept4; the
        // descriptor is closed after the join, when that thread no longer uses it.
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    DropConnections();
    std::list<std::unique_ptr<Connection>> connections;
    {
        // The joins run on a local list with m_lock free: Serve takes that lock in Record and on
        // its way out, so joining under it would deadlock.
        std::lock_guard guard(m_lock);
        connections.swap(m_connections);
    }
    for (auto& connection : connections)
        if (connection->thread.joinable())
            connection->thread.join();
}

std::string CAccessServer::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string CAccessServer::LastError() const
{
    std::lock_guard guard(m_lock);
    return m_lastError;
}

void CAccessServer::AcceptLoop()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A client that gave up before being accepted is no reason to stop listening; other
            // errors, such as the one after Stop's shutdown, end the thread.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        std::lock_guard guard(m_lock);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        // Answers leave at once, as a broker's server sends them, even while an earlier
        // answer waits for its acknowledgement.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_unique<Connection>();
        connection->number = ++m_accepted;
        connection->fd = fd;
        connection->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Moving the unique_ptr leaves the Connection where it is, so this reference stays valid
        // for the thread.
        Connection& served = *connection;
        m_connections.push_back(std::move(connection));
        served.thread = std::thread([this, &served] { Serve(served); });
        m_changed.notify_all();
    }
}

// Each turn polls the socket and wakeFd, sends what other threads queued, then reads and answers
// packets. The scenario is called without a lock, and all connections share one scenario object,
// so its methods can run on several threads at once.
void CAccessServer::Serve(Connection& connection)
{
    // sendfile and OpenSSL's writes cannot say MSG_NOSIGNAL: a client gone in the middle of
    // an answer must end this connection, not raise SIGPIPE in the process that runs the
    // server. The signal a write on this thread raises stays pending on it and goes with it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    bool started = false;
    auto start = [&] {
        started = true;
        return connection.SendPackets(m_scenario->OnSessionStart(connection.number));
    };
    bool alive = !m_options.speakFirst || start();
    Packet pending;
    std::uint8_t chunk[16384];
    while (alive) {
        pollfd fds[2] = {{connection.fd, POLLIN, 0}, {connection.wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, kPollMilliseconds) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto got = ::read(connection.wakeFd, &count, sizeof count);
            std::vector<Packet> out;
            {
                std::lock_guard guard(connection.outLock);
                if (connection.closing)
                    break;
                // Taken out under the lock but sent after its release, so a slow client does not
                // hold up SendToAll.
                out.swap(connection.out);
            }
            if (!connection.SendPackets(out))
                break;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        if (!started) {
            // A silent server learns from the first byte whether the client wants TLS.
            unsigned char first = 0;
            // MSG_PEEK leaves the byte in the socket, where SSL_accept or the recv below has to
            // find it again.
            if (::recv(connection.fd, &first, 1, MSG_PEEK) != 1)
                break;
            if (first == kTlsHandshakeRecord && m_context) {
                connection.ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
                SSL_set_fd(connection.ssl, connection.fd);
                if (SSL_accept(connection.ssl) != 1) {
                    ERR_clear_error();
                    break;
                }
                std::lock_guard guard(m_lock);
                ++m_secure;
                m_changed.notify_all();
            }
            if (!start())
                break;
            // The hand-shake has used up the bytes that poll reported. With nothing decrypted
            // waiting, SSL_read could block on the socket and the thread would miss its wake-ups.
            if (connection.ssl && SSL_pending(connection.ssl) == 0)
                continue;
        }
        // poll sees the socket alone, not the bytes OpenSSL has already read and decrypted, so
        // those are drained before the next poll.
        do {
            const ssize_t got = connection.ssl ? SSL_read(connection.ssl, chunk, sizeof chunk)
                                               : ::recv(connection.fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                alive = false;
                break;
            }
            pending.insert(pending.end(), chunk, chunk + got);
        } while (connection.ssl && SSL_pending(connection.ssl) > 0);
        // Cut whole packets off the front; garbage before a header is skipped.
        std::size_t at = 0;
        // Bytes short of a header or of a whole packet stay in pending for the next read, so a
        // packet may arrive split at any point.
        while (pending.size() - at >= kHeaderSize) {
            if (!IsHeader(&pending[at])) {
                ++at;
                continue;
            }
            // The length field covers the body alone: a value of 5 means a packet of 15 bytes.
            const std::size_t total = kHeaderSize + Read16(&pending[at + 8]);
            if (pending.size() - at < total)
                break;
            ReceivedPacket packet;
            packet.connection = connection.number;
            packet.mode = Read16(&pending[at + 3]);
            packet.secure = connection.ssl != nullptr;
            packet.bytes.assign(pending.begin() + static_cast<std::ptrdiff_t>(at),
                                pending.begin() + static_cast<std::ptrdiff_t>(at + total));
            // The code counts only as the first field of a mode-0 body; otherwise it stays 0. The
            // size test keeps the reads, up to byte 14, inside the packet.
            if (packet.mode == 0 && total >= kHeaderSize + 5 && packet.bytes[10] == kFieldMark &&
                Read16(&packet.bytes[11]) == Tag::MessageCode)
                packet.code = Read16(&packet.bytes[13]);
            at += total;
            std::vector<PacketSlice> answers = m_scenario->OnPacketSlices(packet);
            // Asked before the next line moves packet away. Recording comes before sending, so a
            // client that holds the answer also finds its request in Received.
            const bool close = m_scenario->CloseAfter(packet);
            Record(std::move(packet));
            if (!connection.SendPackets(answers) || close)
                alive = false;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    }
    {
        // SendToAll and DropConnections test closing under this lock before they call Wake, so
        // they cannot write to wakeFd after it is closed. The lock is released before m_lock is
        // taken below, which keeps the order of the two.
        std::lock_guard guard(connection.outLock);
        connection.closing = true;
    }
    if (connection.ssl) {
        SSL_free(connection.ssl);
        connection.ssl = nullptr;
    }
    ::shutdown(connection.fd, SHUT_RDWR);
    ::close(connection.fd);
    ::close(connection.wakeFd);
    connection.fd = -1;
    std::lock_guard guard(m_lock);
    m_changed.notify_all();
}

void CAccessServer::Record(ReceivedPacket packet)
{
    std::lock_guard guard(m_lock);
    m_received.push_back(std::move(packet));
    m_changed.notify_all();
}

std::vector<ReceivedPacket> CAccessServer::Received() const
{
    std::lock_guard guard(m_lock);
    return m_received;
}

std::size_t CAccessServer::CountCode(std::uint16_t code) const
{
    std::lock_guard guard(m_lock);
    std::size_t count = 0;
    for (const auto& packet : m_received)
        count += packet.code == code;
    return count;
}

int CAccessServer::Connections() const
{
    std::lock_guard guard(m_lock);
    return m_accepted;
}

int CAccessServer::SecureSessions() const
{
    std::lock_guard guard(m_lock);
    return m_secure;
}

// Runs ready with m_lock held, at once and again after changes, so ready must not call methods of
// this server that take the lock, such as CountCode.
bool CAccessServer::WaitFor(const std::function<bool(const std::vector<ReceivedPacket>&)>& ready,
                            std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return ready(m_received); });
}

// Counts from the start of the record, not from the call: with two such packets already there,
// waiting for one more takes a count of 3.
bool CAccessServer::WaitForCode(std::uint16_t code, std::size_t count, std::chrono::milliseconds timeout) const
{
    return WaitFor(
        [&](const std::vector<ReceivedPacket>& received) {
            std::size_t seen = 0;
            for (const auto& packet : received)
                seen += packet.code == code;
            return seen >= count;
        },
        timeout);
}

bool CAccessServer::WaitForConnections(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_accepted >= count; });
}

// Only queues a copy for each connection; the sending may still be going on after the return.
void CAccessServer::SendToAll(const Packet& bytes)
{
    std::lock_guard guard(m_lock);
    for (auto& connection : m_connections) {
        std::lock_guard out(connection->outLock);
        if (connection->closing)
            continue;
        connection->out.push_back(bytes);
        connection->Wake();
    }
}

// Marks and wakes the connections but does not wait for their threads; Stop does the joining.
// Packets still queued in out are not sent.
void CAccessServer::DropConnections()
{
    std::lock_guard guard(m_lock);
    for (auto& connection : m_connections) {
        std::lock_guard out(connection->outLock);
        if (connection->closing)
            continue;
        connection->closing = true;
        connection->Wake();
    }
}

}  // namespace VRK::Loopback
