#include "base/master/master_task_pool.h"

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/master/master_index.h"

namespace VRK::KORV {

class MasterTaskPool {
public:
    static MasterTaskPool& Get()
    {
        // Process-wide like OpenMP's pool it sits beside: its threads take the load tasks of
        // every segment's master, and the thread limit it follows is the process's.
        static MasterTaskPool pool;
        return pool;
    }

    std::size_t Threads() const { return m_Workers.size() + 1; }

    void Run(MasterTaskGroup& group, std::function<void()> task)
    {
        if (m_Workers.empty()) {
            // At once, but its fault still waits for Wait, as on any number of threads: the
            // caller adding the rest of its tasks is not cut short.
            Execute(group, task);
            return;
        }
        group.m_Pending.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard guard(m_Lock);
            m_Queue.push_back({&group, std::move(task)});
        }
        m_WorkReady.notify_one();
        if (m_Helpers.load(std::memory_order_relaxed) != 0) {
            m_Changed.notify_all();
        }
    }

    void Wait(MasterTaskGroup& group)
    {
        std::unique_lock guard(m_Lock);
        while (group.m_Pending.load(std::memory_order_acquire) != 0) {
            // Only tasks of the group and of the groups its tasks made: another group's task
            // may run long after this group is done, and the waiter's own work after it.
            // Every task queued still has a thread that may run it: the idle threads take
            // any, and the waiter of its group is never asleep while one of its own is queued.
            const auto own = OldestOf(group);
            if (own != m_Queue.end()) {
                RunQueued(guard, own);
                continue;
            }
            m_Helpers.fetch_add(1, std::memory_order_relaxed);
            m_Changed.wait(guard, [&] {
                return group.m_Pending.load(std::memory_order_acquire) == 0 || OldestOf(group) != m_Queue.end();
            });
            m_Helpers.fetch_sub(1, std::memory_order_relaxed);
        }
        if (group.m_Failure) {
            std::rethrow_exception(std::exchange(group.m_Failure, nullptr));
        }
    }

private:
    struct Queued {
        MasterTaskGroup* Group;
        std::function<void()> Task;
    };

    MasterTaskPool()
    {
        // The same limit as the parse's team: one thread under a limit of one.
        const int limit = std::min({kMasterLoadWorkers, omp_get_thread_limit(), omp_get_max_threads()});
        for (int i = 1; i < limit; ++i) {
            m_Workers.emplace_back([this] { Work(); });
        }
    }

    ~MasterTaskPool()
    {
        {
            std::lock_guard guard(m_Lock);
            m_Stop = true;
        }
        m_WorkReady.notify_all();
        for (std::thread& worker : m_Workers) {
            worker.join();
        }
    }

    void Execute(MasterTaskGroup& group, const std::function<void()>& task)
    {
        // Groups made by the task are the group's own, for their waiters' choice of tasks.
        MasterTaskGroup* const outer = std::exchange(MasterTaskGroup::Running(), &group);
        try {
            task();
            MasterTaskGroup::Running() = outer;
        } catch (...) {
            MasterTaskGroup::Running() = outer;
            std::lock_guard guard(m_Lock);
            if (!group.m_Failure) {
                group.m_Failure = std::current_exception();
            }
        }
    }

    void Finish(MasterTaskGroup& group)
    {
        // Under the lock, so a waiter that saw its group pending is asleep before it is woken.
        {
            std::lock_guard guard(m_Lock);
            group.m_Pending.fetch_sub(1, std::memory_order_release);
        }
        m_Changed.notify_all();
    }

    void Work()
    {
        pthread_setname_np(pthread_self(), "master-tasks");
        std::unique_lock guard(m_Lock);
        for (;;) {
            m_WorkReady.wait(guard, [this] { return m_Stop || !m_Queue.empty(); });
            if (m_Stop) {
                return;
            }
            RunQueued(guard, m_Queue.begin());
        }
    }

    // The oldest queued task of group or of a group made by its tasks (at any depth).
    std::deque<Queued>::iterator OldestOf(const MasterTaskGroup& group)
    {
        return std::find_if(m_Queue.begin(), m_Queue.end(), [&group](const Queued& queued) {
            for (const MasterTaskGroup* at = queued.Group; at; at = at->m_Parent) {
                if (at == &group) {
                    return true;
                }
            }
            return false;
        });
    }

    // Takes a queued task and runs it with the lock let go; the lock is held again on return.
    void RunQueued(std::unique_lock<std::mutex>& guard, std::deque<Queued>::iterator at)
    {
        Queued queued = std::move(*at);
        m_Queue.erase(at);
        guard.unlock();
        Execute(*queued.Group, queued.Task);
        Finish(*queued.Group);
        guard.lock();
    }

    std::mutex m_Lock;
    std::condition_variable m_WorkReady;  // for the workers: a task is queued
    std::condition_variable m_Changed;    // for waiters: a task is done or queued
    std::deque<Queued> m_Queue;
    std::atomic<int> m_Helpers{0};
    bool m_Stop = false;
    std::vector<std::thread> m_Workers;  // last: they start once the rest is made
};

MasterTaskGroup*& MasterTaskGroup::Running()
{
    thread_local MasterTaskGroup* running = nullptr;
    return running;
}

MasterTaskGroup::MasterTaskGroup() : m_Parent(Running()) {}

MasterTaskGroup::~MasterTaskGroup()
{
    if (m_Pending.load(std::memory_order_acquire) != 0) {
        try {
            Wait();
        } catch (...) {
            // Left by a caller that is already unwinding: its first fault stands.
        }
    }
}

void MasterTaskGroup::Run(std::function<void()> task) { MasterTaskPool::Get().Run(*this, std::move(task)); }

void MasterTaskGroup::Wait() { MasterTaskPool::Get().Wait(*this); }

std::size_t MasterTaskGroup::Threads() { return MasterTaskPool::Get().Threads(); }

}  // namespace VRK::KORV
