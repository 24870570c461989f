#include "net/callback_registry.h"

namespace VRK::Net {

void CallbackRegistry::AddRef(const ContractKey& key, RecordCallback callback)
{
    std::lock_guard guard(m_lock);
    ++m_map[key][callback];
}

void CallbackRegistry::Release(const ContractKey& key, RecordCallback callback)
{
    std::lock_guard guard(m_lock);
    auto entry = m_map.find(key);
    if (entry == m_map.end()) {
        return;
    }
    auto it = entry->second.find(callback);
    if (it == entry->second.end()) {
        return;
    }
    if (--it->second < 1) {
        entry->second.erase(it);
    }
}

void CallbackRegistry::GetCallbacks(CallbackCounts& out, const ContractKey& key) const
{
    std::lock_guard guard(m_lock);
    auto entry = m_map.find(key);
    if (entry == m_map.end()) {
        out.clear();
    } else {
        out = entry->second;
    }
}

bool CallbackRegistry::Contains(const ContractKey& key) const
{
    std::lock_guard guard(m_lock);
    return m_map.count(key) != 0;
}

}  // namespace VRK::Net
