#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/rc4_key.h"
#include "base/tag_value.h"

using namespace VRK::Base;

namespace {

using Bytes = std::vector<uint8_t>;
using Sixteen = std::array<uint8_t, 16>;
constexpr Sixteen kSixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, '#'};

Bytes Finished(CTagValueMessage& m)
{
    const uint8_t* d = m.GetData();
    return Bytes(d, d + m.GetSize());
}

// Installs the built-in keys for one test and takes the packet key away again after it.
class PacketKeyScope {
public:
    explicit PacketKeyScope(bool installed = true) : saved_(g_pPacketKey)
    {
        InstallKeys("", "");
        if (!installed)
            g_pPacketKey = nullptr;
    }
    ~PacketKeyScope() { g_pPacketKey = saved_; }

private:
    const CRC4Key* saved_;
};

// One value of every width range, written and read back through the matching calls.
void AddEveryRange(CTagValueMessage& m, int element)
{
    EXPECT_TRUE(m.Add<uint8_t>(1, static_cast<uint8_t>(0xA0 + element)));
    EXPECT_TRUE(m.Add<char>(10000, 'Z'));
    EXPECT_TRUE(m.Add<int16_t>(10001, static_cast<int16_t>(-2 - element)));
    EXPECT_TRUE(m.Add<uint16_t>(20000, 0xBEEF));
    EXPECT_TRUE(m.Add<int32_t>(20001, -123456789));
    EXPECT_TRUE(m.Add<uint32_t>(30000, 0xDEADBEEFu));
    EXPECT_TRUE(m.Add<uint64_t>(30001, 0x0123456789ABCDEFull));
    EXPECT_TRUE(m.Add<const void*>(35000, reinterpret_cast<const void*>(uintptr_t{0x7FFF12345678})));
    EXPECT_TRUE(m.AddFloat(1.5f));
    EXPECT_TRUE(m.Add<uint32_t>(40000, 0x40490FDBu));
    EXPECT_TRUE(m.Add<double>(40001, 1234.05));
    EXPECT_TRUE(m.Add<double>(45000, -0.25));
    EXPECT_TRUE(m.Add(45001, kSixteen));
    EXPECT_TRUE(m.Add<int64_t>(50001, -1700000000123456789ll));
    EXPECT_TRUE(m.Add<int64_t>(55000, 0x2323232323));
    EXPECT_TRUE(m.AddString(55001, "RELIANCE#EQ", 48));
    EXPECT_TRUE(m.AddStdString(65000, "ABC"));
    EXPECT_TRUE(m.AddEnd());
}

template <typename T>
void ExpectField(CTagValueReader& r, uint16_t tag, T expected)
{
    ASSERT_TRUE(r.NextTag());
    ASSERT_EQ(r.GetTag(), tag);
    T value{};
    ASSERT_TRUE(r.Get(value));
    EXPECT_EQ(value, expected) << "tag " << tag;
}

void ExpectTag(CTagValueReader& r, uint16_t tag)
{
    ASSERT_TRUE(r.NextTag());
    ASSERT_EQ(r.GetTag(), tag);
}

void ReadEveryRange(CTagValueReader& r, int element)
{
    ExpectField<uint8_t>(r, 1, static_cast<uint8_t>(0xA0 + element));
    ExpectField<char>(r, 10000, 'Z');
    ExpectField<int16_t>(r, 10001, static_cast<int16_t>(-2 - element));
    ExpectField<uint16_t>(r, 20000, 0xBEEF);
    ExpectField<int32_t>(r, 20001, -123456789);
    ExpectField<uint32_t>(r, 30000, 0xDEADBEEFu);
    ExpectField<uint64_t>(r, 30001, 0x0123456789ABCDEFull);
    ExpectField<const void*>(r, 35000, reinterpret_cast<const void*>(uintptr_t{0x7FFF12345678}));
    ExpectField<float>(r, kTagFloat, 1.5f);
    ExpectField<uint32_t>(r, 40000, 0x40490FDBu);
    ExpectField<double>(r, 40001, 1234.05);
    ExpectField<double>(r, 45000, -0.25);
    ExpectField<Sixteen>(r, 45001, kSixteen);
    ExpectField<int64_t>(r, 50001, -1700000000123456789ll);
    ExpectTag(r, 55000);  // left unread: passed over by its width
    char text[49];
    ExpectTag(r, 55001);
    ASSERT_TRUE(r.GetString(text, sizeof text));
    EXPECT_STREQ(text, "RELIANCE#EQ");
    std::string s;
    ExpectTag(r, 65000);
    ASSERT_TRUE(r.GetStdString(s));
    EXPECT_EQ(s, "ABC");
    ExpectTag(r, kTagGroupEnd);
}

TEST(TagValueMessage, CodeOnlyMessageIsFifteenBytes)
{
    CTagValueMessage m;
    ASSERT_TRUE(m.Add<uint16_t>(kTagMessageCode, 0x1234));
    const Bytes expected = {'#', 1, 0, 0, 0, '#', 0x11, 0x27, 5, 0, '#', 0x12, 0x27, 0x34, 0x12};
    EXPECT_EQ(Finished(m), expected);
}

class TagValueModes : public ::testing::TestWithParam<uint16_t> {};

TEST_P(TagValueModes, EveryWidthRangeAndRepeatedGroupsRoundTrip)
{
    PacketKeyScope keys;
    CTagValueMessage m(GetParam());
    ASSERT_TRUE(m.Add<uint16_t>(kTagMessageCode, 8110));
    for (int element = 0; element < 3; ++element)
        AddEveryRange(m, element);

    CTagValueReader r(m);
    ASSERT_EQ(r.GetCode(), 8110);
    EXPECT_EQ(r.GetMode(), GetParam());
    for (int element = 0; element < 3; ++element)
        ReadEveryRange(r, element);
    EXPECT_FALSE(r.NextTag());
}

INSTANTIATE_TEST_SUITE_P(Modes, TagValueModes,
                         ::testing::Values(kTagValueModePlain, kTagValueModeCompressed, kTagValueModeCiphered));

}  // namespace
