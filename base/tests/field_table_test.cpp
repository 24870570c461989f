/*
 * Checks that ReadFields fills the members of a plain struct from a tag-value message, guided by a
 * constexpr table that pairs members with tags. The table's kinds are proved at compile time, the
 * reading at run time. ReadOver builds a message, reads it over a record prepared by Filled and
 * returns that record, so a test sees which bytes were written and which were left alone.
 */
#include "base/wire/field_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"

using namespace VRK::KORV;
using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

struct Sample {
    char zeroed[9];
    char inPlace[9];
    std::int64_t time;
    std::uint16_t small;
    double price;
};

constexpr FieldSpec kSampleFields[] = {
    KORVU_FIELD(Sample, zeroed, VRK::Tag::Symbol),
    KORVU_TEXT_IN_PLACE(Sample, inPlace, VRK::Tag::ClientID),
    KORVU_TIME_TEXT(Sample, time, VRK::Tag::OrderTimeText),
    KORVU_FIELD(Sample, small, VRK::Tag::Field11115),
    KORVU_FIELD(Sample, price, VRK::Tag::Price),
};

// The kinds follow from the tags' types and the members' widths.
static_assert(kSampleFields[0].kind == FieldKind::Text && kSampleFields[0].width == 8);
static_assert(kSampleFields[1].kind == FieldKind::TextInPlace && kSampleFields[1].width == 8);
static_assert(kSampleFields[2].kind == FieldKind::TimeText);
static_assert(kSampleFields[3].kind == FieldKind::Int16);
static_assert(kSampleFields[4].kind == FieldKind::Double);

Sample Filled()
{
    Sample s;
    // Marks every byte, so one that reading leaves alone can be told from one it zeroes. Each
    // text's last byte is then zeroed, so an untouched text still ends after eight 'x'.
    std::memset(&s, 'x', sizeof s);
    s.zeroed[8] = 0;
    s.inPlace[8] = 0;
    s.time = 7;
    s.small = 9;
    s.price = 1.5;
    return s;
}

// Reads one message built by build over a record whose texts are full of 'x'.
template <typename Build>
Sample ReadOver(Build build)
{
    CTagValueMessage m;
    m.Add(VRK::Tag::MessageCode, std::uint16_t{1});
    build(m);
    m.Finish();
    CTagValueReader reader(m);
    Sample s = Filled();
    ReadFields(reader, kSampleFields, &s);
    return s;
}

TEST(FieldSpec, AShortTextZeroesItsFieldOrLeavesTheTailAsItsKindSays)
{
    const Sample s = ReadOver([](CTagValueMessage& m) {
        m.AddString(VRK::Tag::Symbol, "AB");
        m.AddString(VRK::Tag::ClientID, "CD");
    });
    EXPECT_EQ(0, std::memcmp(s.zeroed, "AB\0\0\0\0\0\0\0", 9));
    // Bytes 3 to 7 keep their 'x' behind the new terminator. Only memcmp over all 9 bytes shows
    // this, as a string comparison would stop at the first zero.
    EXPECT_EQ(0, std::memcmp(s.inPlace, "CD\0xxxxx\0", 9));
}

TEST(FieldSpec, ALongTextIsCutToItsFieldAndTerminated)
{
    const Sample s = ReadOver([](CTagValueMessage& m) {
        m.AddString(VRK::Tag::Symbol, "ABCDEFGHIJKL");
        m.AddString(VRK::Tag::ClientID, "ABCDEFGHIJKL");
    });
    EXPECT_EQ(std::string(s.zeroed), "ABCDEFGH");
    EXPECT_EQ(std::string(s.inPlace), "ABCDEFGH");
}

TEST(FieldSpec, NumbersAndTimeTextsFillTheirMembersAndUnknownTagsArePassedOver)
{
    const Sample s = ReadOver([](CTagValueMessage& m) {
        m.Add(VRK::Tag::Side, std::uint8_t{'#'});  // not in the table, and a mark inside its value
        m.Add(VRK::Tag::Price, 2.25);
        m.AddString(VRK::Tag::OrderTimeText, "20260105-09:15:00");
        // 513 is 0x0201, so a lost or swapped byte would show as another number, such as 258 for
        // 0x0102.
        m.Add(VRK::Tag::Field11115, std::uint16_t{513});
    });
    EXPECT_EQ(s.price, 2.25);
    EXPECT_EQ(s.small, 513);
    EXPECT_EQ(s.time, VRK::Util::ParseDateTime("20260105-09:15:00", kRecordTimePattern, false));
    // No Symbol was sent, so the member keeps its old content instead of being emptied.
    EXPECT_EQ(std::string(s.zeroed), "xxxxxxxx");
}

}  // namespace
