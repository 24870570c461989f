#pragma once
// Helpers shared by the net tests.

#include <chrono>
#include <thread>

namespace VRK::Net::Test {

// Polls until the condition holds or the time passes; the result of the last check.
template <class F>
bool WaitUntil(F condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace VRK::Net::Test
