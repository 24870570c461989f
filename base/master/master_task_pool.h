#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>

namespace VRK::KORV {

// Tasks of the master load (the parse's ranges and sorts, merges, lookup shards, indexes)
// run on a few threads of their own, started once and asleep on a condition variable between
// loads, so nothing spins when there is no work. They number as many as the thread limit
// allows (the caller of Wait is one of them): with a limit of one, a task runs at once on
// the thread that adds it.
//
// A group's tasks may add groups of their own and wait for them: a waiting thread takes
// queued tasks of its group, and of the groups its group's tasks made, until its group is
// done; it never runs another group's task, which could keep it long after its own.
// Thread: a group is filled and waited for by the one thread that made it.
class MasterTaskGroup {
public:
    MasterTaskGroup();
    ~MasterTaskGroup();
    MasterTaskGroup(const MasterTaskGroup&) = delete;
    MasterTaskGroup& operator=(const MasterTaskGroup&) = delete;

    void Run(std::function<void()> task);
    // Returns when every task added has run; a task's exception is thrown here.
    void Wait();

    // The threads a load's tasks run on, the caller's included.
    static std::size_t Threads();

private:
    friend class MasterTaskPool;
    // The group of the task the thread runs, if any.
    static MasterTaskGroup*& Running();

    MasterTaskGroup* const m_Parent;  // the group whose task made this one, if any
    std::atomic<std::size_t> m_Pending{0};
    std::exception_ptr m_Failure;  // the first task's exception; the pool's lock guards it
};

}  // namespace VRK::KORV
