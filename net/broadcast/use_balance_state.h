#pragma once
// CUseBalanceState: the state of the frame's "use balance" request, which the session hub
// owns and the frame's command begins and ends.

#include <atomic>

namespace VRK::Net {

// The frame's "use balance" request: one at a time, its total summed from the trades that
// answer it. Thread: any (atomics); the frame's command begins and ends it on the UI thread,
// the trade messages add and the dispatch takes the request on the session's thread.
class CUseBalanceState {
public:
    // False while a request is already out; otherwise it is out now with a zero total.
    bool Begin()
    {
        if (m_requested.exchange(true))
            return false;
        m_total = 0.0;
        return true;
    }
    // The reply, a timeout or a lost connection ends it.
    void End() { m_requested = false; }
    void SetRequested(bool on) { m_requested = on; }
    bool Requested() const { return m_requested.load(); }
    bool TakeRequested() { return m_requested.exchange(false); }
    void Add(double value) { m_total.fetch_add(value); }
    double Total() const { return m_total.load(); }

private:
    std::atomic<bool> m_requested{false};
    std::atomic<double> m_total{0.0};
};

}  // namespace VRK::Net
