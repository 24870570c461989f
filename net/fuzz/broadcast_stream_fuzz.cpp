// Fuzz target of the broadcast client's TCP byte stream: the framer and the joining of
// receive chunks (CVRKClientImpl), and the snapshot connection's reply reader
// (CSnapshotReply). Bytes arrive cut anywhere; the messages read must be exactly those read
// from the same bytes arriving at once, so a message lost or doubled at a cut is caught,
// not only a bad read.
//
// Input: [mode][cut seed][stream bytes]. Mode bit 0 picks the snapshot reader; the other
// bits give the receive chunk capacity (1 to 128 bytes, so messages cross chunks).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fuzz/fuzz_support.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/snapshot_reply.h"
#include "net/transport/client_impl.h"

using namespace VRK::Net;
using VRK::Base::CTagValueReader;

namespace {

constexpr std::size_t kMaxInput = 60000;

// Cut lengths of 1 to 64 bytes from a small generator the input seeds.
class Cuts {
public:
    explicit Cuts(std::uint8_t seed) : m_state(0x9E3779B9u ^ (seed * 0x01000193u)) {}
    std::size_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return 1 + m_state % 64;
    }

private:
    std::uint32_t m_state;
};

// Every message the framer hands on, its bytes kept, each field read to its end.
class StreamClient final : public CVRKClientImpl {
public:
    using CVRKClientImpl::AppendReceived;
    using CVRKClientImpl::ProcessReceived;
    using CVRKClientImpl::SetChunkCapacity;

    std::vector<std::vector<std::uint8_t>> messages;

protected:
    void OnMessage(CTagValueReader& reader) override
    {
        messages.emplace_back(reader.GetData(), reader.GetData() + reader.GetEnd());
        char text[256];
        while (reader.NextTag()) {
            if (!reader.GetString(text, sizeof text))
                reader.SkipValue();
        }
    }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Stream(std::uint8_t mode, std::uint8_t seed, const std::uint8_t* data, std::size_t size)
{
    StreamClient whole;
    whole.SetChunkCapacity(static_cast<std::uint32_t>(kMaxInput));
    whole.AppendReceived(data, size);
    whole.ProcessReceived();

    StreamClient cut;
    cut.SetChunkCapacity(1 + (mode >> 1));
    Cuts cuts(seed);
    cut.AppendReceived(data, 0);
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(cuts.Next(), size - at);
        cut.AppendReceived(data + at, n);
        cut.ProcessReceived();
        at += n;
    }
    Check(cut.messages == whole.messages);
}

ContractKey Wanted()
{
    ContractKey key{};
    std::strcpy(key.Exchange, "NSECM");
    std::strcpy(key.SecurityID, "2885");
    return key;
}

CSnapshotReply::State Feed(CSnapshotReply& reply, const std::uint8_t* data, std::size_t size, Cuts* cuts)
{
    CSnapshotReply::State state = CSnapshotReply::State::Waiting;
    for (std::size_t at = 0; at < size && state == CSnapshotReply::State::Waiting;) {
        const std::size_t n = std::min({cuts ? cuts->Next() : size, size - at, reply.SpaceLeft()});
        std::memcpy(reply.Space(), data + at, n);
        state = reply.Received(n);
        at += n;
    }
    return state;
}

void Snapshot(std::uint8_t seed, const std::uint8_t* data, std::size_t size)
{
    CSnapshotReply whole(Wanted());
    const CSnapshotReply::State wholeState = Feed(whole, data, size, nullptr);
    CSnapshotReply cut(Wanted());
    Cuts cuts(seed);
    const CSnapshotReply::State cutState = Feed(cut, data, size, &cuts);
    Check(cutState == wholeState);
    if (cutState == CSnapshotReply::State::Found) {
        Check(std::memcmp(&cut.Record(), &whole.Record(), sizeof(BroadCastRecord)) == 0);
        Check(ContractKeyEqual{}(cut.Record().Key, Wanted()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size < 2 || size > kMaxInput)
        return 0;
    const std::uint8_t mode = data[0];
    // A copy of exactly the stream's size, so a read past it is caught.
    const std::vector<std::uint8_t> stream(data + 2, data + size);
    if (mode & 1)
        Snapshot(data[1], stream.data(), stream.size());
    else
        Stream(mode, data[1], stream.data(), stream.size());
    return 0;
}
