#include "plugins/handle_registry.h"

namespace VRK::Plugins {

HandleId CHandleRegistry::Register(HandleKind kind, const void* address, ModuleId module)
{
    if (address == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto key = std::make_pair(kind, address);
    const auto found = m_byAddress.find(key);
    if (found != m_byAddress.end() && !IsGoneLocked(found->second))
        return found->second;
    m_entries.push_back(HandleEntry{kind, address, module});
    const HandleId id = m_entries.size();
    m_byAddress[key] = id;
    return id;
}

bool CHandleRegistry::Resolve(HandleId id, HandleKind kind, HandleEntry& entry) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (id == 0 || id > m_entries.size() || m_entries[id - 1].Kind != kind || IsGoneLocked(id))
        return false;
    entry = m_entries[id - 1];
    return true;
}

bool CHandleRegistry::IsGoneLocked(HandleId id) const
{
    const auto watched = m_watched.find(id);
    return watched != m_watched.end() && watched->second.isNull();
}

HandleId CHandleRegistry::RegisterWindow(QObject* window, ModuleId module)
{
    const HandleId id = Register(HandleKind::Window, window, module);
    if (id != 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_watched.try_emplace(id, window);
    }
    return id;
}

QObject* CHandleRegistry::ResolveWindow(HandleId id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (id == 0 || id > m_entries.size() || m_entries[id - 1].Kind != HandleKind::Window)
        return nullptr;
    const auto watched = m_watched.find(id);
    return watched == m_watched.end() ? nullptr : watched->second.data();
}

}  // namespace VRK::Plugins
