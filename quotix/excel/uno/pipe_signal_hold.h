#pragma once
// Holds SIGPIPE for the calling thread while it runs a call into the office's bridge.
//
// The bridge writes to the office's pipe with plain writes: a write after the office ended
// raises SIGPIPE, whose default action ends the whole program with every window of the
// terminal. Held, the write fails with EPIPE instead, the bridge throws, and the link detaches
// as it does for any ended office. A signal raised meanwhile is dropped before the hold ends.
// Threads started under the hold (the bridge's reader and writer) keep it held for good: a
// SIGPIPE of theirs stays pending and harmless. Nested holds leave it to the outermost.

#include <signal.h>
#include <time.h>

namespace VRK::Quotix {

class PipeSignalHold {
public:
    PipeSignalHold() noexcept
    {
        sigset_t pipe = PipeOnly();
        m_Outermost = pthread_sigmask(SIG_BLOCK, &pipe, &m_Before) == 0 && sigismember(&m_Before, SIGPIPE) != 1;
    }
    ~PipeSignalHold()
    {
        if (!m_Outermost)
            return;
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const sigset_t pipe = PipeOnly();
            const timespec now{0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_Before, nullptr);
    }
    PipeSignalHold(const PipeSignalHold&) = delete;
    PipeSignalHold& operator=(const PipeSignalHold&) = delete;

private:
    static sigset_t PipeOnly() noexcept
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        return pipe;
    }

    sigset_t m_Before{};
    bool m_Outermost = false;
};

}  // namespace VRK::Quotix
