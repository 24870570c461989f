/*
 * Tests the writing side of the tagged message format: CTagValueMessage, which builds and finishes
 * a message, and CTagValueSize with CTagValuePlaced, which count a message and then lay it out in
 * the caller's bytes. Results are compared with bytes written out by hand or made by zlib, or read
 * back through CTagValueReader. Fields are read in the order they were added, so the writing and
 * reading helpers must be changed together. Tests that cipher depend on the global g_pPacketKey
 * and hold a PacketKeyScope while they write and read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"

using namespace VRK::Base;

namespace {

using Bytes = std::vector<uint8_t>;
using Sixteen = std::array<uint8_t, 16>;
// It ends in '#', the byte that starts a field, so the reader has to pass this value by its width
// and not by what it contains.
constexpr Sixteen kSixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, '#'};

// The result is a copy, so the bytes of two calls can be compared even though the message may
// reuse its buffer.
Bytes Finished(CTagValueMessage& m)
{
    const uint8_t* d = m.GetData();
    return Bytes(d, d + m.GetSize());
}

// Installs the built-in keys for one test and takes the packet key away again after it.
class PacketKeyScope {
public:
    // saved_ is initialised before the body runs and so holds the pointer from before InstallKeys.
    // Without a key wanted, the pointer is cleared after installing, which gives a known state
    // whatever ran earlier.
    explicit PacketKeyScope(bool installed = true) : saved_(g_pPacketKey)
    {
        InstallKeys("", "");
        if (!installed)
            g_pPacketKey = nullptr;
    }
    // Runs on an early return from an ASSERT too, so a failed test does not leave its key to the
    // next one.
    ~PacketKeyScope() { g_pPacketKey = saved_; }

private:
    const CRC4Key* saved_;
};

// One value of every width range, written and read back through the matching calls.
void AddEveryRange(CTagValueMessage& m, int element)
{
    // This value and the one of tag 10001 change with element (0xA0, 0xA1, 0xA2 and -2, -3, -4),
    // so a reader that lands in the wrong group is noticed. Many of the tags sit on the edge of a
    // range: 10000 is written with one byte, 10001 with two, 20001 with four.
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
    // Low byte first this is five '#' bytes and three zeros. ReadEveryRange leaves it unread, so a
    // search for the next '#' would stop inside it.
    EXPECT_TRUE(m.Add<int64_t>(55000, 0x2323232323));
    // 48 is only an upper limit: the string ends at its terminator, and 11 characters are written.
    EXPECT_TRUE(m.AddString(55001, "RELIANCE#EQ", 48));
    EXPECT_TRUE(m.AddStdString(65000, "ABC"));
    EXPECT_TRUE(m.AddEnd());
}

template <typename T>
void ExpectField(CTagValueReader& r, uint16_t tag, T expected)
{
    // An ASSERT returns from this helper only, so the calling test carries on with its next field
    // after a failure.
    ASSERT_TRUE(r.NextTag());
    ASSERT_EQ(r.GetTag(), tag);
    T value{};
    ASSERT_TRUE(r.Get(value));
    EXPECT_EQ(value, expected) << "tag " << tag;
}

// Stops at the value, so the caller can pick a getter or leave the value for the next NextTag to
// pass over.
void ExpectTag(CTagValueReader& r, uint16_t tag)
{
    ASSERT_TRUE(r.NextTag());
    ASSERT_EQ(r.GetTag(), tag);
}

// Mirrors AddEveryRange field by field with the same types. A field added there needs its line
// here at the same place, or the tags after it no longer match.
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
    ExpectField<float>(r, VRK::Tag::Float, 1.5f);
    ExpectField<uint32_t>(r, 40000, 0x40490FDBu);
    ExpectField<double>(r, 40001, 1234.05);
    ExpectField<double>(r, 45000, -0.25);
    ExpectField<Sixteen>(r, 45001, kSixteen);
    ExpectField<int64_t>(r, 50001, -1700000000123456789ll);
    ExpectTag(r, 55000);  // left unread: passed over by its width
    // Room for the limit of 48 and a terminator, which GetString writes only when space is left;
    // EXPECT_STREQ relies on it.
    char text[49];
    ExpectTag(r, 55001);
    ASSERT_TRUE(r.GetString(text, sizeof text));
    EXPECT_STREQ(text, "RELIANCE#EQ");
    std::string s;
    ExpectTag(r, 65000);
    ASSERT_TRUE(r.GetStdString(s));
    // AddStdString wrote four bytes, the terminator among them. The comparison takes in the
    // length, so GetStdString must have dropped it.
    EXPECT_EQ(s, "ABC");
    ExpectTag(r, VRK::Tag::GroupEnd);
}

TEST(TagValueMessage, CodeOnlyMessageIsFifteenBytes)
{
    CTagValueMessage m;
    ASSERT_TRUE(m.Add<uint16_t>(VRK::Tag::MessageCode, 0x1234));
    // Ten bytes of header with mode 0 and body length 5, then the code field: '#', tag 10002 as
    // 0x12, 0x27, and 0x1234 low byte first.
    const Bytes expected = {'#', 1, 0, 0, 0, '#', 0x11, 0x27, 5, 0, '#', 0x12, 0x27, 0x34, 0x12};
    EXPECT_EQ(Finished(m), expected);
}

class TagValueModes : public ::testing::TestWithParam<uint16_t> {};

TEST_P(TagValueModes, EveryWidthRangeAndRepeatedGroupsRoundTrip)
{
    // Needed by the ciphered run for writing and for reading. Declared first, it outlives the
    // message and the reader.
    PacketKeyScope keys;
    CTagValueMessage m(GetParam());
    ASSERT_TRUE(m.Add<uint16_t>(VRK::Tag::MessageCode, 8110));
    for (int element = 0; element < 3; ++element)
        AddEveryRange(m, element);

    CTagValueReader r(m);
    ASSERT_EQ(r.GetCode(), 8110);
    EXPECT_EQ(r.GetMode(), GetParam());
    for (int element = 0; element < 3; ++element)
        ReadEveryRange(r, element);
    // After the third group nothing may be left over, neither a stray field nor padding taken for
    // one.
    EXPECT_FALSE(r.NextTag());
}

// These modes apply to every TEST_P of the suite, the ones further down included.
INSTANTIATE_TEST_SUITE_P(Modes, TagValueModes,
                         ::testing::Values(kTagValueModePlain, kTagValueModeCompressed, kTagValueModeCiphered));

TEST(TagValueMessage, StringPuttersWriteLengthPrefixTerminatorAndPadding)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below must not capture anything.
        bool (*put)(CTagValueMessage&);
        Bytes value;  // length prefix and value bytes
    };
    // Static, so the lambdas can use it without a capture. 18 characters are given, the inner zero
    // among them, and the array fills up with two more zeros to 20.
    static const char field[20] = "ABC\0defghijklmnopq";
    // AddString stops at the terminator or the length, whichever comes first, unless the last
    // argument asks for the full width. AddStdString with a count n writes n + 1 bytes: "ABC" with
    // 5 becomes six bytes, padded with zeros, while "ABCDEF" with 2 becomes "ABC" with no
    // terminator.
    const Case cases[] = {
        {"cut at the terminator",
         [](CTagValueMessage& m) { return m.AddString(55001, field, 20); },
         {3, 0, 'A', 'B', 'C'}},
        {"cut at the length", [](CTagValueMessage& m) { return m.AddString(55001, field, 2); }, {2, 0, 'A', 'B'}},
        {"exact keeps the full width", [](CTagValueMessage& m) { return m.AddString(55001, field, 20, true); },
         Bytes{20, 0, 'A', 'B', 'C', 0, 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 0, 0}},
        {"std string with terminator",
         [](CTagValueMessage& m) { return m.AddStdString(55001, "ABC"); },
         {4, 0, 'A', 'B', 'C', 0}},
        {"std string padded",
         [](CTagValueMessage& m) { return m.AddStdString(55001, "ABC", 5); },
         {6, 0, 'A', 'B', 'C', 0, 0, 0}},
        {"std string cut to n + 1",
         [](CTagValueMessage& m) { return m.AddStdString(55001, "ABCDEF", 2); },
         {3, 0, 'A', 'B', 'C'}},
        {"bytes", [](CTagValueMessage& m) { return m.AddBytes(55001, "\0#\1", 3); }, {3, 0, 0, '#', 1}},
    };
    for (const Case& c : cases) {
        CTagValueMessage m;
        ASSERT_TRUE(c.put(m)) << c.name;
        const Bytes out = Finished(m);
        // 0xD9, 0xD6 is tag 55001, low byte first.
        Bytes expected = {'#', 0xD9, 0xD6};
        expected.insert(expected.end(), c.value.begin(), c.value.end());
        EXPECT_EQ(Bytes(out.begin() + kTagValueHeaderLength, out.end()), expected) << c.name;
    }
}

TEST(TagValueMessage, GrowsByBlocksAndRefusesToPassTheLimit)
{
    CTagValueMessage m;
    ASSERT_TRUE(m.Add<uint16_t>(VRK::Tag::MessageCode, 1));
    const std::string chunk(4000, 'x');
    ASSERT_TRUE(m.AddString(55001, chunk));
    ASSERT_TRUE(m.AddString(55001, chunk));  // 15 + 2 * 4005 = 8025 bytes
    EXPECT_EQ(m.GetCapacity(), 8192);

    // Each accepted string adds 4005 bytes, so the loop ends at the first refusal.
    while (m.AddString(55001, chunk)) {
    }
    EXPECT_LE(m.GetCapacity(), kTagValueMaxMessageSize);
    const Bytes before(m.GetPlainData(), m.GetPlainData() + m.GetPlainSize());
    EXPECT_FALSE(m.AddString(55001, chunk));
    // Whatever still fits goes in; the message never passes the limit.
    while (m.Add<uint64_t>(30001, 0x2323232323232323ull)) {
    }
    EXPECT_LE(m.GetSize(), kTagValueMaxMessageSize);
    // A uint64_t field takes 3 bytes for '#' and tag and 8 for the value, so the last refusal
    // means that 11 more would not have fitted.
    EXPECT_GT(m.GetSize() + 11u, kTagValueMaxMessageSize);
    // Refused fields must leave the earlier ones as they were. The header is left out because its
    // body length grew with the fields added since.
    EXPECT_TRUE(std::equal(before.begin() + kTagValueHeaderLength, before.end(), m.GetData() + kTagValueHeaderLength));

    CTagValueReader r(m);
    EXPECT_EQ(r.GetCode(), 1);
}

TEST(TagValueMessage, CompressedBodyIsTheDefaultZlibStream)
{
    CTagValueMessage m(kTagValueModeCompressed);
    ASSERT_TRUE(m.Add<uint16_t>(VRK::Tag::MessageCode, 60047));
    // Repeated fields give zlib something to shorten, so the compressed length differs from the
    // plain one.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(m.AddString(55010, "NSECM"));
    const Bytes out = Finished(m);

    Bytes expected(compressBound(m.GetPlainSize()));
    uLongf size = expected.size();
    ASSERT_EQ(compress2(expected.data(), &size, m.GetPlainData() + kTagValueHeaderLength,
                        m.GetPlainSize() - kTagValueHeaderLength, Z_DEFAULT_COMPRESSION),
              Z_OK);
    expected.resize(size);
    ASSERT_EQ(out.size(), kTagValueHeaderLength + size);
    EXPECT_EQ(out[kTagValueModeOffset], kTagValueModeCompressed);
    // The header tells the compressed length, low byte first: 0x2C and 0x01 would give 0x2C |
    // 0x100 = 300.
    EXPECT_EQ(out[8] | out[9] << 8, static_cast<int>(size));
    EXPECT_EQ(Bytes(out.begin() + kTagValueHeaderLength, out.end()), expected);
}

TEST(TagValueMessage, CipheredBodyIsStableAndDeciphersWithThePacketKey)
{
    PacketKeyScope keys;
    CTagValueMessage m;
    ASSERT_TRUE(m.Add<uint16_t>(VRK::Tag::MessageCode, 210));
    ASSERT_TRUE(m.AddString(55001, "USER01"));
    // Set after the fields were added, the mode still covers the whole body, since ciphering waits
    // until the message is finished.
    m.SetCiphered();
    const Bytes first = Finished(m);
    const Bytes second = Finished(m);
    // A second pass over bytes already ciphered would bring back the plain ones, so asking twice
    // must not cipher twice.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[kTagValueModeOffset], kTagValueModeCiphered);

    Bytes body(first.begin() + kTagValueHeaderLength, first.end());
    const Bytes plain(m.GetPlainData() + kTagValueHeaderLength, m.GetPlainData() + m.GetPlainSize());
    EXPECT_NE(body, plain);
    // RC4 XORs the body with a key stream, so applying the same key again in place gives back the
    // plain bytes.
    ASSERT_TRUE(PacketKey.Apply(body.data(), body.size()));
    EXPECT_EQ(body, plain);
}

TEST(TagValueMessage, CipheredWithoutKeyStaysPlainAndIsRefused)
{
    PacketKeyScope keys(false);
    CTagValueMessage m(kTagValueModeCiphered);
    ASSERT_TRUE(m.Add<uint16_t>(VRK::Tag::MessageCode, 210));
    const Bytes out = Finished(m);
    // With no key the body goes out as it is, while the header still says ciphered.
    EXPECT_EQ(out, Bytes(m.GetPlainData(), m.GetPlainData() + m.GetPlainSize()));
    EXPECT_EQ(out[kTagValueModeOffset], kTagValueModeCiphered);
    CTagValueReader r(out.data(), out.size());
    uint16_t needed = 0, consumed = 0;
    EXPECT_FALSE(r.Frame(needed, consumed));
    // The refused packet is consumed whole, so a stream could go on behind it.
    EXPECT_EQ(consumed, out.size());
}

TEST(TagValueMessage, EmptyCipheredMessageIsTheBareHeaderAndNeverFrames)
{
    PacketKeyScope keys;
    CTagValueMessage m(kTagValueModeCiphered);
    const Bytes out = Finished(m);
    EXPECT_EQ(out, (Bytes{'#', 1, 0, 2, 0, '#', 0x11, 0x27, 0, 0}));
    CTagValueReader r(out.data(), out.size());
    uint16_t needed = 0, consumed = 0;
    EXPECT_FALSE(r.Frame(needed, consumed));
    // Of the ten bytes the last nine are kept, as they could begin another header: 10 - 9 = 1.
    EXPECT_EQ(consumed, 1);  // a header announcing no body is garbage
}

TEST_P(TagValueModes, FieldsAddedAfterFinishReachTheOutput)
{
    PacketKeyScope keys;
    CTagValueMessage m(GetParam());
    ASSERT_TRUE(m.Add<uint16_t>(VRK::Tag::MessageCode, 9241));
    m.Finish();
    // Finishing must leave the plain fields in place: this one is appended to them, and the output
    // is made anew for the reader.
    ASSERT_TRUE(m.Add<int32_t>(20007, 77));

    CTagValueReader r(m);
    ASSERT_EQ(r.GetCode(), 9241);
    ExpectField<int32_t>(r, 20007, 77);
}

TEST_P(TagValueModes, ResetBodyCarriesTheNextMessageInTheSameMode)
{
    PacketKeyScope keys;
    CTagValueMessage m(GetParam());
    ASSERT_TRUE(m.Add<uint16_t>(VRK::Tag::MessageCode, 1));
    ASSERT_TRUE(m.AddString(55001, "first message"));
    m.Finish();
    // Drops the fields but keeps the mode. If the old string stayed behind, the last NextTag below
    // would find it.
    m.ResetBody();
    ASSERT_TRUE(m.Add<uint16_t>(VRK::Tag::MessageCode, 2));

    CTagValueReader r(m);
    EXPECT_EQ(r.GetMode(), GetParam());
    EXPECT_EQ(r.GetCode(), 2);
    EXPECT_FALSE(r.NextTag());
}

// One field of the messages below, made the same way by every maker of a message.
struct MadeField {
    // The kinds before Blob carry fixed values, set in MakeFields.
    enum Kind { Code, Line, Real, Wide, Blob, Text } kind;
    std::string value;  // a Blob's or a Text's
};

// Maker is the builder, the counter or the placer, so all three get the same calls in the same
// order. Return values are ignored on purpose of the comparison: a field the builder refuses is
// missing from its size but not from the count.
template <typename Maker>
void MakeFields(Maker& maker, const std::vector<MadeField>& fields)
{
    for (const MadeField& f : fields) {
        switch (f.kind) {
        case MadeField::Code:
            maker.Add(VRK::Tag::MessageCode, uint16_t{19});
            break;
        case MadeField::Line:
            maker.Add(VRK::Tag::LogLine, int32_t{-321});
            break;
        case MadeField::Real:
            maker.Add(VRK::Tag::LogTypedDouble, 2.25);
            break;
        case MadeField::Wide:
            maker.Add(VRK::Tag::LogTypedUInt64, uint64_t{0x2323232323232323});
            break;
        case MadeField::Blob:
            // The cast would wrap a longer blob, 70,000 to 4,464, so the case with an over-long
            // value uses Text, whose string_view carries the full size.
            maker.AddBytes(VRK::Tag::Data, f.value.data(), static_cast<uint16_t>(f.value.size()));
            break;
        case MadeField::Text:
            maker.AddString(VRK::Tag::LogText, std::string_view(f.value));
            break;
        }
    }
}

// A message placed straight in the caller's bytes is the builder's, byte for byte, in exactly
// the bytes its counted size gave; a message whose fields the builder would not all take is
// told by the count before any byte is placed.
TEST(TagValuePlaced, LaysOutTheBuildersBytesInTheCountedSize)
{
    using F = MadeField;
    // The explicit length keeps the leading zero from ending the string at once.
    const std::string binary("\0#\x01\xff#\0", 6);
    // Around the limit the sum is header 10, code field 5, and 5 for the blob's '#', tag and
    // length. A blob of the limit less 20 therefore reaches the limit exactly and is refused; one
    // byte less fits.
    const struct Case {
        const char* what;
        std::vector<MadeField> fields;
        bool fits;
    } cases[] = {
        {"a code alone", {{F::Code, {}}}, true},
        {"a field of every kind",
         {{F::Code, {}}, {F::Line, {}}, {F::Real, {}}, {F::Wide, {}}, {F::Blob, binary}, {F::Text, "RELIANCE#EQ"}},
         true},
        {"empty values", {{F::Code, {}}, {F::Blob, {}}, {F::Text, {}}, {F::Line, {}}}, true},
        {"a byte short of the limit", {{F::Code, {}}, {F::Blob, std::string(kTagValueMaxMessageSize - 21, 'b')}}, true},
        {"at the limit", {{F::Code, {}}, {F::Blob, std::string(kTagValueMaxMessageSize - 20, 'b')}}, false},
        {"fields that pass the limit together",
         {{F::Code, {}}, {F::Blob, std::string(40000, 'b')}, {F::Text, std::string(30000, 't')}},
         false},
        {"a value longer than its length can tell", {{F::Code, {}}, {F::Text, std::string(70000, 't')}}, false},
    };
    constexpr uint8_t kUntouched = 0xEE;
    for (const Case& c : cases) {
        CTagValueMessage built;
        MakeFields(built, c.fields);
        CTagValueSize counted;
        MakeFields(counted, c.fields);
        EXPECT_EQ(counted.FitsBuilder(), c.fits) << c.what;
        // The sizes agree only when the builder took all the fields; otherwise it stays behind the
        // count.
        EXPECT_EQ(counted.GetSize() == built.GetSize(), c.fits) << c.what;
        if (!counted.FitsBuilder())
            continue;
        // Eight extra bytes behind the counted size show whether the placer writes past its end.
        Bytes bytes(counted.GetSize() + 8, kUntouched);
        CTagValuePlaced placed(bytes.data());
        MakeFields(placed, c.fields);
        EXPECT_EQ(placed.Finish(), counted.GetSize()) << c.what;
        EXPECT_TRUE(std::all_of(bytes.end() - 8, bytes.end(), [](uint8_t b) { return b == kUntouched; })) << c.what;
        // Cuts off the eight guard bytes before the comparison with the builder's output.
        bytes.resize(counted.GetSize());
        EXPECT_TRUE(bytes == Finished(built)) << c.what;
    }
}

}  // namespace
