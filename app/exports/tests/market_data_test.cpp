/*
 * Drives the market data service against a session hub and a plugin host, with a fake in the
 * broadcast client's place that logs requests as text. A call goes from the service into the
 * callback tables, the feed's queues and caches and, where one exists, the client; the tests then
 * read the tables, the queue's key map and the fake's log. The fake starts as neither existing nor
 * connected, so a test that expects requests sets those flags before its first call. Two later
 * tests reach further out, through the real snapshot client and through the exported C functions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/exports/market_data_service.h"
#include "base/tests/packed_value.h"
#include "base/wire/tag_value.h"
#include "exports_test_support.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/session_hub.h"
#include "plugins/plugin_host.h"

using VRK::Testing::ByValue;

namespace VRK::KORV::Exports {
namespace {

using namespace Testing;
using VRK::Net::BroadCastRecord;
using VRK::Net::ContractKey;
using VRK::Plugins::QuoteEvent;

// A broadcast client as the exports see it: reference-counted subscriptions that send only
// for the first subscriber and the last remover, and the depth cache entry dropped with
// the last depth subscription, as the client keeps them.
class FakeBroadcast final : public IBroadcastRequests {
public:
    // Keeps a reference to the hub, so the hub must outlive the fake. It is needed only to drop
    // depth cache entries on removal.
    explicit FakeBroadcast(VRK::Net::SessionHub& net) : m_net(net) {}

    bool exists = false;
    bool connected = false;
    std::vector<std::string> sent;  // what reached the server, in order
    bool snapshotResult = false;

    bool Exists() const override { return exists; }
    bool Connected() const override { return connected; }
    void AddBroadCastRequest(const ContractKey& key, std::uint32_t type, std::uint8_t) override
    {
        // The map creates a missing count as 0, so the first add sees 0 and is logged, while a
        // second sees 1 and is not. The type is part of the key, so watch and depth on one
        // contract are counted apart.
        if (m_counts[{Text(key), type}]++ == 0)
            sent.push_back("add " + Text(key) + " " + std::to_string(type));
    }
    void RemoveBroadCastRequest(const ContractKey& key, std::uint32_t type) override
    {
        auto found = m_counts.find({Text(key), type});
        // An unknown key returns before anything is decremented. With two subscribers the count
        // goes from 2 to 1 and returns here; the next removal takes it to 0 and falls through.
        if (found == m_counts.end() || --found->second > 0)
            return;
        // Erasing the entry makes a further removal a no-op instead of driving the count below
        // zero.
        m_counts.erase(found);
        if (type == VRK::Net::kSubscribeDepth)
            m_net.Feed().DepthCache().Erase(key);
        sent.push_back("remove " + Text(key) + " " + std::to_string(type));
    }
    void AddFilterRequest(const ContractKey& key) override { sent.push_back("filter " + Text(key)); }
    void RemoveFilterRequest(const ContractKey& key) override { sent.push_back("unfilter " + Text(key)); }
    bool SingleBroadCastRequest(BroadCastRecord&) override
    {
        sent.push_back("snapshot");
        return snapshotResult;
    }
    // The log takes only the message code, and takes it even when unconnected; the return value
    // alone reports the connection.
    bool Send(VRK::Base::CTagValueReader& message) override
    {
        sent.push_back("send " + std::to_string(message.GetCode()));
        return connected;
    }

    // Gives texts such as "NSEFO:35001", used both as the count's key and in the log, so a change
    // of format here breaks the expected strings in the tests.
    static std::string Text(const ContractKey& key) { return std::string(key.Exchange) + ":" + key.SecurityID; }

private:
    VRK::Net::SessionHub& m_net;
    std::map<std::pair<std::string, std::uint32_t>, int> m_counts;
};

ContractKey Key(const char* exchange, const char* id)
{
    // Zeroing the key first is what ends the texts: the copies below stop one byte short of the
    // field, and strncpy adds no terminator when it cuts a long text.
    ContractKey key{};
    std::strncpy(key.Exchange, exchange, sizeof key.Exchange - 1);
    std::strncpy(key.SecurityID, id, sizeof key.SecurityID - 1);
    return key;
}

// The tests use only the addresses of these two, as two different subscribers; the bodies have
// nothing to do.
void WatchCallback(void*) {}
void OtherCallback(void*) {}

// Tells how many times a callback is registered for a key, by searching a copy of the registry's
// counts. A callback that is not registered gives 0, the same as one fully released.
std::int32_t Count(const VRK::Net::CallbackRegistry& registry, const ContractKey& key, const void* callback)
{
    VRK::Net::CallbackCounts counts;
    registry.GetCallbacks(counts, key);
    const auto wanted = reinterpret_cast<VRK::Net::RecordCallback>(const_cast<void*>(callback));
    for (const auto& [registered, count] : counts) {
        if (registered == wanted)
            return count;
    }
    return 0;
}

// GoogleTest builds a new fixture for each test, so the counts, caches and log start empty. The
// declaration order matters: the fake is constructed from the hub, and the service from the hub,
// host and fake, so those must come first.
class MarketDataTest : public ::testing::Test {
protected:
    VRK::Net::SessionHub net;
    VRK::Plugins::CPluginHost host;
    FakeBroadcast broadcast{net};
    CMarketDataService service{net, host, broadcast};
    const ContractKey nifty = Key("NSEFO", "35001");
    const void* watch = reinterpret_cast<const void*>(&WatchCallback);
    const void* other = reinterpret_cast<const void*>(&OtherCallback);

    // Reads the type a queue holds for a key, with 0 for a key that is not in its map.
    std::uint32_t SubscribedType(VRK::Net::CKeyedRecordQueue<BroadCastRecord>& queue, const ContractKey& key)
    {
        VRK::Net::SubscribedKeyMap keys;
        queue.GetSubscribedKeys(keys);
        const auto found = keys.find(key);
        return found == keys.end() ? 0 : found->second;
    }
};

TEST_F(MarketDataTest, SubscriptionsBeforeAndAfterConnect)
{
    struct Case {
        bool exists, connected;
        std::vector<std::string> sent;
    } cases[] = {
        {false, false, {}},  // no client yet: only the tables and the queue's map
        {true, false, {}},   // not connected: the client subscribes the map when it connects
        {true, true, {"add NSEFO:35001 1"}},
    };
    for (const Case& c : cases) {
        // Each case needs its own hub, fake and service. With shared ones the callback count would
        // reach 2 in the second case, and the check for 1 would fail.
        VRK::Net::SessionHub freshNet;
        FakeBroadcast fake(freshNet);
        fake.exists = c.exists;
        fake.connected = c.connected;
        CMarketDataService fresh(freshNet, host, fake);
        fresh.SubscribeWatch(watch, nifty);
        EXPECT_EQ(fake.sent, c.sent) << c.exists << c.connected;
        // The callback count and the queue's map must be filled in all three cases; only the
        // request to the client depends on its state.
        EXPECT_EQ(Count(freshNet.Feed().WatchCallbacks(), nifty, watch), 1);
        VRK::Net::SubscribedKeyMap keys;
        freshNet.Feed().WatchQueue().GetSubscribedKeys(keys);
        // This has to stop the test on failure, because at() below throws for a missing key.
        ASSERT_EQ(keys.count(nifty), 1u);
        EXPECT_EQ(keys.at(nifty), VRK::Net::kSubscribeWatch);
    }
}

// The same callback subscribing twice counts as two. Its count goes 2, 1, 0 over the two releases,
// and the log grows only on the second one.
TEST_F(MarketDataTest, SecondWatchSendsNothingAndTakesTwoReleases)
{
    broadcast.exists = broadcast.connected = true;
    service.SubscribeWatch(watch, nifty);
    service.SubscribeWatch(watch, nifty);
    EXPECT_EQ(broadcast.sent, (std::vector<std::string>{"add NSEFO:35001 1"}));
    EXPECT_EQ(Count(net.Feed().WatchCallbacks(), nifty, watch), 2);
    service.ReleaseSubscription(watch, nifty, VRK::Net::kSubscribeWatch);
    EXPECT_EQ(Count(net.Feed().WatchCallbacks(), nifty, watch), 1);
    // Still only the add from the first subscription: one holder is left, so no removal may go out
    // yet.
    EXPECT_EQ(broadcast.sent.size(), 1u);
    service.ReleaseSubscription(watch, nifty, VRK::Net::kSubscribeWatch);
    EXPECT_EQ(Count(net.Feed().WatchCallbacks(), nifty, watch), 0);
    EXPECT_EQ(broadcast.sent.back(), "remove NSEFO:35001 1");
}

TEST_F(MarketDataTest, DepthCopiesUntilTheLastRelease)
{
    broadcast.exists = broadcast.connected = true;
    service.SubscribeDepth(watch, nifty);
    // A different callback on the same key shares the depth subscription, so the first release
    // below must leave the cached record in place.
    service.SubscribeDepth(other, nifty);
    BroadCastRecord record{};
    record.Key = nifty;
    record.LTP = 101.5;
    net.Feed().DepthCache().Store(nifty, record);

    BroadCastRecord copy{};
    ASSERT_TRUE(service.GetDepth(nifty, copy));
    EXPECT_EQ(ByValue(copy.LTP), 101.5);
    // The copy is the caller's: a newer record does not change it.
    record.LTP = 102.0;
    net.Feed().DepthCache().Store(nifty, record);
    EXPECT_EQ(ByValue(copy.LTP), 101.5);

    service.ReleaseSubscription(watch, nifty, VRK::Net::kSubscribeDepth);
    EXPECT_TRUE(service.GetDepth(nifty, copy));
    EXPECT_EQ(ByValue(copy.LTP), 102.0);
    service.ReleaseSubscription(other, nifty, VRK::Net::kSubscribeDepth);
    BroadCastRecord after{};
    // A value no quote here has, so a write to the record by the failed call would show.
    after.LTP = -1;
    EXPECT_FALSE(service.GetDepth(nifty, after));
    EXPECT_EQ(ByValue(after.LTP), -1);  // untouched
}

TEST_F(MarketDataTest, WatchCopyOnlyAfterTheFirstQuote)
{
    // Subscribing alone puts no record in the cache, so the read below fails until one is stored.
    // No client exists in this test, and neither step needs one.
    service.SubscribeWatch(watch, nifty);
    VRK::Net::BroadCastRecord out{};
    EXPECT_FALSE(service.GetWatch(nifty, out));
    VRK::Net::BroadCastRecord quote{};
    quote.Key = nifty;
    net.Feed().WatchCache().Store(nifty, quote);
    EXPECT_TRUE(service.GetWatch(nifty, out));
    EXPECT_STREQ(out.Key.SecurityID, "35001");
}

TEST_F(MarketDataTest, TerRemovalStillReturnsTheCachedValues)
{
    broadcast.exists = broadcast.connected = true;
    // The 7 at the end of the logged texts below is the subscription type, not this handle, which
    // merely has the same value.
    const VRK::Plugins::HandleId callback = 7;
    double out[2] = {-1, -1};
    EXPECT_FALSE(service.SubscribeTer(callback, nifty, out, false));
    EXPECT_EQ(out[0], -1);  // nothing cached: untouched
    net.Feed().TerCache().Store(nifty, VRK::Net::TerValues{1.25, 2.5});
    // The last argument asks for removal. The call still fills both values from the cache and
    // returns true, so the result speaks of the values, not of the subscription.
    EXPECT_TRUE(service.SubscribeTer(callback, nifty, out, true));
    EXPECT_EQ(out[0], 1.25);
    EXPECT_EQ(out[1], 2.5);
    EXPECT_TRUE(host.Subscriptions().TerMarkedRemoved(nifty, callback));  // marked for the next dispatch
    EXPECT_EQ(broadcast.sent, (std::vector<std::string>{"add NSEFO:35001 7", "remove NSEFO:35001 7"}));
}

TEST_F(MarketDataTest, ScriptSubscriptionOfAMappedKey)
{
    broadcast.exists = broadcast.connected = true;
    const ContractKey mapped = Key("NSECM", "22");
    // Puts the key in the depth queue's map beforehand. The script call then returns false but
    // still records subscriber 3, so false does not mean that the subscription was refused.
    net.Feed().DepthQueue().SetKeyType(mapped, VRK::Net::kSubscribeDepth);
    EXPECT_FALSE(service.SubscribeScript(3, 2, mapped));
    EXPECT_EQ(host.Subscriptions().ScriptSubscribers(mapped).count(3), 1u);
    // A key the queue does not have yet gives true, and the queue then holds it with the type
    // passed in, 2.
    EXPECT_TRUE(service.SubscribeScript(3, 2, nifty));
    EXPECT_EQ(SubscribedType(net.Feed().DepthQueue(), nifty), 2u);
    // Without a module the call returns false even though this key is not mapped.
    EXPECT_FALSE(service.SubscribeScript(VRK::Plugins::CPluginHost::kNoModule, 2, Key("NSECM", "23")));
}

TEST_F(MarketDataTest, EmptyKeysChangeNothing)
{
    // The client is switched on so that an empty log shows the effect of the incomplete keys, not
    // of a missing client.
    broadcast.exists = broadcast.connected = true;
    const ContractKey noId = Key("NSEFO", "");
    const ContractKey noExchange = Key("", "1");
    for (const ContractKey& key : {noId, noExchange}) {
        service.SubscribeWatch(watch, key);
        service.SubscribeDepth(watch, key);
        service.SubscribeIndex(1, key);
        double out[2] = {};
        EXPECT_FALSE(service.SubscribeTer(1, key, out, false));
        service.SubscribeFilter(1, key, false);
        BroadCastRecord record{};
        EXPECT_FALSE(service.GetSyncDepth(1, record, key));
    }
    EXPECT_TRUE(broadcast.sent.empty());
    EXPECT_EQ(host.Subscriptions().Contracts(QuoteEvent::Index), 0u);
    EXPECT_EQ(host.Subscriptions().Contracts(QuoteEvent::Ter), 0u);
    EXPECT_EQ(host.Subscriptions().Contracts(QuoteEvent::Arrival), 0u);
}

TEST_F(MarketDataTest, IndexAndFilterTables)
{
    service.SubscribeIndex(5, nifty);
    // Repeating the subscription with the same handle must leave one entry; unlike watch
    // callbacks, these are not counted.
    service.SubscribeIndex(5, nifty);
    EXPECT_EQ(host.Subscriptions().Find(QuoteEvent::Index, nifty).size(), 1u);
    // Without a client a filter does nothing at all.
    service.SubscribeFilter(9, nifty, false);
    EXPECT_EQ(host.Subscriptions().Contracts(QuoteEvent::Event), 0u);
    // Only existence is set, not the connection: filter requests are handed to the client even
    // while it is unconnected.
    broadcast.exists = true;
    service.SubscribeFilter(9, nifty, false);
    service.SubscribeFilter(9, nifty, true);
    EXPECT_EQ(host.Subscriptions().Find(QuoteEvent::Event, nifty).count(9), 1u);  // stays after the removal
    EXPECT_EQ(broadcast.sent, (std::vector<std::string>{"filter NSEFO:35001", "unfilter NSEFO:35001"}));
}

TEST_F(MarketDataTest, SyncDepthGivesTheQueuesRecord)
{
    BroadCastRecord record{};
    record.Key = nifty;
    // Succeeds before anything was pushed, giving a record with the key and zero values, and
    // enters subscriber 4 in the arrival table.
    ASSERT_TRUE(service.GetSyncDepth(4, record, nifty));
    EXPECT_STREQ(record.Key.SecurityID, "35001");
    EXPECT_EQ(ByValue(record.LTP), 0.0);
    EXPECT_EQ(host.Subscriptions().Find(QuoteEvent::Arrival, nifty).count(4), 1u);
    BroadCastRecord pushed{};
    pushed.Key = nifty;
    pushed.LTP = 99.0;
    net.Feed().DepthQueue().Push(pushed);
    // The same call now returns the pushed record, so 99.0 replaces the earlier 0.0.
    ASSERT_TRUE(service.GetSyncDepth(4, record, nifty));
    EXPECT_EQ(ByValue(record.LTP), 99.0);
}

// The snapshot of a cached contract, through the real client: answered from the cache
// before any connection is tried; without the login's data server nothing is asked.
TEST_F(MarketDataTest, CachedSnapshotSendsNothing)
{
    // Passes only the snapshot request on to the real client. The other methods do nothing, and it
    // reports itself as unconnected so that a live link cannot be what answers.
    class ClientRequests final : public IBroadcastRequests {
    public:
        explicit ClientRequests(VRK::Net::CaBroadcast& client) : m_client(client) {}
        bool Exists() const override { return true; }
        bool Connected() const override { return false; }
        void AddBroadCastRequest(const ContractKey&, std::uint32_t, std::uint8_t) override {}
        void RemoveBroadCastRequest(const ContractKey&, std::uint32_t) override {}
        void AddFilterRequest(const ContractKey&) override {}
        void RemoveFilterRequest(const ContractKey&) override {}
        bool SingleBroadCastRequest(BroadCastRecord& record) override
        {
            return m_client.SingleBroadCastRequest(record);
        }
        bool Send(VRK::Base::CTagValueReader&) override { return false; }

    private:
        VRK::Net::CaBroadcast& m_client;
    };
    VRK::Net::CaBroadcast client(net);
    ClientRequests requests(client);
    CMarketDataService real(net, host, requests);
    BroadCastRecord cached{};
    cached.Key = nifty;
    cached.LTP = 250.0;
    net.Feed().DepthCache().Store(nifty, cached);

    BroadCastRecord asked{};
    asked.Key = nifty;
    // The record is already cached, yet the call fails and leaves the price at 0.0, because no
    // data server has been set by a login.
    EXPECT_FALSE(real.SingleBroadCastRequest(asked));
    EXPECT_EQ(ByValue(asked.LTP), 0.0);
    // Nothing has to listen at this host: once one is set, the cache answers.
    net.Broadcast().Endpoints().ApplyLoginHost("127.0.0.1:1", nullptr);
    EXPECT_TRUE(real.SingleBroadCastRequest(asked));
    EXPECT_EQ(ByValue(asked.LTP), 250.0);
    // Confirms that no TCP traffic was counted for the answer.
    EXPECT_EQ(net.TakeTcpBytes(), 0u);
}

TEST_F(MarketDataTest, SendToDataFeedNeedsAClient)
{
    VRK::Base::CTagValueMessage message;
    message.Add(VRK::Tag::MessageCode, std::uint16_t{5157});
    message.Finish();
    VRK::Base::CTagValueReader reader(message.GetData(), message.GetSize());
    // The reader must have framed the message before its code can be read, so a failure here ends
    // the test.
    ASSERT_TRUE(reader.Frame());
    // With no client the call fails and the fake's log stays empty, so the message is stopped in
    // the service; the same reader is then sent again with a client present.
    EXPECT_FALSE(service.SendToDataFeed(reader));
    EXPECT_TRUE(broadcast.sent.empty());
    broadcast.exists = broadcast.connected = true;
    EXPECT_TRUE(service.SendToDataFeed(reader));
    EXPECT_EQ(broadcast.sent, (std::vector<std::string>{"send 5157"}));
}

// The export copies into the caller's record and says whether there was one.
TEST_F(MarketDataTest, ExportsCopyIntoTheCallersRecord)
{
    ScopedWorld world;
    // The exported functions find the service through this pointer, so it must be set before the
    // first call.
    world.World.Market = &service;
    KorvuContractKey key{};
    std::strcpy(key.Exchange, "NSEFO");
    std::strcpy(key.SecurityID, "35001");
    KorvuBroadCastRecord out{};
    EXPECT_EQ(::GetWatch(&key, &out), 0);
    VRK::Net::BroadCastRecord quote{};
    quote.Key = nifty;
    net.Feed().WatchCache().Store(nifty, quote);
    EXPECT_EQ(::GetWatch(&key, &out), 1);
    EXPECT_STREQ(out.Key.Exchange, "NSEFO");
    KorvuBroadCastRecord depth{};
    // Only the watch cache was filled above, so depth for the same key still reports 0.
    EXPECT_EQ(::GetDepth(&key, &depth), 0);
}

}  // namespace
}  // namespace VRK::KORV::Exports
