#include "app/events/log_queue_feed.h"

#include "base/log/vrk_log.h"

namespace VRK::KORV {

struct CLogQueueFeed::State {
    std::mutex lock;
    VRK::Net::CVRKLogQueue* queue = nullptr;  // under lock
    std::atomic<std::size_t> pushed{0};
    std::atomic<std::size_t> dropped{0};

    void Push(std::unique_ptr<VRK::Net::LogQueueItem> item)
    {
        if (!item)
            return;
        {
            std::lock_guard guard(lock);
            if (queue != nullptr) {
                // Counted before the hand-over: the queue's thread may act on the item, and
                // a reader see that, before this thread runs on.
                pushed.fetch_add(1);
                queue->Push(std::move(item));
                return;
            }
        }
        // Before the frame's queue exists or after it went: nothing waits for these.
        if (dropped.fetch_add(1) == 0)
            VRK::Util::CVRKLog::Log("a session event arrived with no frame queue to take it; dropped", 0,
                                    "VRK::KORV::CLogQueueFeed::Push", __LINE__);
    }
};

CLogQueueFeed::CLogQueueFeed() : m_state(std::make_shared<State>()) {}

CLogQueueFeed::~CLogQueueFeed() { Detach(); }

void CLogQueueFeed::Attach(VRK::Net::CVRKLogQueue* queue)
{
    std::lock_guard guard(m_state->lock);
    m_state->queue = queue;
}

void CLogQueueFeed::Detach() { Attach(nullptr); }

bool CLogQueueFeed::Attached() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->queue != nullptr;
}

void CLogQueueFeed::Push(std::unique_ptr<VRK::Net::LogQueueItem> item) { m_state->Push(std::move(item)); }

VRK::Net::EventPush CLogQueueFeed::Pusher() const
{
    return [state = m_state](std::unique_ptr<VRK::Net::LogQueueItem> item) { state->Push(std::move(item)); };
}

std::size_t CLogQueueFeed::Pushed() const { return m_state->pushed.load(); }

std::size_t CLogQueueFeed::Dropped() const { return m_state->dropped.load(); }

}  // namespace VRK::KORV
