#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/snapshot_reply.h"
#include "net/transport/client_impl.h"

namespace VRK::Net {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(VRK::Base::CTagValueMessage& message)
{
    return Bytes(message.GetData(), message.GetData() + message.GetSize());
}

Bytes HeartBeat()
{
    VRK::Base::CTagValueMessage message(0);
    message.Add(Tag::MessageCode, kCodeHeartBeat);
    return Of(message);
}

Bytes Reply(const char* exchange, const char* security, double ltp)
{
    BroadCastRecord record;
    std::memset(&record, 0, sizeof record);
    InitPacketHeader(record.Header, sizeof record, kCodeQuoteRecord);
    record.Key = MakeContractKey(exchange, security);
    record.LTP = ltp;
    VRK::Base::CTagValueMessage message(0);
    message.Add(Tag::MessageCode, kBcastSnapshotReply);
    message.AddString(Tag::Data, reinterpret_cast<const char*>(&record), sizeof record, true);
    return Of(message);
}

// The reply's bytes arrive cut into pieces of every size; the answer is the same.
TEST(SnapshotReply, AnswerDoesNotDependOnHowTheBytesArrive)
{
    struct Case {
        const char* name;
        std::vector<Bytes> parts;
        CSnapshotReply::State state;
        double ltp;
    };
    const Case cases[] = {
        {"found after another contract",
         {HeartBeat(), Reply("NSEFO", "2885", 1), Reply("NSECM", "2885", 7.5)},
         CSnapshotReply::State::Found,
         7.5},
        {"garbage before the reply",
         {Bytes{'z', '#', 'q'}, Reply("NSECM", "2885", 3)},
         CSnapshotReply::State::Found,
         3},
        {"second heart-beat: nothing for it",
         {HeartBeat(), HeartBeat(), Reply("NSECM", "2885", 3)},
         CSnapshotReply::State::Absent,
         0},
        {"only other contracts", {Reply("NSECM", "1", 1), HeartBeat()}, CSnapshotReply::State::Waiting, 0},
    };
    for (const Case& c : cases) {
        Bytes stream;
        for (const Bytes& part : c.parts)
            stream.insert(stream.end(), part.begin(), part.end());
        for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{64}, stream.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", cut " + std::to_string(cut));
            CSnapshotReply reply(MakeContractKey("NSECM", "2885"));
            CSnapshotReply::State state = CSnapshotReply::State::Waiting;
            for (std::size_t at = 0; at < stream.size() && state == CSnapshotReply::State::Waiting; at += cut) {
                const std::size_t n = std::min(cut, stream.size() - at);
                ASSERT_GE(reply.SpaceLeft(), n);
                std::memcpy(reply.Space(), stream.data() + at, n);
                state = reply.Received(n);
            }
            EXPECT_EQ(state, c.state);
            if (state == CSnapshotReply::State::Found) {
                EXPECT_TRUE(ContractKeyEqual{}(reply.Record().Key, MakeContractKey("NSECM", "2885")));
                const double ltp = reply.Record().LTP;
                EXPECT_EQ(ltp, c.ltp);
            }
        }
    }
}

// A frame that cannot fit the buffer fills it: the reader gives up instead of waiting.
TEST(SnapshotReply, AFrameLargerThanTheBufferEndsTheWait)
{
    const Bytes reply = Reply("NSECM", "2885", 3);
    CSnapshotReply small(MakeContractKey("NSECM", "2885"), reply.size() - 1);
    std::memcpy(small.Space(), reply.data(), small.SpaceLeft());
    EXPECT_EQ(small.Received(small.SpaceLeft()), CSnapshotReply::State::Overflow);
    EXPECT_EQ(small.SpaceLeft(), 0u);
}

}  // namespace
}  // namespace VRK::Net
