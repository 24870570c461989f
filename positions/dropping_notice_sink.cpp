/*
 * Counts each notice and discards it; fetch_add returns the previous total, so just the call that
 * finds 0 logs.
 */
#include "positions/dropping_notice_sink.h"

#include "base/log/vrk_log.h"

namespace VRK::KORV {

int CDroppingNoticeSink::SendNotice(VRK::Base::CTagValueMessage&)
{
    if (m_dropped.fetch_add(1) == 0)
        VRK::Util::CVRKLog::Log("Position notices are dropped: no plug-in dispatcher", 0,
                                "VRK::KORV::CDroppingNoticeSink::SendNotice", __LINE__);
    return 1;
}

}  // namespace VRK::KORV
