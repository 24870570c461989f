#pragma once
// What the broadcast client and the queue drains need of the plug-in host: its per-record
// dispatchers and the broadcast-code message callbacks. The plug-in host implements it;
// a recording dispatcher for tests is in net/tests/plugin_record_dispatch_fakes.h.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "net/broadcast/callback_registry.h"
#include "net/broadcast/market_records.h"

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::Net {

// Thread: each call says its own (the UI thread's drains, the broadcast and UDP workers).
class IPluginDispatch {
public:
    virtual ~IPluginDispatch() = default;
    // UI thread, from the 100 ms drains; the record is the drain's private copy.
    virtual void DispatchDepthRecord(BroadCastRecord* record) = 0;
    virtual void DispatchIndexRecord(IndexRecord* record) = 0;
    virtual void DispatchWatchRecord(BroadCastRecord* record) = 0;
    virtual void DispatchTerRecord(TerRecord* record) = 0;
    // UI thread, from the depth and watch drains, a bite of records at a time: first the
    // bite's contracts are looked up together (records[0..count), which stay put until the
    // bite is dispatched), then each record is dispatched with its place in the bite, in
    // order. A dispatcher that looks nothing up ahead dispatches each record as above.
    virtual void LookUpDepthBite(const BroadCastRecord* /*records*/, std::size_t /*count*/, CallbackBite& /*bite*/) {}
    virtual void LookUpWatchBite(const BroadCastRecord* /*records*/, std::size_t /*count*/, CallbackBite& /*bite*/) {}
    virtual void DispatchDepthInBite(BroadCastRecord* record, const CallbackBite& /*bite*/, std::size_t /*at*/)
    {
        DispatchDepthRecord(record);
    }
    virtual void DispatchWatchInBite(BroadCastRecord* record, const CallbackBite& /*bite*/, std::size_t /*at*/)
    {
        DispatchWatchRecord(record);
    }
    // UDP or broadcast worker thread: key points at offset 11 of the record being received.
    virtual void DispatchBroadCastRecord(const ContractKey* key) = 0;
    // UDP thread: one run of received records, as DispatchBroadCastRecord for each in order;
    // hashes[i] is ContractKeyHash of *keys[i]. A dispatcher that looks contracts up takes its
    // tables once for the run here rather than once per record.
    virtual void DispatchBroadCastRecords(const ContractKey* const* keys, const std::size_t* /*hashes*/,
                                          std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            DispatchBroadCastRecord(keys[i]);
    }
    // Broadcast worker thread.
    virtual void DispatchEventRecord(const ContractKey* key, const BroadCastEventRecord* record) = 0;
    // Broadcast worker thread: the plug-ins' callbacks for the message's code; returns the
    // saved position, which the reader is set back to.
    virtual std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader& reader, std::uint16_t savedPosition) = 0;
};

// Where the broadcast client hands quote records for the RTD server's connections.
// Thread: the broadcast client's worker; the RTD server guards its connections.
class IRtdRecordSink {
public:
    virtual ~IRtdRecordSink() = default;
    virtual void PushRecord(const BroadCastRecord& record) = 0;
};

}  // namespace VRK::Net
