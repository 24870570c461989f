// The access framer over a pull buffer, arrival by arrival, as the line's I/O thread runs it:
// which packets each arrival delivers, how many blocks they take, and what stays buffered.
// Every case runs over both ways a pull buffer hands its bytes to the framer: in place, as
// the socket kit does, and through the copy any other pull buffer makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/tests/memory_pull_buffer.h"
#include "net/transport/high_p_socket.h"
#include "tools/access_server.h"

namespace {

using VRK::Base::CTagValueMessage;
using VRK::Loopback::MakeCodeOnlyPacket;
using VRK::Loopback::Packet;
using VRK::Net::FramedPackets;
using VRK::Net::IPullBuffer;

constexpr std::size_t kHeader = VRK::Base::kTagValueHeaderLength;
constexpr std::size_t kResyncWindow = 64 * 1024;
constexpr std::uint16_t kUnknownMode = 7;

using CopyingPullBuffer = VRK::Net::Testing::MemoryPullBuffer;
using VRK::Net::Testing::InPlacePullBuffer;

Packet MessageWithText(std::uint16_t code, std::size_t length)
{
    CTagValueMessage message(0);
    message.Add(VRK::Tag::MessageCode, code);
    message.AddStdString(VRK::Tag::UserID, std::string(length, 't'));
    return Packet(message.GetData(), message.GetData() + message.GetSize());
}

Packet Code(std::uint16_t code) { return MakeCodeOnlyPacket(code); }

Packet Join(const std::vector<Packet>& pieces)
{
    Packet joined;
    for (const Packet& piece : pieces)
        joined.insert(joined.end(), piece.begin(), piece.end());
    return joined;
}

Packet Slice(const Packet& packet, std::size_t from, std::size_t to)
{
    return Packet(packet.begin() + static_cast<std::ptrdiff_t>(from), packet.begin() + static_cast<std::ptrdiff_t>(to));
}

// A header announcing body bytes that follow it (zeros).
Packet HeaderWithBody(std::size_t body)
{
    Packet packet = Code(0);
    packet.resize(kHeader + body, 0);
    packet[VRK::Base::kTagValueLengthOffset] = static_cast<std::uint8_t>(body);
    packet[VRK::Base::kTagValueLengthOffset + 1] = static_cast<std::uint8_t>(body >> 8);
    return packet;
}

Packet WithMode(Packet packet, std::uint16_t mode)
{
    packet[VRK::Base::kTagValueModeOffset] = static_cast<std::uint8_t>(mode);
    packet[VRK::Base::kTagValueModeOffset + 1] = static_cast<std::uint8_t>(mode >> 8);
    return packet;
}

// Many packets of the given text length, codes from first on.
std::vector<Packet> Run(std::uint16_t first, int count, std::size_t text)
{
    std::vector<Packet> packets;
    for (int n = 0; n < count; ++n)
        packets.push_back(MessageWithText(static_cast<std::uint16_t>(first + n), text));
    return packets;
}

std::vector<std::uint16_t> Codes(std::uint16_t first, int count)
{
    std::vector<std::uint16_t> codes;
    for (int n = 0; n < count; ++n)
        codes.push_back(static_cast<std::uint16_t>(first + n));
    return codes;
}

struct Arrival {
    Packet bytes;
    std::vector<std::uint16_t> codes;  // delivered once these bytes have come
    int blocks;                        // blocks they fill
    std::size_t left;                  // bytes still buffered after them
};

struct FramingCase {
    const char* name;
    std::vector<Arrival> arrivals;
};

std::vector<FramingCase> Cases()
{
    const Packet a = MessageWithText(501, 30);
    const Packet b = MessageWithText(502, 30);
    const Packet garbage(20, 'z');
    const std::vector<Packet> hundred = Run(600, 100, 1000);
    std::vector<Packet> smallThenLarge = Run(800, 10, 1000);
    smallThenLarge.push_back(MessageWithText(810, 60'000));
    return {
        {"a packet split across arrivals waits for its tail",
         {{Join({a, Slice(b, 0, 3)}), {501}, 1, 3},
          {Slice(b, 3, kHeader + 2), {}, 0, kHeader + 2},
          {Slice(b, kHeader + 2, b.size()), {502}, 1, 0}}},
        {"bytes before a header mark are dropped up to the next mark",
         {{Join({Packet{'x', '#', 0x01}, a, b}), {501, 502}, 1, 0}}},
        {"garbage without a mark keeps its last bytes, which may begin a header",
         {{Join({garbage, Slice(a, 0, 5)}), {}, 0, kHeader - 1}, {Slice(a, 5, a.size()), {501}, 1, 0}}},
        {"garbage longer than one look ahead is passed in steps",
         {{Join({Packet(kResyncWindow + 5000, 'z'), a}), {501}, 1, 0}}},
        {"a packet too large for a reader is dropped whole",
         {{Join({HeaderWithBody(VRK::Base::kTagValueMaxReadSize - 5), b}), {502}, 1, 0}}},
        {"packets that do not decode are dropped whole",
         {{Join({WithMode(a, kUnknownMode), HeaderWithBody(0), b}), {502}, 1, 0}}},
        {"a full block leaves the rest to the next", {{Join(hundred), Codes(600, 100), 2, 0}}},
        {"a packet that does not fit beside others takes the next block",
         {{Join(smallThenLarge), Codes(800, 11), 2, 0}}},
    };
}

template <class Buffer>
void RunCase(const FramingCase& test)
{
    Buffer buffer;
    FramedPackets packets;
    for (std::size_t n = 0; n < test.arrivals.size(); ++n) {
        const Arrival& arrival = test.arrivals[n];
        SCOPED_TRACE("arrival " + std::to_string(n));
        buffer.Receive(arrival.bytes.data(), arrival.bytes.size());
        std::vector<std::uint16_t> codes;
        int blocks = 0;
        std::size_t buffered = buffer.BufferedLength();
        for (bool more = true; more;) {
            more = VRK::Net::FrameAccessPackets(buffer, buffered, packets);
            blocks += packets.Empty() ? 0 : 1;
            for (auto& reader : packets)
                codes.push_back(reader.GetCode());
            packets.Clear();
        }
        EXPECT_EQ(codes, arrival.codes);
        EXPECT_EQ(blocks, arrival.blocks);
        EXPECT_EQ(buffered, arrival.left);
        EXPECT_EQ(buffer.BufferedLength(), arrival.left);
    }
}

TEST(AccessFramingTest, EachArrivalDeliversItsWholePacketsAndKeepsTheRest)
{
    for (const FramingCase& test : Cases()) {
        SCOPED_TRACE(test.name);
        {
            SCOPED_TRACE("in place");
            RunCase<InPlacePullBuffer>(test);
        }
        {
            SCOPED_TRACE("through a copy");
            RunCase<CopyingPullBuffer>(test);
        }
    }
}

// Blocks of a line's arena, and beyond its last one blocks of their own: every block keeps its
// packet's bytes while the others are filled.
TEST(AccessFramingTest, BlocksFromTheArenaAndBeyondItKeepTheirPackets)
{
    VRK::Net::PacketBlockArena arena;
    InPlacePullBuffer buffer;
    std::vector<Packet> sent;
    std::vector<std::unique_ptr<FramedPackets>> blocks;
    for (std::size_t n = 0; n < VRK::Net::PacketBlockArena::kBlocks + 2; ++n) {
        // More than half a block: one packet to a block, each of its own letter.
        CTagValueMessage message(0);
        message.Add(VRK::Tag::MessageCode, static_cast<std::uint16_t>(900 + n));
        message.AddStdString(VRK::Tag::UserID, std::string(40'000, static_cast<char>('a' + n % 26)));
        sent.emplace_back(message.GetData(), message.GetData() + message.GetSize());
        buffer.Receive(sent.back().data(), sent.back().size());
        blocks.push_back(std::make_unique<FramedPackets>(&arena));
        std::size_t buffered = buffer.BufferedLength();
        EXPECT_FALSE(VRK::Net::FrameAccessPackets(buffer, buffered, *blocks.back()));
    }
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        SCOPED_TRACE("block " + std::to_string(n));
        ASSERT_EQ(blocks[n]->Size(), 1u);
        const auto& reader = (*blocks[n])[0];
        ASSERT_EQ(reader.GetEnd(), sent[n].size());
        EXPECT_TRUE(std::equal(sent[n].begin(), sent[n].end(), reader.GetData()));
    }
}

}  // namespace
