#pragma once
// The road from positions and the reference windows to the plug-ins: notices 32076, 32100
// and 32110-32112. The plug-in dispatcher implements it over its message entry; until then
// the composition root's sink drops them. Tests plug a recording sink in
// (positions/tests/position_notice_sink_fake.h).

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::KORV {

// Thread: any caller's thread; never called with the position engine's lock held.
class IPositionNoticeSink {
public:
    virtual ~IPositionNoticeSink() = default;
    // Offers one plug-in message to the plug-ins registered for its code: 0 when one of
    // them took it, 1 otherwise.
    virtual int SendNotice(VRK::Base::CTagValueMessage& message) = 0;
};

}  // namespace VRK::KORV
