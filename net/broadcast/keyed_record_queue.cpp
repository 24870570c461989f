#include "net/broadcast/keyed_record_queue.h"

#include "net/broadcast/plugin_record_dispatch.h"

namespace VRK::Net {

namespace {

// Records taken per hold of the queue's lock: a bite of depth records (24 KB) stays in the
// first-level cache between its copy out of the queue and its dispatch, where taking all
// 10,000 of a busy drain at once would write 3.7 MB only to read it back from memory.
constexpr std::size_t kDrainBite = 64;

static_assert(kDrainBite <= CallbackBite::kMost);

// Takes what waited at the start, a bite at a time, and hands each bite to
// dispatch(records, hashes, count), hashes[i] being the ContractKeyHash of records[i]'s key.
template <class R, class DispatchBite>
std::size_t Drain(CKeyedRecordQueue<R>& queue, std::vector<R>& scratch, IPluginDispatch* host, DispatchBite dispatch)
{
    std::size_t left = queue.Pending();
    std::size_t n = 0;
    // Sized once: the records are copied over the last drain's, never zeroed first.
    if (scratch.size() < kDrainBite)
        scratch.resize(kDrainBite);
    std::size_t hashes[kDrainBite];
    while (left > 0) {
        const std::size_t taken = queue.TakeUpTo(scratch.data(), left < kDrainBite ? left : kDrainBite, hashes);
        if (taken == 0) {
            break;  // a nested drain took them
        }
        left -= taken;
        n += taken;
        if (host != nullptr)
            dispatch(scratch.data(), hashes, taken);
    }
    return n;
}

// One by one, as the host takes them.
template <class R>
auto EachRecord(IPluginDispatch* host, void (IPluginDispatch::*dispatch)(R*))
{
    return [host, dispatch](R* records, const std::size_t*, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            (host->*dispatch)(&records[i]);
    };
}

// The bite's contracts looked up together first, then each record with its place in the bite.
template <class R>
auto WholeBite(IPluginDispatch* host, void (IPluginDispatch::*lookUp)(const R*, std::size_t, CallbackBite&),
               void (IPluginDispatch::*dispatch)(R*, const CallbackBite&, std::size_t))
{
    return [host, lookUp, dispatch](R* records, const std::size_t* hashes, std::size_t count) {
        CallbackBite bite;
        bite.KeyHashes = hashes;
        (host->*lookUp)(records, count, bite);
        for (std::size_t i = 0; i < count; ++i)
            (host->*dispatch)(&records[i], bite, i);
    };
}

}  // namespace

std::size_t DrainDepthQueue(CKeyedRecordQueue<BroadCastRecord>& queue, std::vector<BroadCastRecord>& scratch,
                            IPluginDispatch* host)
{
    return Drain(queue, scratch, host,
                 WholeBite(host, &IPluginDispatch::LookUpDepthBite, &IPluginDispatch::DispatchDepthInBite));
}

std::size_t DrainIndexQueue(CKeyedRecordQueue<IndexRecord>& queue, std::vector<IndexRecord>& scratch,
                            IPluginDispatch* host)
{
    return Drain(queue, scratch, host, EachRecord(host, &IPluginDispatch::DispatchIndexRecord));
}

std::size_t DrainWatchQueue(CKeyedRecordQueue<BroadCastRecord>& queue, std::vector<BroadCastRecord>& scratch,
                            IPluginDispatch* host)
{
    return Drain(queue, scratch, host,
                 WholeBite(host, &IPluginDispatch::LookUpWatchBite, &IPluginDispatch::DispatchWatchInBite));
}

std::size_t DrainTerQueue(CKeyedRecordQueue<TerRecord>& queue, std::vector<TerRecord>& scratch, IPluginDispatch* host)
{
    return Drain(queue, scratch, host, EachRecord(host, &IPluginDispatch::DispatchTerRecord));
}

}  // namespace VRK::Net
