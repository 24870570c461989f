#pragma once
// The notice sink of a program without plug-in dispatcher: notices go nowhere, and the
// first one says so in the log.

#include <atomic>
#include <cstdint>

#include "positions/position_notice_sink.h"

namespace VRK::KORV {

// Thread: any; the logged flag is atomic.
class CDroppingNoticeSink final : public IPositionNoticeSink {
public:
    int SendNotice(VRK::Base::CTagValueMessage& message) override;
    std::uint64_t Dropped() const { return m_dropped.load(); }

private:
    std::atomic<std::uint64_t> m_dropped{0};
};

}  // namespace VRK::KORV
