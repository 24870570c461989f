#pragma once
// Where the download sequence reports its steps for the start-up page: the step that
// starts and the step that has finished (either may be empty). The shell's implementation
// hands both texts by value to the UI thread and returns at once, so no worker reads a
// window pointer or waits on one; a report made after the page has gone is dropped.

#include <string>

namespace VRK::Net {

// Thread: called by the session's handlers and load threads; implementations never block.
class IStartupProgressSink {
public:
    virtual ~IStartupProgressSink() = default;
    virtual void StartupProgress(std::string started, std::string finished) = 0;
};

}  // namespace VRK::Net
