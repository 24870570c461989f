#pragma once
// A steady clock a test moves by hand, for the limits that count time (seat deadlines, idle
// limits, fault-log windows); safe to read from the server's own threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace VRK::Test {

class ManualClock {
public:
    std::chrono::steady_clock::time_point Now() const { return m_start + std::chrono::milliseconds(m_ms.load()); }
    void Advance(std::chrono::milliseconds by) { m_ms += by.count(); }
    std::function<std::chrono::steady_clock::time_point()> Fn()
    {
        return [this] { return Now(); };
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> m_ms{0};
};

}  // namespace VRK::Test
