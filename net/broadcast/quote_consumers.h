#pragma once
// The drained quotes' one sink with its two consumers: the net-position engine first, so
// positions mark to market with the prices the windows show, then the plug-ins' fan-out.
// Either may be missing; positions move with no plug-in host at all.

#include <cstdint>

#include "net/broadcast/market_records.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/broadcast/position_quote_sink.h"

namespace VRK::Net {

// Thread: the record dispatchers on the UI thread (the 100 ms drains); the broadcast
// worker's calls go to the plug-ins only, on the worker's thread.
class CQuoteConsumers final : public IPluginDispatch {
public:
    CQuoteConsumers(VRK::KORV::IPositionQuoteSink* positions, IPluginDispatch* plugins)
        : m_positions(positions), m_plugins(plugins)
    {}

    void DispatchDepthRecord(BroadCastRecord* record) override;
    void DispatchIndexRecord(IndexRecord* record) override;
    void DispatchWatchRecord(BroadCastRecord* record) override;
    void DispatchTerRecord(TerRecord* record) override;
    void LookUpDepthBite(const BroadCastRecord* records, std::size_t count, CallbackBite& bite) override;
    void LookUpWatchBite(const BroadCastRecord* records, std::size_t count, CallbackBite& bite) override;
    void DispatchDepthInBite(BroadCastRecord* record, const CallbackBite& bite, std::size_t at) override;
    void DispatchWatchInBite(BroadCastRecord* record, const CallbackBite& bite, std::size_t at) override;
    void DispatchBroadCastRecord(const ContractKey* key) override;
    void DispatchBroadCastRecords(const ContractKey* const* keys, const std::size_t* hashes,
                                  std::size_t count) override;
    void DispatchEventRecord(const ContractKey* key, const BroadCastEventRecord* record) override;
    std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader& reader, std::uint16_t savedPosition) override;

private:
    VRK::KORV::IPositionQuoteSink* m_positions;
    IPluginDispatch* m_plugins;
};

}  // namespace VRK::Net
