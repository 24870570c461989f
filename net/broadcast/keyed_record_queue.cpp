#include "net/broadcast/keyed_record_queue.h"

#include "net/broadcast/callback_registry.h"
#include "net/broadcast/plugin_record_dispatch.h"

namespace VRK::Net {

namespace {

// Records taken per hold of the queue's lock: a bite of depth records (24 KB) stays in the
// first-level cache between its copy out of the queue and its dispatch, where taking all
// 10,000 of a busy drain at once would write 3.7 MB only to read it back from memory.
constexpr std::size_t kDrainBite = 64;

template <class R, class Dispatch>
std::size_t Drain(CKeyedRecordQueue<R>& queue, std::vector<R>& scratch, IPluginDispatch* host, Dispatch dispatch,
                  const CallbackRegistry* callbacks = nullptr)
{
    const ContractKey* keys[kDrainBite];
    std::size_t left = queue.Pending();
    std::size_t n = 0;
    while (left > 0) {
        scratch.clear();
        const std::size_t taken = queue.TakeUpTo(scratch, left < kDrainBite ? left : kDrainBite);
        if (taken == 0) {
            break;  // a nested drain took them
        }
        left -= taken;
        n += taken;
        if (host != nullptr) {
            if (callbacks != nullptr) {
                for (std::size_t i = 0; i < taken; ++i) {
                    keys[i] = &scratch[i].Key;
                }
                callbacks->Prefetch(keys, taken);
            }
            for (R& record : scratch) {
                (host->*dispatch)(&record);
            }
        }
    }
    return n;
}

}  // namespace

std::size_t DrainDepthQueue(CKeyedRecordQueue<BroadCastRecord>& queue, std::vector<BroadCastRecord>& scratch,
                            IPluginDispatch* host, const CallbackRegistry* callbacks)
{
    return Drain(queue, scratch, host, &IPluginDispatch::DispatchDepthRecord, callbacks);
}

std::size_t DrainIndexQueue(CKeyedRecordQueue<IndexRecord>& queue, std::vector<IndexRecord>& scratch,
                            IPluginDispatch* host)
{
    return Drain(queue, scratch, host, &IPluginDispatch::DispatchIndexRecord);
}

std::size_t DrainWatchQueue(CKeyedRecordQueue<WatchRecord>& queue, std::vector<WatchRecord>& scratch,
                            IPluginDispatch* host, const CallbackRegistry* callbacks)
{
    return Drain(queue, scratch, host, &IPluginDispatch::DispatchWatchRecord, callbacks);
}

std::size_t DrainTerQueue(CKeyedRecordQueue<TerRecord>& queue, std::vector<TerRecord>& scratch, IPluginDispatch* host)
{
    return Drain(queue, scratch, host, &IPluginDispatch::DispatchTerRecord);
}

}  // namespace VRK::Net
