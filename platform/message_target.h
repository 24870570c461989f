#pragma once
// Window messages to the main frame or a dialog, without a window system below the
// shell: lower subsystems hold an IMessageTarget and post or send numbered messages.
// The shell implements it over Qt's event loop; tests plug in a recording target.

#include <cstdint>

namespace VRK::Platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;

// Thread: any posts and sends; the implementation says which thread owns the window.
class IMessageTarget {
public:
    virtual ~IMessageTarget() = default;
    // Queued: returns at once. True: the payload (if any) belongs to the receiving side
    // from now on. False: nothing was queued and the payload stays with the sender.
    virtual bool PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
    // Synchronous: on the owner's thread a direct call, from another thread a wait for
    // the owner's answer. 0 when the window is gone (the target closed); the caller then
    // treats the window as gone. The payload stays with the sender unless the message's
    // own rule gives it to the handler.
    virtual LRESULT SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
};

// A target its owner can close: a Send waiting when it closes is answered with 0, and a
// worker that finds it closed stops handing it work. The shell's target over Qt's event
// loop implements it.
class IClosableMessageTarget : public IMessageTarget {
public:
    // The owner's thread.
    virtual void Close() = 0;
    // Any thread.
    virtual bool IsClosed() const = 0;
};

}  // namespace VRK::Platform
