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
    VRK::Net::CallbackCounts callbacks;
    registry.GetCallbacks(callbacks, key);
    for (const auto& [callback, count] : callbacks) {
        if (callback == nullptr || count <= 0)
            continue;
        {
            std::lock_guard guard(m_lock);
            if (m_switchedOff.count(callback) != 0)
                continue;
        }
        try {
            callback(record);
        } catch (...) {
            std::lock_guard guard(m_lock);
            m_switchedOff.insert(callback);
            char line[96];
            std::snprintf(line, sizeof line, "quote callback %p threw; switched off",
                          reinterpret_cast<void*>(callback));
            VRK::Util::CVRKLog::Log(line, 0, "VRK::KORV::CShellPluginDispatch::CallCallbacks", __LINE__);
        }
    }
}

}  // namespace VRK::KORV
