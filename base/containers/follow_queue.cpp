#include "base/containers/follow_queue.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace VRK::Base {

namespace {

bool Registered() noexcept
{
    // Once per process: a process must ask for the expedited barrier before it runs one.
    static const bool registered =
        ::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered;
}

// Asked as the program starts: with one thread the system grants it at once, with several it
// waits for every processor to pass a quiet point (milliseconds, in the middle of a log-in).
[[maybe_unused]] const bool g_registeredAtStart = Registered();

long Futex(std::atomic<uint32_t>& word, int operation, uint32_t value, const timespec* timeout) noexcept
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), operation, value, timeout, nullptr, 0);
}

}  // namespace

bool HeavyBarrier() noexcept
{
    return Registered() && ::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

bool ProducerFences() noexcept { return !Registered(); }

void SleepWhile(std::atomic<uint32_t>& word, uint32_t value, bool timed) noexcept
{
    constexpr timespec kNap{0, 1'000'000};
    Futex(word, FUTEX_WAIT_PRIVATE, value, timed ? &kNap : nullptr);
}

void WakeOne(std::atomic<uint32_t>& word) noexcept { Futex(word, FUTEX_WAKE_PRIVATE, 1, nullptr); }

}  // namespace VRK::Base
