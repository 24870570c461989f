// The log of the clients' faults: a client's first few lines whole, then its count while
// it goes on and once it is gone, and all clients together held to a number of lines a
// period, so neither one client's flood nor a reconnect for every fault fills the log.
#include "net/api_server/client_fault_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VRK::Net {
namespace {

using std::chrono::seconds;

class ClientFaultLogTest : public testing::Test {
protected:
    ClientFaultLogTest()
        : log([this](const std::string& text, int) { lines.push_back(text); }, [this] { return now; },
              CClientFaultLog::Limits{3, 10, seconds(60)})
    {}
    std::size_t Counting(const std::string& part) const
    {
        std::size_t count = 0;
        for (const std::string& line : lines)
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    std::vector<std::string> lines;
    std::chrono::steady_clock::time_point now{};
    CClientFaultLog log;
};

TEST_F(ClientFaultLogTest, AClientsFloodLeavesItsFirstLinesThenACountAPeriodAndOneWhenItCloses)
{
    for (int i = 0; i < 1000; ++i)
        log.Fault(7, "client 7 fault " + std::to_string(i), 1);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "client 7 fault 2");

    // A period on, the next fault brings the count of those not logged.
    now += seconds(60);
    log.Fault(7, "client 7 fault 1000", 1);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "998 more faults of this client not logged in the last period; the last: client 7 fault 1000");

    for (int i = 0; i < 5; ++i)
        log.Fault(7, "client 7 late fault", 1);
    log.Closed(7);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "5 more faults of this client not logged before it was closed; the last: client 7 late fault");

    // A closed client is forgotten: the same id later is a new client.
    log.Fault(7, "client 7 again", 1);
    EXPECT_EQ(lines.back(), "client 7 again");
    log.Closed(7);
    EXPECT_EQ(lines.back(), "client 7 again") << "nothing hidden, nothing to count";
}

TEST_F(ClientFaultLogTest, ClientsThatReconnectForEveryFaultAreHeldToTheLinesOfAPeriod)
{
    for (std::uint64_t client = 1; client <= 500; ++client) {
        log.Fault(client, "client fault", 1);
        log.Fault(client, "client fault", 1);
        log.Closed(client);
    }
    EXPECT_EQ(lines.size(), 10u);
    now += seconds(60);
    log.Fault(501, "a fault of the next period", 1);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[10], "990 client faults not logged in the last period: more clients at fault than the log takes");
    EXPECT_EQ(lines[11], "a fault of the next period");
}

TEST_F(ClientFaultLogTest, WhatIsStillCountedIsToldWhenTheLogGoes)
{
    {
        CClientFaultLog shortLived([this](const std::string& text, int) { lines.push_back(text); },
                                   [this] { return now; }, CClientFaultLog::Limits{1, 10, seconds(60)});
        shortLived.Fault(3, "first", 1);
        shortLived.Fault(3, "second", 1);
        shortLived.Fault(3, "third", 1);
    }
    EXPECT_EQ(Counting("2 more faults of this client not logged before the server stopped; the last: third"), 1u);
}

}  // namespace
}  // namespace VRK::Net
