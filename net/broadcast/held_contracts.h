#pragma once
// Contracts a subsystem keeps subscribed on the broadcast session besides the queues' key
// tables: the net positions ask for their contracts straight at the client. The server
// forgets every subscription with the connection it came on, so each new connection
// subscribes these again, as it does the keys.

#include <mutex>
#include <vector>

#include "net/broadcast/market_records.h"

namespace VRK::Net {

// Thread: called on the broadcast client's receive thread, right after a connect.
class IHeldContracts {
public:
    virtual ~IHeldContracts() = default;
    // Every contract to watch (subscription type 1) on the new connection, each once.
    virtual std::vector<ContractKey> HeldContracts() const = 0;
};

// The one holder a session's broadcast client asks on each connect. Thread: any. m_lock
// guards the holder and is held while it is asked, so a holder that left (Set(nullptr))
// is never called again; lock order: this lock, then the holder's own. Never Set from
// inside the holder's own lock.
class CHeldContractsSlot {
public:
    void Set(IHeldContracts* holder)
    {
        std::lock_guard guard(m_lock);
        m_holder = holder;
    }
    // The holder's contracts; none without a holder.
    std::vector<ContractKey> Contracts() const
    {
        std::lock_guard guard(m_lock);
        return m_holder != nullptr ? m_holder->HeldContracts() : std::vector<ContractKey>{};
    }

private:
    mutable std::mutex m_lock;
    IHeldContracts* m_holder = nullptr;
};

}  // namespace VRK::Net
