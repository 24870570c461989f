#include "net/broadcast/callback_registry.h"

#include <algorithm>

namespace VRK::Net {

const CallbackRegistry::Entry* CallbackRegistry::FindEntry(const ContractKey& key, std::size_t hash) const
{
    const std::uint32_t* number =
        m_index.Find(hash, [&](std::uint32_t n) { return ContractKeyEqual{}(m_entries[n].Key, key); });
    return number == nullptr ? nullptr : &m_entries[*number];
}

void CallbackRegistry::AddRef(const ContractKey& key, RecordCallback callback)
{
    std::lock_guard guard(m_lock);
    const std::size_t hash = ContractKeyHash{}(key);
    Entry* entry = FindEntry(key, hash);
    if (entry == nullptr) {
        entry = &m_entries.emplace_back();
        entry->Key = key;
        m_index.Insert(hash, static_cast<std::uint32_t>(m_entries.size() - 1));
    }
    if (entry->Spilled) {
        auto it = std::find_if(entry->More.begin(), entry->More.end(),
                               [callback](const auto& registered) { return registered.first == callback; });
        if (it == entry->More.end())
            entry->More.emplace_back(callback, 1);
        else
            ++it->second;
        return;
    }
    auto* begin = entry->Inline;
    auto* end = entry->Inline + entry->InlineCount;
    auto* it = std::find_if(begin, end, [callback](const auto& registered) { return registered.first == callback; });
    if (it != end) {
        ++it->second;
    } else if (entry->InlineCount < kInlineCallbacks) {
        *end = {callback, 1};
        ++entry->InlineCount;
    } else {
        entry->More.assign(begin, end);
        entry->More.emplace_back(callback, 1);
        entry->InlineCount = 0;
        entry->Spilled = true;
    }
}

void CallbackRegistry::Release(const ContractKey& key, RecordCallback callback)
{
    std::lock_guard guard(m_lock);
    Entry* entry = FindEntry(key, ContractKeyHash{}(key));
    if (entry == nullptr) {
        return;
    }
    const auto same = [callback](const auto& registered) { return registered.first == callback; };
    if (entry->Spilled) {
        auto it = std::find_if(entry->More.begin(), entry->More.end(), same);
        if (it != entry->More.end() && --it->second < 1)
            entry->More.erase(it);
        return;
    }
    auto* end = entry->Inline + entry->InlineCount;
    auto* it = std::find_if(entry->Inline, end, same);
    if (it != end && --it->second < 1) {
        // The rest keep their registration order.
        std::copy(it + 1, end, it);
        --entry->InlineCount;
    }
}

void CallbackRegistry::GetCallbacks(CallbackCounts& out, const ContractKey& key) const
{
    std::lock_guard guard(m_lock);
    const Entry* entry = FindEntry(key, ContractKeyHash{}(key));
    if (entry == nullptr)
        out.clear();
    else if (entry->Spilled)
        out.assign(entry->More.begin(), entry->More.end());
    else
        out.assign(entry->Inline, entry->Inline + entry->InlineCount);
}

bool CallbackRegistry::Contains(const ContractKey& key) const
{
    std::lock_guard guard(m_lock);
    return FindEntry(key, ContractKeyHash{}(key)) != nullptr;
}

}  // namespace VRK::Net
