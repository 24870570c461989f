#include "net/callback_registry.h"

#include <algorithm>

namespace VRK::Net {

namespace {

CallbackCounts::iterator FindCallback(CallbackCounts& counts, RecordCallback callback)
{
    return std::find_if(counts.begin(), counts.end(),
                        [callback](const auto& entry) { return entry.first == callback; });
}

}  // namespace

void CallbackRegistry::AddRef(const ContractKey& key, RecordCallback callback)
{
    std::lock_guard guard(m_lock);
    CallbackCounts& counts = m_map[key];
    auto it = FindCallback(counts, callback);
    if (it == counts.end())
        counts.emplace_back(callback, 1);
    else
        ++it->second;
}

void CallbackRegistry::Release(const ContractKey& key, RecordCallback callback)
{
    std::lock_guard guard(m_lock);
    auto entry = m_map.find(key);
    if (entry == m_map.end()) {
        return;
    }
    auto it = FindCallback(entry->second, callback);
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
        out.assign(entry->second.begin(), entry->second.end());
    }
}

bool CallbackRegistry::Contains(const ContractKey& key) const
{
    std::lock_guard guard(m_lock);
    return m_map.count(key) != 0;
}

}  // namespace VRK::Net
