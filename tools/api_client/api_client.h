#pragma once
// A client of the program's two local servers, the API order server and the RTD server:
// it frames what they send, builds every request they take (alone, batched, compressed or
// cut across writes) and reads their replies. The tests, the push benchmark and the quote
// command use it.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/records/order_record.h"
#include "net/broadcast/market_records.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Loopback {

using ClientPacket = std::vector<std::uint8_t>;

// One whole message from a server: its code and its bytes, header included.
struct ServerMessage {
    std::uint16_t code = 0;
    ClientPacket bytes;
};

// What a login reply (API code 101, RTD code 211) carries.
struct ServerLoginReply {
    int accepted = -1;                   // RTD tag 5001; -1 when absent
    std::vector<std::string> exchanges;  // tag 55010, in order
    std::string refusal;                 // RTD tag 55111, as its bytes
    std::size_t refusalLength = 0;
};

// Thread: one user thread; holds no lock.
class CServerClient {
public:
    CServerClient() = default;
    ~CServerClient();
    CServerClient(const CServerClient&) = delete;
    CServerClient& operator=(const CServerClient&) = delete;

    // Connects to 127.0.0.1 (or the given numeric host) and the port.
    bool Connect(std::uint16_t port, const std::string& host = "127.0.0.1");
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    bool Send(const ClientPacket& bytes);
    bool Send(VRK::Base::CTagValueMessage& message);
    // Each piece in its own write (a message split across writes).
    bool SendInPieces(const ClientPacket& bytes, std::size_t pieceSize);

    // The next whole message; false when none came within the wait or the server closed.
    bool Receive(ServerMessage& message, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Messages up to and including the first of the code; false when it never came.
    bool ReceiveUntil(std::uint16_t code, std::vector<ServerMessage>& messages,
                      std::chrono::milliseconds wait = std::chrono::seconds(10));
    // True once the server has closed the connection (within the wait).
    bool WaitClosed(std::chrono::milliseconds wait = std::chrono::seconds(10));

private:
    bool TakeBuffered(ServerMessage& message);
    int m_fd = -1;
    ClientPacket m_buffer;
    std::size_t m_head = 0;  // bytes of m_buffer already taken
};

// ---- requests
ClientPacket PacketOf(VRK::Base::CTagValueMessage& message);
ClientPacket MakeCodeRequest(std::uint16_t code, bool compressed = false);
ClientPacket MakeApiLogin();
ClientPacket MakeRtdLogin(const std::string& user, const std::string& password);
// RTD 5000: subscribe, or unsubscribe with flag 1. API 5000: the depth request.
ClientPacket MakeSubscribe(const std::string& exchange, const std::string& security, bool unsubscribe = false);
// 7000: one group per (client's last sequence, exchange).
ClientPacket MakeMasterRequest(const std::vector<std::pair<std::int32_t, std::string>>& groups);
// 9000 from an order record (the order codec's own message).
ClientPacket MakeNewOrder(const VRK::KORV::OrderRecord& order);
ClientPacket MakeModifyOrder(std::int32_t orderNumber, std::uint8_t orderType, std::int32_t quantity, double price,
                             double trigger);
ClientPacket MakeCancelOrder(std::int32_t orderNumber, const std::string& userId);
// Code 22 holding the parts back to back.
ClientPacket MakeBatch(const std::vector<ClientPacket>& parts);

// ---- replies
bool ReadLoginReply(const ServerMessage& message, ServerLoginReply& reply);
bool ReadDepthRecord(const ServerMessage& message, VRK::Net::BroadCastRecord& record);
// Tag 11111 of a code-12 reply; -1 when absent.
int ReadRejectCode(const ServerMessage& message);
// Exchange, security id and sequence of a 7001 master record.
bool ReadMasterKey(const ServerMessage& message, std::string& exchange, std::string& security, std::int32_t& sequence);
// One line for a depth record: exchange, security, bid, ask, last price and volume.
std::string FormatQuote(const VRK::Net::BroadCastRecord& record);

}  // namespace VRK::Loopback
