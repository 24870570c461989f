#pragma once
// Whether the quote drain's timer has to run: it runs while records arrive and stops once a
// drain finds nothing, and a queue that receives its first record while the timer is stopped
// asks the UI thread (through the attached post) to start it again. An idle program then
// wakes for nothing, and no record is ever left waiting without a drain to come.
//
// Thread: OnFirstRecord on network threads; Attach, Detach, BeginDrain and EndDrain on the
// UI thread. m_lock makes a post and a Detach exclusive, so no post reaches a gone frame.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

namespace VRK::Net {

class CRecordWake {
public:
    using Post = std::function<void()>;

    // The post starts the drain timer from any thread (a queued call to the UI thread). The
    // timer is taken to be running when attached.
    void Attach(Post post)
    {
        std::lock_guard guard(m_lock);
        m_post = std::move(post);
        m_running.store(true);
    }
    void Detach()
    {
        std::lock_guard guard(m_lock);
        m_post = nullptr;
    }
    bool Attached() const
    {
        std::lock_guard guard(m_lock);
        return static_cast<bool>(m_post);
    }

    // A queue that was empty received a record.
    void OnFirstRecord()
    {
        if (m_running.load(std::memory_order_acquire) || m_running.exchange(true))
            return;
        std::lock_guard guard(m_lock);
        if (m_post)
            m_post();
    }

    // Before a drain takes the queues: a record pushed from here on either is taken by this
    // drain or finds the timer marked stopped and posts.
    void BeginDrain() { m_running.store(false); }
    // After it, with the number of records taken: true while the timer keeps running; false
    // when it stops until a first record posts.
    bool EndDrain(std::size_t taken)
    {
        if (taken == 0)
            return false;
        m_running.store(true);
        return true;
    }

private:
    mutable std::mutex m_lock;
    Post m_post;
    std::atomic<bool> m_running{true};
};

}  // namespace VRK::Net
