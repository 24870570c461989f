#include "base/trade_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/record_tags.h"
#include "base/tag_value.h"
#include "base/time_util.h"
#include "platform/tests/temp_folder.h"

using namespace VRK::KORV;
using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
namespace fs = std::filesystem;

namespace {

// Header, code, key group, full-width contract block and tail of one exact trade message.
constexpr std::uint16_t kExactTradeLength = 1381;

// Fills every text to its full width with a letter, so a field the codec cuts or skips
// shows in a byte comparison.
template <std::size_t N>
void Fill(char (&field)[N], char letter)
{
    std::memset(field, letter, N - 1);
    field[N - 1] = 0;
}

TradeRecord FullTrade(std::int32_t number)
{
    TradeRecord r = MakeEmptyTrade();
    Fill(r.UserID, 'U');
    Fill(r.ManagerID, 'M');
    r.KORVTradeID = number;
    r.KORVOrderID = 7001;
    Fill(r.ExchangeTradeID, 'T');
    r.ExchangeTradeTime = 1772699829;
    r.OrderID = 55;
    r.OrderTime = 1772699800;
    Fill(r.ExchangeOrderID, 'O');
    r.ExchangeOrderTime = 1772699801;
    std::strcpy(r.Exchange, "NSEFO");
    std::strcpy(r.SecurityID, "35012");
    Fill(r.SecurityType, 'S');
    Fill(r.Symbol, 'Y');
    Fill(r.ExpiryDate, 'E');
    Fill(r.OptionType, 'P');
    r.StrikePrice = 22450.5;
    Fill(r.Field55107, 'a');
    Fill(r.Field55320, 'b');
    r.Side = 2;
    r.OrderType = 4;
    r.Quantity = 75;
    r.PendingQuantity = 25;
    r.Field20036 = 36;
    r.Price = 101.25;
    r.Field40155 = 1.5;
    r.ProductType = 3;
    r.OpenClose = 1;
    Fill(r.ClientID, 'C');
    Fill(r.MemberID, 'm');
    Fill(r.CTCLID, 'c');
    Fill(r.ReferenceText, 'R');
    Fill(r.Field55191, 'd');
    r.Sequence = 901;
    r.Field20068 = 68;
    Fill(r.StrategyName, 'g');
    Fill(r.PluginID, 'p');
    r.Field20081 = 81;
    r.Field20082 = 82;
    r.Multiplier = 50;
    r.Feature = 7;
    Fill(r.TerminalInfo, 'i');
    Fill(r.Pancard, 'n');
    Fill(r.Field55328, 'e');
    r.Field11115 = 1115;
    Fill(r.Field55329, 'f');
    r.PriceDecimals = 2;
    Fill(r.Field55392, 'h');
    Fill(r.Field55443, 'j');
    r.Field40210 = 2.25;
    r.QtyMultiplier = 25;
    r.TickSize = 0.05;
    Fill(r.Field55307, 'k');
    return r;
}

void Encode(CVRKTradeImpl& codec, CTagValueMessage& message, const TradeRecord& record, bool exact,
            std::uint16_t code = kTradeMessageCode, bool compact = true)
{
    message.ResetBody();
    ASSERT_TRUE(codec.EncodeTrade(message, record, exact, code, compact));
    message.Finish();
}

TradeRecord Decode(CVRKTradeImpl& codec, CTagValueMessage& message)
{
    TradeRecord out = MakeEmptyTrade();
    CTagValueReader reader(message);
    codec.OnTradeMessage(reader, out);
    return out;
}

bool SameProper(const TradeRecord& a, const TradeRecord& b)
{
    return std::memcmp(&a, &b, kTradeProperSize) == 0;
}

// The security master as a table of contracts.
class CContractTable : public IContractLookup {
public:
    const MasterRecord* FindContract(std::string_view exchange, std::string_view securityId) const override
    {
        const auto it = contracts.find(std::string(exchange) + "|" + std::string(securityId));
        return it == contracts.end() ? nullptr : &it->second;
    }
    MasterRecord& Add(const char* exchange, const char* securityId, std::int32_t recordNo)
    {
        MasterRecord& m = contracts[std::string(exchange) + "|" + securityId];
        std::memset(&m, 0, sizeof m);
        SetFieldText(m.Exchange, exchange);
        SetFieldText(m.SecurityID, securityId);
        m.RecordNo = recordNo;
        return m;
    }
    std::map<std::string, MasterRecord> contracts;
};

TEST(TradeMessage, FullRecordRoundTripsThroughEveryForm)
{
    CVRKTradeImpl codec;
    CTagValueMessage message;
    const TradeRecord full = FullTrade(12);

    Encode(codec, message, full, true);
    EXPECT_EQ(message.GetSize(), kExactTradeLength);
    EXPECT_TRUE(SameProper(Decode(codec, message), full));

    // The outside programs' form cuts texts at their ends and leaves out 55107.
    Encode(codec, message, full, false, kTradeExportCode);
    TradeRecord expected = full;
    std::memset(expected.Field55107, 0, sizeof expected.Field55107);
    EXPECT_TRUE(SameProper(Decode(codec, message), expected));
}

TEST(TradeMessage, ExactLengthDoesNotFollowTheTexts)
{
    CVRKTradeImpl codec;
    CTagValueMessage message;
    TradeRecord sparse = MakeEmptyTrade();
    sparse.KORVTradeID = 1;
    std::strcpy(sparse.UserID, "U1");
    Encode(codec, message, sparse, true);
    EXPECT_EQ(message.GetSize(), kExactTradeLength);
    Encode(codec, message, sparse, false);
    EXPECT_LT(message.GetSize(), kExactTradeLength);
}

TEST(TradeMessage, TextTimesDecodeAsTheirNumbers)
{
    const std::int64_t order = VRK::Util::MakeLocalTime(2026, 3, 5, 14, 7, 9);
    const std::int64_t exchangeOrder = VRK::Util::MakeLocalTime(2026, 3, 5, 14, 7, 10);
    const std::int64_t exchangeTrade = VRK::Util::MakeLocalTime(2026, 3, 5, 15, 29, 59);
    CTagValueMessage numeric, text;
    for (CTagValueMessage* m : {&numeric, &text}) {
        m->Add(VRK::Base::kTagMessageCode, kTradeMessageCode);
        m->Add(Tag::KORVTradeID, std::int32_t{4});
        m->AddEnd();
    }
    numeric.Add(Tag::OrderTime, order);
    numeric.Add(Tag::ExchangeOrderTime, exchangeOrder);
    numeric.Add(Tag::ExchangeTradeTime, exchangeTrade);
    text.AddString(Tag::OrderTimeText, "20260305-14:07:09");
    text.AddString(Tag::ExchangeOrderTimeText, "20260305-14:07:10");
    text.AddString(Tag::ExchangeTradeTimeText, "20260305-15:29:59");
    numeric.Finish();
    text.Finish();

    CVRKTradeImpl codec;
    const TradeRecord a = Decode(codec, numeric);
    const TradeRecord b = Decode(codec, text);
    EXPECT_EQ(a.OrderTime, order);
    EXPECT_EQ(b.OrderTime, a.OrderTime);
    EXPECT_EQ(b.ExchangeOrderTime, a.ExchangeOrderTime);
    EXPECT_EQ(b.ExchangeTradeTime, a.ExchangeTradeTime);
}

TEST(TradeMessage, ProductTypeIsIntradayOrCarry)
{
    struct Case {
        std::int32_t sent;
        std::int32_t stored;
    } const cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 2}};
    CVRKTradeImpl codec;
    CTagValueMessage message;
    for (const auto& c : cases) {
        TradeRecord r = FullTrade(3);
        r.ProductType = c.sent;
        Encode(codec, message, r, false);
        EXPECT_EQ(Decode(codec, message).ProductType, c.stored) << c.sent;
    }
}

TEST(TradeMessage, MasterSuppliesTheContract)
{
    CContractTable master;
    MasterRecord& contract = master.Add("NSEFO", "35012", 812);
    SetFieldText(contract.Symbol, "NIFTY");
    contract.TickSize = 0.05;
    CVRKTradeImpl codec(&master);
    CTagValueMessage message;

    TradeRecord r = FullTrade(5);
    Encode(codec, message, r, false);
    TradeRecord decoded = Decode(codec, message);
    ASSERT_EQ(decoded.Master, &contract);

    // Exact: the contract block is the master's, 55329 stays the trade's.
    Encode(codec, message, decoded, true);
    EXPECT_EQ(message.GetSize(), kExactTradeLength);
    CVRKTradeImpl plain;
    const TradeRecord exact = Decode(plain, message);
    EXPECT_STREQ(exact.Symbol, "NIFTY");
    EXPECT_EQ(std::string(exact.Field55329), std::string(r.Field55329));

    // Compact, not exact: the master's record number stands for the whole contract.
    Encode(codec, message, decoded, false, kTradeExportCode, true);
    CTagValueReader reader(message);
    int contractFields = 0;
    std::int32_t recordNo = 0;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::MasterRecordNumber)
            reader.Get(recordNo);
        contractFields += reader.GetTag() == Tag::Exchange || reader.GetTag() == Tag::Symbol;
    }
    EXPECT_EQ(recordNo, 812);
    EXPECT_EQ(contractFields, 0);
}

TEST(TradeStore, FindTradeNeedsANumber)
{
    CVRKTradeImpl store;
    TradeRecord stored = FullTrade(9);
    store.StoreTrade(stored);
    TradeRecord probe = MakeEmptyTrade();
    EXPECT_FALSE(store.FindTrade(probe));
    probe.KORVTradeID = 9;
    probe.Deleted = 1;  // the tail is the manual-trade store's and stays
    ASSERT_TRUE(store.FindTrade(probe));
    EXPECT_TRUE(SameProper(probe, stored));
    EXPECT_EQ(probe.Deleted, 1);
    EXPECT_EQ(store.NextSequence(), 1);
}

TEST(TradeStore, DuplicateIsIgnoredAndLookAlikesAreNot)
{
    struct Case {
        const char* exchange;
        const char* order;
        const char* trade;
        bool added;
    } const cases[] = {
        {"NSEFO", "12", "345", true},
        {"NSEFO", "12", "345", false},   // the same trade again, for any owner
        {"NSEFO", "123", "45", true},    // glues to the same text
        {"NSECM", "12", "345", true},    // same numbers on another segment
        {"NSEFO", "12", "3456", true},
    };
    CVRKTrade store;
    std::int32_t number = 0;
    for (const auto& c : cases) {
        TradeRecord r = FullTrade(++number);
        SetFieldText(r.Exchange, c.exchange);
        SetFieldText(r.ExchangeOrderID, c.order);
        SetFieldText(r.ExchangeTradeID, c.trade);
        EXPECT_EQ(store.AddTrade(number % 2 ? "SERVER-A" : "SERVER-B", r), c.added)
            << c.exchange << " " << c.order << " " << c.trade;
    }
    EXPECT_EQ(store.CopyOwnerTrades("SERVER-A").size() + store.CopyOwnerTrades("SERVER-B").size(), 4u);

    // Keys outlive Clear: a trade sent again after a reconnect is still known.
    store.Clear();
    TradeRecord again = FullTrade(1);
    SetFieldText(again.Exchange, "NSEFO");
    SetFieldText(again.ExchangeOrderID, "12");
    SetFieldText(again.ExchangeTradeID, "345");
    EXPECT_FALSE(store.AddTrade("SERVER-A", again));
}

TEST(TradeStore, ClientChangeKeepsTheTradesIdentity)
{
    CVRKTrade store;
    TradeRecord r = FullTrade(8);
    ASSERT_TRUE(store.AddTrade("SRV", r));
    EXPECT_FALSE(store.ModifyTrade("SRV", 9, [](TradeRecord&) {}));
    EXPECT_TRUE(store.ModifyTrade("SRV", 8, [](TradeRecord& t) {
        SetFieldText(t.ClientID, "NEWCLIENT");
        SetFieldText(t.ExchangeTradeID, "other");
    }));
    const TradeRecord stored = store.CopyOwnerTrades("SRV").at(8);
    EXPECT_STREQ(stored.ClientID, "NEWCLIENT");
    EXPECT_FALSE(store.AddTrade("SRV", r));  // still known by its first identity
}

TEST(TradeStore, PositionTradesReplaceByNumber)
{
    CVRKPositionTrade store;
    TradeRecord r = FullTrade(4);
    store.AddTrade("U1", r);
    r.Quantity = 10;
    store.AddTrade("U1", r);
    const auto trades = store.CopyUserTrades("U1");
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(trades.at(4).Quantity, 10);
}

class TradeFile : public ::testing::Test {
protected:
    std::int64_t FileSize() { return static_cast<std::int64_t>(fs::file_size(folder.File("Trades.qrf"))); }
    std::size_t FilesInFolder()
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()));
    }
    VRK::Test::CTempFolder folder;
};

TEST_F(TradeFile, TradesComeBackFromTheirSlots)
{
    {
        CVRKTradeImpl store;
        store.SetFileName(folder.Path(), "Trades", false);
        ASSERT_TRUE(store.IsOpen());
        for (std::int32_t n : {1, 2, 3})
            ASSERT_TRUE(store.WriteTrade(FullTrade(n)));
        EXPECT_FALSE(store.WriteTrade(FullTrade(0)));
        EXPECT_FALSE(store.WriteTrade(FullTrade(10'000'001)));
    }
    EXPECT_EQ(FileSize(), 4 * kExactTradeLength);
    CVRKTradeImpl reread;
    reread.SetFileName(folder.Path(), "Trades", false);
    EXPECT_EQ(reread.TradeCount(), 3u);
    EXPECT_EQ(reread.GetTradeCounter(), 3);
    EXPECT_EQ(FilesInFolder(), 1u);
    TradeRecord probe = MakeEmptyTrade();
    probe.KORVTradeID = 2;
    ASSERT_TRUE(reread.FindTrade(probe));
    EXPECT_TRUE(SameProper(probe, FullTrade(2)));
}

TEST_F(TradeFile, TradesReadFromTheFileAreFiledUnderTheLoginIdGiven)
{
    {
        CVRKTradeImpl store;
        store.SetFileName(folder.Path(), "Trades", false);
        for (std::int32_t n : {1, 2}) {
            TradeRecord trade = FullTrade(n);
            trade.ExchangeTradeID[0] = static_cast<char>('0' + n);  // two exchange trades, not one twice
            ASSERT_TRUE(store.WriteTrade(trade));
        }
    }
    {
        CVRKTrade trades;
        trades.SetLoginId("TRADER7");
        trades.SetFileName(folder.Path(), "Trades", false);
        EXPECT_EQ(trades.CopyOwnerTrades("TRADER7").size(), 2u);
        EXPECT_TRUE(trades.CopyOwnerTrades("").empty());
    }
    CVRKPositionTrade positions;
    positions.SetLoginId("TRADER7");
    positions.SetFileName(folder.Path(), "Trades", false);
    EXPECT_EQ(positions.CopyUserTrades("TRADER7").size(), 2u);
}

TEST_F(TradeFile, BadLengthFileIsBackedUpAndRewritten)
{
    {
        CVRKTradeImpl store;
        store.SetFileName(folder.Path(), "Trades", false);
        for (std::int32_t n : {1, 2, 3})
            ASSERT_TRUE(store.WriteTrade(FullTrade(n)));
    }
    {
        std::ofstream tail(folder.File("Trades.qrf"), std::ios::binary | std::ios::app);
        tail << "half a record";
    }
    CVRKTradeImpl store;
    store.SetFileName(folder.Path(), "Trades", false);
    EXPECT_EQ(store.TradeCount(), 3u);
    EXPECT_EQ(FileSize(), 4 * kExactTradeLength);
    EXPECT_EQ(FilesInFolder(), 2u);  // the old file is kept as a backup
    store.Close();

    CVRKTradeImpl reread;
    reread.SetFileName(folder.Path(), "Trades", false);
    EXPECT_EQ(reread.TradeCount(), 3u);
    EXPECT_EQ(FilesInFolder(), 2u);  // a sound file is left alone
}

}  // namespace
