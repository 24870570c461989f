#include "plugins/handle_registry.h"

namespace VRK::Plugins {

HandleId CHandleRegistry::Register(HandleKind kind, const void* address, ModuleId module)
{
    if (address == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto key = std::make_pair(kind, address);
    const auto found = m_byAddress.find(key);
    if (found != m_byAddress.end())
        return found->second;
    m_entries.push_back(HandleEntry{kind, address, module});
    const HandleId id = m_entries.size();
    m_byAddress.emplace(key, id);
    return id;
}

bool CHandleRegistry::Resolve(HandleId id, HandleKind kind, HandleEntry& entry) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (id == 0 || id > m_entries.size() || m_entries[id - 1].Kind != kind)
        return false;
    entry = m_entries[id - 1];
    return true;
}

}  // namespace VRK::Plugins
