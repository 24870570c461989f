/*
 * Checks how a feed's scheduling class and receive queue size turn into a warning text, and that
 * the record holding those grants starts empty. One table drives both rule functions, so the text
 * and the fully-granted answer are held to agree in each case. The record test then stores one set
 * of grants and reads it back.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/broadcast/feed_grants.h"

namespace VRK::Net {
namespace {

constexpr std::int64_t kMegabyte = 1 << 20;

// Each case as the feed's thread finds it: the scheduling it got and the queue its socket
// reports (twice what was granted, as the kernel reports it).
struct GrantCase {
    const char* name;
    UdpThreadPriority priority;
    // Halved before it is shown: 425,984 reported is 212,992 granted, which reads as 208 KB.
    std::int64_t reportedQueueBytes;
    const char* risk;  // empty: nothing to warn of
};

// The expected rate grows with the queue: without real-time, 4 MB gives 273,000 and 32 MB eight
// times that. Real-time at 4 MB gives twelve times as much. Sizes and rates round down, so 64 MB
// less 2 reported is one byte under 32 MB granted and reads 32,767 KB.
const GrantCase kGrantCases[] = {
    {"everything granted", UdpThreadPriority::RealTime, 64 * kMegabyte, ""},
    {"more queue than asked", UdpThreadPriority::RealTime, 128 * kMegabyte, ""},
    // An ordinary user on Debian's defaults: rmem_max 4 MB.
    {"ordinary user", UdpThreadPriority::Normal, 8 * kMegabyte,
     "Running without the real-time class and with a 4 MB receive queue: bursts above 273,000 records/s may "
     "be lost"},
    {"a nice value is still not the real-time class", UdpThreadPriority::Nice, 8 * kMegabyte,
     "Running without the real-time class and with a 4 MB receive queue: bursts above 273,000 records/s may "
     "be lost"},
    {"real-time, the queue capped", UdpThreadPriority::RealTime, 8 * kMegabyte,
     "Running with a 4 MB receive queue: bursts above 3,276,000 records/s may be lost"},
    {"the whole queue (rmem_max raised), ordinary class", UdpThreadPriority::Normal, 64 * kMegabyte,
     "Running without the real-time class: bursts above 2,184,000 records/s may be lost"},
    {"one byte short of the whole queue", UdpThreadPriority::RealTime, 64 * kMegabyte - 2,
     "Running with a 32,767 KB receive queue: bursts above 26,214,000 records/s may be lost"},
    {"the system's default queue", UdpThreadPriority::Normal, 425'984,
     "Running without the real-time class and with a 208 KB receive queue: bursts above 13,000 records/s may "
     "be lost"},
    {"no queue reported", UdpThreadPriority::Normal, 0,
     "Running without the real-time class and with a 0 KB receive queue: bursts above 0 records/s may be lost"},
};

TEST(FeedGrantsRules, RiskTextSaysWhatIsMissingAndWhatItRisks)
{
    for (const GrantCase& c : kGrantCases) {
        SCOPED_TRACE(c.name);
        FeedGrants grants;
        grants.Priority = c.priority;
        grants.ReceiveQueueBytes = c.reportedQueueBytes;
        EXPECT_EQ(CFeedGrantsRules::RiskText(grants), c.risk);
        EXPECT_EQ(CFeedGrantsRules::FullyGranted(grants), std::string(c.risk).empty());
    }
}

TEST(FeedGrantsRecord, NothingUntilTheFeedSetItsSocketUp)
{
    CFeedGrantsRecord record;
    // An empty optional keeps "not set up yet" distinct from a reported queue of 0.
    EXPECT_FALSE(record.Get().has_value());
    FeedGrants grants;
    grants.Priority = UdpThreadPriority::Nice;
    grants.ReceiveQueueBytes = 8 * kMegabyte;
    record.Set(grants);
    // Must stop the test here, as the lines below dereference the optional.
    ASSERT_TRUE(record.Get().has_value());
    EXPECT_EQ(record.Get()->Priority, UdpThreadPriority::Nice);
    EXPECT_EQ(record.Get()->ReceiveQueueBytes, 8 * kMegabyte);
}

}  // namespace
}  // namespace VRK::Net
