#pragma once
// What the frame's layout work asks of the program: the plug-in window ids of the handle
// registry, the focus history and the command line.

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace VRK::KORV {

// Thread: the UI thread, as the frame's layout that calls it.
class IFrameLayoutServices {
public:
    virtual ~IFrameLayoutServices() = default;
    // A plug-in's window id of the handle registry to the address it registered; false when
    // the id names no window.
    virtual bool ResolveWindow(std::uint64_t windowId, const void*& address) = 0;
    // The focus history: its most recent live window (null without one), and a window's
    // removal from it.
    virtual QWidget* MostRecentFocus() = 0;
    virtual void RemoveFromFocusHistory(QWidget* window) = 0;
    // The program's arguments, without the program (the placement is left alone when run
    // embedded).
    virtual std::vector<std::string> CommandLine() = 0;
};

}  // namespace VRK::KORV
