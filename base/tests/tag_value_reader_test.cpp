/*
 * Tests CTagValueReader on raw bytes: how it finds, checks and consumes packets, and how its
 * getters treat lengths, limits and the end of the data. The input is put together by hand as a
 * ten-byte header plus a body, or built through CTagValueMessage. A reader made from bytes has to
 * Frame a packet first, which also reads the message code; NextTag then moves to a field and a
 * getter takes its value. The framing tests share the global g_pPacketKey, so their fixture
 * installs keys and puts the old pointer back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"

using namespace VRK::Base;

namespace {

using Bytes = std::vector<uint8_t>;

// Ten bytes: '#' and tag 1 with the mode, then '#' and tag 10001 (0x2711) with the body length,
// numbers low byte first. A length of 300 goes out as 0x2C, 0x01.
Bytes Header(uint16_t mode, uint16_t bodyLength)
{
    return {'#', 1,    0,    static_cast<uint8_t>(mode),       static_cast<uint8_t>(mode >> 8),
            '#', 0x11, 0x27, static_cast<uint8_t>(bodyLength), static_cast<uint8_t>(bodyLength >> 8)};
}

// The cast keeps the low 16 bits of the size, so a body must stay within 65,535 bytes for the
// header to tell its length.
Bytes Packet(uint16_t mode, const Bytes& body)
{
    Bytes out = Header(mode, static_cast<uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Compressed(const Bytes& plain)
{
    // compressBound gives the worst case; compress2 then sets size to the bytes written, and the
    // buffer is cut to that.
    Bytes out(compressBound(plain.size()));
    uLongf size = out.size();
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(size);
    return out;
}

Bytes Message(uint16_t mode, uint16_t code, const std::string& text = "NSEFO")
{
    // With the default text this makes 25 bytes: header 10, code field 5, and 10 for the string's
    // tag, length and five characters.
    CTagValueMessage m(mode);
    m.Add<uint16_t>(VRK::Tag::MessageCode, code);
    m.AddString(55010, text);
    const uint8_t* d = m.GetData();
    return Bytes(d, d + m.GetSize());
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kCodeBody = {'#', 0x12, 0x27, 0x2C, 0x01};  // code 300

struct FrameCase {
    const char* name;
    Bytes input;
    bool framed;
    uint16_t needed;  // checked when not framed
    uint16_t consumed;
    uint16_t code;  // checked when framed
};

// saved_ is initialised before the constructor body runs, so it holds the pointer from before
// InstallKeys. The destructor restores it even when an ASSERT leaves the test early.
class PacketKeyInstalled : public ::testing::Test {
protected:
    PacketKeyInstalled() : saved_(g_pPacketKey) { InstallKeys("", ""); }
    ~PacketKeyInstalled() override { g_pPacketKey = saved_; }

private:
    const CRC4Key* saved_;
};

using TagValueFrame = PacketKeyInstalled;

TEST_F(TagValueFrame, LocatesChecksAndConsumesPackets)
{
    const Bytes plain = Message(kTagValueModePlain, 300);
    const Bytes ciphered = Message(kTagValueModeCiphered, 301);
    Bytes alt = ciphered;
    alt[kTagValueModeOffset] = kTagValueModeCipheredAlt;
    Bytes bomb = {'#', 0x12, 0x27, 0x2C, 0x01};
    // 70,000 bytes are more than a 16-bit size can tell, yet the run of zeros compresses into a
    // small packet. Cut to 65,535 the same body is just accepted.
    bomb.resize(70000, 0);
    const Bytes inflated = Compressed(bomb);
    Bytes exact = bomb;
    exact.resize(65535, 0);
    const Bytes exactInflated = Compressed(exact);
    const Bytes shortStream = Bytes(inflated.begin(), inflated.begin() + 10);
    const Bytes wrongFirst = {'#', 0x13, 0x27, 0x2C, 0x01};
    // 65,526 body bytes and the ten of the header make 65,536, one more than 16 bits hold, so no
    // header is seen here. The last nine bytes could still begin one, so 15 - 9 = 6 are consumed.
    const Bytes oversized = Header(0, 65526) + kCodeBody;

    // Refusals come in two kinds. An undecodable packet is consumed whole, 10 + 5 = 15 bytes for
    // the unknown mode, and its 0 for needed is not compared. When data is missing, only the
    // garbage in front is consumed and needed is the full size counted from the packet's start, 25
    // for the partial one, or 10 while no header is found.
    const FrameCase cases[] = {
        {"plain packet", plain, true, 0, uint16_t(plain.size()), 300},
        {"garbage before a packet", Bytes{'x', '#', 0x01} + plain, true, 0, uint16_t(3 + plain.size()), 300},
        {"only the next packet is read", plain + Message(0, 999), true, 0, uint16_t(plain.size()), 300},
        {"ciphered", ciphered, true, 0, uint16_t(ciphered.size()), 301},
        {"mode 100 reads like mode 2", alt, true, 0, uint16_t(alt.size()), 301},
        {"compressed", Message(kTagValueModeCompressed, 302), true, 0,
         uint16_t(Message(kTagValueModeCompressed, 302).size()), 302},
        {"inflates to exactly 65,535", Packet(1, exactInflated), true, 0, uint16_t(10 + exactInflated.size()), 300},
        {"partial packet after garbage", Bytes{'z', 'z'} + Bytes(plain.begin(), plain.end() - 1), false,
         uint16_t(plain.size()), 2, 0},
        {"fewer than ten bytes", Bytes(plain.begin(), plain.begin() + 9), false, 10, 0, 0},
        {"garbage only", Bytes(14, '#'), false, 10, 5, 0},
        {"unknown mode", Packet(5, kCodeBody), false, 0, 15, 0},
        {"first field not the code", Packet(0, wrongFirst), false, 0, 15, 0},
        {"inflates past 65,535", Packet(1, inflated), false, 0, uint16_t(10 + inflated.size()), 0},
        {"stream ends early", Packet(1, shortStream), false, 0, 20, 0},
        {"not a zlib stream", Packet(1, kCodeBody), false, 0, 15, 0},
        {"header past 65,525 body bytes is garbage", oversized, false, 10, uint16_t(oversized.size() - 9), 0},
    };
    for (const FrameCase& c : cases) {
        CTagValueReader r(c.input.data(), c.input.size());
        uint16_t needed = 0, consumed = 0;
        EXPECT_EQ(r.Frame(needed, consumed), c.framed) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
        if (c.framed) {
            EXPECT_EQ(r.GetCode(), c.code) << c.name;
        } else if (c.needed) {
            EXPECT_EQ(needed, c.needed) << c.name;
        }
    }
}

TEST_F(TagValueFrame, StreamResumesAfterAnUndecodablePacket)
{
    // One garbage byte, a 15-byte packet of unknown mode, then two good packets of 25 bytes: 66 in
    // all.
    const Bytes stream = Bytes{0xFF} + Packet(5, kCodeBody) + Message(0, 7) + Message(2, 8);
    std::vector<uint16_t> codes;
    size_t at = 0;
    for (int guard = 0; guard < 10 && at < stream.size(); ++guard) {
        CTagValueReader r(stream.data() + at, stream.size() - at);
        uint16_t needed = 0, consumed = 0;
        if (r.Frame(needed, consumed))
            codes.push_back(r.GetCode());
        // A refused packet yields no code but must still move the position on; with nothing
        // consumed the next turn would read the same bytes again.
        ASSERT_GT(consumed, 0);
        at += consumed;
    }
    EXPECT_EQ(codes, (std::vector<uint16_t>{7, 8}));
    EXPECT_EQ(at, stream.size());
}

TEST(TagValueReader, PartlyReadValueIsPassedOverByItsLength)
{
    CTagValueMessage m;
    m.Add<uint16_t>(VRK::Tag::MessageCode, 1);
    // A '#' comes right after AB, so looking for the next '#' instead of going by the length would
    // stop inside this value.
    m.AddString(55001, "AB#\x01\x00#\x02\x00\x00\x00\x00 tail");
    m.Add<uint8_t>(5005, 1);
    // A reader made from a message needs no Frame call: the code is already read, and the first
    // NextTag goes to 55001.
    CTagValueReader r(m);

    ASSERT_TRUE(r.NextTag());
    char head[3];
    ASSERT_TRUE(r.GetString(head, 2));  // consumes "AB" only, no room for a terminator
    EXPECT_EQ(std::string(head, 2), "AB");
    ASSERT_TRUE(r.NextTag());
    EXPECT_EQ(r.GetTag(), 5005);
}

TEST(TagValueReader, GettersStopAtTheEndAndLeaveOutputsAlone)
{
    CTagValueMessage m;
    m.Add<uint16_t>(VRK::Tag::MessageCode, 1);
    m.AddString(55001, "ABCD");
    m.Add<uint8_t>(9, 7);
    const Bytes bytes(m.GetData(), m.GetData() + m.GetSize());

    CTagValueReader r(bytes.data(), bytes.size());
    ASSERT_TRUE(r.Frame());
    ASSERT_TRUE(r.NextTag());
    // Going back to this position lets each getter below read the same string again, length prefix
    // included.
    const uint16_t valueAt = r.GetPosition();

    char exact[5] = {'-', '-', '-', '-', '!'};
    ASSERT_TRUE(r.GetString(exact, 4));
    EXPECT_EQ(std::string(exact, 5), "ABCD!");  // a value that fills the buffer gets no terminator

    r.SetPosition(valueAt);
    char roomy[6];
    std::memset(roomy, '-', sizeof roomy);
    ASSERT_TRUE(r.GetString(roomy, sizeof roomy));
    EXPECT_STREQ(roomy, "ABCD");

    r.SetPosition(valueAt);
    uint8_t raw[8];
    uint16_t size = 0;  // no limit
    ASSERT_TRUE(r.GetBytes(raw, size));
    EXPECT_EQ(size, 4);

    r.SetPosition(valueAt);
    std::unique_ptr<uint8_t[]> alloc;
    uint16_t length = 0;
    ASSERT_TRUE(r.GetAlloc(alloc, length));
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(alloc.get(), "ABCD", 4), 0);

    ASSERT_TRUE(r.NextTag());
    EXPECT_EQ(r.GetTag(), 9);
    // One byte of value is left where eight are asked for. The failed Get must not move the
    // reader, or the one-byte Get after it would find nothing.
    uint64_t tooWide = 0x5555;
    EXPECT_FALSE(r.Get(tooWide));
    EXPECT_EQ(tooWide, 0x5555u);
    uint8_t flag = 0;
    ASSERT_TRUE(r.Get(flag));
    EXPECT_EQ(flag, 7);
    EXPECT_FALSE(r.NextTag());
    std::string text = "kept";
    EXPECT_FALSE(r.GetStdString(text));
    EXPECT_EQ(text, "kept");
}

TEST(TagValueReader, LengthPrefixedValueCutByTheEnd)
{
    // The last field's length does not fit: SkipValue succeeds without moving.
    const Bytes cut = Packet(0, kCodeBody + Bytes{'#', 0xD9, 0xD6, 0x05});
    CTagValueReader r(cut.data(), cut.size());
    ASSERT_TRUE(r.Frame());
    ASSERT_TRUE(r.NextTag());
    EXPECT_EQ(r.GetTag(), 55001);
    // The tag is followed by 0x05 alone, one byte of the two that a length takes.
    const uint16_t at = r.GetPosition();
    EXPECT_TRUE(r.SkipValue());
    EXPECT_EQ(r.GetPosition(), at);
    char text[8];
    EXPECT_FALSE(r.GetString(text, sizeof text));
    EXPECT_FALSE(r.NextTag());

    // A length claiming more than remains: the getters refuse it.
    const Bytes claim = Packet(0, kCodeBody + Bytes{'#', 0xD9, 0xD6, 0x09, 0x00, 'A', 'B'});
    // Init gives the same reader new data, which has to be framed again. The length now says 9
    // while two bytes follow.
    r.Init(claim.data(), claim.size());
    ASSERT_TRUE(r.Frame());
    ASSERT_TRUE(r.NextTag());
    std::string s;
    EXPECT_FALSE(r.GetStdString(s));
    EXPECT_FALSE(r.SkipValue());
    EXPECT_FALSE(r.NextTag());
}

}  // namespace
