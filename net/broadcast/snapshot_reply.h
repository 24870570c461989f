#pragma once
// The reading side of the one-shot snapshot request: the bytes of its short connection as
// they arrive, cut anywhere, framed into messages until the wanted contract's record comes
// in a snapshot reply, the server's second heart-beat says it has none, or a frame cannot
// fit the buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/broadcast/market_records.h"

namespace VRK::Net {

inline constexpr std::size_t kSnapshotBufferSize = 65535;

// Thread: the one thread that asks for the snapshot.
class CSnapshotReply {
public:
    enum class State { Waiting, Found, Absent, Overflow };

    explicit CSnapshotReply(const ContractKey& wanted, std::size_t capacity = kSnapshotBufferSize);

    // Where the next receive writes and how much fits there; no room means a frame larger
    // than any message, so the server is no broadcast server.
    std::uint8_t* Space() { return m_buffer.data() + m_filled; }
    std::size_t SpaceLeft() const { return m_buffer.size() - m_filled; }
    // Reads the n bytes just received into Space(); once not Waiting, the answer stays.
    State Received(std::size_t n);
    // The wanted contract's record once Found.
    const BroadCastRecord& Record() const { return m_record; }

private:
    ContractKey m_wanted;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_filled = 0;
    int m_heartBeats = 0;
    State m_state = State::Waiting;
    BroadCastRecord m_record{};
};

}  // namespace VRK::Net
