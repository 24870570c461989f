/*
 * Builds the position engine's two plug-in messages, one with a contract's net figures and one
 * with a code alone, and hands the second to the sink. The builders only fill a message, so they
 * can be called without a sink.
 */
#include "positions/position_notices.h"

#include "base/master/master_record.h"
#include "base/tags.h"

namespace VRK::KORV {

namespace {

constexpr std::uint16_t kKeyTextChars = 48;
constexpr std::int32_t kNoticeMark = 1;

}  // namespace

VRK::Base::CTagValueMessage BuildNetPositionNotice(const VRK::Net::ContractKey& contract, std::int32_t netQty,
                                                   double netAverage)
{
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, PLG_NET_POSITION);
    message.AddString(Tag::Exchange, contract.Exchange, kKeyTextChars);
    message.AddString(Tag::SecurityID, contract.SecurityID, kKeyTextChars);
    message.Add(Tag::NetQuantity, netQty);
    message.Add(Tag::NetAverage, netAverage);
    message.Add(Tag::PositionNoticeMark, kNoticeMark);
    return message;
}

VRK::Base::CTagValueMessage BuildPositionsChangedNotice()
{
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, PLG_POSITIONS_CHANGED);
    return message;
}

void NotifyPluginsPositionChange(IPositionNoticeSink* sink)
{
    if (sink == nullptr)
        return;
    // A named local, since SendNotice takes a non-const reference. Its result is ignored: a notice
    // that no plug-in takes is not sent again.
    VRK::Base::CTagValueMessage message = BuildPositionsChangedNotice();
    sink->SendNotice(message);
}

}  // namespace VRK::KORV
