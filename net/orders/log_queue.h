#pragma once
// The event dispatch queue: order updates leave the session's work-pool thread here and
// reach the main frame on the queue's own worker thread, one at a time, in push order.

#include <any>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "base/vrk_thread.h"
#include "platform/message_target.h"

namespace VRK::Net {

// Kinds of queued records.
inline constexpr std::int32_t LOG_QUEUE_ORDER_ENTRY = 1;     // order entry, to the main frame
inline constexpr std::int32_t LOG_QUEUE_POSITION_TRADE = 3;  // position-trade copy, no consumer

// One pushed record: a heap copy owned by the item, freed with it. The payload is
// type-erased so the queue need not know the order entry's layout; the receiver takes it
// back with std::any_cast.
struct LogQueueItem {
    std::int32_t Kind = 0;
    std::any Payload;
};

// Where the queue hands order entries. Thread: the queue's worker thread, not the UI
// thread; the entry is valid during the call only (the receiver copies what it keeps).
class IOrderResponseSink {
public:
    virtual ~IOrderResponseSink() = default;
    virtual void OnOrderResponse(const std::any& orderEntry) = 0;
};

// The main frame's sink as the queue sees it: each order entry is copied and posted to the
// main frame's target as WM_ORDER_RESPONSE, so the frame handles it on the UI thread and
// the queue's worker never calls into a window. Thread: any; holds no state of its own.
class COrderResponsePoster final : public IOrderResponseSink {
public:
    explicit COrderResponsePoster(VRK::Platform::IMessageTarget& mainFrame) : m_mainFrame(mainFrame) {}
    void OnOrderResponse(const std::any& orderEntry) override;

private:
    VRK::Platform::IMessageTarget& m_mainFrame;
};

// Thread: any pushes; the worker thread alone takes items and calls the sink. m_mutex
// guards m_items and is never held while an item is handled.
class CVRKLogQueue {
public:
    explicit CVRKLogQueue(IOrderResponseSink& mainFrame);
    ~CVRKLogQueue();
    CVRKLogQueue(const CVRKLogQueue&) = delete;
    CVRKLogQueue& operator=(const CVRKLogQueue&) = delete;

    // Starts the worker thread; on failure logs and leaves the queue not running.
    void StartLogQueue();

    // Takes ownership of the item; never blocks beyond the lock. A null item is ignored.
    void Push(std::unique_ptr<LogQueueItem> item);

    // Stops and joins the worker; items still queued are not handled (they are freed with
    // the queue). Does nothing when not running.
    void Stop();

    bool IsRunning() const;

private:
    void StartThread(std::stop_token token);
    std::unique_ptr<LogQueueItem> TakeFront();
    void Handle(LogQueueItem& item);

    IOrderResponseSink& m_mainFrame;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::unique_ptr<LogQueueItem>> m_items;
    bool m_signalled = false;  // wake flag: stays set until the drain takes it
    bool m_running = true;     // cleared by Stop and by a failed start

    VRK::Thread::CThreadSlot m_thread;
};

}  // namespace VRK::Net
