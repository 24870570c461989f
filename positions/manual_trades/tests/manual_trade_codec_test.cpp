/*
 * Checks the byte form of a manual trade and the helpers built on its fields. One fully filled
 * trade is encoded as a file slot and compared with bytes from an independent encoder, then read
 * back through the tag reader, and sent again as a shorter notice. The remaining tests cover the
 * position key, the order and equality of trade keys, and the splitting of quoted CSV lines.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/tests/packed_value.h"
#include "base/wire/tag_value.h"
#include "manual_trade_test_support.h"
#include "positions/manual_trades/manual_trade_codec.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using Testing::Put;

// The trade golden_slot.py writes.
TradeRecord GoldenTrade()
{
    TradeRecord t = MakeEmptyTrade();
    Put(t.UserID, "U1");
    t.KORVTradeID = 7;
    t.KORVOrderID = 11;
    Put(t.ExchangeTradeID, "T-1");
    Put(t.ExchangeOrderID, "O-1");
    Put(t.Exchange, "NSEFO");
    Put(t.SecurityID, "35001");
    Put(t.SecurityType, "OPTIDX");
    Put(t.Symbol, "NIFTY");
    Put(t.ExpiryDate, "25DEC2026");
    Put(t.OptionType, "CE");
    t.StrikePrice = 21000.5;
    t.Multiplier = 50;
    Put(t.UnderlyingName, "UND");
    t.PriceDecimals = 2;
    Put(t.Field55329, "F29");
    // Needs all 64 bits: doubles of this size lie 256 apart, so a detour through one would lose
    // the last digits.
    t.ExchangeTradeTime = 1'765'000'000'123'456'789;
    t.OrderID = 3;
    t.OrderTime = 1'765'000'000'000'000'000;
    // One nanosecond after OrderTime, so swapping or rounding the two times changes the bytes.
    t.ExchangeOrderTime = 1'765'000'000'000'000'001;
    t.Side = 1;
    t.OrderType = 2;
    t.ProductType = 3;
    t.Quantity = 10;
    t.Volume = 10;
    t.Price = 101.25;
    t.Field40155 = 0.5;
    Put(t.ManagerID, "M1");
    Put(t.ClientID, "C1");
    Put(t.Field55191, "X191");
    Put(t.MemberID, "MEM");
    Put(t.CTCLID, "CT");
    Put(t.ReferenceText, "REF");
    t.Field20068 = 68;
    Put(t.StrategyName, "S1");
    t.Field20081 = 81;
    t.Field20082 = 82;
    Put(t.PluginID, "P1");
    t.Sequence = 83;
    t.OpenClose = 1;
    t.Feature = 15;
    Put(t.TerminalInfo, "TERM");
    Put(t.Pancard, "PAN");
    Put(t.Field55328, "F28");
    t.Field11115 = 5;
    t.Field5029 = 1;
    t.TradeState = 4;
    t.Field5002 = 1;
    return t;
}

// Two lower-case digits a byte, high half first (0x3f gives "3f"), the form the golden text must
// have to compare equal.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

TEST(ManualTradeCodec, SlotMatchesTheIndependentEncoder)
{
    // The data folder beside this file, when the test runs outside CTest's environment:
    // the compiler names this file relative to the build folder, above the working one.
    const char* data = std::getenv("KORVU_TEST_DATA");
    std::string folder = data ? std::string(data) : std::string();
    // Tries the working folder and then up to four levels above it, also when the variable names a
    // folder without the file. If none has it, the last folder tried stays in `folder` for the
    // assertion to print.
    for (std::filesystem::path up = "."; folder.empty() || !std::filesystem::exists(folder + "/golden_slot.hex");
         up /= "..") {
        // An absolute __FILE__ replaces `up` in this join, so every round then gives the same
        // folder.
        folder = (up / std::filesystem::path(__FILE__).parent_path() / "data").string();
        if (up.string().size() > 12)
            break;
    }
    std::ifstream in(folder + "/golden_slot.hex");
    ASSERT_TRUE(in.good()) << folder;
    // Extraction stops at white space, so the hex must be one unbroken run; a final newline does
    // no harm.
    std::string golden;
    in >> golden;
    const auto bytes = Testing::SlotBytes(GoldenTrade());
    EXPECT_EQ(bytes.size(), kManualTradeSlotSize);
    EXPECT_EQ(Hex(bytes), golden);
    // Texts are full width whatever they hold: an empty record has the same size.
    EXPECT_EQ(Testing::SlotBytes(MakeEmptyTrade()).size(), kManualTradeSlotSize);
}

TEST(ManualTradeCodec, DecodeKeepsTheStoredFieldsAndDropsTheCarriedOnes)
{
    const TradeRecord written = GoldenTrade();
    auto message = BuildManualTradeSlot(written);
    VRK::Base::CTagValueReader reader(message.GetData(), message.GetSize());
    ASSERT_TRUE(reader.Frame());
    ASSERT_EQ(reader.GetCode(), kManualTradeCode);
    const TradeRecord read = DecodeManualTradeFields(reader);

    TradeRecord expected = written;
    // These four fields hold non-zero values in the written trade, so finding them cleared shows
    // that the decoder does not bring them back.
    expected.PriceDecimals = 0;
    std::memset(expected.UnderlyingName, 0, sizeof expected.UnderlyingName);
    std::memset(expected.Field55191, 0, sizeof expected.Field55191);
    expected.Field40155 = 0;
    // Compares whole records, so stray bytes behind a text's terminator fail too.
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0);
}

TEST(ManualTradeCodec, NoticeTextsStopAtTheirTerminators)
{
    VRK::Base::CTagValueMessage notice;
    notice.Add(Tag::MessageCode, kManualTradeNoticeCode);
    // With false the texts are not padded to full width, which is why the size falls below a
    // slot's.
    EncodeManualTrade(notice, GoldenTrade(), false);
    notice.Finish();
    EXPECT_LT(notice.GetSize(), kManualTradeSlotSize);
    VRK::Base::CTagValueReader reader(notice.GetData(), notice.GetSize());
    ASSERT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), kManualTradeNoticeCode);
    const TradeRecord read = DecodeManualTradeFields(reader);
    EXPECT_STREQ(read.Symbol, "NIFTY");
    EXPECT_EQ(ByValue(read.Quantity), 10);
}

TEST(ManualTradeCodec, PositionKeyRunsTheTextsAndEndsWithTheOpenCloseByte)
{
    TradeRecord t = GoldenTrade();
    EXPECT_EQ(ManualTradePositionKey(t), std::string("S1-NSEFO-35001-C1-M1-U1-INTRADAY-P1") + '\x01');
    t.ProductType = 2;
    t.OpenClose = 0;
    // Appending a char adds a real zero byte that counts in the string's length; inside a C string
    // literal it would end the text.
    EXPECT_EQ(ManualTradePositionKey(t), std::string("S1-NSEFO-35001-C1-M1-U1-CARRY-P1") + '\0');
}

TEST(ManualTradeCodec, TradeKeyComparesTheFourTextsThenTheTime)
{
    TradeKeyLess less;
    TradeRecord a = Testing::MakeTrade("T1", 1, 10);
    TradeRecord b = a;
    b.Quantity = 99;  // not part of the key
    EXPECT_TRUE(SameTradeKey(a, b));
    b.ExchangeTradeTime += 1;
    EXPECT_TRUE(less(a, b));
    b = a;
    // As a signed char 0xC3 is -61 and would sort before any ASCII character; as unsigned it is
    // 195 and sorts after.
    b.SecurityID[0] = static_cast<char>(0xC3);  // unsigned byte order
    EXPECT_TRUE(less(a, b));
}

TEST(ManualTradeCodec, SplitQuotedCsvLine)
{
    struct Case {
        const char* Line;
        std::vector<std::string> Fields;
    };
    // An empty line still yields one empty field, a trailing comma adds one, and an unclosed quote
    // runs to the end of the line.
    const Case cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"", {""}},
        {"a,,c,", {"a", "", "c", ""}},
        {"\"x,y\",z", {"x,y", "z"}},
        {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
        {"\"open", {"open"}},
    };
    for (const auto& c : cases) {
        // The old entry must be gone afterwards: the splitter replaces the vector's content and
        // does not append.
        std::vector<std::string> fields{"stale"};
        SplitQuotedCsvLine(c.Line, fields);
        EXPECT_EQ(fields, c.Fields) << c.Line;
    }
}

}  // namespace
}  // namespace VRK::KORV
