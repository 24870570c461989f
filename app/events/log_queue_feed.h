#pragma once
// Where the access session's event pushes (order entries, position-trade copies) enter the
// main frame's log queue. The session is wired before the frame exists and its threads may
// outlive a frame that goes first, so the session holds a pusher into this feed, and the
// frame attaches its queue once made and detaches it before the queue goes.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "net/orders/log_queue.h"
#include "net/orders/trade_messages.h"

namespace VRK::KORV {

// Thread: any thread pushes; the UI thread attaches and detaches. The shared state's lock
// guards the queue pointer and is held for the length of a push, so a detach waits for a
// push in progress and no push reaches a queue after its detach.
class CLogQueueFeed {
public:
    CLogQueueFeed();
    ~CLogQueueFeed();
    CLogQueueFeed(const CLogQueueFeed&) = delete;
    CLogQueueFeed& operator=(const CLogQueueFeed&) = delete;

    void Attach(VRK::Net::CVRKLogQueue* queue);
    void Detach();
    bool Attached() const;

    // Into the attached queue; with none, the item is dropped (told once in the log).
    void Push(std::unique_ptr<VRK::Net::LogQueueItem> item);
    // A push into this feed that stays safe to call after the feed is gone (it then drops).
    VRK::Net::EventPush Pusher() const;

    std::size_t Pushed() const;
    std::size_t Dropped() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace VRK::KORV
