#include "net/broadcast/snapshot_reply.h"

#include <algorithm>
#include <cstring>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/broadcast_client.h"
#include "net/transport/client_impl.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;

CSnapshotReply::CSnapshotReply(const ContractKey& wanted, std::size_t capacity)
    : m_wanted(wanted), m_buffer(std::max<std::size_t>(capacity, 1))
{}

CSnapshotReply::State CSnapshotReply::Received(std::size_t n)
{
    if (m_state != State::Waiting)
        return m_state;
    m_filled += std::min(n, SpaceLeft());
    std::size_t offset = 0;
    for (;;) {
        CTagValueReader reader(m_buffer.data() + offset, m_filled - offset);
        std::uint16_t needed = 0, consumed = 0;
        const bool framed = reader.Frame(needed, consumed);
        offset += consumed;
        if (!framed) {
            if (consumed == 0)
                break;
            continue;
        }
        if (reader.GetCode() == kCodeHeartBeat) {
            if (++m_heartBeats == 2)
                return m_state = State::Absent;  // the server had nothing for the contract
        } else if (reader.GetCode() == kBcastSnapshotReply) {
            BroadCastRecord received;
            while (reader.NextTag()) {
                if (reader.GetTag() != Tag::Data)
                    continue;
                std::memset(&received, 0, sizeof received);
                std::uint16_t size = sizeof received;
                if (reader.GetBytes(&received, size) && ContractKeyEqual{}(received.Key, m_wanted)) {
                    m_record = received;
                    return m_state = State::Found;
                }
            }
        }
    }
    std::memmove(m_buffer.data(), m_buffer.data() + offset, m_filled - offset);
    m_filled -= offset;
    if (SpaceLeft() == 0)
        m_state = State::Overflow;
    return m_state;
}

}  // namespace VRK::Net
