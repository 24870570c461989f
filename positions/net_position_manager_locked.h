/*
 * Runs an operation under m_lock with settings freshly read, then moves the queued notices into a
 * local list and sends them after the lock scope has closed, so a sink is not called under this
 * guard.
 */
#pragma once
// The engine's lock-and-notify wrapper, shared by the engine's source files.

#include <type_traits>
#include <vector>

#include "positions/net_position_manager.h"

namespace VRK::KORV {

template <class Op>
auto CNetPositionManager::Locked(Op&& op)
{
    std::vector<PendingNotice> notices;
    IPositionNoticeSink* sink = nullptr;
    if constexpr (std::is_void_v<std::invoke_result_t<Op>>) {
        {
            std::lock_guard guard(m_lock);
            ReadSettings();
            op();
            notices.swap(m_pending);
            sink = m_notices;
        }
        SendNotices(sink, notices);
    } else {
        // Created before the lock scope, so the operation's result type must be
        // default-constructible and assignable.
        std::invoke_result_t<Op> result{};
        {
            std::lock_guard guard(m_lock);
            ReadSettings();
            result = op();
            notices.swap(m_pending);
            sink = m_notices;
        }
        SendNotices(sink, notices);
        return result;
    }
}

}  // namespace VRK::KORV
