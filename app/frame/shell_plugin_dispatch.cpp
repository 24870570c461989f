#include "app/frame/shell_plugin_dispatch.h"

#include <cstdio>

#include "base/vrk_log.h"
#include "net/position_quote_sink.h"

namespace VRK::KORV {

void CShellPluginDispatch::DispatchDepthRecord(VRK::Net::BroadCastRecord* record)
{
    const VRK::Net::ContractKey key = record->Key;
    if (m_quotes != nullptr) {
        const double buy = record->Bid[0].Price;
        const double sell = record->Ask[0].Price;
        m_quotes->OnPriceUpdate(key, record->LTP, buy, sell, record->Close);
    }
    CallCallbacks(m_depth, key, record);
}

void CShellPluginDispatch::DispatchWatchRecord(VRK::Net::WatchRecord* record)
{
    const VRK::Net::ContractKey key = record->Key;
    if (m_quotes != nullptr)
        m_quotes->OnPriceUpdate(key, record->LTP, record->BuyPrice, record->SellPrice, record->Close);
    CallCallbacks(m_watch, key, record);
}

void CShellPluginDispatch::CallCallbacks(VRK::Net::CallbackRegistry& registry, const VRK::Net::ContractKey& key,
                                         void* record)
{
    // A copy: a callback may subscribe or release while the walk goes on.
    VRK::Net::CallbackCounts nested;
    VRK::Net::CallbackCounts& callbacks = m_walking ? nested : m_scratch;
    const bool outer = !m_walking;
    m_walking = true;
    registry.GetCallbacks(callbacks, key);
    for (const auto& [callback, count] : callbacks) {
        if (callback == nullptr || count <= 0)
            continue;
        if (!m_switchedOff.empty() && m_switchedOff.count(callback) != 0)
            continue;
        try {
            callback(record);
        } catch (...) {
            m_switchedOff.insert(callback);
            char line[96];
            std::snprintf(line, sizeof line, "quote callback %p threw; switched off",
                          reinterpret_cast<void*>(callback));
            VRK::Util::CVRKLog::Log(line, 0, "VRK::KORV::CShellPluginDispatch::CallCallbacks", __LINE__);
        }
    }
    if (outer)
        m_walking = false;
}

}  // namespace VRK::KORV
