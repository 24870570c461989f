#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace VRK::Thread {

// A thread handle slot: empty, a running thread, or a thread that has finished.
// Thread: owned by the controlling thread that starts and stops the worker; the worker sees
// only its stop token. Threads stop cooperatively: a stop request sets the token's flag
// and runs every std::stop_callback registered on it (close a socket, notify a
// condition variable), and the routine returns. No thread is ever killed.
// Destroying a slot with a thread in it asks it to stop and waits for it.
class CThreadSlot {
public:
    CThreadSlot() = default;
    ~CThreadSlot();
    CThreadSlot(const CThreadSlot&) = delete;
    CThreadSlot& operator=(const CThreadSlot&) = delete;

    bool HasThread() const { return m_thread.joinable(); }
    // True while the routine has not returned.
    bool IsRunning() const;
    // Sets the stop flag and wakes the routine; does not wait.
    void RequestStop();
    bool StopRequested() const;

private:
    friend bool BeginThreadOnce(CThreadSlot&, std::function<void(std::stop_token)>, const char*);
    friend void KillThread(CThreadSlot&);
    friend void WaitAndCloseHandle(CThreadSlot&);
    void Join();

    std::jthread m_thread;
    std::shared_ptr<std::atomic<bool>> m_finished;
};

using ThreadRoutine = std::function<void(std::stop_token)>;

// Starts the routine unless the slot's thread is still running (false then, and that
// thread is left alone). A finished thread in the slot is joined first. An exception
// leaving the routine is caught and logged at the thread's top. The name (at most 15
// characters are kept) shows in debuggers and `top -H`.
bool BeginThreadOnce(CThreadSlot& slot, ThreadRoutine routine, const char* name = nullptr);

// Asks the slot's thread to stop, waits for it and empties the slot.
void KillThread(CThreadSlot& slot);

// Waits for the slot's thread to end on its own, without asking it to stop, and
// empties the slot.
void WaitAndCloseHandle(CThreadSlot& slot);

// For routines: sleeps up to `period`, waking at once on a stop request.
// True when stop was requested.
bool WaitForStop(const std::stop_token& token, std::chrono::milliseconds period);

// A manual-reset event: stays set until reset, wakes every waiter. Thread: any; m_mutex
// guards the flag.
class CManualEvent {
public:
    void Set();
    void Reset();
    // True when set within the time (the event stays set).
    bool Wait(std::chrono::milliseconds timeout);
    void Wait();
    // Waits until set and resets it in the same step, so a signal is consumed once.
    void WaitAndReset();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

}  // namespace VRK::Thread
