/*
 * Keeps what a message dispatch passes to its plug-ins and its download sequence, so that a test
 * can compare it afterwards. The test first sets the answers with TakeCode or SetCursor, since
 * they steer what the dispatch is told from then on, then runs the dispatch and reads Offers or
 * Calls. Each fake guards its state with its own mutex and hands out copies, so one thread may
 * dispatch while another looks.
 */
#pragma once
// Recording fakes of the message dispatch's seams (net/access/access_dispatch.h).

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/wire/tag_value.h"
#include "net/access/access_dispatch.h"

namespace VRK::Net {

// Records each offer: the code and the bytes from the offered position to the end. A code
// marked taken gets one field read, as a plug-in callback would.
class CRecordingServerMessagePlugins final : public IServerMessagePlugins {
public:
    // The bytes stay empty when the offered position is at or behind the reader's end.
    struct Offer {
        MessageCode code;
        std::vector<std::uint8_t> bytes;
    };
    bool DispatchServerMessage(VRK::Base::CTagValueReader& reader, std::uint16_t position) override;
    void TakeCode(MessageCode code);
    std::vector<Offer> Offers() const;

private:
    mutable std::mutex m_mutex;
    std::vector<MessageCode> m_taken;
    std::vector<Offer> m_offers;
};

// Records every call in order as text ("missing 9101 taken", "step 7002", ...).
class CRecordingDownloadSequence final : public IDownloadSequence {
public:
    void OnConnectStatus(VRK::Base::CTagValueReader&) override { Note("connect"); }
    void ReportMissingMessageCode(MessageCode code, VRK::Base::CTagValueReader&, bool taken) override
    {
        Note("missing " + std::to_string(code) + (taken ? " taken" : ""));
    }
    void SendNextSequenceRequest() override { Note("next"); }
    // Answers from the cursor the test set and leaves no note, so Calls() does not show that it
    // was asked.
    bool CursorEntry(MessageSequenceEntry& entry) const override;
    void StepCursorBack() override { Note("back"); }
    void RemoveAwaitedResponse(MessageCode requestCode) override { Note("remove " + std::to_string(requestCode)); }
    void ClearPendingPreLoginText() override { Note("clear pre-login text"); }
    void OnMasterNotImplemented() override { Note("master not implemented"); }
    void OnMasterDownloadStep(MessageCode code, VRK::Base::CTagValueReader&) override
    {
        Note("master step " + std::to_string(code));
    }
    void OnSymbolInfoDownloadStep(VRK::Base::CTagValueReader&) override { Note("symbol step"); }
    void OnOptVolatilityDownloadStep(VRK::Base::CTagValueReader&) override { Note("volatility step"); }
    void OnMasterTime(VRK::Base::CTagValueReader&) override { Note("master time"); }
    void OnSymbolInfoTime(VRK::Base::CTagValueReader&) override { Note("symbol time"); }
    void OnVolatilityTime(VRK::Base::CTagValueReader&) override { Note("volatility time"); }
    void OnHoliday(VRK::Base::CTagValueReader&) override { Note("holiday"); }
    void OnPluginFile(VRK::Base::CTagValueReader&) override { Note("plugin file"); }

    void SetCursor(const MessageSequenceEntry& entry);
    std::vector<std::string> Calls() const;
    void ClearCalls();

private:
    // Takes the mutex itself: a caller already holding it would deadlock, as std::mutex is not
    // recursive.
    void Note(std::string call);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    bool m_hasCursor = false;
    MessageSequenceEntry m_cursor;
};

// Records the offer before looking the code up, so refused offers are listed as well; for a
// refused code the reader is not repositioned.
inline bool CRecordingServerMessagePlugins::DispatchServerMessage(VRK::Base::CTagValueReader& reader,
                                                                  std::uint16_t position)
{
    std::lock_guard guard(m_mutex);
    const MessageCode code = reader.GetCode();
    const std::uint16_t end = reader.GetEnd();
    Offer offer{code, {}};
    // Position 10 with end 14 keeps four bytes. Without the check a position behind the end would
    // give assign a reversed range.
    if (position < end)
        offer.bytes.assign(reader.GetData() + position, reader.GetData() + end);
    m_offers.push_back(std::move(offer));
    if (std::find(m_taken.begin(), m_taken.end(), code) == m_taken.end())
        return false;
    // Goes back to the offered position, then passes one tag and its value. The answer is whether
    // the reader moved, so even a code marked taken yields false if it ends where it began.
    reader.SetPosition(position);
    reader.NextTag();
    reader.SkipValue();
    return reader.GetPosition() != position;
}

inline void CRecordingServerMessagePlugins::TakeCode(MessageCode code)
{
    std::lock_guard guard(m_mutex);
    m_taken.push_back(code);
}

inline std::vector<CRecordingServerMessagePlugins::Offer> CRecordingServerMessagePlugins::Offers() const
{
    std::lock_guard guard(m_mutex);
    return m_offers;
}

// Without a cursor the caller's entry is left as it was.
inline bool CRecordingDownloadSequence::CursorEntry(MessageSequenceEntry& entry) const
{
    std::lock_guard guard(m_mutex);
    if (!m_hasCursor)
        return false;
    entry = m_cursor;
    return true;
}

inline void CRecordingDownloadSequence::SetCursor(const MessageSequenceEntry& entry)
{
    std::lock_guard guard(m_mutex);
    m_cursor = entry;
    m_hasCursor = true;
}

inline std::vector<std::string> CRecordingDownloadSequence::Calls() const
{
    std::lock_guard guard(m_mutex);
    return m_calls;
}

// Drops the notes only; a cursor set before stays in force, so a test can clear between two steps.
inline void CRecordingDownloadSequence::ClearCalls()
{
    std::lock_guard guard(m_mutex);
    m_calls.clear();
}

inline void CRecordingDownloadSequence::Note(std::string call)
{
    std::lock_guard guard(m_mutex);
    m_calls.push_back(std::move(call));
}

}  // namespace VRK::Net
