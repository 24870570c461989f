#pragma once
// What the UI tests share: the test program's application and the pump of its queue
// (test_application.h), and an order entry that counts its live copies.

#include <any>
#include <atomic>

#include "base/session_codes/window_messages.h"
#include "ui/tests/test_application.h"

namespace VRK::UI::Test {

// An order-entry payload whose copies count themselves, so a test sees a freed payload.
struct CountedEntry {
    static inline std::atomic<int> Alive{0};
    int Value = 0;
    explicit CountedEntry(int value) : Value(value) { ++Alive; }
    CountedEntry(const CountedEntry& other) : Value(other.Value) { ++Alive; }
    CountedEntry& operator=(const CountedEntry&) = default;
    ~CountedEntry() { --Alive; }
};

// A heap WM_ORDER_RESPONSE payload, as the order poster makes it.
inline VRK::Platform::LPARAM NewCountedEntry(int value)
{
    return reinterpret_cast<VRK::Platform::LPARAM>(new std::any(CountedEntry(value)));
}

}  // namespace VRK::UI::Test
