/*
 * Stands in for the receiver of engine notices: SendNotice stores finished messages in arrival
 * order and returns a settable answer, while Notices hands out a copy of the list, both under one
 * mutex.
 */
#pragma once
// A notice sink that keeps the plain bytes of every message it is offered.

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/wire/tag_value.h"
#include "positions/position_notice_sink.h"

namespace VRK::KORV::Testing {

class CRecordingNoticeSink final : public IPositionNoticeSink {
public:
    int SendNotice(VRK::Base::CTagValueMessage& message) override
    {
        std::lock_guard lock(m_mutex);
        // Completes the message before its plain bytes are read.
        message.Finish();
        m_notices.emplace_back(message.GetPlainData(), message.GetPlainData() + message.GetPlainSize());
        return m_answer;
    }
    std::vector<std::vector<std::uint8_t>> Notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    void SetAnswer(int answer) { m_answer = answer; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_notices;
    int m_answer = 1;
};

}  // namespace VRK::KORV::Testing
