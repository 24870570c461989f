#pragma once
// The plug-ins' live market data: copies out of the last-value caches, subscriptions by
// contract (the host tables the fan-out reads, the queues' subscribed-key maps the client
// subscribes again after each connection, and the client's own reference counts),
// snapshots and raw sends on the broadcast session.

#include <cstdint>

#include "net/broadcast/market_records.h"
#include "plugins/handle_registry.h"

namespace VRK::Base {
class CTagValueReader;
}
namespace VRK::Net {
class CBroadcastOwner;
class CallbackRegistry;
class SessionHub;
}  // namespace VRK::Net
namespace VRK::Plugins {
class CPluginHost;
}

namespace VRK::KORV::Exports {

// What the exports ask of the broadcast client: the client's owner in the program, a
// recording fake in tests. Thread: any; the owner's locks guard the client.
class IBroadcastRequests {
public:
    virtual ~IBroadcastRequests() = default;
    virtual bool Exists() const = 0;
    // The client's session has logged in (its subscriptions go out).
    virtual bool Connected() const = 0;
    virtual void AddBroadCastRequest(const VRK::Net::ContractKey& key, std::uint32_t type, std::uint8_t value) = 0;
    virtual void RemoveBroadCastRequest(const VRK::Net::ContractKey& key, std::uint32_t type) = 0;
    virtual void AddFilterRequest(const VRK::Net::ContractKey& key) = 0;
    virtual void RemoveFilterRequest(const VRK::Net::ContractKey& key) = 0;
    // The record filled for its key; false when the client could not.
    virtual bool SingleBroadCastRequest(VRK::Net::BroadCastRecord& record) = 0;
    // Sends a finished message as it stands; false when it did not go out.
    virtual bool Send(VRK::Base::CTagValueReader& message) = 0;
};

// The program's: every call through the owner, so no client is deleted under it. Thread: any
// caller's; the owner's lock guards the client.
class CBroadcastOwnerRequests final : public IBroadcastRequests {
public:
    explicit CBroadcastOwnerRequests(VRK::Net::CBroadcastOwner& owner) : m_owner(owner) {}
    bool Exists() const override;
    bool Connected() const override;
    void AddBroadCastRequest(const VRK::Net::ContractKey& key, std::uint32_t type, std::uint8_t value) override;
    void RemoveBroadCastRequest(const VRK::Net::ContractKey& key, std::uint32_t type) override;
    void AddFilterRequest(const VRK::Net::ContractKey& key) override;
    void RemoveFilterRequest(const VRK::Net::ContractKey& key) override;
    bool SingleBroadCastRequest(VRK::Net::BroadCastRecord& record) override;
    bool Send(VRK::Base::CTagValueReader& message) override;

private:
    VRK::Net::CBroadcastOwner& m_owner;
};

// Both texts of the key set: the only keys a subscription accepts.
bool IsSubscribableKey(const VRK::Net::ContractKey& key);

// Thread: any caller's thread (the plug-ins call on the UI thread). The caches, queues and
// registries lock themselves; the host's tables are changed under its table lock.
class CMarketDataService {
public:
    using ContractKey = VRK::Net::ContractKey;
    using HandleId = VRK::Plugins::HandleId;
    using ModuleId = VRK::Plugins::ModuleId;

    CMarketDataService(VRK::Net::SessionHub& net, VRK::Plugins::CPluginHost& host, IBroadcastRequests& broadcast);

    // Copies of the last values, taken under the cache's lock; false when there is none.
    bool GetWatch(const ContractKey& key, VRK::Net::BroadCastRecord& out) const;
    bool GetDepth(const ContractKey& key, VRK::Net::BroadCastRecord& out) const;
    // Adds the arrival callback under the record's key, then copies the depth queue's
    // record of key into record (a zeroed one carrying key when the queue has none).
    bool GetSyncDepth(HandleId callback, VRK::Net::BroadCastRecord& record, const ContractKey& key);

    void SubscribeWatch(const void* callback, const ContractKey& key);
    void SubscribeDepth(const void* callback, const ContractKey& key);
    void SubscribeIndex(HandleId callback, const ContractKey& key);
    // Copies the cached TER values into out (two doubles) and answers whether there were any.
    bool SubscribeTer(HandleId callback, const ContractKey& key, double* out, bool remove);
    void SubscribeFilter(HandleId callback, const ContractKey& key, bool remove);
    // False when the key was already in the depth queue's map (the module is still added).
    bool SubscribeScript(ModuleId module, std::int32_t type, const ContractKey& key);
    void SetTypeHandler(ModuleId module, HandleId handler, std::int32_t type);
    // One release of a watch (type 1) or depth (type 2) subscription, as message 32020 does.
    void ReleaseSubscription(const void* callback, const ContractKey& key, std::uint32_t type);

    // Only once the login reply named the data server.
    bool SingleBroadCastRequest(VRK::Net::BroadCastRecord& record);
    bool SendToDataFeed(VRK::Base::CTagValueReader& message);

private:
    // Asks the broadcast server for the key now when connected; otherwise the queues' maps
    // carry the key and the client subscribes it when it connects.
    void AddClientRequest(const ContractKey& key, std::uint32_t type);
    bool HasClient() const;

    VRK::Net::SessionHub& m_net;
    VRK::Plugins::CPluginHost& m_host;
    IBroadcastRequests& m_broadcast;
};

}  // namespace VRK::KORV::Exports
