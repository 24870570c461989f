#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/packed_value.h"
#include "net/broadcast/callback_registry.h"
#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/tests/plugin_record_dispatch_fakes.h"

using VRK::Testing::ByValue;

using namespace VRK::Net;

namespace {

BroadCastRecord Quote(const char* security, double ltp)
{
    auto r = MakeKeyedRecord<BroadCastRecord>(MakeContractKey("NSECM", security));
    InitPacketHeader(r.Header, sizeof r, kCodeQuoteRecord);
    r.LTP = ltp;
    return r;
}

// A depth record of contract `contract` whose every byte after the key says `version`: a
// record taken out whole shows the same version throughout, a torn one does not.
BroadCastRecord Versioned(int contract, std::uint8_t version)
{
    BroadCastRecord r = Quote(std::to_string(contract).c_str(), 0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(&r);
    std::memset(bytes + offsetof(BroadCastRecord, UpdateTime), version,
                sizeof r - offsetof(BroadCastRecord, UpdateTime));
    return r;
}

// The version a taken record carries, or -1 when its bytes after the key disagree.
int VersionOf(const BroadCastRecord& r)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    const std::size_t first = offsetof(BroadCastRecord, UpdateTime);
    for (std::size_t i = first; i < sizeof r; ++i)
        if (bytes[i] != bytes[first])
            return -1;
    return bytes[first];
}

// Pushes the records together, as the UDP thread hands on one receive's batch.
void PushBatch(CKeyedRecordQueue<BroadCastRecord>& queue, const std::vector<BroadCastRecord>& batch)
{
    std::vector<const BroadCastRecord*> records;
    std::vector<std::size_t> hashes;
    for (const BroadCastRecord& r : batch) {
        records.push_back(&r);
        hashes.push_back(ContractKeyHash{}(r.Key));
    }
    queue.PushEach(records.data(), hashes.data(), records.size());
}

void CallbackA(void*) {}
void CallbackB(void*) {}

}  // namespace

TEST(KeyedRecordQueueTest, CoalescesPerContractKeepingFirstPlace)
{
    CKeyedRecordQueue<BroadCastRecord> queue;
    queue.Push(Quote("A", 1));
    queue.Push(Quote("B", 1));
    queue.Push(Quote("A", 2));

    CRecordingPluginDispatch host;
    std::vector<BroadCastRecord> scratch;
    EXPECT_EQ(DrainDepthQueue(queue, scratch, &host), 2u);
    auto got = host.Depth();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(KeyField(got[0].Key.SecurityID), "A");
    EXPECT_EQ(ByValue(got[0].LTP), 2);
    EXPECT_EQ(KeyField(got[1].Key.SecurityID), "B");
    EXPECT_EQ(ByValue(got[1].LTP), 1);

    // The latest records stay cached after the drain.
    ASSERT_NE(queue.Find(MakeContractKey("NSECM", "A")), nullptr);
    EXPECT_EQ(ByValue(queue.Find(MakeContractKey("NSECM", "A"))->LTP), 2);
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(KeyedRecordQueueTest, DrainTakesOnlyWhatWaitedAtItsStart)
{
    CKeyedRecordQueue<BroadCastRecord> queue;
    queue.Push(Quote("A", 1));

    // A dispatcher that pushes during the drain, as a fast feed would.
    class Host : public IPluginDispatch {
    public:
        explicit Host(CKeyedRecordQueue<BroadCastRecord>& q) : m_q(q) {}
        void DispatchDepthRecord(BroadCastRecord*) override
        {
            ++calls;
            m_q.Push(Quote("B", 9));
        }
        void DispatchIndexRecord(IndexRecord*) override {}
        void DispatchWatchRecord(BroadCastRecord*) override {}
        void DispatchTerRecord(TerRecord*) override {}
        void DispatchBroadCastRecord(const ContractKey*) override {}
        void DispatchEventRecord(const ContractKey*, const BroadCastEventRecord*) override {}
        std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader&, std::uint16_t p) override { return p; }
        int calls = 0;

    private:
        CKeyedRecordQueue<BroadCastRecord>& m_q;
    } host(queue);

    std::vector<BroadCastRecord> scratch;
    EXPECT_EQ(DrainDepthQueue(queue, scratch, &host), 1u);
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(queue.Pending(), 1u);
}

// The drain takes a few records at a time: across many bites it hands every contract that
// waited at its start once, in the order they came, with the latest record of each; what
// the feed brings meanwhile for a contract not yet taken arrives in this drain, a new
// contract waits for the next one.
TEST(KeyedRecordQueueTest, DrainInBitesKeepsOrderAndTakesOnlyWhatWaited)
{
    constexpr int kWaiting = 300;
    CKeyedRecordQueue<BroadCastRecord> queue;
    for (int i = 0; i < kWaiting; ++i)
        queue.Push(Quote(std::to_string(i).c_str(), i));

    class Host : public IPluginDispatch {
    public:
        explicit Host(CKeyedRecordQueue<BroadCastRecord>& q) : m_q(q) {}
        void DispatchDepthRecord(BroadCastRecord* record) override
        {
            got.push_back(*record);
            if (got.size() == 10) {
                m_q.Push(Quote("299", 1000));  // still waiting: its latest comes in this drain
                m_q.Push(Quote("5", 2000));    // taken already: waits again
                m_q.Push(Quote("new", 3000));  // came after the start: waits
            }
        }
        void DispatchIndexRecord(IndexRecord*) override {}
        void DispatchWatchRecord(BroadCastRecord*) override {}
        void DispatchTerRecord(TerRecord*) override {}
        void DispatchBroadCastRecord(const ContractKey*) override {}
        void DispatchEventRecord(const ContractKey*, const BroadCastEventRecord*) override {}
        std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader&, std::uint16_t p) override { return p; }
        std::vector<BroadCastRecord> got;

    private:
        CKeyedRecordQueue<BroadCastRecord>& m_q;
    } host(queue);

    std::vector<BroadCastRecord> scratch;
    EXPECT_EQ(DrainDepthQueue(queue, scratch, &host), static_cast<std::size_t>(kWaiting));
    const auto& got = host.got;
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kWaiting));
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(KeyField(got[i].Key.SecurityID), std::to_string(i)) << i;
        ASSERT_EQ(ByValue(got[i].LTP), i + 1 == got.size() ? 1000.0 : static_cast<double>(i)) << i;
    }
    EXPECT_EQ(queue.Pending(), 2u);
    std::vector<BroadCastRecord> rest;
    queue.TakeAll(rest);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(KeyField(rest[0].Key.SecurityID), "5");
    EXPECT_EQ(KeyField(rest[1].Key.SecurityID), "new");
}

TEST(KeyedRecordQueueTest, PopOnEmptyLeavesOutputUntouched)
{
    CKeyedRecordQueue<BroadCastRecord> queue;
    BroadCastRecord out;
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_FALSE(queue.Pop(out));
    const auto* p = reinterpret_cast<const unsigned char*>(&out);
    for (std::size_t i = 0; i < sizeof out; ++i)
        ASSERT_EQ(p[i], 0x5A);
}

TEST(KeyedRecordQueueTest, GetOrCreateMakesZeroRecordCarryingKey)
{
    CKeyedRecordQueue<BroadCastRecord> queue;
    const ContractKey key = MakeContractKey("NSEFO", "4711");
    EXPECT_EQ(queue.Find(key), nullptr);
    BroadCastRecord out;
    queue.GetOrCreate(key, out);
    EXPECT_TRUE(ContractKeyEqual{}(out.Key, key));
    EXPECT_EQ(ByValue(out.LTP), 0);
    const BroadCastRecord* found = queue.Find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(0, std::memcmp(found, &out, sizeof out));
    EXPECT_EQ(queue.Pending(), 0u);  // creating is not pushing
}

TEST(KeyedRecordQueueTest, FirstSubscriptionTypeWins)
{
    CKeyedRecordQueue<IndexRecord> queue;
    const ContractKey key = MakeContractKey("NSECM", "Nifty 50");
    EXPECT_TRUE(queue.SetKeyType(key, kSubscribeIndex));
    EXPECT_FALSE(queue.SetKeyType(key, kSubscribeDepth));
    SubscribedKeyMap keys;
    queue.GetSubscribedKeys(keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.begin()->second, kSubscribeIndex);
}

// The feed's push and the watch's view of the same slots: a key settled at a stamp skips the
// caller's look-ups until the stamp moves; a followed key's latest feed record waits once in
// the followed ring and answers the watch's pull, until a newer record comes by the session's
// own road; the depth ring sees every push as before.
TEST(KeyedRecordQueueTest, FollowedKeysWaitForTheWatchWithTheFeedsLatestRecord)
{
    CKeyedRecordQueue<BroadCastRecord> queue;
    CLastValueCache<BroadCastRecord> watchCache;
    const ContractKey a = MakeContractKey("NSECM", "A");
    const ContractKey b = MakeContractKey("NSECM", "B");
    const auto feed = [&](std::vector<BroadCastRecord> batch, std::uint32_t stamp) {
        std::vector<const BroadCastRecord*> records;
        std::vector<std::size_t> hashes;
        for (const BroadCastRecord& r : batch) {
            records.push_back(&r);
            hashes.push_back(ContractKeyHash{}(r.Key));
        }
        bool unsettled[8] = {};
        queue.PushEachFollowing(records.data(), hashes.data(), records.size(), stamp, unsettled);
        return std::vector<bool>(unsettled, unsettled + records.size());
    };
    const auto settle = [&](const ContractKey& key, std::uint32_t stamp, bool follow, bool settled) {
        const ContractKey* keys[1] = {&key};
        const std::size_t hashes[1] = {ContractKeyHash{}(key)};
        const bool follows[1] = {follow};
        const bool settles[1] = {settled};
        queue.SettleEach(keys, hashes, 1, stamp, follows, settles);
    };
    const auto followedLtp = [&](const ContractKey& key) {
        BroadCastRecord r{};
        return queue.CopyFollowed(key, r) ? ByValue(r.LTP) : -1.0;
    };
    const auto pulledLtp = [&](const ContractKey& key) {
        BroadCastRecord r{};
        return CopyWatchRecord(queue, watchCache, key, r) ? ByValue(r.LTP) : -1.0;
    };

    EXPECT_EQ(feed({Quote("A", 1), Quote("B", 1)}, 5), (std::vector<bool>{true, true}));
    EXPECT_EQ(queue.FollowedPending(), 0u);
    EXPECT_EQ(followedLtp(a), -1.0);
    settle(a, 5, true, true);
    settle(b, 5, false, true);
    EXPECT_EQ(queue.FollowedPending(), 1u);
    EXPECT_EQ(followedLtp(a), 1.0);
    EXPECT_EQ(followedLtp(b), -1.0);  // settled, not followed

    // Settled at 5: no look-ups; the followed key waits once, with its latest.
    EXPECT_EQ(feed({Quote("A", 2), Quote("B", 2), Quote("A", 3)}, 5), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(queue.FollowedPending(), 1u);
    EXPECT_EQ(feed({Quote("B", 3)}, 6), (std::vector<bool>{true}));  // the stamp moved
    BroadCastRecord taken[4];
    ASSERT_EQ(queue.TakeFollowedUpTo(taken, 4), 1u);
    EXPECT_TRUE(ContractKeyEqual{}(taken[0].Key, a));
    EXPECT_EQ(ByValue(taken[0].LTP), 3.0);
    EXPECT_EQ(queue.TakeFollowedUpTo(taken, 4), 0u);
    // The depth ring took every push as before.
    EXPECT_EQ(queue.Pending(), 2u);

    // A newer record of A by the session's road: the watch's pull answers it until the feed
    // brings A again; the session's push does not wait in the followed ring.
    BroadCastRecord sessions = Quote("A", 4);
    watchCache.Store(a, sessions);
    queue.MarkFollowedStale(a);
    queue.Push(sessions);
    EXPECT_EQ(followedLtp(a), -1.0);
    EXPECT_EQ(pulledLtp(a), 4.0);
    EXPECT_EQ(queue.FollowedPending(), 0u);
    feed({Quote("A", 5)}, 6);
    EXPECT_EQ(pulledLtp(a), 5.0);
    EXPECT_EQ(queue.FollowedPending(), 1u);
    EXPECT_EQ(pulledLtp(b), -1.0);  // never watched

    // The watch's drain dispatches what waits as watch records.
    CRecordingPluginDispatch host;
    std::vector<BroadCastRecord> scratch;
    EXPECT_EQ(DrainFollowedWatch(queue, scratch, &host), 1u);
    ASSERT_EQ(host.Watch().size(), 1u);
    EXPECT_EQ(ByValue(host.Watch()[0].LTP), 5.0);
    EXPECT_TRUE(host.Depth().empty());
}

TEST(KeyedRecordQueueTest, RingGrowsPastInitialSizeInOrder)
{
    CKeyedRecordQueue<TerRecord> queue;
    for (int i = 0; i < 3000; ++i) {
        auto r = MakeKeyedRecord<TerRecord>(MakeContractKey("MCX", std::to_string(i)));
        r.Value40109 = i;
        queue.Push(r);
        if (i % 700 == 0) {  // move the head so growth has to unwrap the ring
            TerRecord out;
            ASSERT_TRUE(queue.Pop(out));
        }
    }
    std::vector<TerRecord> all;
    queue.TakeAll(all);
    ASSERT_EQ(all.size(), 3000u - 5u);
    for (std::size_t i = 1; i < all.size(); ++i)
        ASSERT_LT(ByValue(all[i - 1].Value40109), ByValue(all[i].Value40109));
}

TEST(KeyedRecordQueueTest, GrowingTwiceKeepsArrivalOrderAndPlaces)
{
    CKeyedRecordQueue<TerRecord> queue;
    auto push = [&](int key, int value) {
        auto r = MakeKeyedRecord<TerRecord>(MakeContractKey("MCX", std::to_string(key)));
        r.Value40109 = value;
        queue.Push(r);
    };
    std::vector<int> expected;  // keys in the order they must come out
    TerRecord out;
    // The head moves before each growth, so both growths must unwrap the ring.
    for (int key = 0; key < 100; ++key)
        push(key, key);
    for (int key = 0; key < 100; ++key)
        ASSERT_TRUE(queue.Pop(out));
    auto popExpected = [&] {
        ASSERT_TRUE(queue.Pop(out));
        ASSERT_EQ(KeyField(out.Key.SecurityID), std::to_string(expected.front()));
        expected.erase(expected.begin());
    };
    for (int key = 100; key < 5000; ++key) {
        push(key, key);
        expected.push_back(key);
        if (key % 1500 == 0) {  // one already waiting keeps its place, and its latest value
            push(key - 700, -(key - 700));
        }
        if (key == 2000) {
            for (int i = 0; i < 50; ++i)
                popExpected();
        }
    }
    // A key taken out and pushed again goes to the back.
    const int again = expected.front();
    popExpected();
    push(again, again);
    expected.push_back(again);

    std::vector<TerRecord> all;
    ASSERT_EQ(queue.TakeAll(all), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(KeyField(all[i].Key.SecurityID), std::to_string(expected[i])) << "at " << i;
        const bool repushed = expected[i] % 1500 == 800;
        ASSERT_EQ(ByValue(all[i].Value40109), repushed ? -expected[i] : expected[i]) << "at " << i;
    }
}

TEST(CallbackRegistryTest, ReferenceCounts)
{
    CallbackRegistry registry;
    const ContractKey key = MakeContractKey("NSECM", "22");
    CallbackCounts out;

    registry.Release(key, &CallbackA);  // unknown contract: nothing
    EXPECT_FALSE(registry.Contains(key));

    registry.AddRef(key, &CallbackA);
    registry.AddRef(key, &CallbackA);
    registry.Release(key, &CallbackB);  // never added: nothing
    registry.Release(key, &CallbackA);
    registry.GetCallbacks(out, key);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.begin()->second, 1);

    registry.Release(key, &CallbackA);
    registry.GetCallbacks(out, key);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(registry.Contains(key));
}

namespace {

void CallbackC(void*) {}

std::vector<RecordCallback> CallbacksOf(const CallbackRegistry& registry, const ContractKey& key)
{
    CallbackCounts out;
    registry.GetCallbacks(out, key);
    std::vector<RecordCallback> callbacks;
    for (const auto& [callback, count] : out)
        callbacks.push_back(callback);
    return callbacks;
}

}  // namespace

TEST(CallbackRegistryTest, KeepsRegistrationOrderBeforeAndAfterAThirdCallback)
{
    // The first two callbacks sit beside the key; a third moves the list to the heap.
    CallbackRegistry registry;
    const ContractKey key = MakeContractKey("NSEFO", "35001");
    const ContractKey other = MakeContractKey("NSEFO", "35002");
    registry.AddRef(key, &CallbackA);
    registry.AddRef(key, &CallbackB);
    registry.AddRef(other, &CallbackC);
    registry.Release(key, &CallbackA);  // the rest move up, in order
    EXPECT_EQ(CallbacksOf(registry, key), (std::vector<RecordCallback>{&CallbackB}));
    registry.AddRef(key, &CallbackA);
    registry.AddRef(key, &CallbackC);
    registry.AddRef(key, &CallbackB);
    EXPECT_EQ(CallbacksOf(registry, key), (std::vector<RecordCallback>{&CallbackB, &CallbackA, &CallbackC}));
    registry.Release(key, &CallbackB);  // counted twice: stays
    registry.Release(key, &CallbackA);
    EXPECT_EQ(CallbacksOf(registry, key), (std::vector<RecordCallback>{&CallbackB, &CallbackC}));
    EXPECT_EQ(CallbacksOf(registry, other), (std::vector<RecordCallback>{&CallbackC}));
}

TEST(CallbackRegistryTest, FindsEachOfManyContractsAndKeyBytesBehindTheTerminatorDoNotCount)
{
    CallbackRegistry registry;
    for (int i = 0; i < 5000; ++i)
        registry.AddRef(MakeContractKey("MCX", std::to_string(i)), i % 2 == 0 ? &CallbackA : &CallbackB);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(CallbacksOf(registry, MakeContractKey("MCX", std::to_string(i))),
                  (std::vector<RecordCallback>{i % 2 == 0 ? &CallbackA : &CallbackB}))
            << i;
    ContractKey stale = MakeContractKey("MCX", "17");
    std::memset(stale.SecurityID + 3, 'Q', 10);  // a record's stale bytes behind "17"
    EXPECT_EQ(CallbacksOf(registry, stale), (std::vector<RecordCallback>{&CallbackB}));
    EXPECT_FALSE(registry.Contains(MakeContractKey("MCX", "5000")));
}

TEST(KeyedRecordQueueTest, ManyContractsEachKeepOneSlotAndBytesBehindTheTerminatorDoNotCount)
{
    CKeyedRecordQueue<TerRecord> queue;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20000; ++i) {
            auto r = MakeKeyedRecord<TerRecord>(MakeContractKey("MCX", std::to_string(i)));
            r.Value40109 = round * 100000 + i;
            if (round == 1)  // the same contracts, with stale bytes behind their texts
                std::memset(r.Key.SecurityID + std::to_string(i).size() + 1, 'Q', 8);
            queue.Push(r);
        }
    }
    EXPECT_EQ(queue.Pending(), 20000u);
    for (int i = 0; i < 20000; i += 997) {
        TerRecord latest = MakeKeyedRecord<TerRecord>(ContractKey{});
        ASSERT_TRUE(queue.CopyLatest(MakeContractKey("MCX", std::to_string(i)), latest));
        EXPECT_EQ(ByValue(latest.Value40109), 100000 + i);
    }
    EXPECT_EQ(queue.Find(MakeContractKey("MCX", "20000")), nullptr);
    std::vector<TerRecord> all;
    ASSERT_EQ(queue.TakeAll(all), 20000u);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(KeyField(all[static_cast<std::size_t>(i)].Key.SecurityID), std::to_string(i));
}

// Find's address is the key's for good: contracts added later, many allocations of slots
// over, neither move it nor leave it behind the key's latest record.
TEST(KeyedRecordQueueTest, FoundRecordKeepsItsAddressAsContractsAreAdded)
{
    CKeyedRecordQueue<BroadCastRecord> queue;
    const BroadCastRecord first = Versioned(0, 1);
    queue.Push(first);
    const BroadCastRecord* found = queue.Find(first.Key);
    ASSERT_NE(found, nullptr);
    for (int i = 1; i < 5000; ++i)
        queue.Push(Versioned(i, 1));
    const BroadCastRecord latest = Versioned(0, 2);
    queue.Push(latest);
    EXPECT_EQ(queue.Find(first.Key), found);
    EXPECT_EQ(std::memcmp(found, &latest, sizeof latest), 0);
}

// Batches pushed and bites taken as the feed and the drain do, over more contracts than one
// allocation of slots holds, the ring wrapping and growing while full: each record comes out
// byte for byte as pushed, its key's latest, once, in arrival order.
TEST(KeyedRecordQueueTest, BatchesAndBitesKeepEveryRecordsBytesThroughWrapAndGrowth)
{
    struct Case {
        const char* name;
        int contracts;  // distinct contracts in the stream, pushed in turn
        int batch;      // records pushed together
        int bite;       // records taken at most per take, after each batch
        bool readied;   // ReadyForFeed first (twice: the second does nothing)
    };
    const Case cases[] = {
        {"ring wraps, never full", 700, 16, 16, false},
        {"ring fills and grows while wrapped", 3000, 64, 5, false},
        {"slots beyond one allocation, drained once", 1500, 16, 0, false},
        {"readied for a feed, then past its slots onto the heap's and more", 12000, 16, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKeyedRecordQueue<BroadCastRecord> queue;
        if (c.readied) {
            queue.ReadyForFeed();
            queue.ReadyForFeed();
        }
        std::vector<BroadCastRecord> expected;  // in the order they must come out
        std::vector<BroadCastRecord> taken(64);
        std::vector<BroadCastRecord> out;
        std::map<std::string, std::size_t> waiting;  // key -> its place in expected
        int next = 0;
        for (int round = 0; round < 3; ++round) {
            for (int pushed = 0; pushed < c.contracts; pushed += c.batch) {
                std::vector<BroadCastRecord> batch;
                for (int i = 0; i < c.batch && pushed + i < c.contracts; ++i, ++next)
                    batch.push_back(Versioned(next % c.contracts, static_cast<std::uint8_t>(round + 1)));
                PushBatch(queue, batch);
                for (const BroadCastRecord& r : batch) {
                    // A key already waiting keeps its place, with the latest bytes.
                    const std::string key(KeyField(r.Key.SecurityID));
                    const auto at = waiting.find(key);
                    if (at != waiting.end()) {
                        expected[at->second] = r;
                    } else {
                        waiting.emplace(key, expected.size());
                        expected.push_back(r);
                    }
                }
                const std::size_t n = c.bite == 0 ? 0 : queue.TakeUpTo(taken.data(), static_cast<std::size_t>(c.bite));
                for (std::size_t i = 0; i < n; ++i) {
                    waiting.erase(std::string(KeyField(taken[i].Key.SecurityID)));
                    out.push_back(taken[i]);
                }
            }
        }
        queue.TakeAll(out);
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(std::memcmp(&out[i], &expected[i], sizeof(BroadCastRecord)), 0) << "at " << i;
        EXPECT_EQ(queue.Pending(), 0u);
    }
}

// The drain taking bites while the feed pushes: every record comes out whole (never half one
// push and half the next), each contract's versions never go back, and once the feed stops
// what is left is each contract's last.
TEST(KeyedRecordQueueTest, DrainRacingTheFeedTakesWholeRecordsInOrderAndEndsOnTheLatest)
{
    constexpr int kContracts = 600;
    constexpr int kVersions = 200;
    constexpr int kBatch = 16;
    CKeyedRecordQueue<BroadCastRecord> queue;
    std::atomic<bool> done{false};
    std::thread feed([&] {
        std::vector<BroadCastRecord> batch;
        for (int version = 1; version <= kVersions; ++version) {
            for (int contract = 0; contract < kContracts; ++contract) {
                batch.push_back(Versioned(contract, static_cast<std::uint8_t>(version)));
                if (batch.size() == kBatch) {
                    PushBatch(queue, batch);
                    batch.clear();
                }
            }
        }
        PushBatch(queue, batch);
        done = true;
    });
    std::vector<int> last(kContracts, 0);
    std::vector<BroadCastRecord> bite(64);
    int torn = 0, backwards = 0;
    auto check = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const int contract = std::stoi(std::string(KeyField(bite[i].Key.SecurityID)));
            const int version = VersionOf(bite[i]);
            torn += version < 0 ? 1 : 0;
            backwards += version <= last[static_cast<std::size_t>(contract)] ? 1 : 0;
            last[static_cast<std::size_t>(contract)] = version;
        }
    };
    while (!done.load())
        check(queue.TakeUpTo(bite.data(), bite.size()));
    feed.join();
    while (const std::size_t n = queue.TakeUpTo(bite.data(), bite.size()))
        check(n);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    for (int contract = 0; contract < kContracts; ++contract)
        ASSERT_EQ(last[static_cast<std::size_t>(contract)], kVersions) << "contract " << contract;
}
