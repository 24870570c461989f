// The broadcast status dialog's rules over a recording client: the chosen host, Connect
// and Disconnect, and the buttons that follow the user-disconnected flag.

#include <gtest/gtest.h>

#include <vector>

#include "net/broadcast/broadcast_status_rules.h"
#include "net/broadcast/session_hub.h"

namespace VRK::Net {
namespace {

class FakeBroadcastControl final : public IBroadcastControl {
public:
    bool Running() const override { return running; }
    void Connect(const std::string& address) override
    {
        connects.push_back(address);
        running = true;
    }
    bool Stop() override
    {
        ++stops;
        const bool was = running;
        running = false;
        return was;
    }
    bool running = false;
    std::vector<std::string> connects;
    int stops = 0;
};

class BroadcastStatusRulesTest : public ::testing::Test {
protected:
    void SetUp() override { globals.Broadcast().Endpoints().ApplyLoginHost("10.0.0.5:7000", nullptr); }
    SessionHub globals;
    FakeBroadcastControl client;
};

TEST_F(BroadcastStatusRulesTest, ConnectCases)
{
    struct Case {
        bool useLocal;
        const char* serverField;
        const char* localField;
        bool running;
        bool accepted;
        const char* connectedTo;  // empty: no call
    } cases[] = {
        {false, "10.0.0.5:7000", "", true, true, "10.0.0.5:7000"},   // same address: reconnect
        {false, "10.0.0.5:7000", "", false, true, "10.0.0.5:7000"},  // no client: a new one
        {true, "10.0.0.5:7000", "127.0.0.1:9", true, true, "127.0.0.1:9"},
        {true, "10.0.0.5:7000", "", true, false, ""},  // blank local host
        {false, "", "127.0.0.1:9", true, false, ""},   // blank server host
    };
    for (const auto& c : cases) {
        client = FakeBroadcastControl{};
        client.running = c.running;
        globals.Broadcast().Link().SetUserDisconnected(true);
        CBroadcastStatusRules rules(globals, client);
        rules.SetUseLocalHost(c.useLocal);
        std::string error;
        EXPECT_EQ(rules.OnBnClickedCONNECT(c.serverField, c.localField, error), c.accepted) << c.localField;
        if (c.accepted) {
            EXPECT_EQ(client.connects, std::vector<std::string>{c.connectedTo});
            EXPECT_FALSE(globals.Broadcast().Link().UserDisconnected());
            EXPECT_FALSE(rules.UpdateButtonStates().ConnectEnabled);
            EXPECT_TRUE(rules.UpdateButtonStates().DisconnectEnabled);
            EXPECT_EQ(globals.Broadcast().Endpoints().Address(), c.connectedTo);
        } else {
            EXPECT_EQ(error, "Ip Address cannot be Blank..!!");
            EXPECT_TRUE(client.connects.empty());
            EXPECT_TRUE(globals.Broadcast().Link().UserDisconnected());  // the buttons stay as they were
        }
    }
}

TEST_F(BroadcastStatusRulesTest, AnotherAddressBecomesTheServerBroadcastAddress)
{
    client.running = true;
    CBroadcastStatusRules rules(globals, client);
    rules.SetUseLocalHost(true);
    rules.SetLocalHostText("127.0.0.1:9");
    EXPECT_EQ(rules.LocalHostText(), "127.0.0.1:9");
    std::string error;
    ASSERT_TRUE(rules.OnBnClickedCONNECT("10.0.0.5:7000", "127.0.0.1:9", error));
    EXPECT_EQ(globals.Broadcast().Endpoints().ServerAddress(), "127.0.0.1:9");
}

TEST_F(BroadcastStatusRulesTest, DisconnectSurvivesTheDialogUntilAConnect)
{
    client.running = true;
    {
        CBroadcastStatusRules rules(globals, client);
        rules.OnBnClickedDisconnect();
        EXPECT_EQ(client.stops, 1);
        EXPECT_FALSE(client.running);
    }
    // A new dialog: Connect enabled, Disconnect disabled.
    CBroadcastStatusRules reopened(globals, client);
    EXPECT_TRUE(reopened.UpdateButtonStates().ConnectEnabled);
    EXPECT_FALSE(reopened.UpdateButtonStates().DisconnectEnabled);
    // The client's own connect clears the flag: the buttons follow.
    globals.Broadcast().Link().SetUserDisconnected(false);
    EXPECT_FALSE(reopened.UpdateButtonStates().ConnectEnabled);
    // The hidden refresh disconnects and shows the login's address.
    EXPECT_EQ(reopened.OnBnClickedRefresh(), "10.0.0.5:7000");
    EXPECT_TRUE(globals.Broadcast().Link().UserDisconnected());
}

}  // namespace
}  // namespace VRK::Net
