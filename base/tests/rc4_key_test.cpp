#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include "base/wire/rc4_key.h"

using namespace VRK::Base;

namespace {

using Bytes = std::vector<uint8_t>;

struct KeystreamCase {
    Bytes key;
    size_t offset;
    Bytes expected;  // 16 keystream bytes from the offset
};

// Published RC4 test vectors (RFC 6229, section 2).
const KeystreamCase kRfc6229[] = {
    {{1, 2, 3, 4, 5},
     0,
     {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27, 0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8}},
    {{1, 2, 3, 4, 5},
     16,
     {0x69, 0x82, 0x94, 0x4f, 0x18, 0xfc, 0x82, 0xd5, 0x89, 0xc4, 0x03, 0xa4, 0x7a, 0x0d, 0x09, 0x19}},
    {{1, 2, 3, 4, 5},
     240,
     {0x28, 0xcb, 0x11, 0x32, 0xc9, 0x6c, 0xe2, 0x86, 0x42, 0x1d, 0xca, 0xad, 0xb8, 0xb6, 0x9e, 0xae}},
    {{1, 2, 3, 4, 5},
     256,
     {0x1c, 0xfc, 0xf6, 0x2b, 0x03, 0xed, 0xdb, 0x64, 0x1d, 0x77, 0xdf, 0xcf, 0x7f, 0x8d, 0x8c, 0x93}},
    {{1, 2, 3, 4, 5},
     4096,
     {0xff, 0x25, 0xb5, 0x89, 0x95, 0x99, 0x67, 0x07, 0xe5, 0x1f, 0xbd, 0xf0, 0x8b, 0x34, 0xd8, 0x75}},
    {{1, 2, 3, 4, 5, 6, 7},
     0,
     {0x29, 0x3f, 0x02, 0xd4, 0x7f, 0x37, 0xc9, 0xb6, 0x33, 0xf2, 0xaf, 0x52, 0x85, 0xfe, 0xb4, 0x6b}},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     0,
     {0x9a, 0xc7, 0xcc, 0x9a, 0x60, 0x9d, 0x1e, 0xf7, 0xb2, 0x93, 0x28, 0x99, 0xcd, 0xe4, 0x1b, 0x97}},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     4096,
     {0xa3, 0x6a, 0x4c, 0x30, 0x1a, 0xe8, 0xac, 0x13, 0x61, 0x0c, 0xcb, 0xc1, 0x22, 0x56, 0xca, 0xcc}},
};

TEST(RC4Key, MatchesRfc6229Keystreams)
{
    for (const KeystreamCase& c : kRfc6229) {
        CRC4Key key;
        ASSERT_TRUE(key.SetKey(c.key.data(), static_cast<uint16_t>(c.key.size())));
        Bytes stream(c.offset + 16, 0);
        ASSERT_TRUE(key.Apply(stream.data(), stream.size()));
        EXPECT_EQ(Bytes(stream.begin() + c.offset, stream.end()), c.expected)
            << "key length " << c.key.size() << " offset " << c.offset;
        // Every call starts afresh, so the same call deciphers.
        ASSERT_TRUE(key.Apply(stream.data(), stream.size()));
        EXPECT_TRUE(std::all_of(stream.begin(), stream.end(), [](uint8_t b) { return b == 0; }));
    }
}

// The cipher written the textbook way, one byte at a time.
Bytes TextbookRc4(const Bytes& key, Bytes data)
{
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[static_cast<size_t>(i) % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t n = 0, x = 0, y = 0; n < data.size(); ++n) {
        x = (x + 1) & 0xFF;
        y = (y + s[x]) & 0xFF;
        std::swap(s[x], s[y]);
        data[n] ^= s[(s[x] + s[y]) & 0xFF];
    }
    return data;
}

// Every length up to a few blocks (whole blocks and the single bytes after them) and keys
// shorter than, equal to and longer than the state, up to the longest a key record holds.
TEST(RC4Key, MatchesTheTextbookCipherAtEveryLength)
{
    for (size_t keyLength : {1u, 5u, 7u, 25u, 32u, 255u, 256u, 300u, 0xFFFFu}) {
        Bytes keyBytes(keyLength);
        for (size_t i = 0; i < keyLength; ++i)
            keyBytes[i] = static_cast<uint8_t>(i * 131 + 7);
        CRC4Key key;
        ASSERT_TRUE(key.SetKey(keyBytes.data(), static_cast<uint16_t>(keyLength)));
        for (size_t length = 1; length <= 300; ++length) {
            Bytes data(length);
            for (size_t i = 0; i < length; ++i)
                data[i] = static_cast<uint8_t>(i * 17 + length);
            const Bytes expected = TextbookRc4(keyBytes, data);
            ASSERT_TRUE(key.Apply(data.data(), data.size()));
            ASSERT_EQ(data, expected) << "key length " << keyLength << " length " << length;
        }
    }
}

// Long buffers at every start address within a block and odd lengths: the blocks read and
// write unaligned words and go round the state many times, so every case of the swap comes up,
// the second index landing on the entry the next step reads included.
TEST(RC4Key, MatchesTheTextbookCipherAtOddOffsetsAndLengths)
{
    const std::string text = BuildPacketKey();
    const Bytes keyBytes(text.begin(), text.end());
    CRC4Key key;
    ASSERT_TRUE(key.SetKey(keyBytes.data(), static_cast<uint16_t>(keyBytes.size())));
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length : {511u, 512u, 4097u, 65535u}) {
            Bytes data(length);
            for (size_t i = 0; i < length; ++i)
                data[i] = static_cast<uint8_t>(i * 29 + offset);
            const Bytes expected = TextbookRc4(keyBytes, data);
            // Guard bytes either side must come through untouched.
            Bytes buffer(offset + length + 8, 0xA5);
            std::copy(data.begin(), data.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
            ASSERT_TRUE(key.Apply(buffer.data() + offset, length));
            ASSERT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                            buffer.begin() + static_cast<std::ptrdiff_t>(offset + length)),
                      expected)
                << "offset " << offset << " length " << length;
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                    [](uint8_t b) { return b == 0xA5; }));
            EXPECT_TRUE(std::all_of(buffer.end() - 8, buffer.end(), [](uint8_t b) { return b == 0xA5; }));
        }
    }
}

TEST(RC4Key, RefusesEmptyBuffersAndMissingKeys)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    CRC4Key key;
    EXPECT_FALSE(key.Apply(buffer, sizeof buffer));
    ASSERT_TRUE(key.SetKey("k", 0));
    EXPECT_FALSE(key.Apply(buffer, sizeof buffer));
    ASSERT_TRUE(key.SetKey("k", 1));
    EXPECT_FALSE(key.Apply(buffer, 0));
    key.Free();
    EXPECT_FALSE(key.Apply(buffer, sizeof buffer));
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
}

TEST(RC4Key, BuiltInKeyTextsHaveTheirLengthsAndCharacterClasses)
{
    const std::string packet = BuildPacketKey();
    EXPECT_EQ(packet.size(), kPacketKeyLength);
    EXPECT_TRUE(std::all_of(packet.begin(), packet.end(), [](unsigned char c) { return std::isprint(c); }));
    const std::string settings = DefaultSettingsKey();
    EXPECT_EQ(settings.size(), kSettingsKeyLength);
    EXPECT_TRUE(std::all_of(settings.begin(), settings.end(), [](unsigned char c) { return std::islower(c); }));
}

TEST(RC4Key, RememberedPasswordRoundTripsThroughTheSettingsKey)
{
    const CRC4Key* saved = g_pPacketKey;
    ASSERT_TRUE(InstallKeys("", "someotherkeytextfortests"));
    const std::string hex = EncipherRememberedPassword("Secret#1");
    EXPECT_EQ(hex.size(), 16u);
    EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
    EXPECT_EQ(DecipherRememberedPassword(hex), "Secret#1");
    EXPECT_EQ(DecipherRememberedPassword(hex.substr(1)), "");  // odd length: no password

    // A different settings key cannot read it back.
    ASSERT_TRUE(InstallKeys("", ""));
    EXPECT_NE(DecipherRememberedPassword(hex), "Secret#1");
    g_pPacketKey = saved;
}

}  // namespace
