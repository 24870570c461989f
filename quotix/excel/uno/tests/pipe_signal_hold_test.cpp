// A write to an ended office must fail, not end the program: the hold around bridge calls.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "quotix/excel/uno/pipe_signal_hold.h"

namespace VRK::Quotix {
namespace {

bool PipeBlocked()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

bool PipePending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// A plain write (no MSG_NOSIGNAL) to a socket whose peer has gone, as the bridge writes.
int WriteToAGonePeer()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return 0;
    close(ends[1]);
    const char byte = 'x';
    const ssize_t written = write(ends[0], &byte, 1);
    const int error = written < 0 ? errno : 0;
    close(ends[0]);
    return error;
}

TEST(PipeSignalHold, AWriteToAGonePeerFailsAndLeavesNothingPendingOrHeld)
{
    // Without the hold this process would end here with SIGPIPE.
    std::thread([] {
        ASSERT_FALSE(PipeBlocked());
        {
            PipeSignalHold hold;
            EXPECT_TRUE(PipeBlocked());
            EXPECT_EQ(WriteToAGonePeer(), EPIPE);
            EXPECT_TRUE(PipePending());
            {
                PipeSignalHold inner;  // a nested hold leaves the signal to the outer one
            }
            EXPECT_TRUE(PipeBlocked());
            EXPECT_TRUE(PipePending());
        }
        EXPECT_FALSE(PipePending());
        EXPECT_FALSE(PipeBlocked());
    }).join();
}

TEST(PipeSignalHold, AThreadStartedUnderTheHoldKeepsItHeld)
{
    std::thread([] {
        PipeSignalHold hold;
        // As the bridge's reader and writer start inside the first call.
        std::thread([] {
            EXPECT_TRUE(PipeBlocked());
            EXPECT_EQ(WriteToAGonePeer(), EPIPE);
        }).join();
    }).join();
}

}  // namespace
}  // namespace VRK::Quotix
