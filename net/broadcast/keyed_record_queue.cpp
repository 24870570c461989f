#include "net/broadcast/keyed_record_queue.h"

#include "net/broadcast/plugin_record_dispatch.h"

namespace VRK::Net {

namespace {

// Records taken per hold of the queue's lock: a bite of depth records (24 KB) stays in the
// first-level cache between its copy out of the queue and its dispatch, where taking all
// 10,000 of a busy drain at once would write 3.7 MB only to read it back from memory.
constexpr std::size_t kDrainBite = 64;

static_assert(kDrainBite <= CallbackBite::kMost);

// Takes the `left` records that waited at the start from a ring, a bite at a time
// (take(out, most, hashes) as TakeUpTo), and hands each bite to dispatch(records, hashes,
// count), hashes[i] being the ContractKeyHash of records[i]'s key.
template <class R, class DispatchBite, class Take>
std::size_t DrainRing(std::size_t left, std::vector<R>& scratch, IPluginDispatch* host, DispatchBite dispatch,
                      Take take)
{
    std::size_t n = 0;
    // Sized once: the records are copied over the last drain's, never zeroed first.
    if (scratch.size() < kDrainBite)
        scratch.resize(kDrainBite);
    std::size_t hashes[kDrainBite];
    while (left > 0) {
        const std::size_t taken = take(scratch.data(), left < kDrainBite ? left : kDrainBite, hashes);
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

// The queue's ring.
template <class R, class DispatchBite>
std::size_t Drain(CKeyedRecordQueue<R>& queue, std::vector<R>& scratch, IPluginDispatch* host, DispatchBite dispatch)
{
    return DrainRing(
        queue.Pending(), scratch, host, dispatch,
        [&queue](R* out, std::size_t most, std::size_t* hashes) { return queue.TakeUpTo(out, most, hashes); });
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

std::size_t DrainFollowedWatch(CKeyedRecordQueue<BroadCastRecord>& depth, std::vector<BroadCastRecord>& scratch,
                               IPluginDispatch* host)
{
    return DrainRing(
        depth.FollowedPending(), scratch, host,
        WholeBite(host, &IPluginDispatch::LookUpWatchBite, &IPluginDispatch::DispatchWatchInBite),
        [&depth](BroadCastRecord* out, std::size_t most, std::size_t* hashes) {
            return depth.TakeFollowedUpTo(out, most, hashes);
        });
}

}  // namespace VRK::Net
