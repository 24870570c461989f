#pragma once
// A message target for tests: records every message; an optional handler answers sent
// messages and may free posted payloads.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/message_target.h"

namespace VRK::Platform {

// Any thread; m_mutex guards the entries and the handler.
class CRecordingTarget final : public IMessageTarget {
public:
    struct Entry {
        std::uint32_t message;
        WPARAM wParam;
        LPARAM lParam;
        bool sent;
    };
    using Handler = std::function<LRESULT(const Entry&)>;

    void SetHandler(Handler handler);
    bool PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;

    std::vector<Entry> Entries() const;
    std::size_t Count(std::uint32_t message) const;
    // Waits until at least count messages of the kind were recorded; false at the time-out.
    // A waiter sleeps until a message comes rather than polling the count.
    bool WaitForCount(std::uint32_t message, std::size_t count, std::chrono::milliseconds timeout) const;
    void Clear();

private:
    LRESULT Record(const Entry& entry);

    std::size_t CountLocked(std::uint32_t message) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::vector<Entry> m_entries;
    Handler m_handler;
};

inline void CRecordingTarget::SetHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

inline LRESULT CRecordingTarget::Record(const Entry& entry)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
        handler = m_handler;
    }
    m_recorded.notify_all();
    return handler ? handler(entry) : 0;
}

inline bool CRecordingTarget::PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    Record({message, wParam, lParam, false});
    return true;
}

inline LRESULT CRecordingTarget::SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return Record({message, wParam, lParam, true});
}

inline std::vector<CRecordingTarget::Entry> CRecordingTarget::Entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

inline std::size_t CRecordingTarget::CountLocked(std::uint32_t message) const
{
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.message == message; }));
}

inline std::size_t CRecordingTarget::Count(std::uint32_t message) const
{
    std::lock_guard lock(m_mutex);
    return CountLocked(message);
}

inline bool CRecordingTarget::WaitForCount(std::uint32_t message, std::size_t count,
                                           std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_recorded.wait_for(lock, timeout, [&] { return CountLocked(message) >= count; });
}

inline void CRecordingTarget::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

}  // namespace VRK::Platform
