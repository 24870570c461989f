/*
 * Checks the two-text contract key and the fixed 370-byte quote record it sits in. The key tests
 * build pairs that share their text but differ in the bytes behind it, or that differ in one
 * chosen byte, and check equality, ordering and hashing on them. The record tests take raw bytes
 * through DecodeDatagram and CopyRecordBytes into a BroadCastRecord, so a field that moved shows
 * up as a wrong value. Each test builds its own data, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/packed_value.h"
#include "net/broadcast/broadcast_udp_feed.h"
#include "net/broadcast/market_records.h"

using VRK::Testing::ByValue;

using namespace VRK::Net;

namespace {

// The fill starts one byte past the exchange's terminator and covers ten bytes: indexes 6 to 15
// for "NSECM". An exchange longer than 38 characters would push it out of the 49-byte field and
// into SecurityID.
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
    // Equal keys must hash alike, or a hashed container would look for the same contract in two
    // different buckets.
    EXPECT_EQ(ContractKeyHash{}(a), ContractKeyHash{}(b));
}

TEST(ContractKeyTest, EqualKeysHashAlikeAroundEveryEightByteStepAndAtTheFieldsEnd)
{
    std::vector<std::size_t> hashes;
    // The lengths sit on both sides of the eight-byte steps, and 48 is the longest text that still
    // leaves room for a terminator.
    for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 47u, 48u}) {
        const std::string text(length, 'S');
        ContractKey a = KeyWithTail("NSEFO", text.c_str(), 'x');
        ContractKey b = KeyWithTail("NSEFO", text.c_str(), 'y');
        // KeyWithTail dirties only the exchange, so the security's tail is filled here, up to the
        // end of the field. At length 48 the count is 49 - 48 - 1 = 0 and nothing is written.
        std::memset(b.SecurityID + length + 1, 'y', kKeyFieldSize - length - 1);
        ASSERT_TRUE(ContractKeyEqual{}(a, b)) << length;
        EXPECT_EQ(ContractKeyHash{}(a), ContractKeyHash{}(b)) << length;
        hashes.push_back(ContractKeyHash{}(a));
    }
    // A plug-in's key may fill the field to its last byte, without a terminator.
    ContractKey full = MakeContractKey("NSEFO", "");
    ContractKey same = MakeContractKey("NSEFO", "");
    // All 49 bytes are text now, so the hash has to stop at the field's width and not at a
    // terminator.
    std::memset(full.SecurityID, 'S', kKeyFieldSize);
    std::memset(same.SecurityID, 'S', kKeyFieldSize);
    EXPECT_TRUE(ContractKeyEqual{}(full, same));
    EXPECT_EQ(ContractKeyHash{}(full), ContractKeyHash{}(same));
    hashes.push_back(ContractKeyHash{}(full));
    // Sorting brings equal hashes side by side, so adjacent_find reports any repeat among the nine
    // keys: eight lengths and the full field.
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end()) << "different keys, one hash";
}

TEST(ContractKeyTest, KeysDifferingInAnyByteOfEitherTextHashApart)
{
    // Short texts (both within a word) and long ones, the feed's keys and a plug-in's.
    for (const auto& [exchange, security] : {std::pair<std::string, std::string>{"NSEFO", "12345"},
                                              {"NSECM", "1234567"},
                                              {"MCX", std::string(20, '7')},
                                              {std::string(30, 'E'), "42"}}) {
        const ContractKey base = MakeContractKey(exchange, security);
        // The unchanged key's hash goes in first, so a variant that hashes like the original
        // counts as a repeat too.
        std::vector<std::size_t> hashes{ContractKeyHash{}(base)};
        for (const bool inExchange : {true, false}) {
            const std::size_t length = inExchange ? exchange.size() : security.size();
            for (std::size_t at = 0; at < length; ++at) {
                for (const char other : {'0', '9', 'Z'}) {
                    ContractKey key = base;
                    char& byte = inExchange ? key.Exchange[at] : key.SecurityID[at];
                    // Writing the same character again would give back the base key, whose hash is
                    // already in the list, and fail the test for no reason.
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
    // The securities fall (999, 1, 0) while the exchanges rise, so an order that looked at the
    // security first would fail both of the first checks.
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
    // The fill covers the whole struct, so Exchange has no terminator either and both fields must
    // be bounded by their width.
    std::memset(&a, 'A', sizeof a);
    std::memset(&b, 'A', sizeof b);
    // Index 48 is the field's last byte, so a comparison that stopped one byte early would call
    // these keys equal.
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
    // Later writes overlay earlier ones: tail over the whole field, then the text, then the
    // terminator. At length 49 the text covers the tail completely and no terminator is written,
    // since index 49 is outside the field.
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
            // The two tails differ ('x' and 'y'), so equal lengths pass only if the bytes behind
            // the terminator are ignored, and unequal lengths must differ at the shorter text's
            // terminator.
            EXPECT_EQ(ContractKeyEqual{}(a, b), left == right) << left << " " << right;
            EXPECT_EQ(ContractKeyEqual{}(a, b), CompareContractKeys(a, b) == 0) << left << " " << right;
        }
        // One changed character at each position in turn shows that no byte of a word is skipped.
        // Length 0 has no positions and adds nothing here.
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
    EXPECT_FALSE(ContractKeyEqual{}(MakeContractKey("NSECM", "22"), MakeContractKey("NSEFO", "22")));
}

// Of 60 characters 48 are kept, because index 48 of the 49-byte field must hold the terminator.
TEST(ContractKeyTest, LongTextIsCutTo48Characters)
{
    ContractKey key = MakeContractKey(std::string(60, 'E'), "S");
    EXPECT_EQ(KeyField(key.Exchange).size(), 48u);
    EXPECT_EQ(key.Exchange[48], '\0');
}

// A quote datagram as the server sends it, written byte by byte at the offsets of the
// format (never through the record's own layout), decodes into the one quote record with
// every field where the plug-ins and the watches read it.
namespace {

// The copy goes through memcpy because many offsets are unaligned, such as the 16-bit length at 3.
// Callers name T explicitly: a plain 100 would otherwise be written as a four-byte int instead of
// an eight-byte double. The offset is not checked, so offset plus sizeof T must stay within the
// vector.
template <class T>
void PutAt(std::vector<std::uint8_t>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

TEST(MarketRecordsTest, AQuoteDatagramDecodesToEveryFieldAtItsOffset)
{
    std::vector<std::uint8_t> datagram(370, 0);
    datagram[0] = 'K';
    datagram[1] = 'O';
    datagram[2] = 0;  // plain
    PutAt<std::uint16_t>(datagram, 3, 370);
    PutAt<std::uint16_t>(datagram, 5, 5000);
    PutAt<std::int32_t>(datagram, 7, 77);
    // Only the five characters are copied; the zero-filled vector supplies the terminator. Each
    // key field is 49 bytes wide, so the security starts at 11 + 49 = 60 and the update time at 60
    // + 49 = 109.
    std::memcpy(datagram.data() + 11, "NSEFO", 5);
    std::memcpy(datagram.data() + 60, "35001", 5);
    PutAt<std::uint32_t>(datagram, 109, 1234);
    datagram[113] = 6;
    // A level takes 16 bytes: price 8, quantity 4, extra 4. Five bid levels fill 114 to 193, and
    // the asks follow from 194 to 273. The values vary by level and side, so swapped levels or
    // sides are noticed.
    for (int level = 0; level < 5; ++level) {
        PutAt<double>(datagram, 114 + 16 * level, 101.5 - level);
        PutAt<std::int32_t>(datagram, 122 + 16 * level, 10 + level);
        PutAt<std::int32_t>(datagram, 126 + 16 * level, 3 + level);
        PutAt<double>(datagram, 194 + 16 * level, 102.0 + level);
        PutAt<std::int32_t>(datagram, 202 + 16 * level, 20 + level);
        PutAt<std::int32_t>(datagram, 206 + 16 * level, 4 + level);
    }
    PutAt<std::int32_t>(datagram, 274, 5000);
    PutAt<double>(datagram, 278, 101.75);
    PutAt<std::int32_t>(datagram, 286, 5);
    PutAt<std::uint32_t>(datagram, 290, 999);
    PutAt<double>(datagram, 294, 101.1);
    datagram[302] = 0x5A;  // reserved bytes travel unchanged
    datagram[309] = 0xA5;
    PutAt<double>(datagram, 310, 100);
    PutAt<double>(datagram, 318, 103);
    PutAt<double>(datagram, 326, 98);
    PutAt<double>(datagram, 334, 99.5);
    PutAt<std::int32_t>(datagram, 342, 42);
    PutAt<double>(datagram, 346, 50);
    PutAt<double>(datagram, 354, 150);
    PutAt<double>(datagram, 362, 1e7);

    alignas(64) std::uint8_t scratch[kDecodedScratchBytes];
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    // A failed decode must end the test here, because bytes starts out null and is read just
    // below.
    ASSERT_EQ(DecodeDatagram(datagram.data(), datagram.size(), scratch, bytes, length), DatagramResult::Used);
    ASSERT_EQ(length, sizeof(BroadCastRecord));
    BroadCastRecord q;
    CopyRecordBytes(bytes, length, q);
    EXPECT_EQ(0, std::memcmp(&q, datagram.data(), sizeof q));

    EXPECT_EQ(q.Header.Magic[0], 'K');
    EXPECT_EQ(q.Header.Magic[1], 'O');
    EXPECT_EQ(q.Header.Flag, 0);
    // EXPECT_EQ binds its arguments by reference, which a misaligned packed field does not allow,
    // so the wider fields pass through ByValue. Single bytes such as Magic and Flag need no such
    // step.
    EXPECT_EQ(ByValue(q.Header.Length), 370);
    EXPECT_EQ(ByValue(q.Header.Code), kCodeQuoteRecord);
    EXPECT_EQ(ByValue(q.Reserved7), 77);
    EXPECT_TRUE(ContractKeyEqual{}(q.Key, MakeContractKey("NSEFO", "35001")));
    EXPECT_EQ(ByValue(q.UpdateTime), 1234u);
    EXPECT_EQ(q.Reserved113, 6);
    for (int level = 0; level < 5; ++level) {
        EXPECT_EQ(ByValue(q.Bid[level].Price), 101.5 - level) << level;
        EXPECT_EQ(ByValue(q.Bid[level].Qty), 10 + level) << level;
        EXPECT_EQ(ByValue(q.Bid[level].Extra), 3 + level) << level;
        EXPECT_EQ(ByValue(q.Ask[level].Price), 102.0 + level) << level;
        EXPECT_EQ(ByValue(q.Ask[level].Qty), 20 + level) << level;
        EXPECT_EQ(ByValue(q.Ask[level].Extra), 4 + level) << level;
    }
    EXPECT_EQ(ByValue(q.Volume), 5000);
    EXPECT_EQ(ByValue(q.LTP), 101.75);
    EXPECT_EQ(ByValue(q.LTQty), 5);
    EXPECT_EQ(ByValue(q.TradedTime), 999u);
    EXPECT_EQ(ByValue(q.ATP), 101.1);
    EXPECT_EQ(q.Reserved302[0], 0x5A);
    EXPECT_EQ(q.Reserved302[7], 0xA5);
    EXPECT_EQ(ByValue(q.Open), 100);
    EXPECT_EQ(ByValue(q.High), 103);
    EXPECT_EQ(ByValue(q.Low), 98);
    EXPECT_EQ(ByValue(q.Close), 99.5);
    EXPECT_EQ(ByValue(q.OpenInt), 42);
    EXPECT_EQ(ByValue(q.LTLow), 50);
    EXPECT_EQ(ByValue(q.LTHigh), 150);
    EXPECT_EQ(ByValue(q.Value), 1e7);
}

// The same record is used for both copies. After the first, its bytes 300 to 369 hold 45 to 114 (i
// + 1 wrapped to a byte), so the zeros found after the 300-byte copy can only come from
// CopyRecordBytes clearing the rest.
TEST(MarketRecordsTest, RecordValueIsCutOrZeroFilled)
{
    unsigned char bytes[400];
    for (int i = 0; i < 400; ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    BroadCastRecord r;
    CopyRecordBytes(bytes, sizeof bytes, r);
    EXPECT_EQ(0, std::memcmp(&r, bytes, 370));

    CopyRecordBytes(bytes, 300, r);
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    EXPECT_EQ(0, std::memcmp(p, bytes, 300));
    for (int i = 300; i < 370; ++i)
        ASSERT_EQ(p[i], 0) << i;
}
