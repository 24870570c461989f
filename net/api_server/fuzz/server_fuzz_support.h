#pragma once
// The receive path of a local server as its fuzz targets drive it: the stream arrives cut
// anywhere, is framed and dispatched to the server's OnMessage over recording fakes. The
// messages dispatched and the close decision must be the same as for the stream arriving
// at once, so a message lost or doubled at a cut is caught, not only a bad read.
//
// Input: [cut seed][stream bytes].

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "base/fuzz/fuzz_support.h"
#include "net/api_server/server_framing.h"
#include "net/tests/memory_pull_buffer.h"

namespace VRK::Fuzz {

using ServerPullBuffer = VRK::Net::Testing::MemoryPullBuffer;

struct ServerRun {
    std::vector<std::vector<std::uint8_t>> dispatched;
    bool closed = false;
};

// Feeds the stream in pieces (whole when seed is negative) to dispatch; stops at a close.
inline ServerRun FeedServer(const std::vector<std::uint8_t>& stream, int seed,
                            const std::function<void(VRK::Base::CTagValueReader&)>& dispatch)
{
    ServerRun run;
    ServerPullBuffer buffer;
    std::uint32_t state = 0x9E3779B9u ^ (static_cast<std::uint32_t>(seed) * 0x01000193u);
    for (std::size_t at = 0; at < stream.size() && !run.closed;) {
        std::size_t n = stream.size() - at;
        if (seed >= 0) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            n = std::min<std::size_t>(n, (state & 7) == 0 ? 1 + state % 2048 : 1 + state % 24);
        }
        buffer.Receive(stream.data() + at, n);
        at += n;
        std::string fault;
        const auto result = VRK::Net::FrameServerMessages(
            buffer,
            [&](VRK::Base::CTagValueReader& reader) {
                run.dispatched.emplace_back(reader.GetData(), reader.GetData() + reader.GetEnd());
                dispatch(reader);
            },
            fault);
        run.closed = result == VRK::Net::ServerFrameResult::Close;
    }
    return run;
}

inline void CheckSameRuns(const ServerRun& whole, const ServerRun& cut)
{
    if (whole.dispatched != cut.dispatched || whole.closed != cut.closed)
        std::abort();
}

}  // namespace VRK::Fuzz
