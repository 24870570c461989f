#include "platform/message_target.h"

#include <algorithm>

namespace VRK::Platform {

void CRecordingTarget::SetHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

LRESULT CRecordingTarget::Record(const Entry& entry)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
        handler = m_handler;
    }
    return handler ? handler(entry) : 0;
}

bool CRecordingTarget::PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    Record({message, wParam, lParam, false});
    return true;
}

LRESULT CRecordingTarget::SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return Record({message, wParam, lParam, true});
}

std::vector<CRecordingTarget::Entry> CRecordingTarget::Entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::size_t CRecordingTarget::Count(std::uint32_t message) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                  [&](const Entry& e) { return e.message == message; }));
}

void CRecordingTarget::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

}  // namespace VRK::Platform
