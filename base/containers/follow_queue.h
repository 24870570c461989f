#pragma once

// Work one thread hands to a worker of its own, to be done in order while it goes on: a
// ring of items, one producer, one worker. The worker starts with the first item and sleeps
// while nothing is handed (with no timer once it has been idle a while); Drain waits until
// every item handed so far is done, so whoever reads what the worker writes drains first.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace VRK::Base {

// The worker's side of a store-then-look handshake whose other side (the producer, for every
// item) has no fence: a full barrier run on every thread of the process. False where the
// system has none; the producer then fences each time (ProducerFences).
bool HeavyBarrier() noexcept;
bool ProducerFences() noexcept;
// Sleeps while *word holds value, at most about a millisecond when timed; wakes one sleeper.
void SleepWhile(std::atomic<uint32_t>& word, uint32_t value, bool timed) noexcept;
void WakeOne(std::atomic<uint32_t>& word) noexcept;

// Aligned so that what the two threads read of it shares no cache line with what either writes
// beside it.
template <typename Item, typename Handler>
class alignas(64) FollowQueue {
public:
    // handler(item) runs on the worker, one item after another in the order pushed; it must
    // not throw. name: the worker thread's name (15 characters at most).
    FollowQueue(Handler handler, const char* name)
        : m_Handler(std::move(handler)), m_Name(name), m_Fences(ProducerFences())
    {
    }
    ~FollowQueue() { Stop(); }
    FollowQueue(const FollowQueue&) = delete;
    FollowQueue& operator=(const FollowQueue&) = delete;

    // Hands an item to the worker, waiting only while the ring is full. False, with nothing
    // handed, when no worker could be started: the caller does the work itself.
    bool Push(Item item)
    {
        if (!m_Worker.joinable() && !Start()) {
            return false;
        }
        const uint64_t pushed = m_Pushed.load(std::memory_order_relaxed);
        if (pushed - m_Done.load(std::memory_order_acquire) >= kCapacity) {
            WaitDone(pushed - kCapacity + 1);
        }
        m_Ring[pushed & (kCapacity - 1)] = std::move(item);
        m_Pushed.store(pushed + 1, std::memory_order_release);
        // The look at the worker's state must not come before the count is out. A fence here
        // would wait for every store before it (a whole record's); the worker pays instead,
        // with a barrier on every thread as it falls idle (HeavyBarrier).
        if (m_Fences) {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        } else {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        // A worker napping between items of a stream is woken for a batch, not for each item
        // (a wake-up costs this thread a system call); one sleeping idle is woken at once.
        const uint32_t state = m_Sleeping.load(std::memory_order_relaxed);
        if (state == kIdle || (state == kNapping && pushed + 1 - m_Done.load(std::memory_order_relaxed) >= kWakeBatch)) {
            Wake();
        }
        return true;
    }

    // Waits until every item pushed before the call is done. Any thread may drain.
    void Drain()
    {
        const uint64_t target = m_Pushed.load(std::memory_order_seq_cst);
        if (m_Done.load(std::memory_order_seq_cst) >= target) {
            return;
        }
        Wake();
        WaitDone(target);
    }

    // Whether items pushed are not yet done.
    bool Busy() const { return m_Done.load(std::memory_order_acquire) != m_Pushed.load(std::memory_order_acquire); }

    // Drains and ends the worker; a later Push starts another.
    void Stop()
    {
        if (!m_Worker.joinable()) {
            return;
        }
        m_Stopping.store(true, std::memory_order_seq_cst);
        Wake();
        m_Worker.join();
        m_Stopping.store(false, std::memory_order_relaxed);
    }

private:
    static constexpr std::size_t kCapacity = 8192;  // a power of two
    // Items waiting (128) when a napping worker is woken: it then does them in one go.
    static constexpr uint64_t kWakeBatch = uint64_t{1} << 7;
    // How long the worker looks for the next item before it sleeps.
    static constexpr int kSpins = 100;
    // The worker's states: awake; napping (items came lately: it looks again unasked within
    // a millisecond); idle (it sleeps until woken).
    static constexpr uint32_t kAwake = 0;
    static constexpr uint32_t kNapping = 1;
    static constexpr uint32_t kIdle = 2;

    bool Start()
    {
        if (!m_Ring) {
            m_Ring = std::make_unique<Item[]>(kCapacity);
        }
        try {
            m_Worker = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void Wake()
    {
        if (m_Sleeping.exchange(kAwake, std::memory_order_seq_cst) != kAwake) {
            WakeOne(m_Sleeping);
        }
    }

    void WaitDone(uint64_t target)
    {
        for (int spin = 0; spin < kSpins; ++spin) {
            if (m_Done.load(std::memory_order_acquire) >= target) {
                return;
            }
            Pause();
        }
        std::unique_lock lock(m_Lock);
        m_Waiters.fetch_add(1, std::memory_order_seq_cst);
        m_DoneChanged.wait(lock, [&] { return m_Done.load(std::memory_order_seq_cst) >= target; });
        m_Waiters.fetch_sub(1, std::memory_order_relaxed);
    }

    void Run()
    {
        pthread_setname_np(pthread_self(), m_Name);
        uint64_t done = m_Done.load(std::memory_order_relaxed);
        bool lately = false;  // items done since the last sleep
        for (;;) {
            uint64_t end = m_Pushed.load(std::memory_order_acquire);
            for (int spin = 0; end == done && spin < kSpins; ++spin) {
                Pause();
                end = m_Pushed.load(std::memory_order_acquire);
            }
            if (end == done) {
                // Napping, a producer that misses the state costs at most the nap; falling idle,
                // it must not miss it, so the barrier makes the state seen before the count is
                // looked at again.
                uint32_t state = lately ? kNapping : kIdle;
                m_Sleeping.store(state, std::memory_order_seq_cst);
                if (state == kIdle && !m_Fences && !HeavyBarrier()) {
                    // No barrier after all: a nap, which a producer may miss, is still bounded.
                    state = kNapping;
                    m_Sleeping.store(state, std::memory_order_seq_cst);
                }
                end = m_Pushed.load(std::memory_order_seq_cst);
                if (end == done) {
                    if (m_Stopping.load(std::memory_order_seq_cst)) {
                        m_Sleeping.store(kAwake, std::memory_order_relaxed);
                        return;
                    }
                    SleepWhile(m_Sleeping, state, state == kNapping);
                    m_Sleeping.store(kAwake, std::memory_order_relaxed);
                    lately = false;
                    continue;
                }
                m_Sleeping.store(kAwake, std::memory_order_relaxed);
            }
            lately = true;
            while (done != end) {
                m_Handler(std::move(m_Ring[done & (kCapacity - 1)]));
                ++done;
                // Told in steps, so a producer waiting for room goes on before the burst ends.
                if ((done & 255) == 0) {
                    Publish(done);
                }
            }
            Publish(done);
        }
    }

    void Publish(uint64_t done)
    {
        m_Done.store(done, std::memory_order_seq_cst);
        if (m_Waiters.load(std::memory_order_seq_cst) != 0) {
            std::lock_guard lock(m_Lock);
            m_DoneChanged.notify_all();
        }
    }

    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    Handler m_Handler;
    const char* m_Name;
    const bool m_Fences;
    std::unique_ptr<Item[]> m_Ring;
    std::thread m_Worker;
    alignas(64) std::atomic<uint64_t> m_Pushed{0};  // written by the producer
    alignas(64) std::atomic<uint64_t> m_Done{0};    // written by the worker
    alignas(64) std::atomic<uint32_t> m_Sleeping{kAwake};
    alignas(64) std::atomic<bool> m_Stopping{false};
    std::atomic<int> m_Waiters{0};
    std::mutex m_Lock;
    std::condition_variable m_DoneChanged;
};

}  // namespace VRK::Base
