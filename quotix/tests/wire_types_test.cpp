// The wire types of the plug-in: keys and their order, bounded copies, the watch row's
// master, copy and release, the quote records' fields at their byte offsets, and the master
// question records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quotix/model/market_records.h"
#include "quotix/model/watch_row.h"

namespace VRK::Quotix {
namespace {

// ScriptKeyLess compares the Exchange texts first and looks at SecurityID only when those are
// equal. Both go byte by byte, so "10" sorts before "2" because '1' is less than '2'; a numeric
// order would fail the first two cases.
TEST(ScriptKeyTest, OrdersByTextThenSecurityId)
{
    struct Case {
        ScriptKey a, b;
        bool less;
    };
    // Two pairs appear with their keys swapped, so a comparison that says true both ways fails.
    // Equal keys must give false, as sorting needs a strict order.
    const Case cases[] = {
        {{"NSEFO", "10"}, {"NSEFO", "2"}, true},  // by text, not by number
        {{"NSEFO", "2"}, {"NSEFO", "10"}, false},
        {{"BSECM", "99999"}, {"NSECM", "1"}, true},  // the exchange decides first
        {{"NSECM", "1"}, {"BSECM", "99999"}, false},
        {{"NSECM", "5"}, {"NSECM", "5"}, false},
        {{"NSECM", ""}, {"NSECM", "0"}, true},
        {{"NSE", "9"}, {"NSECM", "1"}, true},            // a shorter prefix first
        {{"NSEFO", "\xC3\xA9"}, {"NSEFO", "z"}, false},  // bytes compare unsigned
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptKeyLess(c.a, c.b), c.less)
            << c.a.Exchange << "|" << c.a.SecurityID << " < " << c.b.Exchange << "|" << c.b.SecurityID;
}

// A key text takes 49 bytes, 48 for characters and one for the closing zero. Longer input is cut
// without an error: 49 letters lose one and 60 digits lose twelve, so two ids that differ only
// after the 48th character become the same key.
TEST(ScriptKeyTest, KeyTextsAreCutAt48AndZeroFilled)
{
    const std::string exchange(49, 'E');
    const std::string id(60, '7');
    const ScriptKey key(exchange, id);
    EXPECT_EQ(std::string(key.Exchange), std::string(48, 'E'));
    EXPECT_EQ(std::string(key.SecurityID), std::string(48, '7'));
    // "NSECM" fills indexes 0 to 4, so 5 to 48 must be zero. That makes whole-width copies and
    // compares of equal texts agree.
    const ScriptKey shortKey("NSECM", "22");
    for (std::size_t i = 5; i < 49; ++i)
        ASSERT_EQ(shortKey.Exchange[i], '\0') << i;
    EXPECT_EQ(shortKey, ScriptKey(std::string("NSECM"), std::string("22")));
    // Null pointers count as empty texts, so the key built from them equals the default one.
    EXPECT_EQ(ScriptKey(nullptr, nullptr), ScriptKey());
}

TEST(BoundedCopyTest, EachFieldStopsAtItsWidth)
{
    const std::string longText(100, 'x');
    struct Case {
        void (*copy)(char*, const char*);
        std::size_t width;
    };
    const Case cases[] = {
        {&CopyName48, 48}, {&CopyField16, 16}, {&CopyField24, 24}, {&CopyField32, 32}, {&CopyField64, 64}};
    for (const Case& c : cases) {
        // The width leaves out the closing zero. For CopyField16 the letters go to indexes 0 to 15
        // and the zero to 16, so index 17 must still hold '#'. The eight spare bytes keep a copy
        // that runs slightly over inside the vector, where the test can see it.
        std::vector<char> field(c.width + 8, '#');
        c.copy(field.data(), longText.c_str());
        EXPECT_EQ(std::string(field.data()), std::string(c.width, 'x'));
        EXPECT_EQ(field[c.width + 1], '#') << "written past the field of " << c.width;
        // A null source empties the field instead of leaving the earlier text in it.
        c.copy(field.data(), nullptr);
        EXPECT_EQ(field[0], '\0');
        c.copy(nullptr, "text");  // nothing happens
    }
}

// The compare respects case and length, and reads the narrow text as UTF-8: the two bytes C3 A9
// match the single character é. A null narrow text equals an empty wide one.
TEST(BoundedCopyTest, WideAndNarrowTextsCompareExactly)
{
    EXPECT_TRUE(CStringEqualsA(u"NSEFO", "NSEFO"));
    EXPECT_FALSE(CStringEqualsA(u"NSEFO", "nsefo"));
    EXPECT_FALSE(CStringEqualsA(u"NSE", "NSEFO"));
    EXPECT_TRUE(CStringEqualsA(u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"));
    EXPECT_TRUE(CStringEqualsA(u"", nullptr));
}

MasterRecord SampleMaster()
{
    // The braces zero the whole record, so the bytes that strcpy leaves alone have a known value
    // when full widths are compared later.
    MasterRecord master{};
    std::strcpy(master.Exchange, "NSEFO");
    std::strcpy(master.SecurityID, "40001");
    std::strcpy(master.ScriptID, "NIFTY 25DEC2026 CE 25900.00");
    std::strcpy(master.SecurityType, "OPTIDX");
    std::strcpy(master.Symbol, "NIFTY");
    std::strcpy(master.ExpiryDate, "25DEC2026");
    std::strcpy(master.OptionType, "CE");
    std::strcpy(master.StrikeText, "25900.00");
    // Bytes behind the terminators travel too: the fields are copied over their width.
    master.Symbol[31] = 'Z';
    return master;
}

// The row keeps the pointer to the master and also its own copy of the identity texts. Key, the
// text as typed, is left alone in both directions; only MasterKey follows the master.
TEST(WatchRowTest, SetMasterCopiesTheIdentityAndNullEmptiesIt)
{
    WatchRow row;
    row.Key = ScriptKey("NSEFO", "typed");
    const MasterRecord master = SampleMaster();
    row.SetMaster(&master);
    EXPECT_EQ(row.Master, &master);
    EXPECT_EQ(std::memcmp(row.MasterKey.Exchange, master.Exchange, 49), 0);
    EXPECT_EQ(std::memcmp(row.MasterKey.SecurityID, master.SecurityID, 49), 0);
    // All 33 bytes are compared, which includes the 'Z' at index 31, far behind the end of
    // "NIFTY". A copy that stopped at the first zero would fail here.
    EXPECT_EQ(std::memcmp(row.Symbol, master.Symbol, 33), 0);
    EXPECT_EQ(std::string(row.SecurityType), "OPTIDX");
    EXPECT_EQ(std::string(row.ExpiryDate), "25DEC2026");
    EXPECT_EQ(std::string(row.OptionType), "CE");
    EXPECT_EQ(std::string(row.StrikePrice), "25900.00");
    EXPECT_EQ(std::string(row.ScriptId), "NIFTY 25DEC2026 CE 25900.00");
    EXPECT_EQ(row.Key, ScriptKey("NSEFO", "typed"));

    row.SetMaster(nullptr);
    EXPECT_EQ(row.Master, nullptr);
    EXPECT_EQ(row.MasterKey, ScriptKey());
    for (const char* text :
         {row.SecurityType, row.Symbol, row.ExpiryDate, row.OptionType, row.StrikePrice, row.ScriptId})
        EXPECT_EQ(text[0], '\0');
    // The 'Z' copied earlier has to be gone too, so clearing must zero the full width and not just
    // the first byte.
    EXPECT_EQ(row.Symbol[31], '\0');
    EXPECT_EQ(row.Key, ScriptKey("NSEFO", "typed"));
}

// CopyFrom gives the copy a Remark with storage of its own, while Master stays the same pointer.
// Releasing the copy may therefore free its text, and the original must still read all 200
// characters.
TEST(WatchRowTest, NewRowIsZeroAndReleasingACopyKeepsTheOriginalsRemark)
{
    WatchRow row;
    EXPECT_EQ(row.Expired, 0);
    EXPECT_EQ(row.Master, nullptr);
    EXPECT_TRUE(row.Remark.empty());
    EXPECT_EQ(row.LastRecord.LastPrice(), 0.0);

    row.Remark = std::string(200, 'r');  // past any inline buffer
    row.OrderQty = 75;
    const MasterRecord master = SampleMaster();
    row.SetMaster(&master);
    WatchRow copy;
    copy.CopyFrom(row);
    EXPECT_EQ(copy.Remark, row.Remark);
    EXPECT_EQ(copy.Master, &master);  // shared, not owned
    EXPECT_EQ(copy.OrderQty, 75);
    copy.Release();
    EXPECT_TRUE(copy.Remark.empty());
    EXPECT_EQ(row.Remark, std::string(200, 'r'));
}

// Each field written through its accessor lands at its offset and nowhere else.
template <class Record>
struct FieldCase {
    const char* name;
    std::size_t offset;
    std::size_t width;
    std::function<void(Record&)> set;
    std::function<bool(const Record&)> readBack;
};

// Fills a record with one known byte, calls a single setter and compares the record with its
// earlier state. For Key at offset 11 and width 98, bytes 11 to 108 may change, while byte 109,
// where RecordTime starts, may not.
template <class Record>
void CheckFields(const std::vector<FieldCase<Record>>& cases)
{
    for (const auto& c : cases) {
        Record record;
        std::memset(static_cast<void*>(&record), 0xA5, sizeof record);
        Record before = record;
        c.set(record);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
        const auto* old = reinterpret_cast<const std::uint8_t*>(&before);
        for (std::size_t i = 0; i < sizeof record; ++i) {
            const bool inside = i >= c.offset && i < c.offset + c.width;
            if (!inside) {
                ASSERT_EQ(bytes[i], old[i]) << c.name << " wrote byte " << i;
            }
        }
        // At least one byte of the field must differ from the fill. Without this check a setter
        // that did nothing would pass the loop above, so test values must not consist of A5 bytes
        // alone.
        EXPECT_NE(std::memcmp(bytes + c.offset, old + c.offset, c.width), 0) << c.name;
        EXPECT_TRUE(c.readBack(record)) << c.name;
    }
}

// Name is pasted into both the setter and the getter, so SetName and Name have to exist as a pair.
// 1234.5 has an exact binary form, which makes the plain == valid.
#define DOUBLE_FIELD(R, Name, Offset)                                                                       \
    {                                                                                                       \
#Name, Offset, 8, [](R & r) { r.Set##Name(1234.5); }, [](const R& r) { return r.Name() == 1234.5; } \
    }
// The four bytes of the value all differ, so a store that drops or repeats one cannot read back
// equal.
#define U32_FIELD(R, Name, Offset)                                                                                    \
    {                                                                                                                 \
#Name, Offset, 4, [](R & r) { r.Set##Name(0x01020304u); }, [](const R& r) { return r.Name() == 0x01020304u; } \
    }

// Many offsets, such as 3 and 109, are not multiples of the field's size, so the layout has no
// alignment padding to rely on. The last field ends at 362 + 8 = 370, the number the RecordLength
// case writes.
TEST(MarketRecordsTest, BroadCastRecordFieldsSitAtTheirOffsets)
{
    using R = BroadCastRecord;
    CheckFields<R>({
        {"Magic", 0, 2, [](R& r) { r.SetMagic(0x1234); }, [](const R& r) { return r.Magic() == 0x1234; }},
        {"RecordLength", 3, 2, [](R& r) { r.SetRecordLength(370); },
         [](const R& r) { return r.RecordLength() == 370; }},
        {"RecordCode", 5, 2, [](R& r) { r.SetRecordCode(5000); }, [](const R& r) { return r.RecordCode() == 5000; }},
        {"Key", 11, 98, [](R& r) { r.SetKey(ScriptKey("NSEFO", "35001")); },
         [](const R& r) { return r.GetKey() == ScriptKey("NSEFO", "35001"); }},
        U32_FIELD(R, RecordTime, 109),
        {"Flag", 113, 1, [](R& r) { r.SetFlag(7); }, [](const R& r) { return r.Flag() == 7; }},
        DOUBLE_FIELD(R, BestBuyPrice, 114),
        U32_FIELD(R, BestBuyQty, 122),
        DOUBLE_FIELD(R, BestSellPrice, 194),
        U32_FIELD(R, BestSellQty, 202),
        U32_FIELD(R, Volume, 274),
        DOUBLE_FIELD(R, LastPrice, 278),
        U32_FIELD(R, LastQty, 286),
        U32_FIELD(R, LastTradeTime, 290),
        DOUBLE_FIELD(R, AveragePrice, 294),
        DOUBLE_FIELD(R, Open, 310),
        DOUBLE_FIELD(R, High, 318),
        DOUBLE_FIELD(R, Low, 326),
        DOUBLE_FIELD(R, Close, 334),
        U32_FIELD(R, OpenInterest, 342),
        DOUBLE_FIELD(R, LifeLow, 346),
        DOUBLE_FIELD(R, LifeHigh, 354),
        DOUBLE_FIELD(R, TradedValueLakhs, 362),
    });
}

TEST(MasterRequestTest, NewIsEmptyTextsAreCutAndReleaseEmptiesAgain)
{
    MasterRequest request;
    EXPECT_EQ(request.Kind, 0);
    EXPECT_EQ(request.Result, nullptr);
    EXPECT_EQ(request.Exchange[0], u'\0');
    EXPECT_EQ(request.Underlying[0], u'\0');
    // The field keeps 63 of the 100 characters, and SetText cuts the rest without an error.
    MasterRequest::SetText(request.Symbol, std::u16string(100, u'N'));
    EXPECT_EQ(MasterRequest::Text(request.Symbol), std::u16string(63, u'N'));
    request.Kind = 13;
    request.Release();
    EXPECT_EQ(request.Kind, 0);
    EXPECT_EQ(request.Symbol[0], u'\0');
}

// A pattern is used only if it holds one floating-point conversion; otherwise the price gets two
// decimals. Handing "%s" or "%n" to a printf call with a double would read or write through a
// bogus pointer. 25900.125 is exact in binary, so the tie rounds to the even digit and gives
// 25900.12.
TEST(MasterRecordTextTest, TheBrokersPatternTakesOneNumberOrFallsBack)
{
    MasterRecord master{};
    struct Case {
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {"%.4lf", "25900.1250"}, {"", "25900.12"}, {"%s%s%s", "25900.12"}, {"%n", "25900.12"}, {"%.2lf%d", "25900.12"}};
    for (const Case& c : cases) {
        // memcpy brings no closing zero, so the field is cleared for each case. Otherwise "%n"
        // after "%s%s%s" would leave "%n%s%s".
        std::memset(master.StrikePattern, 0, sizeof master.StrikePattern);
        std::memcpy(master.StrikePattern, c.pattern, std::strlen(c.pattern));
        EXPECT_EQ(FormatRowText(master, 25900.125), c.text) << c.pattern;
    }
}

}  // namespace
}  // namespace VRK::Quotix
