// The one owner of the broadcast client: creation, reconnects, deletion (also by a lost
// access connection) while other threads subscribe and ask for snapshots, and the status
// dialog it keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/access/access_client.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/broadcast_owner.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/net_test_util.h"
#include "tools/broadcast_server.h"

namespace {

using namespace VRK::Net;
using VRK::Loopback::CBroadcastServer;
using VRK::Loopback::MakeLoopbackQuote;
using VRK::Net::Test::WaitUntil;

class BroadcastOwnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The login data and the client setup are in place before a test starts a client, since
        // the setup is applied when the owner creates one.
        globals.Login().SetLoginId("dealer1");
        globals.Login().SetUserExchanges({"NSECM"});
        ASSERT_TRUE(server.Start());
        globals.Broadcast().SetClientSetup([](CaBroadcast& client) {
            client.SetReconnectWait(std::chrono::milliseconds(5));
            client.SetSnapshotTimeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
        });
    }
    // The server is declared after the hub and is destroyed before it, so the client is stopped
    // here while its server is still there.
    void TearDown() override { globals.Broadcast().Stop(); }

    std::string Address() const { return "127.0.0.1:" + std::to_string(server.Port()); }
    static bool Reaches(CBroadcastServer& at, std::uint16_t code, std::size_t count)
    {
        // Counts over everything the server has received since it started, not since the last
        // call. A second login is therefore awaited as 2, and extra requests do no harm.
        return at.WaitFor([&](const std::vector<VRK::Loopback::BroadcastRequest>& requests) {
            std::size_t seen = 0;
            for (const auto& request : requests)
                seen += request.code == code ? 1 : 0;
            return seen >= count;
        });
    }
    bool LoginsReach(std::size_t count) { return Reaches(server, kBcastLogin, count); }

    SessionHub globals;
    CBroadcastServer server;
};

// Counts its own deletion and the refreshes asked of it.
class CountingStatusDialog : public IBroadcastStatusDialog {
public:
    // The counters belong to the test and are kept by reference, so they can still be read once
    // the dialog is gone.
    CountingStatusDialog(int& deleted, int& updates) : m_deleted(deleted), m_updates(updates) {}
    ~CountingStatusDialog() override { ++m_deleted; }
    void UpdateButtonStates() override { ++m_updates; }

private:
    int& m_deleted;
    int& m_updates;
};

TEST_F(BroadcastOwnerTest, CallsWithoutAClientSendNothing)
{
    const ContractKey key = MakeLoopbackQuote(1, 1).Key;
    BroadCastRecord record{};
    EXPECT_FALSE(globals.Broadcast().Running());
    EXPECT_FALSE(globals.Broadcast().AddBroadCastRequest(key, kSubscribeDepth, 0));
    EXPECT_FALSE(globals.Broadcast().RemoveBroadCastRequest(key, kSubscribeDepth));
    EXPECT_FALSE(globals.Broadcast().AddFilterRequest(key));
    EXPECT_FALSE(globals.Broadcast().RemoveFilterRequest(key));
    EXPECT_FALSE(globals.Broadcast().SingleBroadCastRequest(record));
    EXPECT_FALSE(globals.Broadcast().Reconnect());
    EXPECT_FALSE(globals.Broadcast().Stop());
    // Use must return false without calling the function, since there is no client it could pass.
    // The other calls report a missing client in the same way, by false and not by an error.
    EXPECT_FALSE(globals.Broadcast().Use([](CaBroadcast&) { FAIL() << "no client to use"; }));
}

TEST_F(BroadcastOwnerTest, StartCreatesOnceThenReconnects)
{
    globals.Broadcast().Start(Address());
    // Start returns before the login has gone out, so the test waits for it to arrive at the
    // server.
    ASSERT_TRUE(LoginsReach(1));
    EXPECT_EQ(globals.Broadcast().Address(), Address());
    // The login reply's start on a running client is a fresh connect with a new login.
    globals.Broadcast().Start(Address());
    ASSERT_TRUE(LoginsReach(2));
    // True says that there was a client to stop; the same call without one returns false. The
    // address goes with the client and is empty afterwards.
    EXPECT_TRUE(globals.Broadcast().Stop());
    EXPECT_FALSE(globals.Broadcast().Running());
    EXPECT_EQ(globals.Broadcast().Address(), "");
}

TEST_F(BroadcastOwnerTest, ConnectToAnotherAddressMovesTheRunningClient)
{
    CBroadcastServer second;
    ASSERT_TRUE(second.Start());
    const std::string secondAddress = "127.0.0.1:" + std::to_string(second.Port());
    globals.Broadcast().Connect(Address());
    ASSERT_TRUE(LoginsReach(1));
    globals.Broadcast().Connect(secondAddress);
    // The second server keeps its own count, so its first login proves that the running client
    // moved and did not just reconnect to the old address.
    EXPECT_TRUE(Reaches(second, kBcastLogin, 1));
    EXPECT_EQ(globals.Broadcast().Address(), secondAddress);
    // The same address again: a reconnect to it.
    globals.Broadcast().Connect(secondAddress);
    EXPECT_TRUE(Reaches(second, kBcastLogin, 2));
    // The second server is local to this test and is gone before TearDown runs, so the client has
    // to be stopped here.
    globals.Broadcast().Stop();
}

TEST_F(BroadcastOwnerTest, SubscriptionsReachTheRunningClient)
{
    globals.Broadcast().Start(Address());
    ASSERT_TRUE(LoginsReach(1));
    const ContractKey key = MakeLoopbackQuote(2, 1).Key;
    EXPECT_TRUE(globals.Broadcast().AddBroadCastRequest(key, kSubscribeDepth, 0));
    EXPECT_TRUE(Reaches(server, kBcastDepth, 1));
}

TEST_F(BroadcastOwnerTest, StatusDialogIsOwnedAndReplaced)
{
    int deleted = 0, updates = 0;
    globals.Broadcast().UpdateStatusDialog();  // no dialog: nothing
    globals.Broadcast().SetStatusDialog(std::make_unique<CountingStatusDialog>(deleted, updates));
    globals.Broadcast().UpdateStatusDialog();
    EXPECT_EQ(updates, 1);
    // The frame's broadcast command makes a new dialog; the one before goes.
    globals.Broadcast().SetStatusDialog(std::make_unique<CountingStatusDialog>(deleted, updates));
    EXPECT_EQ(deleted, 1);
    ASSERT_NE(globals.Broadcast().StatusDialog(), nullptr);
    // Null removes the dialog without a successor. It also has to go before the test returns,
    // because its destructor writes to counters that live in this function while the hub lives on.
    globals.Broadcast().SetStatusDialog(nullptr);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(globals.Broadcast().StatusDialog(), nullptr);
}

// A lost access connection deletes the client while another thread keeps subscribing and
// asking for snapshots through the owner; repeated, so a caller holding a client being
// deleted would show (and under ThreadSanitizer, any unguarded access).
TEST_F(BroadcastOwnerTest, LostConnectionDeletesTheClientWhileAnotherThreadSubscribes)
{
    server.SetMulticastGroup("127.0.0.1:0");
    const BroadCastRecord quote = MakeLoopbackQuote(3, 1);
    // Gives the server an answer for the snapshot requests below, which would otherwise each run
    // into the 500 ms timeout.
    server.SetSnapshot(quote);
    CaClient access;
    access.SetReportDisconnect(false);
    access.SetBroadcastOwner(&globals.Broadcast());

    std::atomic<bool> done{false};
    std::atomic<int> reached{0};
    std::thread subscriber([&] {
        std::uint32_t n = 0;
        while (!done.load()) {
            const ContractKey key = MakeLoopbackQuote(10 + n % 5, 1).Key;
            // True means the request met a live client. Between rounds there is none and the calls
            // just return false, so the thread needs no knowledge of when the client comes and
            // goes.
            if (globals.Broadcast().AddBroadCastRequest(key, kSubscribeDepth, 0))
                ++reached;
            globals.Broadcast().RemoveBroadCastRequest(key, kSubscribeDepth);
            globals.Broadcast().Use([](CaBroadcast& client) { (void)client.UdpPort(); });
            // A snapshot request waits for its answer, so it is made on every sixteenth pass,
            // leaving the thread mostly busy with the short calls.
            if (n % 16 == 0) {
                BroadCastRecord record{};
                record.Key = quote.Key;
                globals.Broadcast().SingleBroadCastRequest(record);
            }
            ++n;
        }
    });
    constexpr int kRounds = 20;
    for (int round = 1; round <= kRounds; ++round) {
        globals.Broadcast().Start(Address());
        ASSERT_TRUE(LoginsReach(static_cast<std::size_t>(round))) << "round " << round;
        // Read after this round's login, so any further success belongs to this round's client.
        // The line is then cut while the other thread is known to be using it.
        const int before = reached.load();
        ASSERT_TRUE(WaitUntil([&] { return reached.load() > before; })) << "round " << round;
        access.OnDisconnect(ECONNRESET);
        // The client must be gone when OnDisconnect returns, and the other thread's calls must not
        // bring a new one into being.
        EXPECT_FALSE(globals.Broadcast().Running()) << "round " << round;
    }
    done = true;
    subscriber.join();
}

}  // namespace
