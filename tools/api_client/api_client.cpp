/*
 * Talks to an access server from the client side: CServerClient moves bytes, the Make functions
 * build requests and the Read functions take replies apart. Received bytes gather in m_buffer,
 * with m_head marking how much of the front has been handed out; Receive cuts one message at a
 * time from there and reads the socket only when no whole message is waiting. Apart from
 * MakeBatch, the builders end in PacketOf, which finishes the message and copies its bytes. The
 * client takes no lock, so threads must not use one object at the same time.
 */
#include "tools/api_client/api_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/master/master_store.h"
#include "base/records/order_store.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"

namespace VRK::Loopback {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

constexpr std::size_t kHeader = VRK::Base::kTagValueHeaderLength;
constexpr std::uint16_t kCodeLogin = 101;
constexpr std::uint16_t kCodeSubscribe = 5000;
constexpr std::uint16_t kCodeMaster = 7000;
constexpr std::uint16_t kCodeNewOrder = 9000;
constexpr std::uint16_t kCodeModify = 9002;
constexpr std::uint16_t kCodeCancel = 9003;
constexpr std::uint16_t kCodeBatch = 22;

std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A false result makes the Read functions below give up before they look at a single tag.
bool FrameOf(const ServerMessage& message, CTagValueReader& reader)
{
    reader.Init(message.bytes.data(), message.bytes.size());
    return reader.Frame();
}

}  // namespace

CServerClient::~CServerClient() { Close(); }

// host must be a numeric IPv4 address, as inet_pton resolves no names. Bytes left from an earlier
// connection are dropped once the new one stands, since they would put the new stream out of step.
bool CServerClient::Connect(std::uint16_t port, const std::string& host)
{
    Close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return false;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_buffer.clear();
    m_head = 0;
    return true;
}

// Keeps m_buffer, so Receive can still hand out whole messages that arrived before the end. The -1
// tells the other methods that the line is closed.
void CServerClient::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// True only when the system took all the bytes. After a false, part of the packet may have gone
// out, so the stream may no longer stand at a packet boundary.
bool CServerClient::Send(const ClientPacket& bytes)
{
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return m_fd >= 0;
}

bool CServerClient::Send(CTagValueMessage& message) { return Send(PacketOf(message)); }

// pieceSize must be above 0, or the loop does not advance. With pieces of 10, a packet of 25 bytes
// goes out as 10, 10 and 5; the receiver may still see them joined.
bool CServerClient::SendInPieces(const ClientPacket& bytes, std::size_t pieceSize)
{
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        const std::size_t n = std::min(pieceSize, bytes.size() - at);
        if (!Send(ClientPacket(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + n))))
            return false;
    }
    return true;
}

// Checks no field marks: it relies on m_head standing at the start of a message and on the length
// field to find the next one. That field counts the body alone, so kHeader is added.
bool CServerClient::TakeBuffered(ServerMessage& message)
{
    const std::size_t buffered = m_buffer.size() - m_head;
    if (buffered < kHeader)
        return false;
    const std::uint8_t* at = m_buffer.data() + m_head;
    const std::size_t size = std::size_t{Read16(at + VRK::Base::kTagValueLengthOffset)} + kHeader;
    if (buffered < size)
        return false;
    message.bytes.assign(at, at + size);
    m_head += size;
    if (m_head == m_buffer.size()) {
        m_buffer.clear();
        m_head = 0;
    }
    CTagValueReader reader(message.bytes.data(), message.bytes.size());
    message.code = reader.Frame() ? reader.GetCode() : 0;
    return true;
}

// A message already buffered is returned even when wait is 0 or the connection is closed. One
// deadline bounds the whole call, so interrupted polls and partial messages do not extend it.
bool CServerClient::Receive(ServerMessage& message, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!TakeBuffered(message)) {
        if (m_fd < 0)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd poller{m_fd, POLLIN, 0};
        if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0)
            continue;
        std::uint8_t chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Close();
            return TakeBuffered(message);
        }
        // The handed-out front is dropped once per read and not once per message, which saves
        // moving the rest each time and still keeps the buffer from growing without end.
        if (m_head != 0) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_head));
            m_head = 0;
        }
        m_buffer.insert(m_buffer.end(), chunk, chunk + n);
    }
    return true;
}

// wait starts anew for each message, so a stream of other codes can keep the call going far
// longer. Messages are appended, the matching one last; earlier contents of the vector stay.
bool CServerClient::ReceiveUntil(std::uint16_t code, std::vector<ServerMessage>& messages,
                                 std::chrono::milliseconds wait)
{
    ServerMessage message;
    while (Receive(message, wait)) {
        messages.push_back(message);
        if (message.code == code)
            return true;
    }
    return false;
}

// Throws away messages that still arrive, and each one restarts the wait. The answer comes from
// m_fd, which Receive sets to -1 when the peer closes or recv fails.
bool CServerClient::WaitClosed(std::chrono::milliseconds wait)
{
    ServerMessage message;
    while (Receive(message, wait)) {
    }
    return m_fd < 0;
}

ClientPacket PacketOf(CTagValueMessage& message)
{
    message.Finish();
    return ClientPacket(message.GetData(), message.GetData() + message.GetSize());
}

ClientPacket MakeCodeRequest(std::uint16_t code, bool compressed)
{
    CTagValueMessage message(compressed ? VRK::Base::kTagValueModeCompressed : VRK::Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, code);
    return PacketOf(message);
}

ClientPacket MakeApiLogin() { return MakeCodeRequest(kCodeLogin); }

ClientPacket MakeRtdLogin(const std::string& user, const std::string& password)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeLogin);
    message.AddString(Tag::UserID, user);
    message.AddString(Tag::Password, password);
    return PacketOf(message);
}

ClientPacket MakeSubscribe(const std::string& exchange, const std::string& security, bool unsubscribe)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeSubscribe);
    message.Add(Tag::Deleted, static_cast<std::uint8_t>(unsubscribe ? 1 : 0));
    message.AddString(Tag::Exchange, exchange);
    message.AddString(Tag::SecurityID, security);
    return PacketOf(message);
}

// Each pair becomes a group closed by AddEnd; an empty list leaves a request with just the code.
ClientPacket MakeMasterRequest(const std::vector<std::pair<std::int32_t, std::string>>& groups)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeMaster);
    for (const auto& [sequence, exchange] : groups) {
        message.Add(Tag::Sequence, sequence);
        message.AddString(Tag::Exchange, exchange);
        message.AddEnd();
    }
    return PacketOf(message);
}

ClientPacket MakeNewOrder(const VRK::KORV::OrderRecord& order)
{
    VRK::KORV::CVRKOrderImpl codec;
    CTagValueMessage message;
    // The codec is handed the message code here, whereas the other builders add it themselves.
    codec.EncodeOrder(message, order, nullptr, true, kCodeNewOrder);
    return PacketOf(message);
}

ClientPacket MakeModifyOrder(std::int32_t orderNumber, std::uint8_t orderType, std::int32_t quantity, double price,
                             double trigger)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeModify);
    message.Add(Tag::OrderType, orderType);
    message.Add(Tag::KORVOrderID, orderNumber);
    message.Add(Tag::OrderQuantity, quantity);
    message.Add(Tag::Price, price);
    message.Add(Tag::TriggerPrice, trigger);
    return PacketOf(message);
}

ClientPacket MakeCancelOrder(std::int32_t orderNumber, const std::string& userId)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeCancel);
    message.Add(Tag::KORVOrderID, orderNumber);
    message.AddString(Tag::UserID, userId);
    return PacketOf(message);
}

// Lays the parts, each with its own header, behind an outer message that holds only the batch
// code. Finish runs before they are added, so the outer length is written again afterwards, low
// byte first: a body of 300 bytes gives 0x2C 0x01. The body must stay within 65535 bytes to fit
// the field.
ClientPacket MakeBatch(const std::vector<ClientPacket>& parts)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeBatch);
    message.Finish();
    ClientPacket batch(message.GetData(), message.GetData() + message.GetSize());
    for (const ClientPacket& part : parts)
        batch.insert(batch.end(), part.begin(), part.end());
    const std::size_t body = batch.size() - kHeader;
    batch[VRK::Base::kTagValueLengthOffset] = static_cast<std::uint8_t>(body & 0xFF);
    batch[VRK::Base::kTagValueLengthOffset + 1] = static_cast<std::uint8_t>(body >> 8);
    return batch;
}

// True means the message could be framed, not that the login was accepted; reply.accepted tells
// that. A message that cannot be framed leaves reply as it was; otherwise it is reset first, so
// nothing of an earlier reply remains.
bool ReadLoginReply(const ServerMessage& message, ServerLoginReply& reply)
{
    CTagValueReader reader;
    if (!FrameOf(message, reader))
        return false;
    reply = ServerLoginReply{};
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Accepted: {
            std::uint8_t value = 0;
            if (reader.Get(Tag::Accepted, value))
                reply.accepted = value;
            break;
        }
        case Tag::Exchange: {
            std::string text;
            reader.GetStdString(text);
            reply.exchanges.push_back(text);
            break;
        }
        case Tag::RejectText: {
            char buffer[256] = {};
            std::uint16_t size = sizeof buffer;
            if (reader.GetBytes(buffer, size)) {
                reply.refusal.assign(buffer, size);
                reply.refusalLength = size;
            }
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool ReadDepthRecord(const ServerMessage& message, VRK::Net::BroadCastRecord& record)
{
    CTagValueReader reader;
    if (!FrameOf(message, reader))
        return false;
    while (reader.NextTag()) {
        if (reader.GetTag() != Tag::Data)
            continue;
        std::uint16_t size = sizeof record;
        // One byte more than the record, so that a field slightly too long can be told from an
        // exact fit. record is written only after the size matches.
        std::uint8_t buffer[sizeof record + 1] = {};
        std::uint16_t room = sizeof buffer;
        if (!reader.GetBytes(buffer, room) || room != size)
            return false;
        std::memcpy(&record, buffer, sizeof record);
        return true;
    }
    return false;
}

// Gives -1 both for a message that cannot be framed and for one without a readable reject code;
// otherwise the first code found wins.
int ReadRejectCode(const ServerMessage& message)
{
    CTagValueReader reader;
    if (!FrameOf(message, reader))
        return -1;
    while (reader.NextTag()) {
        std::int16_t value = 0;
        if (reader.GetTag() == Tag::RejectCode && reader.Get(Tag::RejectCode, value))
            return value;
    }
    return -1;
}

bool ReadMasterKey(const ServerMessage& message, std::string& exchange, std::string& security, std::int32_t& sequence)
{
    CTagValueReader reader;
    if (!FrameOf(message, reader))
        return false;
    VRK::KORV::CVRKMasterImpl codec;
    // Zeroed, so a field the codec leaves alone comes out empty or 0; the true returned below does
    // not show whether the fields were present.
    VRK::KORV::MasterRecord record{};
    codec.DecodeSecurity(reader, record);
    // strnlen stops at the end of the array, so text that fills the field needs no closing zero.
    exchange.assign(record.Exchange, ::strnlen(record.Exchange, sizeof record.Exchange));
    security.assign(record.SecurityID, ::strnlen(record.SecurityID, sizeof record.SecurityID));
    sequence = record.Sequence;
    return true;
}

// Shows the first bid and ask level only. The precision in %.48s caps each name at 48 characters,
// and snprintf cuts the line at 255.
std::string FormatQuote(const VRK::Net::BroadCastRecord& record)
{
    char line[256];
    std::snprintf(line, sizeof line, "%.48s %.48s bid %.2f x %d ask %.2f x %d ltp %.2f vol %d", record.Key.Exchange,
                  record.Key.SecurityID, record.Bid[0].Price, record.Bid[0].Qty, record.Ask[0].Price, record.Ask[0].Qty,
                  record.LTP, record.Volume);
    return line;
}

}  // namespace VRK::Loopback
