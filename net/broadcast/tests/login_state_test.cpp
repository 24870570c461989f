#include "net/broadcast/login_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace VRK::Net {
namespace {

// The broadcast login's list: the user's exchanges in the set's order, joined with ','.
TEST(LoginState, LoginExchangeListJoinsTheUsersExchangesWithItsId)
{
    struct Case {
        std::set<std::string> exchanges;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"NSECM"}, "NSECM"},
        {{"NSEFO", "BC:NSECM", "MCX"}, "BC:NSECM,MCX,NSEFO"},
    };
    for (const Case& c : cases) {
        CLoginState state;
        state.SetLoginId("dealer1");
        state.SetUserExchanges(c.exchanges);
        std::string loginId;
        EXPECT_EQ(state.LoginExchangeList(loginId), c.expected);
        EXPECT_EQ(loginId, "dealer1");
        EXPECT_EQ(state.UserExchangeNames(), std::vector<std::string>(c.exchanges.begin(), c.exchanges.end()));
    }
}

// The accessors take the lock themselves: a reply thread writing while the broadcast login
// and the plug-ins read never shows a torn list (the race detector sees any missing lock).
TEST(LoginState, ReadersNeverSeeAHalfWrittenLogIn)
{
    CLoginState state;
    const std::set<std::string> first{"NSECM"};
    const std::set<std::string> second{"MCX", "NSEFO"};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            state.SetUserExchanges((i % 2) != 0 ? second : first);
            state.SetSelectedServer((i % 2) != 0 ? "Backup" : "Main");
        }
        done = true;
    });
    while (!done) {
        std::string loginId;
        const std::string list = state.LoginExchangeList(loginId);
        EXPECT_TRUE(list.empty() || list == "NSECM" || list == "MCX,NSEFO") << list;
        const std::string server = state.SelectedServer();
        EXPECT_TRUE(server.empty() || server == "Main" || server == "Backup") << server;
    }
    writer.join();
}

TEST(LoginState, OrderNumbersFollowTheLastLoginsFirst)
{
    CLoginState state;
    state.SetFirstOrderNumber(500);
    EXPECT_EQ(state.NextOrderNumber(), 501);
    EXPECT_EQ(state.NextOrderNumber(), 502);
    state.SetFirstOrderNumber(10);
    EXPECT_EQ(state.NextOrderNumber(), 11);
}

}  // namespace
}  // namespace VRK::Net
