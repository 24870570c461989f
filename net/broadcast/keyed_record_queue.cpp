#include "net/broadcast/keyed_record_queue.h"

#include "net/broadcast/plugin_record_dispatch.h"

namespace VRK::Net {

namespace {

template <class R, class Dispatch>
std::size_t Drain(CKeyedRecordQueue<R>& queue, std::vector<R>& scratch, IPluginDispatch* host, Dispatch dispatch)
{
    scratch.clear();
    const std::size_t n = queue.TakeAll(scratch);
    if (host != nullptr) {
        for (R& record : scratch) {
            (host->*dispatch)(&record);
        }
    }
    return n;
}

}  // namespace

std::size_t DrainDepthQueue(CKeyedRecordQueue<BroadCastRecord>& queue, std::vector<BroadCastRecord>& scratch,
                            IPluginDispatch* host)
{
    return Drain(queue, scratch, host, &IPluginDispatch::DispatchDepthRecord);
}

std::size_t DrainIndexQueue(CKeyedRecordQueue<IndexRecord>& queue, std::vector<IndexRecord>& scratch,
                            IPluginDispatch* host)
{
    return Drain(queue, scratch, host, &IPluginDispatch::DispatchIndexRecord);
}

std::size_t DrainWatchQueue(CKeyedRecordQueue<WatchRecord>& queue, std::vector<WatchRecord>& scratch,
                            IPluginDispatch* host)
{
    return Drain(queue, scratch, host, &IPluginDispatch::DispatchWatchRecord);
}

std::size_t DrainTerQueue(CKeyedRecordQueue<TerRecord>& queue, std::vector<TerRecord>& scratch, IPluginDispatch* host)
{
    return Drain(queue, scratch, host, &IPluginDispatch::DispatchTerRecord);
}

}  // namespace VRK::Net
