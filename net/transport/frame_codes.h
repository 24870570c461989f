#pragma once
// The message codes (tag 10002) that the access socket itself answers to: its heart-beat
// and the batch envelope it unpacks before any message reaches the session. The session's
// own codes (net/access/message_codes.h) build on these.

#include <cstdint>

namespace VRK::Net {

using MessageCode = std::uint16_t;

inline constexpr MessageCode MSG_HEARTBEAT = 11;
inline constexpr MessageCode MSG_BATCH = 22;  // body holds whole messages back to back

}  // namespace VRK::Net
