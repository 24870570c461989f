#include <gtest/gtest.h>

#include <cstring>

#include "base/tags.h"
#include "settings/broker_info_messages.h"
#include "settings/tests/broker_info_wire.h"

namespace VRK::Settings {
namespace {

using Testing::Int16Bytes;
using Testing::Int32Bytes;
using Testing::Nul;
using Testing::WireField;
using Testing::WireFields;

std::vector<WireField> Encoded(void (*encode)(VRK::Base::CTagValueMessage&))
{
    VRK::Base::CTagValueMessage message;
    encode(message);
    return WireFields(message);
}

TEST(BrokerInfoMessages, RequestAndEndCarryTheirCodeAlone)
{
    EXPECT_EQ(Encoded(&EncodeBrokerInfoRequest), (std::vector<WireField>{{Tag::MessageCode, Int16Bytes(398)}}));
    EXPECT_EQ(Encoded(&EncodeBrokerInfoEnd), (std::vector<WireField>{{Tag::MessageCode, Int16Bytes(400)}}));
}

TEST(BrokerInfoMessages, TheRecordTravelsInTagOrderWithLimitedFieldsCutAndUnterminated)
{
    const std::string address(300, 'a');
    const auto record = MakeBrokerInfoRecord("Demo Broking", "Demo Broking Pvt Ltd", address, "Line 2",
                                             std::string(70, 'e'), "+91-22-12345678901", "12081600", "IN300126",
                                             "https://broker.example", "https://bank.example/x");
    VRK::Base::CTagValueMessage message;
    EncodeBrokerInfo(message, record);
    EXPECT_EQ(WireFields(message), (std::vector<WireField>{
                                       {Tag::MessageCode, Int16Bytes(399)},
                                       {55375, Nul("Demo Broking")},
                                       {55376, Nul("Demo Broking Pvt Ltd")},
                                       {55120, std::string(256, 'a')},
                                       {55148, "Line 2"},
                                       {55136, std::string(64, 'e')},
                                       {55137, "+91-22-123456789"},
                                       {55377, Nul("12081600")},
                                       {55378, Nul("IN300126")},
                                       {55386, Nul("https://broker.example")},
                                       {55387, Nul("https://bank.example/x")},
                                   }));
}

TEST(BrokerInfoMessages, SegmentAndLinkRowsCarryTheDeletedMarkFirst)
{
    VRK::Base::CTagValueMessage message;
    EncodeBrokerSegment(message, {std::string(60, 'X'), "M-1", "INZ000123", 0});
    EXPECT_EQ(WireFields(message), (std::vector<WireField>{{Tag::MessageCode, Int16Bytes(407)},
                                                           {5005, std::string(1, '\0')},
                                                           {55010, std::string(48, 'X')},
                                                           {55131, Nul("M-1")},
                                                           {55379, Nul("INZ000123")}}));
    EncodeBrokerLink(message, {"Margin", "https://m.example", 1});
    EXPECT_EQ(WireFields(message), (std::vector<WireField>{{Tag::MessageCode, Int16Bytes(408)},
                                                           {5005, std::string(1, '\1')},
                                                           {55192, Nul("Margin")},
                                                           {55351, Nul("https://m.example")}}));
}

TEST(BrokerInfoMessages, NotificationPreferenceSendsItsMasksCancelledFirstTradedLast)
{
    VRK::Net::NotificationPreference entry;
    entry.Number = 7;
    std::memcpy(entry.Name, "NSEFO", 5);
    std::memcpy(entry.UserId, "TRADER1", 7);
    entry.TradedMask = 1;
    entry.CancelledMask = 2;
    entry.RejectedMask = 4;
    entry.CompletedMask = 24;
    VRK::Base::CTagValueMessage message;
    EncodeNotificationPreference(message, entry);
    EXPECT_EQ(WireFields(message), (std::vector<WireField>{{Tag::MessageCode, Int16Bytes(25021)},
                                                           {20004, Int32Bytes(7)},
                                                           {55010, "NSEFO"},
                                                           {55001, "TRADER1"},
                                                           {20213, Int32Bytes(2)},
                                                           {20214, Int32Bytes(4)},
                                                           {20215, Int32Bytes(24)},
                                                           {20212, Int32Bytes(1)}}));
}

TEST(BrokerInfoMessages, CutsStopBeforeASplitCharacter)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string cut;
    };
    const std::string rupee = "\xE2\x82\xB9";  // three bytes
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"ab" + rupee, 4, "ab"},            // the cut falls inside the rupee sign
        {"ab" + rupee, 5, "ab" + rupee},    // it fits whole
        {"a" + rupee + "b", 4, "a" + rupee},
        {rupee, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutUtf8(c.text, c.limit), c.cut) << c.text << " / " << c.limit;

    // A telephone of Devanagari digits cut to 16 bytes keeps five whole characters.
    const std::string digits = "\xE0\xA5\xA7\xE0\xA5\xA8\xE0\xA5\xA9\xE0\xA5\xAA\xE0\xA5\xAB\xE0\xA5\xAC";
    const auto record = MakeBrokerInfoRecord("", "", "", "", "", digits, "", "", "", "");
    VRK::Base::CTagValueMessage message;
    EncodeBrokerInfo(message, record);
    const auto fields = WireFields(message);
    EXPECT_EQ(fields[6], (WireField{55137, digits.substr(0, 15)}));
}

}  // namespace
}  // namespace VRK::Settings
