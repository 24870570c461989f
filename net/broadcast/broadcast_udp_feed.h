#pragma once
// The broadcast client's UDP feed: what one datagram must be to carry a record ("KO"
// header, plain or LZO), and the receive thread of CaBroadcast that reads the feed
// (broadcast_udp_feed.cpp holds that thread's members of CaBroadcast).

#include <cstddef>
#include <cstdint>

namespace VRK::Net {

inline constexpr std::size_t kUdpDatagramMax = 65536;
inline constexpr std::size_t kLzoOutputMax = 2048;
// A decoded record's scratch: the largest record the feed carries (a quote, 370 bytes), in
// whole cache lines.
inline constexpr std::size_t kDecodedScratchBytes = 384;
// Datagrams taken by one batch receive of the UDP thread.
inline constexpr int kUdpReceiveBatch = 16;
// The receive queue asked for the feed's socket: deep enough to ride out the scheduling pauses
// of the UDP thread behind a parallel build at half a million records a second (8 MB did not:
// tens of thousands lost in a second). Beyond the system's limit (net.core.rmem_max) only a
// privileged process gets it.
inline constexpr int kUdpReceiveBufferBytes = 32 << 20;
// The UDP thread's scheduling, best first, as far as the system grants it: behind a parallel
// build at ordinary priority the thread gets too little of a core to keep pace with the feed,
// and the socket's queue overflows. A real-time class at its lowest priority puts the thread
// ahead of every ordinary one while it has datagrams; it sleeps in the receive otherwise, and
// its work per wake is bounded (one batch of datagrams handed on). Round-robin rather than
// first-in-first-out: two feeds' threads at the same priority share a core in turns.
inline constexpr int kUdpThreadRealTimePriority = 1;
// Refused the real-time class: a nice value.
inline constexpr int kUdpThreadNice = -10;
// The UDP thread's name, as tools such as top and perf show it.
inline constexpr const char* kUdpThreadName = "korvu-udp";

// What RaiseUdpThreadPriority obtained for the calling thread.
enum class UdpThreadPriority { RealTime, Nice, Normal };

// Asks for the UDP thread's scheduling for the calling thread: the round-robin real-time class
// at kUdpThreadRealTimePriority, else nice kUdpThreadNice, else nothing. Granted to a process
// with CAP_SYS_NICE or an allowance (RLIMIT_RTPRIO, RLIMIT_NICE in limits.conf); a refusal
// leaves the thread as it was, running on. refusal: the errno of the first request refused
// (0 when the first was granted).
UdpThreadPriority RaiseUdpThreadPriority(int& refusal);

// Why a datagram was not used.
enum class DatagramResult { Used, Ignored, Dropped };

// Checks one datagram and, when it is compressed, decompresses it into scratch (room for
// kDecodedScratchBytes; nothing past the record's size is written). On Used,
// record/recordLength give the plain record: the length field fits the bytes received and
// the (decompressed) size is exactly the record's size for its code.
// Ignored: not a feed packet or a code the client does not use. Dropped: malformed.
DatagramResult DecodeDatagram(const std::uint8_t* datagram, std::size_t length, std::uint8_t* scratch,
                              const std::uint8_t*& record, std::size_t& recordLength);

}  // namespace VRK::Net
