#pragma once
// The shell's quote dispatch until the plug-in host takes it over: each drained depth or
// watch record first reaches the positions engine's quote entry, then the callbacks that
// plug-ins registered for the contract. A callback that throws is switched off for good.

#include <set>

#include "net/callback_registry.h"
#include "net/plugin_dispatch.h"

namespace VRK::KORV {

class IPositionQuoteSink;

// Thread: the record dispatchers run on the UI thread (the drain) and alone touch the
// scratch map and the switched-off callbacks, so no lock; the worker-thread entries do
// nothing here.
class CShellPluginDispatch final : public VRK::Net::IPluginDispatch {
public:
    CShellPluginDispatch(VRK::Net::CallbackRegistry& watchCallbacks, VRK::Net::CallbackRegistry& depthCallbacks)
        : m_watch(watchCallbacks), m_depth(depthCallbacks)
    {}
    // The positions engine's quote entry; null drops the prices (UI thread).
    void SetQuoteSink(IPositionQuoteSink* sink) { m_quotes = sink; }

    void DispatchDepthRecord(VRK::Net::BroadCastRecord* record) override;
    void DispatchIndexRecord(VRK::Net::IndexRecord*) override {}
    void DispatchWatchRecord(VRK::Net::WatchRecord* record) override;
    void DispatchTerRecord(VRK::Net::TerRecord*) override {}
    void DispatchBroadCastRecord(const VRK::Net::ContractKey*) override {}
    void DispatchEventRecord(const VRK::Net::ContractKey*, const VRK::Net::BroadCastEventRecord*) override {}
    std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader&, std::uint16_t savedPosition) override
    {
        return savedPosition;
    }

private:
    void CallCallbacks(VRK::Net::CallbackRegistry& registry, const VRK::Net::ContractKey& key, void* record);

    VRK::Net::CallbackRegistry& m_watch;
    VRK::Net::CallbackRegistry& m_depth;
    IPositionQuoteSink* m_quotes = nullptr;
    VRK::Net::CallbackCounts m_scratch;  // reused: a copy per record without new nodes
    bool m_walking = false;              // a callback that dispatches again gets its own copy
    std::set<VRK::Net::RecordCallback> m_switchedOff;
};

}  // namespace VRK::KORV
