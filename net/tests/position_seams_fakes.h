#pragma once
// A recording positions-message seam (net/position_seams.h) for tests.

#include <mutex>
#include <vector>

#include "net/position_seams.h"

namespace VRK::Net {

// Records every call. Any thread; m_mutex guards what it records.
class CRecordingPositionMessages final : public IPositionMessages {
public:
    struct Eod {
        EodPositionRecord record;
        bool flag;
    };
    void ApplyServerPositions(VRK::Base::CTagValueReader&) override { Count(m_serverPositions); }
    void ApplyPositionHistory(VRK::Base::CTagValueReader&) override { Count(m_positionHistory); }
    void RecalcTotals() override { Count(m_recalcs); }
    void OnEOD(const EodPositionRecord& position, bool flag) override
    {
        std::lock_guard guard(m_mutex);
        m_eod.push_back({position, flag});
    }

    std::vector<Eod> EodPositions() const
    {
        std::lock_guard guard(m_mutex);
        return m_eod;
    }
    int ServerPositions() const { return Read(m_serverPositions); }
    int PositionHistory() const { return Read(m_positionHistory); }
    int Recalcs() const { return Read(m_recalcs); }

private:
    void Count(int& counter)
    {
        std::lock_guard guard(m_mutex);
        ++counter;
    }
    int Read(const int& counter) const
    {
        std::lock_guard guard(m_mutex);
        return counter;
    }

    mutable std::mutex m_mutex;
    std::vector<Eod> m_eod;
    int m_serverPositions = 0, m_positionHistory = 0, m_recalcs = 0;
};


}  // namespace VRK::Net
