#pragma once
// The broadcast client's UDP feed: what one datagram must be to carry a record ("KO"
// header, plain or LZO), and the receive thread of CaBroadcast that reads the feed
// (broadcast_udp_feed.cpp holds that thread's members of CaBroadcast).

#include <cstddef>
#include <cstdint>

namespace VRK::Net {

inline constexpr std::size_t kUdpDatagramMax = 65536;
inline constexpr std::size_t kLzoOutputMax = 2048;
// Datagrams taken by one batch receive of the UDP thread.
inline constexpr int kUdpReceiveBatch = 16;
// The receive queue asked for the feed's socket: deep enough to ride out scheduling pauses of
// the UDP thread at full feed rate (beyond the system's limit only a privileged process gets it).
inline constexpr int kUdpReceiveBufferBytes = 8 << 20;
// The UDP thread's name, as tools such as top and perf show it.
inline constexpr const char* kUdpThreadName = "korvu-udp";

// Why a datagram was not used.
enum class DatagramResult { Used, Ignored, Dropped };

// Checks one datagram and, when it is compressed, decompresses it into scratch (7 + 2048
// bytes). On Used, record/recordLength give the plain record: the length field fits the
// bytes received and the (decompressed) size is exactly the record's size for its code.
// Ignored: not a feed packet or a code the client does not use. Dropped: malformed.
DatagramResult DecodeDatagram(const std::uint8_t* datagram, std::size_t length, std::uint8_t* scratch,
                              const std::uint8_t*& record, std::size_t& recordLength);

}  // namespace VRK::Net
