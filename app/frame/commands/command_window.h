#pragma once
// A window below the frame that answers menu and accelerator commands when it or a child
// has the focus (a grid's Copy), before the frame's own map sees them.

#include "platform/message_target.h"

namespace VRK::KORV {

// Thread: the UI thread.
class ICommandWindow {
public:
    virtual ~ICommandWindow() = default;
    // True when the window handled the command.
    virtual bool OnWindowCommand(VRK::Platform::WPARAM wParam) = 0;
};

}  // namespace VRK::KORV
