/*
 * Follows a trade from record to message, into a store and a file of slots, and back. Encode and
 * Decode drive the codec, and SameProper compares the result with the record FullTrade built. The
 * file tests rest on one rule: an exact message has the same length whatever its texts hold, so
 * trade n begins at n times that length. They write a file through a store or by hand, damage it,
 * and load it into a fresh store as a restart would. The last ones load on a full disk and in a
 * process killed midway.
 */
#include "base/records/trade_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "base/log/vrk_log.h"
#include "base/records/record_tags.h"
#include "base/tests/damaged_file_recorder.h"
#include "base/tests/packed_value.h"
#include "base/tests/small_filesystem.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"

using VRK::Testing::ByValue;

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
    // The array is taken by reference, so N is the field's real width. The last byte stays zero,
    // which keeps the field readable as a C string.
    std::memset(field, letter, N - 1);
    field[N - 1] = 0;
}

// The number goes into KORVTradeID alone. Two trades built here with different numbers therefore
// carry the same exchange, order and trade ids, and a store that looks for duplicates takes them
// for one trade unless the test changes an id.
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
    // Real values instead of a fill: the contract table is searched by this exchange and security
    // id, and MasterSuppliesTheContract adds its record under the same pair.
    std::strcpy(r.Exchange, "NSEFO");
    std::strcpy(r.SecurityID, "35012");
    Fill(r.SecurityType, 'S');
    Fill(r.Symbol, 'Y');
    Fill(r.ExpiryDate, 'E');
    Fill(r.OptionType, 'P');
    r.StrikePrice = 22450.5;
    Fill(r.ScriptName, 'a');
    Fill(r.UnderlyingName, 'b');
    r.Side = 2;
    r.OrderType = 4;
    r.Quantity = 75;
    r.PendingQuantity = 25;
    r.Volume = 36;
    r.Price = 101.25;
    r.Field40155 = 1.5;
    // 3 comes back from decoding as it was sent. A value such as 1 or 4 would come back as 2 and
    // break the round-trip comparison.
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
    Fill(r.ScriptID, 'h');
    Fill(r.Field55443, 'j');
    r.Field40210 = 2.25;
    r.QtyMultiplier = 25;
    r.TickSize = 0.05;
    Fill(r.SecondSymbol, 'k');
    return r;
}

// The body is reset first, so one message can serve several encodings. The function returns void
// because ASSERT_TRUE needs that; when it fails, it leaves only this helper, before Finish, and
// the calling test goes on.
void Encode(CVRKTradeImpl& codec, CTagValueMessage& message, const TradeRecord& record, bool exact,
            std::uint16_t code = kTradeMessageCode, bool compact = true)
{
    message.ResetBody();
    ASSERT_TRUE(codec.EncodeTrade(message, record, exact, code, compact));
    message.Finish();
}

TradeRecord Decode(CVRKTradeImpl& codec, CTagValueMessage& message)
{
    // Starting from an empty trade means a field the message does not carry shows as empty, not as
    // a leftover of an earlier decode.
    TradeRecord out = MakeEmptyTrade();
    CTagValueReader reader(message);
    codec.OnTradeMessage(reader, out);
    return out;
}

// Only the first kTradeProperSize bytes count, so the tail with Deleted may differ. Within them a
// text is compared over its full array, including the bytes behind its closing zero, which is why
// expected records are cleared with memset and not just shortened.
bool SameProper(const TradeRecord& a, const TradeRecord& b) { return std::memcmp(&a, &b, kTradeProperSize) == 0; }

// The security master as a table of contracts.
class CContractTable : public IContractLookup {
public:
    const MasterRecord* FindContract(std::string_view exchange, std::string_view securityId) const override
    {
        // The key is "exchange|securityId", for example "NSEFO|35012". Add has to build it in the
        // same way or the record is never found.
        const auto it = contracts.find(std::string(exchange) + "|" + std::string(securityId));
        return it == contracts.end() ? nullptr : &it->second;
    }
    // The reference stays good while other contracts are added, as a std::map does not move its
    // elements. Adding the same pair again clears and refills the record already there, so fields
    // set by the test must be set after this call.
    MasterRecord& Add(const char* exchange, const char* securityId, std::int32_t recordNo)
    {
        MasterRecord& m = contracts[std::string(exchange) + "|" + securityId];
        std::memset(&m, 0, sizeof m);
        SetFieldText(m.Exchange, exchange);
        SetFieldText(m.SecurityID, securityId);
        m.RecordNo = recordNo;
        return m;
    }
    // Owns the records. Pointers handed out by FindContract lead into this map, so the table must
    // outlive the codec and the trades decoded with it.
    std::map<std::string, MasterRecord> contracts;
};

TEST(TradeMessage, FullRecordRoundTripsThroughEveryForm)
{
    CVRKTradeImpl codec;
    CTagValueMessage message;
    const TradeRecord full = FullTrade(12);

    Encode(codec, message, full, true);
    // Every text is at full width here and most are empty in the next test, yet both must give
    // this length.
    EXPECT_EQ(message.GetSize(), kExactTradeLength);
    EXPECT_TRUE(SameProper(Decode(codec, message), full));

    // The outside programs' form cuts texts at their ends and leaves out 55107.
    Encode(codec, message, full, false, kTradeExportCode);
    TradeRecord expected = full;
    // ScriptName is the one field expected to be missing. The rest must come back whole, even the
    // texts filled to their last character.
    std::memset(expected.ScriptName, 0, sizeof expected.ScriptName);
    EXPECT_TRUE(SameProper(Decode(codec, message), expected));
}

TEST(TradeMessage, ExactLengthDoesNotFollowTheTexts)
{
    CVRKTradeImpl codec;
    CTagValueMessage message;
    TradeRecord sparse = MakeEmptyTrade();
    sparse.KORVTradeID = 1;
    std::strcpy(sparse.UserID, "U1");
    // Exact form gives each text its full width, so two characters in UserID take as much room as
    // a full field. This is what lets a trade be written over its own slot without touching the
    // next one.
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
    // Both messages open with the same code and key group, closed by its end marker. They then
    // differ only in how the three times are written, so a difference after decoding can come only
    // from there.
    for (CTagValueMessage* m : {&numeric, &text}) {
        m->Add(VRK::Tag::MessageCode, kTradeMessageCode);
        m->Add(Tag::KORVTradeID, std::int32_t{4});
        m->AddEnd();
    }
    numeric.Add(Tag::OrderTime, order);
    numeric.Add(Tag::ExchangeOrderTime, exchangeOrder);
    numeric.Add(Tag::ExchangeTradeTime, exchangeTrade);
    // The texts are local time, matching MakeLocalTime above. The three times differ from one
    // another, so a value put into the wrong field would show.
    text.AddString(Tag::OrderTimeText, "20260305-14:07:09");
    text.AddString(Tag::ExchangeOrderTimeText, "20260305-14:07:10");
    text.AddString(Tag::ExchangeTradeTimeText, "20260305-15:29:59");
    numeric.Finish();
    text.Finish();

    CVRKTradeImpl codec;
    const TradeRecord a = Decode(codec, numeric);
    const TradeRecord b = Decode(codec, text);
    EXPECT_EQ(ByValue(a.OrderTime), order);
    EXPECT_EQ(ByValue(b.OrderTime), ByValue(a.OrderTime));
    EXPECT_EQ(ByValue(b.ExchangeOrderTime), ByValue(a.ExchangeOrderTime));
    EXPECT_EQ(ByValue(b.ExchangeTradeTime), ByValue(a.ExchangeTradeTime));
}

// Only 3 keeps its value; the other numbers tried, 0 and 4 among them, are stored as 2.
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
        EXPECT_EQ(ByValue(Decode(codec, message).ProductType), c.stored) << c.sent;
    }
}

TEST(TradeMessage, MasterSuppliesTheContract)
{
    CContractTable master;
    // Same exchange and security id as FullTrade, so the codec finds this record while decoding.
    // The Symbol set next differs from the trade's own fill of Y, which shows later whose contract
    // was written.
    MasterRecord& contract = master.Add("NSEFO", "35012", 812);
    SetFieldText(contract.Symbol, "NIFTY");
    contract.TickSize = 0.05;
    CVRKTradeImpl codec(&master);
    CTagValueMessage message;

    TradeRecord r = FullTrade(5);
    Encode(codec, message, r, false);
    TradeRecord decoded = Decode(codec, message);
    // The decoded trade points at the table's own record, not at a copy. The two encodings below
    // take the contract through this pointer, so the test stops here if it is wrong.
    ASSERT_EQ(ByValue(decoded.Master), &contract);

    // Exact: the contract block is the master's, 55329 stays the trade's.
    Encode(codec, message, decoded, true);
    EXPECT_EQ(message.GetSize(), kExactTradeLength);
    // Without a master this codec can report only what the message itself carries, so a NIFTY
    // found by it must have been written by the encoder.
    CVRKTradeImpl plain;
    const TradeRecord exact = Decode(plain, message);
    EXPECT_STREQ(exact.Symbol, "NIFTY");
    EXPECT_EQ(std::string(exact.Field55329), std::string(r.Field55329));

    // Compact, not exact: the master's record number stands for the whole contract.
    Encode(codec, message, decoded, false, kTradeExportCode, true);
    CTagValueReader reader(message);
    // Counts the exchange and symbol tags while walking the message; each comparison adds 0 or 1.
    // With the record number 812 present, neither may appear.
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

// The key group: its fields read wherever they stand, anything else in it passed over, and
// the stored trade looked up only once the group's end marker was read.
TEST(TradeMessage, KeyGroupFindsTheStoredTradeOnlyWhenItEnds)
{
    CVRKTradeImpl store;
    // Its order id is 7001, while the messages below send 7002. A key left alone keeps 7002, and
    // one replaced by the stored trade shows 7001.
    const TradeRecord stored = FullTrade(9);
    store.StoreTrade(stored);
    const struct Case {
        const char* name;
        std::int32_t number;
        bool ended;
        bool found;
    } cases[] = {
        {"stored number", 9, true, true},
        {"number not stored", 10, true, false},
        {"no number", 0, true, false},
        {"group cut before its end", 9, false, false},
    };
    // Meant to be longer than the field, so the decoder has to cut it and still leave room for the
    // closing zero.
    const std::string longTradeId(60, 'x');
    for (const Case& c : cases) {
        CTagValueMessage m;
        m.Add(Tag::MessageCode, kTradeMessageCode);
        // The trade id comes before the user, and a price, which is no key field, stands between
        // them. Neither the order nor the stranger may stop the fields behind from being read.
        m.AddString(Tag::ExchangeTradeID, longTradeId);
        m.Add(Tag::Price, 1.5);
        m.AddString(Tag::UserID, "U1");
        // For 0 the field is left out altogether, so the key keeps the number of an empty trade.
        if (c.number != 0)
            m.Add(Tag::KORVTradeID, c.number);
        m.Add(Tag::KORVOrderID, std::int32_t{7002});
        if (c.ended)
            m.AddEnd();
        m.Finish();
        TradeRecord key = MakeEmptyTrade();
        CTagValueReader reader(m);
        // The return value tells whether the stored trade replaced the key. With the end marker
        // missing it is false even for number 9, which is stored.
        EXPECT_EQ(store.DecodeTradeKey(reader, key), c.found) << c.name;
        if (c.found) {
            EXPECT_TRUE(SameProper(key, stored)) << c.name;
            continue;
        }
        // Not found: the key fields sent are kept for the caller, and the price that stood among
        // them has not been taken over.
        EXPECT_STREQ(key.UserID, "U1") << c.name;
        EXPECT_EQ(ByValue(key.KORVTradeID), c.number) << c.name;
        EXPECT_EQ(ByValue(key.KORVOrderID), 7002) << c.name;
        EXPECT_EQ(std::string(key.ExchangeTradeID), longTradeId.substr(0, sizeof key.ExchangeTradeID - 1)) << c.name;
        EXPECT_EQ(ByValue(key.Price), 0.0) << c.name;
    }
}

TEST(TradeStore, FindTradeNeedsANumber)
{
    CVRKTradeImpl store;
    TradeRecord stored = FullTrade(9);
    store.StoreTrade(stored);
    TradeRecord probe = MakeEmptyTrade();
    // A number of 0 finds nothing, although one trade is stored.
    EXPECT_FALSE(store.FindTrade(probe));
    probe.KORVTradeID = 9;
    probe.Deleted = 1;  // the tail is the manual-trade store's and stays
    ASSERT_TRUE(store.FindTrade(probe));
    EXPECT_TRUE(SameProper(probe, stored));
    EXPECT_EQ(probe.Deleted, 1);
    // Storing trade 9 has not moved the counter, so the first number handed out is 1. Loading a
    // file does move it, as TradesComeBackFromTheirSlots shows.
    EXPECT_EQ(store.NextSequence(), 1);
}

TEST(TradeStore, DuplicateIsIgnoredAndLookAlikesAreNot)
{
    // Order "12" with trade "345" and order "123" with trade "45" both glue to "12345". They must
    // count as two trades, so the parts of the key have to stay apart.
    struct Case {
        const char* exchange;
        const char* order;
        const char* trade;
        bool added;
    } const cases[] = {
        {"NSEFO", "12", "345", true},  {"NSEFO", "12", "345", false},  // the same trade again, for any owner
        {"NSEFO", "123", "45", true},                                  // glues to the same text
        {"NSECM", "12", "345", true},                                  // same numbers on another segment
        {"NSEFO", "12", "3456", true},
    };
    CVRKTrade store;
    std::int32_t number = 0;
    for (const auto& c : cases) {
        // Each trade gets a number of its own, so only the exchange, order and trade ids can make
        // two of them equal.
        TradeRecord r = FullTrade(++number);
        SetFieldText(r.Exchange, c.exchange);
        SetFieldText(r.ExchangeOrderID, c.order);
        SetFieldText(r.ExchangeTradeID, c.trade);
        // Odd numbers go to SERVER-A and even ones to SERVER-B. The repeated trade is the second
        // case, so it arrives under the other owner and must still be refused.
        EXPECT_EQ(store.AddTrade(number % 2 ? "SERVER-A" : "SERVER-B", r), c.added)
            << c.exchange << " " << c.order << " " << c.trade;
    }
    // Five trades were offered and one was refused, which leaves four over both owners.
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
    // No trade 9 is stored, so the change is not applied and the caller is told.
    EXPECT_FALSE(store.ModifyTrade("SRV", 9, [](TradeRecord&) {}));
    // The callback changes the client and also the exchange trade id. Duplicates are still judged
    // by the id the trade was added with, so the change does not let the same trade in a second
    // time.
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
    // Unlike CVRKTrade, which ignores a trade it already knows, this store takes the newer record
    // for the same user and number: one trade remains, and its quantity is 10.
    store.AddTrade("U1", r);
    const auto trades = store.CopyUserTrades("U1");
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(ByValue(trades.at(4).Quantity), 10);
}

// A fresh fixture is built for each test, so each one starts with its own folder, and files left
// by one test cannot change the file counts of another.
class TradeFile : public ::testing::Test {
protected:
    std::int64_t FileSize() { return static_cast<std::int64_t>(fs::file_size(folder.File("Trades.qrf"))); }
    // Counts every entry, so a backup or a leftover of a rewrite shows even when its name is not
    // known.
    std::size_t FilesInFolder()
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()));
    }
    VRK::Test::CTempFolder folder;
};

TEST_F(TradeFile, TradesComeBackFromTheirSlots)
{
    {
        // The inner scope ends the store before the file is measured and read again.
        CVRKTradeImpl store;
        store.SetFileName(folder.Path(), "Trades", false);
        ASSERT_TRUE(store.IsOpen());
        for (std::int32_t n : {1, 2, 3})
            ASSERT_TRUE(store.WriteTrade(FullTrade(n)));
        // Numbers 0 and 10,000,001 are refused. A number decides the place in the file, and the
        // second would land some 13.8 GB in. The size check below shows that neither attempt made
        // the file longer.
        EXPECT_FALSE(store.WriteTrade(FullTrade(0)));
        EXPECT_FALSE(store.WriteTrade(FullTrade(10'000'001)));
    }
    // Slot 0 holds no trade. Trade 1 begins at byte 1381 and trade 3 ends at 5524, which is four
    // lengths for three trades.
    EXPECT_EQ(FileSize(), 4 * kExactTradeLength);
    CVRKTradeImpl reread;
    reread.SetFileName(folder.Path(), "Trades", false);
    EXPECT_EQ(reread.TradeCount(), 3u);
    // The counter is taken up from the trades read, so numbers handed out after a restart do not
    // repeat one in the file.
    EXPECT_EQ(reread.GetTradeCounter(), 3);
    // A file that is in order is loaded without a rewrite, so no second file appears.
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
            // FullTrade gives both the same exchange ids. Unchanged, CVRKTrade would drop the
            // second as a duplicate, and the count of 2 below would fail. The first letter becomes
            // '1' or '2'.
            trade.ExchangeTradeID[0] = static_cast<char>('0' + n);  // two exchange trades, not one twice
            ASSERT_TRUE(store.WriteTrade(trade));
        }
    }
    {
        CVRKTrade trades;
        // The login id is set before the file name, because SetFileName loads the file at once and
        // files the trades under the id known by then.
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
        // These 13 bytes leave the length no multiple of 1381. The three trades before them are
        // untouched and must be kept.
        tail << "half a record";
    }
    std::string damaged;
    // The bytes are taken before the load, which writes the file anew, so that the kept copy can
    // be compared with them.
    ASSERT_TRUE(VRK::Platform::ReadWholeFile(folder.File("Trades.qrf"), damaged));
    // Has to exist before the load, since the notice is raised during SetFileName.
    VRK::Testing::RecordingDamagedFiles notices;
    CVRKTradeImpl store;
    store.SetFileName(folder.Path(), "Trades", false);
    EXPECT_EQ(store.TradeCount(), 3u);
    // The tail is gone: what remains is the empty slot 0 and three trades.
    EXPECT_EQ(FileSize(), 4 * kExactTradeLength);
    // The old file is kept as the rewrite's backup, and as the dated copy the user is told of.
    EXPECT_EQ(FilesInFolder(), 3u);
    ASSERT_EQ(notices.reports.size(), 1u);
    EXPECT_EQ(notices.reports[0].File, folder.File("Trades.qrf"));
    EXPECT_NE(notices.reports[0].What.find("13 bytes that are no trade were passed over; 3 trades read are loaded"),
              std::string::npos)
        << notices.reports[0].What;
    std::string kept;
    ASSERT_TRUE(VRK::Platform::ReadWholeFile(notices.reports[0].KeptAs, kept));
    EXPECT_EQ(kept, damaged);
    // Closed so that the second store reads a file no other store has open.
    store.Close();

    CVRKTradeImpl reread;
    reread.SetFileName(folder.Path(), "Trades", false);
    EXPECT_EQ(reread.TradeCount(), 3u);
    EXPECT_EQ(FilesInFolder(), 3u);  // a sound file is left alone
    // Still the one notice from the first load: the rewritten file gives no cause for another.
    EXPECT_EQ(notices.reports.size(), 1u);
}

// A slot whose write was cut short, zeros where the rest of it was, is no trade: it would
// read as one of no quantity and no price.
TEST_F(TradeFile, AHalfWrittenSlotIsNotLoaded)
{
    {
        CVRKTradeImpl store;
        store.SetFileName(folder.Path(), "Trades", false);
        for (std::int32_t n : {1, 2, 3})
            ASSERT_TRUE(store.WriteTrade(FullTrade(n)));
    }
    {
        // Opened for reading and writing together, which keeps the content; writing alone would
        // empty the file.
        std::fstream patch(folder.File("Trades.qrf"), std::ios::binary | std::ios::in | std::ios::out);
        // Slot 2 begins at 2762, so the zeros start at 3162 and cover 981 bytes, up to 4143 where
        // slot 3 begins. The file length stays a whole number of slots, so the damage can be found
        // only in the slot itself.
        patch.seekp(2 * kExactTradeLength + 400);
        const std::string zeros(kExactTradeLength - 400, '\0');
        patch.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    CVRKTradeImpl reread;
    reread.SetFileName(folder.Path(), "Trades", false);
    const auto trades = reread.CopyTrades();
    // Trade 2 is left out and its neighbours keep their numbers; the trades behind a bad slot do
    // not move up.
    ASSERT_EQ(trades.size(), 2u);
    EXPECT_TRUE(SameProper(trades.at(1), FullTrade(1)));
    EXPECT_TRUE(SameProper(trades.at(3), FullTrade(3)));
}

// Trade n with a quantity of its own, so trades differ beyond their numbers.
TradeRecord NumberedTrade(std::int32_t number)
{
    TradeRecord trade = FullTrade(number);
    trade.Quantity = 10 * number;
    return trade;
}

// Where the low byte of a trade's number lies in its slot: the first byte in which two
// trades of different numbers differ.
std::size_t NumberByte()
{
    CVRKTradeImpl codec;
    CTagValueMessage one, two;
    Encode(codec, one, FullTrade(1), true);
    Encode(codec, two, FullTrade(2), true);
    std::size_t at = 0;
    // The two messages come from records that differ only in the number, so the first difference
    // is in that field. The loop has no bound of its own and relies on there being one.
    while (one.GetData()[at] == two.GetData()[at])
        ++at;
    return at;
}

// One flipped byte turns the number of the trade in slot 3 into 1. It is set aside and
// told: taken as trade 1 it would hide that trade and, written back, land over its slot.
// Whether the load writes the file again or cannot, trade 1 keeps its own record, a new
// trade goes behind every slot, and the trades read are there at the next start.
TEST_F(TradeFile, ATradeOffItsSlotIsSetAsideToldAndNeverWrittenOverAnother)
{
    for (const bool rewriteRefused : {false, true}) {
        SCOPED_TRACE(rewriteRefused ? "rewrite refused" : "rewritten");
        // Both rounds share the fixture's folder, so the files of the first round are cleared
        // before the second.
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            fs::remove_all(entry.path());
        {
            CVRKTradeImpl store;
            store.SetFileName(folder.Path(), "Trades", false);
            for (std::int32_t n : {1, 2, 3})
                ASSERT_TRUE(store.WriteTrade(NumberedTrade(n)));
        }
        {
            std::fstream patch(folder.File("Trades.qrf"), std::ios::binary | std::ios::in | std::ios::out);
            // Slot 3 begins at 4143. Changing its number from 3 to 1 leaves the length and the
            // other fields alone, so only comparing the number with the slot reveals it.
            patch.seekp(static_cast<std::streamoff>(3 * kExactTradeLength + NumberByte()));
            patch.put('\x01');
        }
        std::string damaged;
        ASSERT_TRUE(VRK::Platform::ReadWholeFile(folder.File("Trades.qrf"), damaged));
        // A directory under the name of the rewrite's new file keeps that file from being created,
        // so the load has to go on with the old one.
        if (rewriteRefused)
            fs::create_directory(folder.File("Trades.qrf") + VRK::Base::kRewriteSuffix);
        VRK::Testing::RecordingDamagedFiles notices;
        {
            CVRKTradeImpl store;
            store.SetFileName(folder.Path(), "Trades", false);
            const auto trades = store.CopyTrades();
            // Trade 1 is checked with its own quantity of 10. The misplaced record carries 30, so
            // it would show if it had taken trade 1's place.
            ASSERT_EQ(trades.size(), 2u);
            EXPECT_TRUE(SameProper(trades.at(1), NumberedTrade(1)));
            EXPECT_TRUE(SameProper(trades.at(2), NumberedTrade(2)));
            ASSERT_EQ(notices.reports.size(), 1u);
            EXPECT_EQ(notices.reports[0].File, folder.File("Trades.qrf"));
            EXPECT_NE(notices.reports[0].What.find("1 trade not in its own slot is left out; 2 trades read are loaded"),
                      std::string::npos)
                << notices.reports[0].What;
            std::string kept;
            ASSERT_TRUE(VRK::Platform::ReadWholeFile(notices.reports[0].KeptAs, kept));
            EXPECT_EQ(kept, damaged);
            // Trade 1 written again, and a new trade by the next number handed out.
            ASSERT_TRUE(store.WriteTrade(trades.at(1)));
            // The rewritten file ends behind slot 2, so 3 is free. The refused one still has the
            // damaged record in slot 3, and a new trade must go to 4 to leave it alone.
            const std::int32_t next = store.NextSequence();
            EXPECT_EQ(next, rewriteRefused ? 4 : 3) << "a number behind every slot the file keeps";
            ASSERT_TRUE(store.WriteTrade(NumberedTrade(next)));
        }
        if (rewriteRefused) {
            std::string after;
            ASSERT_TRUE(VRK::Platform::ReadWholeFile(folder.File("Trades.qrf"), after));
            // Compares the whole of slot 3, after both writes, with the bytes from before the
            // load.
            EXPECT_EQ(after.substr(3 * kExactTradeLength, kExactTradeLength),
                      damaged.substr(3 * kExactTradeLength, kExactTradeLength))
                << "the slot set aside is never written";
            // The directory is removed so that the next load can work on the file without
            // hindrance.
            fs::remove(folder.File("Trades.qrf") + VRK::Base::kRewriteSuffix);
        }
        CVRKTradeImpl reread;
        reread.SetFileName(folder.Path(), "Trades", false);
        const auto trades = reread.CopyTrades();
        // Numbers 1, 2 and 3 after a rewrite, or 1, 2 and 4 without one. The loop below takes each
        // number from the map, so it fits both.
        ASSERT_EQ(trades.size(), 3u);
        for (const auto& [number, trade] : trades)
            EXPECT_TRUE(SameProper(trade, NumberedTrade(number))) << number;
        // Written again, the file is whole; left as it was, its damage is told again.
        EXPECT_EQ(notices.reports.size(), rewriteRefused ? 2u : 1u);
    }
}

// A trade file as a store writes it, trades 1 ... count in their slots, with a cut record
// behind the last one: a file whose load rewrites it.
std::string TradeFileNeedingRewrite(std::int32_t count)
{
    // Slot 0 stays zero, as in a file the store wrote. For 200 trades this makes 201 * 1381 =
    // 277,581 bytes, and the cut record adds 13.
    std::string bytes(static_cast<std::size_t>(count + 1) * kExactTradeLength, '\0');
    CVRKTradeImpl codec;
    CTagValueMessage message;
    for (std::int32_t n = 1; n <= count; ++n) {
        Encode(codec, message, FullTrade(n), true);
        std::memcpy(bytes.data() + static_cast<std::size_t>(n) * kExactTradeLength, message.GetData(),
                    message.GetSize());
    }
    return bytes + "half a record";
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, so comparing it with expected bytes
    // fails instead of passing unnoticed.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every trade 1 ... count is there, whole.
bool HoldsAllTrades(const CVRKTradeImpl& store, std::int32_t count)
{
    const auto trades = store.CopyTrades();
    // The count is checked first, because the loop alone would accept an empty store.
    if (trades.size() != static_cast<std::size_t>(count))
        return false;
    for (const auto& [number, trade] : trades)
        if (!SameProper(trade, FullTrade(number)))
            return false;
    return true;
}

TEST(TradeFileFull, RewriteOnAFullDiskLeavesTheTradesWhereTheNextStartFindsThem)
{
    constexpr std::int32_t kTrades = 200;
    // The file system has 1,048,576 bytes. The trade file takes 277,594 of them, and the filler
    // the rest.
    KORVU_EXPECT_ON_SMALL_FILESYSTEM(1 << 20, [](const std::string& folder) {
        VRK::Test::CChildChecks check;
        // The lines of the tests run before this one in the program are not this load's.
        const std::size_t earlierLog = VRK::Util::CVRKLog::Instance().PendingText().size();
        // The name has to match what SetFileName makes of "Trade", or the store would start a file
        // of its own.
        const std::string path = folder + "/Trade.qrf";
        const std::string original = TradeFileNeedingRewrite(kTrades);
        WriteFileBytes(path, original);
        // Filled only after the trade file is in place, so that the new file of the rewrite is
        // what finds no room.
        const std::string filler = VRK::Test::FillUp(folder);
        {
            CVRKTradeImpl store;
            store.SetFileName(folder, "Trade", false);
            check.Expect(HoldsAllTrades(store, kTrades), "the store lost trades in memory");
            // After the failed rewrite the store must be open on the old file again and no longer
            // marked as rewriting, or later trades would have nowhere to go.
            check.Expect(store.IsOpen() && !store.IsRewriting(), "the store is not back on its file");
        }
        check.Expect(ReadFileBytes(path) == original, "the trade file changed");
        check.Expect(!std::filesystem::exists(path + VRK::Base::kRewriteSuffix), "the new file was left behind");
        const std::string log = VRK::Util::CVRKLog::Instance().PendingText().substr(earlierLog);
        // Exactly one line: the rewrite has to stop at the first refused write, not report each of
        // the 200 trades.
        check.Expect(VRK::Test::CountOf(log, "Record not written: " + path + VRK::Base::kRewriteSuffix + ": ") == 1,
                     "no single line for the refused write");
        check.Expect(log.find("Trade file not rewritten, it stays as it was: " + path) != std::string::npos,
                     "no line for the abandoned rewrite");
        // Two checks, since the load's line must not claim the rewrite and must also state that it
        // did not happen.
        check.Expect(log.find("not a whole slot per trade: rewritten") == std::string::npos &&
                         log.find("not a whole slot per trade: not rewritten") != std::string::npos,
                     "the load's line does not tell the rewrite's outcome");
        {
            // The disk is still full here, so this start meets the same damaged file and must
            // again load it without a rewrite.
            CVRKTradeImpl nextStart;
            nextStart.SetFileName(folder, "Trade", false);
            check.Expect(HoldsAllTrades(nextStart, kTrades), "the next start lost trades");
        }
        // With room again the rewrite happens, the old file kept beside it.
        ::unlink(filler.c_str());
        {
            CVRKTradeImpl roomAgain;
            roomAgain.SetFileName(folder, "Trade", false);
            check.Expect(HoldsAllTrades(roomAgain, kTrades), "the rewriting start lost trades");
        }
        // 277,581 bytes: the cut record is gone and each trade has its slot.
        check.Expect(std::filesystem::file_size(path) == (kTrades + 1) * std::uintmax_t{kExactTradeLength},
                     "the file was not rewritten to whole slots");
        // The backup is looked for by content, so its name does not matter: one other file with
        // the old bytes is enough.
        bool backupKept = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            backupKept |= entry.path() != path && ReadFileBytes(entry.path().string()) == original;
        check.Expect(backupKept, "no backup holds the old file");
        CVRKTradeImpl reread;
        reread.SetFileName(folder, "Trade", false);
        check.Expect(HoldsAllTrades(reread, kTrades), "the rewritten file lost trades");
        // Failures are gathered as text and returned, so they are reported together and a failed
        // check does not stop the later ones.
        return check.Text();
    });
}

// Bytes in the folder's files other than the file whose inode is given, and whether there
// is any: what a rewrite has written so far, whichever files it writes. The copy of the
// damaged file the load keeps first is not the rewrite's.
bool NewBytes(const std::string& folder, ino_t original, std::uintmax_t& bytes)
{
    bool any = false;
    bytes = 0;
    // The child goes on changing the folder meanwhile. The error code keeps a failed opening from
    // throwing, and a file that vanishes before stat is passed over. The old file is told by its
    // inode, so it is not counted even under another name.
    std::error_code gone;
    for (const auto& entry : fs::directory_iterator(folder, gone)) {
        struct stat st {};
        if (entry.path().filename().string().find(".damaged") != std::string::npos ||
            ::stat(entry.path().c_str(), &st) != 0 || st.st_ino == original)
            continue;
        any = true;
        bytes += static_cast<std::uintmax_t>(st.st_size);
    }
    return any;
}

TEST_F(TradeFile, KillDuringTheRewriteNeverCostsATrade)
{
    // Makes a new file of 2001 * 1381 = 2,763,381 bytes, which gives the parent time to catch the
    // rewrite partway.
    constexpr std::int32_t kTrades = 2000;
    const std::string path = folder.File("Trades.qrf");
    const std::string original = TradeFileNeedingRewrite(kTrades);
    const double whole = static_cast<double>((kTrades + 1) * std::uint64_t{kExactTradeLength});
    // Where the kill lands: what the rewrite has written, as a share of the whole new
    // file; at the last one the new file is whole, so the kill meets what comes after it.
    const double sharesWritten[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    int killedInTheRewrite = 0;
    for (int round = 0; round < 2; ++round) {
        for (const double share : sharesWritten) {
            for (const auto& entry : fs::directory_iterator(folder.Path()))
                fs::remove(entry.path());
            WriteFileBytes(path, original);
            struct stat st {};
            // Read before the fork, while the path still leads to the original file; its inode is
            // what NewBytes leaves out.
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child does nothing but the load. It leaves through _exit, so it neither runs the
            // test program's exit handlers nor flushes output buffers copied from the parent.
            if (child == 0) {
                CVRKTradeImpl store;
                store.SetFileName(folder.Path(), "Trades", false);
                ::_exit(0);
            }
            int status = 0;
            bool ended = false;
            std::uintmax_t written = 0;
            // With WNOHANG, waitpid gives 0 while the child runs and its id once it has ended. The
            // assignment inside the condition remembers which of the two ended the loop.
            while (!(ended = ::waitpid(child, &status, WNOHANG) == child)) {
                // For a share of 0.25 the kill waits for 690,846 bytes. For 0.0 the first new file
                // is enough, even an empty one.
                if (NewBytes(folder.Path(), st.st_ino, written) && static_cast<double>(written) >= share * whole)
                    break;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            // The child has not been waited for yet, so its id cannot belong to another process.
            // The second waitpid blocks until it is gone, so the restart never runs beside it.
            if (!ended) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                // Adds nothing when the child finished on its own just before the signal came.
                killedInTheRewrite += WIFSIGNALED(status);
            }
            CVRKTradeImpl restart;
            restart.SetFileName(folder.Path(), "Trades", false);
            EXPECT_TRUE(HoldsAllTrades(restart, kTrades)) << "killed at " << share << " of the new file written";
            // The first start may itself have rewritten the file. Closing it lets the second start
            // judge what is now on disk.
            restart.Close();
            CVRKTradeImpl again;
            again.SetFileName(folder.Path(), "Trades", false);
            EXPECT_TRUE(HoldsAllTrades(again, kTrades)) << "second start after a kill at " << share;
            // Whatever the moment of the kill, the file ends as whole slots: 2,763,381 bytes,
            // without the cut record.
            EXPECT_EQ(FileSize(), (kTrades + 1) * std::int64_t{kExactTradeLength});
        }
    }
    // Recorded, not checked: how many of the ten rounds really hit the rewrite depends on the
    // machine's timing.
    RecordProperty("KilledInTheRewrite", killedInTheRewrite);
}

}  // namespace
