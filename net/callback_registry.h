#pragma once
// Reference-counted per-contract callbacks through which plug-ins subscribe to watch and
// depth records. Threads: plug-in and UI threads; m_lock guards the map. Dispatchers call
// the callbacks from a copy, outside the lock, so a callback may subscribe or release.

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/vrk_lock.h"

#include "net/market_records.h"

namespace VRK::Net {

// A plug-in function taking a pointer to a record (valid during the call only).
using RecordCallback = void (*)(void* record);
// A contract has a handful of callbacks: a flat list copies into a reused buffer without
// allocating, which matters on the drain where every record looks its contract up.
using CallbackCounts = std::vector<std::pair<RecordCallback, std::int32_t>>;

class CallbackRegistry {
public:
    void AddRef(const ContractKey& key, RecordCallback callback);
    void Release(const ContractKey& key, RecordCallback callback);
    void GetCallbacks(CallbackCounts& out, const ContractKey& key) const;
    // Whether the key was ever registered, even when all its callbacks were released.
    bool Contains(const ContractKey& key) const;

private:
    mutable VRK::Thread::CVRKLock m_lock;
    std::unordered_map<ContractKey, CallbackCounts, ContractKeyHash, ContractKeyEqual> m_map;
};

}  // namespace VRK::Net
