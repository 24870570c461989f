// Fuzz target of the access session's byte stream: the framer that takes packets out of
// the socket kit's pull buffer (resynchronising on garbage) and the unpacking of batches
// into messages. Bytes arrive cut anywhere; the messages read must be exactly those read
// from the same bytes arriving at once, so a message lost or doubled at a cut is caught,
// not only a bad read.
//
// Input: [cut seed][stream bytes].

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fuzz/fuzz_support.h"
#include "base/wire/tag_value.h"
#include "net/tests/memory_pull_buffer.h"
#include "net/transport/high_p_socket.h"

using namespace VRK::Net;
using VRK::Base::CTagValueReader;

namespace {

constexpr std::size_t kMaxInput = 200000;

// As the kit's pull buffer: the framer looks at the bytes where they lie.
using PullBuffer = VRK::Net::Testing::InPlacePullBuffer;

// Cut lengths of 1 to 2,048 bytes from a small generator the input seeds; small ones
// mostly, so headers and bodies are often split.
class Cuts {
public:
    explicit Cuts(std::uint8_t seed) : m_state(0x9E3779B9u ^ (seed * 0x01000193u)) {}
    std::size_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return (m_state & 7) == 0 ? 1 + m_state % 2048 : 1 + m_state % 24;
    }

private:
    std::uint32_t m_state;
};

// Every message delivered, its bytes kept, each field read to its end.
struct Messages {
    std::vector<std::vector<std::uint8_t>> read;

    void Take(FramedPackets& packets)
    {
        for (CTagValueReader& packet : packets) {
            UnpackAccessPacket(packet, [this](CTagValueReader& reader) {
                read.emplace_back(reader.GetData(), reader.GetData() + reader.GetEnd());
                char text[256];
                while (reader.NextTag()) {
                    if (!reader.GetString(text, sizeof text))
                        reader.SkipValue();
                }
            });
        }
        packets.Clear();
    }
};

// What OnReceive does on each arrival: the kit reports everything now buffered, and the
// packets are framed into blocks (used again) until none is left whole.
void Arrive(PullBuffer& buffer, Messages& messages, FramedPackets& packets)
{
    std::size_t buffered = buffer.BufferedLength();
    for (bool more = true; more;) {
        more = FrameAccessPackets(buffer, buffered, packets);
        messages.Take(packets);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size < 1 || size > kMaxInput)
        return 0;
    // A copy of exactly the stream's size, so a read past it is caught.
    const std::vector<std::uint8_t> stream(data + 1, data + size);

    PullBuffer wholeBuffer;
    Messages whole;
    FramedPackets wholePackets;
    wholeBuffer.Receive(stream.data(), stream.size());
    Arrive(wholeBuffer, whole, wholePackets);

    PullBuffer cutBuffer;
    Messages cut;
    FramedPackets cutPackets;
    Cuts cuts(data[0]);
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min(cuts.Next(), stream.size() - at);
        cutBuffer.Receive(stream.data() + at, n);
        Arrive(cutBuffer, cut, cutPackets);
        at += n;
    }
    if (cut.read != whole.read || cutBuffer.BufferedLength() != wholeBuffer.BufferedLength())
        std::abort();
    return 0;
}
