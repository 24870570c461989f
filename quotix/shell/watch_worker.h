#pragma once
// The plug-in's one worker: once a period it flushes the watches' spreadsheet copies. It
// never touches a widget: the flush works on the state the grids share with it.

#include "quotix/shell/shell_floor.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace VRK::Quotix {

// Thread: Start and Stop on the UI thread; the flush on the worker's own thread. The lock
// guards the flags the two share.
class CWatchWorker {
public:
    using Flush = std::function<void()>;

    explicit CWatchWorker(Flush flush, std::chrono::milliseconds period = std::chrono::milliseconds(1000),
                          std::chrono::milliseconds stopBound = std::chrono::milliseconds(3000));
    ~CWatchWorker();
    CWatchWorker(const CWatchWorker&) = delete;
    CWatchWorker& operator=(const CWatchWorker&) = delete;

    // Starts the thread once for the run; false when it was started before, was stopped,
    // or could not start (the worker is then disabled and the watches work without it).
    bool Start();
    // Asks the thread to end, wakes it and waits at most the bound for it; a thread still
    // flushing past the bound is left to end alone (logged). Runs once.
    void Stop();
    bool Started() const;
    // The rounds the thread ran.
    int Rounds() const;

private:
    // What the thread shares with the object: kept alive by both, so a thread left to end
    // alone after a bounded stop never reaches a destroyed worker.
    struct Shared {
        Flush FlushRound;
        std::chrono::milliseconds Period;
        std::mutex Lock;
        std::condition_variable Wake;
        std::condition_variable Done;
        bool Enabled = true;
        bool Stopping = false;
        bool Finished = false;
        int Rounds = 0;
    };
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::chrono::milliseconds m_stopBound;
    std::thread m_thread;
};

}  // namespace VRK::Quotix
