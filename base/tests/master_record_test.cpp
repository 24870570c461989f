#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/containers/kept_blocks.h"
#include "base/master/master_record.h"
#include "base/tests/packed_value.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

TEST(MasterRecordKeys, ExpiryKeyIsTwelveDigitsOrTheExpiryText)
{
    MasterRecord r{};
    r.ExpiryTime = 1'700'000'000;
    EXPECT_EQ(ExpiryKey(r), "001700000000");
    r.ExpiryTime = 0;
    SetFieldText(r.ExpiryKey, "WEEKLY1");
    EXPECT_EQ(ExpiryKey(r), "WEEKLY1");
}

TEST(MasterRecordKeys, PriceKeyIsZeroPaddedToTwentyThree)
{
    MasterRecord r{};
    r.StrikePrice = 24500.5;
    r.PriceDecimals = 2;
    EXPECT_EQ(PriceKey(r), "00000000000000024500.50");
    r.StrikePrice = 100.5;
    MasterRecord s{};
    s.StrikePrice = 1000;
    s.PriceDecimals = 2;
    EXPECT_LT(PriceKey(r), PriceKey(s));
}

// The integer formatting of price keys against the C library's, over prices of every
// kind: ordinary ticks, halves at the rounding edge, negatives, zeros, huge and odd ones.
TEST(MasterRecordKeys, PriceKeyMatchesTheCLibraryForEveryKindOfPrice)
{
    std::vector<double> prices = {0.0,
                                  -0.0,
                                  0.05,
                                  0.005,
                                  0.015,
                                  0.125,
                                  0.375,
                                  1.005,
                                  2.675,
                                  18'000.125,
                                  24'500.5,
                                  -0.004,
                                  -1.5,
                                  -2.5,
                                  0.5,
                                  1.5,
                                  2.5,
                                  1e15,
                                  9.999999999e14,
                                  4503599627370495.5,
                                  1e19,
                                  -1e19,
                                  1e300,
                                  5e-324,
                                  123456789.123456789,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::uint64_t seed = 12345;
    for (int i = 0; i < 20'000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const double ticks = static_cast<double>(seed >> 40) * 0.05;  // prices on a 0.05 grid
        prices.push_back(i % 2 ? ticks : -ticks / 7);
    }
    for (const double price : prices) {
        for (const int decimals : {0, 1, 2, 3, 4, 6, 9, 10, 15}) {
            MasterRecord r{};
            r.StrikePrice = price;
            r.PriceDecimals = static_cast<std::uint8_t>(decimals);
            char expected[512];
            std::snprintf(expected, sizeof expected, "%023.*lf", decimals, price);
            ASSERT_EQ(PriceKey(r), expected) << price << " at " << decimals << " decimals";
            char small[8];
            EXPECT_EQ(FormatPriceKey(r, small, sizeof small), std::strlen(expected));
        }
    }
}

TEST(MasterRecordKeys, ZeroPaddedIntegersMatchTheCLibrary)
{
    for (const std::int64_t value :
         {std::int64_t{0}, std::int64_t{7}, std::int64_t{-7}, std::int64_t{1'700'000'000}, std::int64_t{-1'700'000'000},
          std::int64_t{9}, std::int64_t{10}, std::int64_t{99}, std::int64_t{100}, std::int64_t{999'999'999'999},
          std::int64_t{1'000'000'000'000}, std::int64_t{999'999'999'999'999'999},
          std::int64_t{1'000'000'000'000'000'000}, std::numeric_limits<std::int64_t>::max(),
          std::numeric_limits<std::int64_t>::min()}) {
        for (const int width : {1, 2, 12, 13, 19, 20}) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "%0*lld", width, static_cast<long long>(value));
            char out[24];
            EXPECT_EQ(std::string(out, FormatZeroPadded(value, width, out)), expected) << "width " << width;
        }
    }
}

TEST(MasterRecordKeys, CollapseKeySegment)
{
    struct Case {
        const char* text;
        bool collapsed;
        const char* out;
    } cases[] = {
        {"A-B-C:D", true, "A-B:D"},           {"AB:C", false, "untouched"},     {"A:B-C", false, "untouched"},
        {"NSE-FO-X:1-2", true, "NSE-FO:1-2"}, {"NOCOLON-", false, "untouched"},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(CollapseKeySegment(c.text, out), c.collapsed) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
    std::string out;
    ASSERT_TRUE(CollapseKeySegment(std::string(40, 'A') + "-B:" + std::string(20, 'C'), out));
    EXPECT_EQ(out.size(), 47u);
}

TEST(MasterRecordKeys, Key48ComparesLikeStrncmpOverFortyEightCharacters)
{
    const std::string longA = std::string(48, 'A') + "X";
    const std::string longB = std::string(48, 'A') + "Y";
    EXPECT_EQ(Key48(longA), Key48(longB));
    EXPECT_LT(Key48("AB"), Key48("ABC"));
    EXPECT_LT(Key48("ABC"), Key48("ABD"));

    MasterRecord r{};
    std::memset(r.Exchange, 'E', 48);  // a full-width text has no terminator in the field
    EXPECT_EQ(Key48::FromField(r.Exchange), Key48(std::string(48, 'E')));
    EXPECT_EQ(FieldText(r.Exchange).size(), 48u);
}

TEST(MasterRecordKeys, Key48FromAFieldKeepsTheBytesBeforeItsFirstZero)
{
    // Every text length, with bytes after the zero that must not reach the key, and full
    // width with no zero at all; at every alignment of the field.
    char buffer[64 + 48];
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; length <= 48; ++length) {
            char* field = buffer + offset;
            for (std::size_t i = 0; i < 48; ++i)
                field[i] = static_cast<char>(i < length ? 'A' + (i % 26) : (i == length ? 0 : 0x80 + i));
            Key48 expected;
            std::memcpy(expected.Bytes.data(), field, ::strnlen(field, 48));
            EXPECT_EQ(Key48::FromField(field), expected) << "length " << length << " at " << offset;
        }
    }
}

TEST(MasterRecordPool, RecordsNeverMoveAcrossGrowthAndSplice)
{
    MasterRecordPool main;
    MasterRecordPool worker;
    std::set<MasterRecord*> seen;
    std::vector<MasterRecord*> mine;
    for (int i = 0; i < 3000; ++i) {
        MasterRecord* r = (i % 2 ? main : worker).Allocate();
        r->RecordNo = i;
        EXPECT_TRUE(seen.insert(r).second);
        mine.push_back(r);
    }
    main.Splice(std::move(worker));
    for (int i = 0; i < 500; ++i) {
        EXPECT_TRUE(seen.insert(main.Allocate()).second);
    }
    EXPECT_EQ(main.Size(), 3500u);
    EXPECT_EQ(worker.Size(), 0u);
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(ByValue(mine[i]->RecordNo), i);
    }
}

// A pool that keeps growing takes its later chunks from a helper that faulted them in
// ahead, a reserved block in between included; every record stays distinct and keeps what
// was written to it, and a chunk faulted in but never used is freed with the pool.
TEST(MasterRecordPool, AGrowingPoolHandsOutDistinctRecordsFromChunksFaultedInAhead)
{
    constexpr int kRecords = 20'000;  // several chunks
    MasterRecordPool pool;
    std::set<MasterRecord*> seen;
    std::vector<MasterRecord*> mine;
    for (int i = 0; i < kRecords; ++i) {
        if (i == kRecords / 2) {
            pool.Reserve(1'000);
        }
        MasterRecord* r = pool.Allocate();
        std::memset(static_cast<void*>(r), 0, sizeof(MasterRecord));
        r->RecordNo = i;
        EXPECT_TRUE(seen.insert(r).second) << i;
        mine.push_back(r);
    }
    EXPECT_EQ(pool.Size(), static_cast<std::size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i) {
        ASSERT_EQ(ByValue(mine[i]->RecordNo), i);
    }
}

// A pool readied ahead for a download takes its chunks from those readied, ready or not
// when it needs them, and has the next readied while it fills: the system supplies at most
// the chunks used and the few readied ahead (never a second block for one need), and every
// record stays distinct and keeps what was written to it.
TEST(MasterRecordPool, APoolReadiedAheadTakesItsChunksFromThoseReadied)
{
    constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
    constexpr std::size_t kPerChunk = kChunkBytes / sizeof(MasterRecord);
    constexpr std::size_t kChunks = 5;
    constexpr std::size_t kMostAhead = 2;
    VRK::Base::FreeKeptBlocks();
    const std::size_t fresh = VRK::Base::FreshBlockBytes();
    {
        MasterRecordPool pool;
        pool.ReadyAhead();
        std::vector<MasterRecord*> mine;
        for (std::size_t i = 0; i < kChunks * kPerChunk; ++i) {
            MasterRecord* r = pool.Allocate();
            std::memset(static_cast<void*>(r), 0, sizeof(MasterRecord));
            r->RecordNo = static_cast<int32_t>(i);
            mine.push_back(r);
        }
        EXPECT_EQ(pool.Size(), mine.size());
        EXPECT_EQ(std::set<MasterRecord*>(mine.begin(), mine.end()).size(), mine.size());
        for (std::size_t i = 0; i < mine.size(); ++i) {
            ASSERT_EQ(ByValue(mine[i]->RecordNo), static_cast<int32_t>(i));
        }
    }
    // The pool's chunks went back to be kept; freeing them waits for any still being readied.
    EXPECT_GE(VRK::Base::KeptBlockBytes(), kChunks * kChunkBytes);
    VRK::Base::FreeKeptBlocks();
    EXPECT_GE(VRK::Base::FreshBlockBytes(), fresh + kChunks * kChunkBytes);
    EXPECT_LE(VRK::Base::FreshBlockBytes(), fresh + (kChunks + kMostAhead) * kChunkBytes);
}

}  // namespace
}  // namespace VRK::KORV
