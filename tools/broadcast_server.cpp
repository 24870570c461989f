/*
 * Runs a TCP server on the loopback address that records the requests its clients send, answers
 * logins, heart-beats, quote and snapshot requests, and pushes messages to all connections; it
 * also sends records as UDP datagrams. An accept thread starts one reader thread per connection,
 * which cuts the byte stream into messages and passes each to Handle. m_lock guards the shared
 * lists, the group and the snapshots, a connection's writeLock guards its socket, and m_udpLock
 * guards the UDP socket and the compressor's work memory. Start comes first; Stop ends the threads
 * and may be called again without effect.
 */
#include "tools/broadcast_server.h"

#include <arpa/inet.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/broadcast_client.h"

namespace VRK::Loopback {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using namespace VRK::Net;

namespace {

constexpr std::size_t kReadChunk = 65536;
constexpr int kUdpSendBatch = 32;
constexpr std::size_t kDatagramCapacity = 2048;
// A plug-in's request for one contract's current record, and its answer.
constexpr std::uint16_t kBcastQuoteRequest = 5157;
constexpr std::uint16_t kBcastQuoteAnswer = 5158;

}  // namespace

// Held by shared_ptr in the connection list, in its reader thread and in the copies that senders
// take, so it outlives its removal from the list. An fd of -1 tells a late sender that the socket
// is gone.
struct CBroadcastServer::Connection {
    int fd = -1;
    std::mutex writeLock;  // guards fd against close while a writer uses it
};

// The same index and seq give the same record, so a receiver can work out what to expect. Index 2
// with seq 3 gives security "3", base 102 and tick 0.15: last price and best bid 102.15, best ask
// 102.20.
BroadCastRecord MakeLoopbackQuote(std::uint32_t index, std::uint32_t seq)
{
    BroadCastRecord r;
    // The record is sent as raw bytes, so padding and fields not set below must be zero too.
    std::memset(&r, 0, sizeof r);
    InitPacketHeader(r.Header, sizeof r, kCodeQuoteRecord);
    r.Key = MakeContractKey("NSECM", std::to_string(index + 1));
    const double base = 100.0 + index % 1000;
    // The tick runs from 0 to 9.95 and then starts again, which keeps the last price below High,
    // base + 10.
    const double tick = 0.05 * (seq % 200);
    for (int level = 0; level < 5; ++level) {
        r.Bid[level] = {base + tick - 0.05 * level, static_cast<std::int32_t>(100 + level), level + 1};
        r.Ask[level] = {base + tick + 0.05 * (level + 1), static_cast<std::int32_t>(200 + level), level + 1};
    }
    r.UpdateTime = seq;
    r.TradedTime = seq;
    r.LTP = base + tick;
    r.LTQty = 10;
    r.Volume = static_cast<std::int32_t>(seq);
    r.Open = base;
    r.High = base + 10;
    r.Low = base - 10;
    r.Close = base - 1;
    r.ATP = base;
    r.Value = base * seq;
    return r;
}

// The LZO library must be initialised before its first compression; the work memory is allocated
// once and reused for every datagram.
CBroadcastServer::CBroadcastServer() : m_lzoWork(new std::uint8_t[LZO1X_1_MEM_COMPRESS]) { ::lzo_init(); }

// Stop joins the threads before the members they use are destroyed. The UDP socket is not part of
// Start and Stop, so it is closed here.
CBroadcastServer::~CBroadcastServer()
{
    Stop();
    if (m_udp >= 0) {
        ::close(m_udp);
    }
}

bool CBroadcastServer::Start(std::uint16_t port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) {
        return false;
    }
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A failed bind or listen leaves the object as before the call, with no thread and m_listen at
    // -1, so Start can be tried again.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 16) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    // With port 0 the system picks a free port, so the real number is read back from the socket.
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Set before the thread starts, because AcceptThread leaves its loop as soon as it reads
    // false.
    m_running = true;
    m_acceptThread = std::thread(&CBroadcastServer::AcceptThread, this);
    return true;
}

void CBroadcastServer::Stop()
{
    // The exchange lets just one call do the work; a later one, such as the destructor's after an
    // explicit Stop, returns here.
    if (!m_running.exchange(false)) {
        return;
    }
    ::shutdown(m_listen, SHUT_RDWR);
    // The shutdown above makes the waiting accept4 fail, which ends the thread. The descriptor is
    // closed only after the join, so its number can't be reused while accept4 may still use it.
    m_acceptThread.join();
    ::close(m_listen);
    m_listen = -1;
    // With the accept thread gone no connection can be added, so this reaches all that remain and
    // wakes their readers out of recv.
    DropConnections();
    // The threads are moved out under the lock but joined without it: a reader needs m_lock to
    // take itself off the connection list, so joining with it held would deadlock.
    std::vector<std::thread> readers;
    {
        std::lock_guard guard(m_lock);
        readers.swap(m_readers);
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
}

void CBroadcastServer::AcceptThread()
{
    while (m_running) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a client that left before it was accepted is no reason to
            // stop. Other errors end the loop, among them the one that Stop's shutdown causes.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break;
        }
        // Sends small messages at once instead of holding them back to be joined with later ones.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        // The list entry, the count and the reader thread are added under one lock, so other
        // threads see all of them or none.
        std::lock_guard guard(m_lock);
        m_connections.push_back(connection);
        ++m_accepted;
        m_readers.emplace_back(&CBroadcastServer::ReaderThread, this, connection);
        m_changed.notify_all();
    }
}

void CBroadcastServer::ReaderThread(std::shared_ptr<Connection> connection)
{
    // Frame counts consumed bytes in 16 bits, so a message is at most 65535 bytes and this buffer
    // of 131072 has room for any of them.
    std::vector<std::uint8_t> buffer(kReadChunk * 2);
    std::size_t filled = 0;
    for (;;) {
        if (filled == buffer.size()) {
            break;  // garbage that never frames: drop the connection
        }
        const ssize_t n = ::recv(connection->fd, buffer.data() + filled, buffer.size() - filled, 0);
        // Zero means that the peer closed or that DropConnections shut the socket down; both end
        // the reader.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        filled += static_cast<std::size_t>(n);
        std::size_t offset = 0;
        // One recv may bring several messages or part of one. With 100 bytes holding a 60-byte
        // message and 40 bytes of the next, the first pass handles 60, the second finds no frame
        // and consumes nothing, and the 40 bytes move to the front to await the rest. Bytes
        // consumed without a frame are skipped.
        for (;;) {
            CTagValueReader reader(buffer.data() + offset, filled - offset);
            std::uint16_t needed = 0, consumed = 0;
            const bool framed = reader.Frame(needed, consumed);
            if (framed) {
                Handle(*connection, buffer.data() + offset, consumed);
            }
            offset += consumed;
            if (!framed && consumed == 0) {
                break;
            }
        }
        std::memmove(buffer.data(), buffer.data() + offset, filled - offset);
        filled -= offset;
    }
    // Closing under writeLock keeps SendTo from writing to a descriptor number that the system has
    // already given to something else. The lock order here is writeLock, then m_lock, so no code
    // may take a writeLock while it holds m_lock.
    std::lock_guard write(connection->writeLock);
    ::close(connection->fd);
    connection->fd = -1;
    std::lock_guard guard(m_lock);
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection), m_connections.end());
    m_changed.notify_all();
}

// Runs on the connection's reader thread. Every framed request is recorded, whatever its code;
// codes without a branch below get no answer.
void CBroadcastServer::Handle(Connection& connection, const std::uint8_t* bytes, std::size_t length)
{
    CTagValueReader reader(bytes, length);
    if (!reader.Frame()) {
        return;
    }
    BroadcastRequest request;
    request.code = reader.GetCode();
    request.at = std::chrono::steady_clock::now();
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Exchange:
        case Tag::SecurityID: {
            // The buffer starts zeroed and strnlen stops at kKeyTextMax, so the key text stays
            // bounded even if no terminator was copied.
            char text[kKeyFieldSize] = {};
            if (reader.GetString(text, kKeyTextMax)) {
                SetKeyField(reader.GetTag() == Tag::Exchange ? request.key.Exchange : request.key.SecurityID,
                            std::string_view(text, ::strnlen(text, kKeyTextMax)));
            }
            break;
        }
        case Tag::RequestFlag: {
            std::uint8_t flag;
            // The field is assigned only when the tag could be read, so a bad value leaves the
            // request's default in place.
            if (reader.Get(Tag::RequestFlag, flag))
                request.flag = flag;
            break;
        }
        case Tag::DepthType: {
            std::int32_t type;
            if (reader.Get(Tag::DepthType, type))
                request.depthType = type;
            break;
        }
        case Tag::ExchangeList:
            reader.GetStdString(request.exchanges);
            break;
        case Tag::UserID:
            reader.GetStdString(request.userId);
            break;
        default:
            break;
        }
    }
    std::string group;
    bool haveSnapshot = false;
    // Left unset on purpose until a record is found; haveSnapshot must be tested before it is
    // read.
    BroadCastRecord snapshot;
    {
        // The group and the record are copied so that the replies can be sent without m_lock; a
        // slow client then doesn't hold up the others. The request is stored before any reply goes
        // out, so a client that has its answer can count on finding the request in the list.
        std::lock_guard guard(m_lock);
        m_requests.push_back(request);
        group = m_group;
        auto it = m_snapshots.find(request.key);
        if (it != m_snapshots.end()) {
            snapshot = it->second;
            haveSnapshot = true;
        }
        m_changed.notify_all();
    }
    if (request.code == kBcastLogin) {
        // Without a group set, the login gets no announcement.
        if (!group.empty()) {
            CTagValueMessage announce(0);
            announce.Add(Tag::MessageCode, kBcastGroupAnnounce);
            announce.AddStdString(Tag::MulticastGroup, group);
            SendTo(connection, announce.GetData(), announce.GetSize());
        }
        if (m_gatewayReports)
            SendGatewayStates(connection, request.exchanges);
    } else if (request.code == kCodeHeartBeat) {
        // Answered as the broker's server does, so a client that watches its line stays up.
        CTagValueMessage reply(0);
        reply.Add(Tag::MessageCode, kCodeHeartBeat);
        SendTo(connection, reply.GetData(), reply.GetSize());
    } else if (request.code == kBcastQuoteRequest) {
        // A quote request for an unknown contract is only logged and gets no reply, unlike a
        // snapshot request, which is always answered.
        if (haveSnapshot) {
            CTagValueMessage reply(0);
            reply.Add(Tag::MessageCode, kBcastQuoteAnswer);
            reply.AddBytes(Tag::Data, &snapshot, sizeof snapshot);
            SendTo(connection, reply.GetData(), reply.GetSize());
        } else {
            std::fprintf(stderr, "broadcast server: no record of %.48s|%.48s for a quote request\n",
                         request.key.Exchange, request.key.SecurityID);
        }
    } else if (request.code == kBcastSnapshotRequest) {
        CTagValueMessage reply(0);
        if (haveSnapshot) {
            reply.Add(Tag::MessageCode, kBcastSnapshotReply);
            reply.AddBytes(Tag::Data, &snapshot, sizeof snapshot);
            SendTo(connection, reply.GetData(), reply.GetSize());
        } else {
            // Nothing known: two heart-beats end the client's wait.
            reply.Add(Tag::MessageCode, kCodeHeartBeat);
            SendTo(connection, reply.GetData(), reply.GetSize());
            SendTo(connection, reply.GetData(), reply.GetSize());
        }
    }
}

void CBroadcastServer::SendGatewayStates(Connection& connection, const std::string& exchanges)
{
    // Each exchange the login names has its feed open: one state message each, as the
    // broker's server answers a login.
    std::size_t from = 0;
    int number = 0;
    // Walks the comma-separated list. "A,,B" sends two messages, A with user CTCL1 and B with
    // CTCL2: the empty name is skipped and uses up no number. An empty list sends nothing.
    while (from < exchanges.size()) {
        std::size_t comma = exchanges.find(',', from);
        if (comma == std::string::npos)
            comma = exchanges.size();
        const std::string exchange = exchanges.substr(from, comma - from);
        from = comma + 1;
        if (exchange.empty())
            continue;
        CTagValueMessage state(0);
        state.Add(Tag::MessageCode, kBcastGatewayState);
        state.Add(Tag::GatewayState, kGatewayOpen);
        state.AddStdString(Tag::Exchange, exchange);
        state.AddStdString(Tag::UserID, "CTCL" + std::to_string(++number));
        SendTo(connection, state.GetData(), state.GetSize());
    }
}

bool CBroadcastServer::SendTo(Connection& connection, const void* bytes, std::size_t length)
{
    // Held for the whole message, because a reply from the reader thread and a push from another
    // thread may meet on one connection and their bytes must not mix.
    std::lock_guard write(connection.writeLock);
    std::size_t sent = 0;
    // send may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal that would end
    // the process.
    while (sent < length && connection.fd >= 0) {
        const ssize_t n =
            ::send(connection.fd, static_cast<const std::uint8_t*>(bytes) + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    // Also false when the reader had already closed the socket.
    return sent == length;
}

void CBroadcastServer::SetMulticastGroup(const std::string& group)
{
    std::lock_guard guard(m_lock);
    m_group = group;
}

void CBroadcastServer::SetSnapshot(const BroadCastRecord& record)
{
    std::lock_guard guard(m_lock);
    // A later record for the same key replaces the earlier one; requests are answered with the
    // latest.
    m_snapshots[record.Key] = record;
}

void CBroadcastServer::DropConnections()
{
    // The list is copied so that m_lock is free again before any writeLock is taken, as the lock
    // order requires.
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard guard(m_lock);
        connections = m_connections;
    }
    for (auto& connection : connections) {
        std::lock_guard write(connection->writeLock);
        // The socket is only shut down here. Its reader wakes, closes it and removes the entry, so
        // ConnectionCount may fall a little after this returns.
        if (connection->fd >= 0) {
            ::shutdown(connection->fd, SHUT_RDWR);
        }
    }
}

std::size_t CBroadcastServer::ConnectionCount() const
{
    std::lock_guard guard(m_lock);
    return m_connections.size();
}

std::size_t CBroadcastServer::AcceptedCount() const
{
    std::lock_guard guard(m_lock);
    // Counts accepted connections since construction; unlike ConnectionCount it does not fall when
    // one closes.
    return m_accepted;
}

std::vector<BroadcastRequest> CBroadcastServer::Requests() const
{
    std::lock_guard guard(m_lock);
    // Returns a copy, so the caller can go through it while readers add more requests.
    return m_requests;
}

std::size_t CBroadcastServer::Count(std::uint16_t code) const
{
    std::lock_guard guard(m_lock);
    return static_cast<std::size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                                  [code](const BroadcastRequest& r) { return r.code == code; }));
}

void CBroadcastServer::ClearRequests()
{
    std::lock_guard guard(m_lock);
    m_requests.clear();
}

bool CBroadcastServer::WaitFor(const std::function<bool(const std::vector<BroadcastRequest>&)>& done,
                               std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    // The test runs first, then again after each new request, accepted connection or closed one,
    // and the result is its last value when time runs out. It is called with m_lock held, so it
    // should use the list it is given and not call Requests or Count, which take the same lock.
    return m_changed.wait_for(lock, timeout, [&] { return done(m_requests); });
}

bool CBroadcastServer::SendBytesToAll(const void* bytes, std::size_t length)
{
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard guard(m_lock);
        connections = m_connections;
    }
    // With nobody connected the result is false, since nothing was delivered.
    bool all = !connections.empty();
    for (auto& connection : connections) {
        // SendTo stands on the left of the && so that it still runs for the remaining connections
        // after one has failed.
        all = SendTo(*connection, bytes, length) && all;
    }
    return all;
}

bool CBroadcastServer::SendToAll(CTagValueMessage& message)
{
    const std::uint8_t* data = message.GetData();
    return SendBytesToAll(data, message.GetSize());
}

bool CBroadcastServer::SendQuotes(const BroadCastRecord* records, std::size_t count)
{
    // Packs all records into one message, one Data tag each. If one can't be added the call fails
    // before anything is sent, so clients never see part of the set.
    CTagValueMessage message(0);
    message.Add(Tag::MessageCode, kBcastDepth);
    for (std::size_t i = 0; i < count; ++i) {
        if (!message.AddBytes(Tag::Data, &records[i], sizeof(BroadCastRecord))) {
            return false;
        }
    }
    return SendToAll(message);
}

// ---- UDP ---------------------------------------------------------------------------

std::size_t CBroadcastServer::BuildDatagram(const void* record, std::size_t size, bool compress, std::uint8_t* out,
                                            std::size_t capacity, void* workMemory)
{
    constexpr std::size_t header = sizeof(BroadCastPacketHeader);
    // A size below the header would make size - header wrap to a huge number in the compression
    // below. A return of 0 means no datagram was built.
    if (size < header || capacity < size) {
        return 0;
    }
    std::memcpy(out, record, header);
    if (!compress) {
        std::memcpy(out, record, size);
        return size;
    }
    lzo_uint packed = 0;
    // LZO can make data that doesn't compress larger, and the compressor isn't told the room in
    // out, so the worst case must fit beforehand. A 640-byte record needs the header plus 640 + 40
    // + 67 = 747 bytes.
    if (capacity < header + size + size / 16 + 64 + 3 ||
        ::lzo1x_1_compress(static_cast<const std::uint8_t*>(record) + header, size - header, out + header, &packed,
                           workMemory) != LZO_E_OK) {
        return 0;
    }
    // The header stays uncompressed so a receiver can read the flag and length first. Both are
    // changed in a copy, which leaves the caller's record as it was; Length counts the header plus
    // the packed body.
    BroadCastPacketHeader h;
    std::memcpy(&h, record, header);
    h.Flag = kPacketLzo;
    h.Length = static_cast<std::uint16_t>(header + packed);
    std::memcpy(out, &h, header);
    return header + packed;
}

bool CBroadcastServer::EnsureUdpSocket()
{
    // The socket is made on first use and kept. After a failure m_udp stays negative and the next
    // call tries again. Callers hold m_udpLock, so two threads can't both create it.
    if (m_udp < 0) {
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        const int bytes = 4 << 20;
        ::setsockopt(m_udp, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    return m_udp >= 0;
}

namespace {

// The only destination the server ever sends datagrams to: 127.0.0.1.
sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    return to;
}

}  // namespace

bool CBroadcastServer::SendUdpBytes(const void* bytes, std::size_t length, std::uint16_t port)
{
    std::lock_guard guard(m_udpLock);
    if (!EnsureUdpSocket()) {
        return false;
    }
    const sockaddr_in to = Loopback(port);
    // True means the system took the whole datagram, not that anyone received it.
    return ::sendto(m_udp, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(length);
}

bool CBroadcastServer::SendUdpRecord(const void* record, std::size_t size, std::uint16_t port, bool compress)
{
    std::uint8_t datagram[kDatagramCapacity];
    std::size_t length;
    {
        // The lock covers the shared work memory and must be released before SendUdpBytes, which
        // takes it again.
        std::lock_guard guard(m_udpLock);
        length = BuildDatagram(record, size, compress, datagram, sizeof datagram, m_lzoWork.get());
    }
    return length != 0 && SendUdpBytes(datagram, length, port);
}

std::size_t CBroadcastServer::StreamUdpQuotes(std::uint16_t port, std::uint32_t contracts, std::size_t count,
                                              double ratePerSecond, bool compress, std::uint32_t sequence)
{
    // Held for the whole stream, so other UDP sends wait until it ends. The contracts test also
    // guards the modulo below against division by zero.
    std::lock_guard guard(m_udpLock);
    if (!EnsureUdpSocket() || contracts == 0) {
        return 0;
    }
    sockaddr_in to = Loopback(port);
    // Every contract's datagram is built once per stream, so the sender is bound by the
    // socket and not by compression.
    std::vector<std::uint8_t> datagrams(static_cast<std::size_t>(contracts) * kDatagramCapacity);
    // Each contract has a fixed slot of kDatagramCapacity bytes, and this holds how many of them
    // are used.
    std::vector<std::size_t> lengths(contracts);
    for (std::uint32_t c = 0; c < contracts; ++c) {
        const BroadCastRecord quote = MakeLoopbackQuote(c, sequence);
        lengths[c] = BuildDatagram(&quote, sizeof quote, compress, datagrams.data() + c * kDatagramCapacity,
                                   kDatagramCapacity, m_lzoWork.get());
    }
    mmsghdr messages[kUdpSendBatch];
    iovec vectors[kUdpSendBatch];
    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    while (sent < count) {
        // The due time is counted from the start and not from the last batch, so a late batch is
        // caught up and delays don't add up. At 1000 per second the third batch, with 64 sent, is
        // due 64 ms after the start. A rate of 0 or less sends without pausing.
        if (ratePerSecond > 0) {
            const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(sent / ratePerSecond));
            std::this_thread::sleep_until(due);
        }
        // The last batch may be shorter: a count of 70 goes out as 32, 32 and 6.
        const int batch = static_cast<int>(std::min<std::size_t>(kUdpSendBatch, count - sent));
        for (int i = 0; i < batch; ++i) {
            // Goes round the contracts without a break between batches: with 5 contracts the first
            // batch ends on index 1 (31 % 5) and the next begins on 2.
            const std::size_t c = (sent + static_cast<std::size_t>(i)) % contracts;
            vectors[i].iov_base = datagrams.data() + c * kDatagramCapacity;
            vectors[i].iov_len = lengths[c];
            // The array starts uninitialised, so the fields not set below, such as the control
            // data and flags, must be cleared.
            messages[i].msg_hdr = msghdr{};
            messages[i].msg_hdr.msg_name = &to;
            messages[i].msg_hdr.msg_namelen = sizeof to;
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        int done = 0;
        // sendmmsg may take fewer messages than offered, so the rest are offered again from done
        // on. An interrupt or a full buffer is retried at once; any other error ends the stream
        // with the number sent so far.
        while (done < batch) {
            const int n = ::sendmmsg(m_udp, messages + done, static_cast<unsigned>(batch - done), 0);
            if (n < 0) {
                if (errno == EINTR || errno == ENOBUFS || errno == EAGAIN) {
                    continue;
                }
                return sent + static_cast<std::size_t>(done);
            }
            done += n;
        }
        sent += static_cast<std::size_t>(batch);
    }
    return sent;
}

}  // namespace VRK::Loopback
