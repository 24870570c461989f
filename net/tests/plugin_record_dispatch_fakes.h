/*
 * Copies what a broadcast dispatch passes on into one list per kind of call, for a test to read
 * back. Keep and Copy share one mutex, so records may arrive on one thread while another reads.
 * Order is kept within a list, but not between lists.
 */
#pragma once
// A recording plug-in dispatcher (net/broadcast/plugin_record_dispatch.h) for tests.

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "net/broadcast/plugin_record_dispatch.h"

namespace VRK::Net {

// Records every dispatch; thread-safe.
class CRecordingPluginDispatch final : public IPluginDispatch {
public:
    void DispatchDepthRecord(BroadCastRecord* record) override { Keep(m_depth, *record); }
    void DispatchIndexRecord(IndexRecord* record) override { Keep(m_index, *record); }
    void DispatchWatchRecord(BroadCastRecord* record) override { Keep(m_watch, *record); }
    void DispatchTerRecord(TerRecord* record) override { Keep(m_ter, *record); }
    void DispatchBroadCastRecord(const ContractKey* key) override
    {
        BroadCastRecord record;
        // Only the key is passed, so the record is found by stepping back from it by the Key
        // member's offset. The key must therefore lie inside a whole BroadCastRecord; a key
        // standing alone would make this read foreign memory.
        std::memcpy(&record, reinterpret_cast<const char*>(key) - offsetof(BroadCastRecord, Key), sizeof record);
        Keep(m_immediate, record);
    }
    void DispatchEventRecord(const ContractKey* key, const BroadCastEventRecord* record) override
    {
        std::lock_guard guard(m_mutex);
        // Key and record are copied, so neither pointer needs to outlive the call; both must be
        // non-null.
        m_events.push_back({*key, *record});
    }
    std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader&, std::uint16_t savedPosition) override
    {
        std::lock_guard guard(m_mutex);
        ++m_messageCallbacks;
        // Hands the position back unchanged and leaves the reader alone, as if no callback had
        // read anything.
        return savedPosition;
    }

    struct Event {
        ContractKey key;
        BroadCastEventRecord record;
    };
    std::vector<BroadCastRecord> Depth() const { return Copy(m_depth); }
    std::vector<IndexRecord> Index() const { return Copy(m_index); }
    std::vector<BroadCastRecord> Watch() const { return Copy(m_watch); }
    std::vector<TerRecord> Ter() const { return Copy(m_ter); }
    std::vector<BroadCastRecord> Immediate() const { return Copy(m_immediate); }
    std::vector<Event> Events() const { return Copy(m_events); }
    int MessageCallbacks() const
    {
        std::lock_guard guard(m_mutex);
        return m_messageCallbacks;
    }

private:
    template <class T>
    void Keep(std::vector<T>& into, const T& value)
    {
        std::lock_guard guard(m_mutex);
        into.push_back(value);
    }
    // The copy is finished before the guard lets go, so the caller's list no longer changes with
    // later dispatches.
    template <class T>
    std::vector<T> Copy(const std::vector<T>& from) const
    {
        std::lock_guard guard(m_mutex);
        return from;
    }

    mutable std::mutex m_mutex;
    std::vector<BroadCastRecord> m_depth, m_immediate;
    std::vector<IndexRecord> m_index;
    std::vector<BroadCastRecord> m_watch;
    std::vector<TerRecord> m_ter;
    std::vector<Event> m_events;
    int m_messageCallbacks = 0;
};

}  // namespace VRK::Net
