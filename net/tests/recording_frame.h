#pragma once
// A recording target standing in for the main frame, which frees every posted payload by
// its message's own rule as the real frame's handlers would. Tests that count messages
// use it; tests that read a posted payload after the fact free it themselves.

#include "base/session_codes/window_messages.h"
#include "platform/tests/recording_target.h"

namespace VRK::Net {

inline void FreePostedPayloads(VRK::Platform::CRecordingTarget& target)
{
    target.SetHandler([](const VRK::Platform::CRecordingTarget::Entry& entry) -> VRK::Platform::LRESULT {
        if (!entry.sent)
            FreeUntakenPayload(entry.message, entry.wParam, entry.lParam);
        return 0;
    });
}

}  // namespace VRK::Net
