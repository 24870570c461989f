/*
 * Connects plug-in market data calls to the session's feed, the plug-in host's subscription tables
 * and the broadcast client. A typical subscription checks the key, asks the client for it if the
 * session is connected, registers who is to be called, and records the key in a queue's map so
 * that it is subscribed on a later connection. Reads copy from the caches and never wait for the
 * server. The owner adapter at the top passes the client requests on to the broadcast owner.
 */
#include "app/exports/market_data_service.h"

#include <mutex>

#include "base/wire/tag_value.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/broadcast_owner.h"
#include "net/broadcast/session_hub.h"
#include "plugins/plugin_host.h"

namespace VRK::KORV::Exports {

using VRK::Net::BroadCastRecord;
using VRK::Net::ContractKey;

bool CBroadcastOwnerRequests::Exists() const { return m_owner.Running(); }

bool CBroadcastOwnerRequests::Connected() const
{
    // Stays false unless the owner runs the callback, so having no client to use reads as not
    // connected.
    bool connected = false;
    m_owner.Use([&](VRK::Net::CaBroadcast& client) { connected = client.SubscriptionsEnabled(); });
    return connected;
}

void CBroadcastOwnerRequests::AddBroadCastRequest(const ContractKey& key, std::uint32_t type, std::uint8_t value)
{
    m_owner.AddBroadCastRequest(key, type, value);
}

void CBroadcastOwnerRequests::RemoveBroadCastRequest(const ContractKey& key, std::uint32_t type)
{
    m_owner.RemoveBroadCastRequest(key, type);
}

void CBroadcastOwnerRequests::AddFilterRequest(const ContractKey& key) { m_owner.AddFilterRequest(key); }

void CBroadcastOwnerRequests::RemoveFilterRequest(const ContractKey& key) { m_owner.RemoveFilterRequest(key); }

bool CBroadcastOwnerRequests::SingleBroadCastRequest(BroadCastRecord& record)
{
    return m_owner.SingleBroadCastRequest(record);
}

bool CBroadcastOwnerRequests::Send(VRK::Base::CTagValueReader& message)
{
    // The result is carried out of the callback by reference; it starts as false so that a
    // callback that never ran counts as not sent.
    bool sent = false;
    m_owner.Use([&](VRK::Net::CaBroadcast& client) { sent = client.SendReader(message); });
    return sent;
}

// Looking at the first character is enough, since an empty text begins with its terminator.
bool IsSubscribableKey(const ContractKey& key) { return key.Exchange[0] != '\0' && key.SecurityID[0] != '\0'; }

CMarketDataService::CMarketDataService(VRK::Net::SessionHub& net, VRK::Plugins::CPluginHost& host,
                                       IBroadcastRequests& broadcast)
    : m_net(net), m_host(host), m_broadcast(broadcast)
{}

bool CMarketDataService::GetWatch(const ContractKey& key, VRK::Net::BroadCastRecord& out) const
{
    return VRK::Net::CopyWatchRecord(m_net.Feed().DepthQueue(), m_net.Feed().WatchCache(), key, out);
}

bool CMarketDataService::GetDepth(const ContractKey& key, BroadCastRecord& out) const
{
    return m_net.Feed().DepthCache().Copy(key, out);
}

bool CMarketDataService::GetSyncDepth(HandleId callback, BroadCastRecord& record, const ContractKey& key)
{
    if (!IsSubscribableKey(key))
        return false;
    // Must come before GetOrCreate, which writes into record: the callback is registered under the
    // key the caller put there, which may differ from key.
    m_host.Subscriptions().Subscribe(VRK::Plugins::QuoteEvent::Arrival, record.Key, callback);
    m_net.Feed().DepthQueue().GetOrCreate(key, record);
    return true;
}

bool CMarketDataService::HasClient() const { return m_broadcast.Exists(); }

void CMarketDataService::AddClientRequest(const ContractKey& key, std::uint32_t type)
{
    // Before the session connects the queues' maps carry the key; the client subscribes
    // them when it connects.
    if (HasClient() && m_broadcast.Connected())
        m_broadcast.AddBroadCastRequest(key, type, 0);
}

void CMarketDataService::SubscribeWatch(const void* callback, const ContractKey& key)
{
    if (!IsSubscribableKey(key))
        return;
    AddClientRequest(key, VRK::Net::kSubscribeWatch);
    // The registry holds plain function addresses, so the caller's pointer is cast to its callback
    // type. ReleaseSubscription makes the same cast, and a release has to pass the same address
    // and key to match.
    m_net.Feed().WatchCallbacks().AddRef(key, reinterpret_cast<VRK::Net::RecordCallback>(const_cast<void*>(callback)));
    // Done whether or not a request went out above; before the connection this entry is what
    // carries the subscription.
    m_net.Feed().WatchQueue().SetKeyType(key, VRK::Net::kSubscribeWatch);
}

void CMarketDataService::SubscribeDepth(const void* callback, const ContractKey& key)
{
    if (!IsSubscribableKey(key))
        return;
    AddClientRequest(key, VRK::Net::kSubscribeDepth);
    m_net.Feed().DepthCallbacks().AddRef(key, reinterpret_cast<VRK::Net::RecordCallback>(const_cast<void*>(callback)));
    m_net.Feed().DepthQueue().SetKeyType(key, VRK::Net::kSubscribeDepth);
}

void CMarketDataService::SubscribeIndex(HandleId callback, const ContractKey& key)
{
    if (!IsSubscribableKey(key))
        return;
    AddClientRequest(key, VRK::Net::kSubscribeIndex);
    // Index callbacks are handles kept in the host's tables, unlike the watch and depth addresses,
    // so ReleaseSubscription does not cover them.
    m_host.Subscriptions().Subscribe(VRK::Plugins::QuoteEvent::Index, key, callback);
    m_net.Feed().IndexQueue().SetKeyType(key, VRK::Net::kSubscribeIndex);
}

bool CMarketDataService::SubscribeTer(HandleId callback, const ContractKey& key, double* out, bool remove)
{
    if (!IsSubscribableKey(key))
        return false;
    if (HasClient()) {
        // A removal needs only a client, while an addition also needs a connected session; an
        // addition made earlier waits in the TER queue's map.
        if (remove)
            m_broadcast.RemoveBroadCastRequest(key, VRK::Net::kSubscribeTer);
        else if (m_broadcast.Connected())
            m_broadcast.AddBroadCastRequest(key, VRK::Net::kSubscribeTer, 0);
    }
    if (remove) {
        m_host.Subscriptions().UnsubscribeTer(key, callback);
    } else {
        m_host.Subscriptions().Subscribe(VRK::Plugins::QuoteEvent::Ter, key, callback);
        m_net.Feed().TerQueue().SetKeyType(key, VRK::Net::kSubscribeTer);
    }
    VRK::Net::TerValues values;
    // The answer tells whether cached values exist, not whether subscribing worked: a first
    // subscription can return false and still be in place. A removal also copies the values. When
    // false is returned, out is left untouched.
    if (!m_net.Feed().TerCache().Copy(key, values))
        return false;
    if (out != nullptr) {
        out[0] = values.Value40109;
        out[1] = values.Value40110;
    }
    return true;
}

void CMarketDataService::SubscribeFilter(HandleId callback, const ContractKey& key, bool remove)
{
    // No queue map carries a filter key, so without a client there is nothing to remember the
    // request and the callback is not registered either.
    if (!IsSubscribableKey(key) || !HasClient())
        return;
    if (remove) {
        // The callback stays: a later subscription finds it again.
        m_broadcast.RemoveFilterRequest(key);
        return;
    }
    m_broadcast.AddFilterRequest(key);
    m_host.Subscriptions().Subscribe(VRK::Plugins::QuoteEvent::Event, key, callback);
}

bool CMarketDataService::SubscribeScript(ModuleId module, std::int32_t type, const ContractKey& key)
{
    if (module == VRK::Plugins::CPluginHost::kNoModule)
        return false;
    // The module is added before the map is asked, so a second module on the same key is still
    // registered although the call then returns false.
    m_host.Subscriptions().AddScriptSubscriber(key, module);
    AddClientRequest(key, static_cast<std::uint32_t>(type));
    // The key is not checked for empty texts here, and type goes on unchanged to both the client
    // and the depth queue.
    return m_net.Feed().DepthQueue().SetKeyType(key, static_cast<std::uint32_t>(type));
}

void CMarketDataService::SetTypeHandler(ModuleId module, HandleId handler, std::int32_t type)
{
    if (module == VRK::Plugins::CPluginHost::kNoModule)
        return;
    m_host.Subscriptions().SetTypeHandler(type, module, handler);
}

void CMarketDataService::ReleaseSubscription(const void* callback, const ContractKey& key, std::uint32_t type)
{
    const auto address = reinterpret_cast<VRK::Net::RecordCallback>(const_cast<void*>(callback));
    if (type == VRK::Net::kSubscribeWatch)
        m_net.Feed().WatchCallbacks().Release(key, address);
    else if (type == VRK::Net::kSubscribeDepth)
        m_net.Feed().DepthCallbacks().Release(key, address);
    else
        return;
    // Each release takes back one client request along with one callback reference. Types other
    // than watch and depth have returned by now, so they never reach the client.
    m_broadcast.RemoveBroadCastRequest(key, type);
}

bool CMarketDataService::SingleBroadCastRequest(BroadCastRecord& record)
{
    const bool named = !m_net.Broadcast().Endpoints().ServerAddress().empty();
    // The address is tested first, so before it is known the client is not asked and record stays
    // as the caller passed it.
    return named && m_broadcast.SingleBroadCastRequest(record);
}

bool CMarketDataService::SendToDataFeed(VRK::Base::CTagValueReader& message)
{
    return HasClient() && m_broadcast.Send(message);
}

}  // namespace VRK::KORV::Exports
