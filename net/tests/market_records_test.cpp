/*
 * Pins down how contract keys compare, hash and sort, and how quote bytes and quote records are
 * copied. The key tests rest on one rule: a field's text ends at its first terminator or at the
 * field's 49th byte, and what lies behind it has no effect. They therefore plant differing bytes
 * behind equal texts, then change single bytes within the text to prove that those do count. The
 * record tests fill their targets with telling bytes first, so that a field left unwritten is
 * noticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/packed_value.h"
#include "net/broadcast/market_records.h"

using VRK::Testing::ByValue;

using namespace VRK::Net;

namespace {

// Dirties ten bytes behind the exchange's terminator: for "NSECM" these are bytes 6 to 15. The
// exchange may have at most 38 characters, or the fill would run past the 49-byte field. The
// security's field is left alone.
ContractKey KeyWithTail(const char* exchange, const char* security, char tailByte)
{
    ContractKey key = MakeContractKey(exchange, security);
    // bytes behind a terminator must never take part in comparison or hashing
    std::memset(key.Exchange + std::strlen(exchange) + 1, tailByte, 10);
    return key;
}

}  // namespace

TEST(ContractKeyTest, BytesAfterTerminatorNeverCount)
{
    ContractKey a = KeyWithTail("NSECM", "22", 'x');
    ContractKey b = KeyWithTail("NSECM", "22", 'y');
    EXPECT_EQ(CompareContractKeys(a, b), 0);
    EXPECT_TRUE(ContractKeyEqual{}(a, b));
    EXPECT_EQ(ContractKeyHash{}(a), ContractKeyHash{}(b));
}

TEST(ContractKeyTest, EqualKeysHashAlikeAroundEveryEightByteStepAndAtTheFieldsEnd)
{
    // One hash per length, to check at the end that keys of different lengths also hash apart.
    std::vector<std::size_t> hashes;
    for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 47u, 48u}) {
        const std::string text(length, 'S');
        ContractKey a = KeyWithTail("NSEFO", text.c_str(), 'x');
        ContractKey b = KeyWithTail("NSEFO", text.c_str(), 'y');
        // Dirties the rest of the field behind the terminator: 48 bytes at length 0, none at
        // length 48, where the terminator is the last byte.
        std::memset(b.SecurityID + length + 1, 'y', kKeyFieldSize - length - 1);
        ASSERT_TRUE(ContractKeyEqual{}(a, b)) << length;
        EXPECT_EQ(ContractKeyHash{}(a), ContractKeyHash{}(b)) << length;
        hashes.push_back(ContractKeyHash{}(a));
    }
    // A plug-in's key may fill the field to its last byte, without a terminator.
    ContractKey full = MakeContractKey("NSEFO", "");
    ContractKey same = MakeContractKey("NSEFO", "");
    std::memset(full.SecurityID, 'S', kKeyFieldSize);
    std::memset(same.SecurityID, 'S', kKeyFieldSize);
    EXPECT_TRUE(ContractKeyEqual{}(full, same));
    EXPECT_EQ(ContractKeyHash{}(full), ContractKeyHash{}(same));
    // 49 letters without a terminator must also hash apart from the 48 letters with one, the last
    // key of the loop.
    hashes.push_back(ContractKeyHash{}(full));
    // Sorting puts equal hashes side by side, so adjacent_find sees a repeat among any of the
    // nine.
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end()) << "different keys, one hash";
}

// Changes one byte at a time and wants a new hash each time. "NSEFO" with "12345" has ten
// positions and three other letters for each, so 31 hashes with the base key's must all differ.
TEST(ContractKeyTest, KeysDifferingInAnyByteOfEitherTextHashApart)
{
    // Short texts (both within a word) and long ones, the feed's keys and a plug-in's.
    for (const auto& [exchange, security] : {std::pair<std::string, std::string>{"NSEFO", "12345"},
                                              {"NSECM", "1234567"},
                                              {"MCX", std::string(20, '7')},
                                              {std::string(30, 'E'), "42"}}) {
        const ContractKey base = MakeContractKey(exchange, security);
        std::vector<std::size_t> hashes{ContractKeyHash{}(base)};
        for (const bool inExchange : {true, false}) {
            const std::size_t length = inExchange ? exchange.size() : security.size();
            for (std::size_t at = 0; at < length; ++at) {
                for (const char other : {'0', '9', 'Z'}) {
                    // Starts from the base again, so that exactly one byte differs from it.
                    ContractKey key = base;
                    char& byte = inExchange ? key.Exchange[at] : key.SecurityID[at];
                    // Writing the same letter would give the base key again, and its hash would
                    // count as a repeat.
                    if (byte == other)
                        continue;
                    byte = other;
                    hashes.push_back(ContractKeyHash{}(key));
                }
            }
        }
        std::sort(hashes.begin(), hashes.end());
        EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end()) << exchange << " " << security;
    }
}

TEST(ContractKeyTest, OrdersByExchangeThenSecurity)
{
    // The securities run against the exchanges (999, 1, 0), so an order that looked at the
    // security first would fail.
    ContractKey cd = MakeContractKey("NSECD", "999");
    ContractKey cm = MakeContractKey("NSECM", "1");
    ContractKey fo = MakeContractKey("NSEFO", "0");
    ContractKeyLess less;
    EXPECT_TRUE(less(cd, cm));
    EXPECT_TRUE(less(cm, fo));
    EXPECT_TRUE(less(MakeContractKey("NSECM", "1"), MakeContractKey("NSECM", "2")));
}

TEST(ContractKeyTest, FullWidthFieldsCompareWithinTheirWidth)
{
    // A 49-byte field without terminator must not be read into the next field.
    ContractKey a, b;
    // Fills both fields to the last byte, leaving no terminator anywhere in the key.
    std::memset(&a, 'A', sizeof a);
    std::memset(&b, 'A', sizeof b);
    // Index 48 is the field's last byte: a comparison that stopped one byte early would call the
    // keys equal.
    b.SecurityID[48] = 'B';
    EXPECT_LT(CompareContractKeys(a, b), 0);
    EXPECT_FALSE(ContractKeyEqual{}(a, b));
    b.SecurityID[48] = 'A';
    EXPECT_TRUE(ContractKeyEqual{}(a, b));
}

// Equality reads a word at a time: it must agree with comparing the texts for every pair of
// lengths around the eight-byte steps (49: the whole field, no terminator), whatever lies
// behind the terminators, and see a difference at every position.
TEST(ContractKeyTest, EqualityAgreesWithTheTextsAtEveryLengthAndPosition)
{
    // Builds a text of the given length with the tail byte behind it. The order matters: the tail
    // covers the whole field first, then text and terminator overwrite its front. At length 49 no
    // room is left for a terminator.
    const auto field = [](ContractKey& key, std::size_t length, char tail) {
        std::memset(key.SecurityID, tail, kKeyFieldSize);
        std::memset(key.SecurityID, 'S', length);
        if (length < kKeyFieldSize)
            key.SecurityID[length] = '\0';
    };
    const std::size_t lengths[] = {0, 1, 6, 7, 8, 9, 15, 16, 17, 40, 47, 48, 49};
    for (const std::size_t left : lengths) {
        for (const std::size_t right : lengths) {
            ContractKey a = MakeContractKey("NSEFO", "");
            ContractKey b = MakeContractKey("NSEFO", "");
            field(a, left, 'x');
            field(b, right, 'y');
            // Both texts repeat the same letter, so they are equal exactly when their lengths are;
            // the tails x and y differ on purpose.
            EXPECT_EQ(ContractKeyEqual{}(a, b), left == right) << left << " " << right;
            EXPECT_EQ(ContractKeyEqual{}(a, b), CompareContractKeys(a, b) == 0) << left << " " << right;
        }
        // Same length, one letter changed at each position in turn; length 0 has no position and
        // is passed over. Both argument orders are tried.
        for (std::size_t at = 0; at < left; ++at) {
            ContractKey a = MakeContractKey("NSEFO", "");
            ContractKey b = MakeContractKey("NSEFO", "");
            field(a, left, 'x');
            field(b, left, 'y');
            b.SecurityID[at] = 'T';
            EXPECT_FALSE(ContractKeyEqual{}(a, b)) << left << " at " << at;
            EXPECT_FALSE(ContractKeyEqual{}(b, a)) << left << " at " << at;
        }
    }
    // The loops vary the security only; here the exchange alone differs.
    EXPECT_FALSE(ContractKeyEqual{}(MakeContractKey("NSECM", "22"), MakeContractKey("NSEFO", "22")));
}

// Of 60 letters 48 remain, as the 49th byte is kept for the terminator.
TEST(ContractKeyTest, LongTextIsCutTo48Characters)
{
    ContractKey key = MakeContractKey(std::string(60, 'E'), "S");
    EXPECT_EQ(KeyField(key.Exchange).size(), 48u);
    EXPECT_EQ(key.Exchange[48], '\0');
}

TEST(MarketRecordsTest, ProjectionCopiesTouchlineAndKeepsHeader)
{
    BroadCastRecord q;
    std::memset(&q, 0, sizeof q);
    InitPacketHeader(q.Header, sizeof q, kCodeQuoteRecord);
    q.Key = MakeContractKey("NSEFO", "35001");
    q.Reserved7 = 77;
    q.UpdateTime = 1234;
    q.Bid[0] = {101.5, 10, 3};
    q.Ask[0] = {102.0, 20, 4};
    // A second level with other numbers: the watch record must take its buy side from level 0,
    // 101.5 and not 99.
    q.Bid[1] = {99.0, 99, 9};
    q.Volume = 5000;
    q.LTP = 101.75;
    q.LTQty = 5;
    q.TradedTime = 999;
    q.ATP = 101.1;
    q.Open = 100;
    q.High = 103;
    q.Low = 98;
    q.Close = 99.5;
    q.OpenInt = 42;
    q.LTLow = 50;
    q.LTHigh = 150;
    q.Value = 1e7;

    WatchRecord w;
    // A field the projection forgot would show 0xEE bytes instead of passing for a zero.
    std::memset(&w, 0xEE, sizeof w);
    ProjectWatchRecord(q, w);
    EXPECT_EQ(0, std::memcmp(&w, &q, 7));
    // Still the quote record's size, not the watch record's: the header is copied, not rebuilt.
    EXPECT_EQ(ByValue(w.Header.Length), 370);
    EXPECT_EQ(ByValue(w.Header.Code), 5000);
    EXPECT_EQ(ByValue(w.Reserved7), 77);
    EXPECT_TRUE(ContractKeyEqual{}(w.Key, q.Key));
    EXPECT_EQ(ByValue(w.UpdateTime), 1234u);
    EXPECT_EQ(ByValue(w.BuyQty), 10);
    EXPECT_EQ(ByValue(w.BuyPrice), 101.5);
    EXPECT_EQ(ByValue(w.SellQty), 20);
    EXPECT_EQ(ByValue(w.SellPrice), 102.0);
    EXPECT_EQ(ByValue(w.Volume), 5000);
    EXPECT_EQ(ByValue(w.LTP), 101.75);
    EXPECT_EQ(ByValue(w.LTQty), 5);
    EXPECT_EQ(ByValue(w.TradedTime), 999u);
    EXPECT_EQ(ByValue(w.ATP), 101.1);
    EXPECT_EQ(ByValue(w.Open), 100);
    EXPECT_EQ(ByValue(w.High), 103);
    EXPECT_EQ(ByValue(w.Low), 98);
    EXPECT_EQ(ByValue(w.Close), 99.5);
    EXPECT_EQ(ByValue(w.OpenInt), 42);
    EXPECT_EQ(ByValue(w.LTLow), 50);
    EXPECT_EQ(ByValue(w.LTHigh), 150);
    EXPECT_EQ(ByValue(w.Value), 1e7);
}

TEST(MarketRecordsTest, RecordValueIsCutOrZeroFilled)
{
    unsigned char bytes[400];
    for (int i = 0; i < 400; ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    BroadCastRecord r;
    // 400 bytes are offered to a 370-byte record; the last 30 must be dropped.
    CopyRecordBytes(bytes, sizeof bytes, r);
    EXPECT_EQ(0, std::memcmp(&r, bytes, 370));

    // Reuses the filled record: its bytes 300 to 369 hold 45 to 114 from the first copy, so the
    // zeros found below can only come from the second.
    CopyRecordBytes(bytes, 300, r);
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    EXPECT_EQ(0, std::memcmp(p, bytes, 300));
    for (int i = 300; i < 370; ++i)
        ASSERT_EQ(p[i], 0) << i;
}
