// The currency, interest-rate and days-to-expiry stores and the rules of their dialogs,
// without a display, over real files in a temporary folder.
#include <gtest/gtest.h>

#include <cstdio>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/tags.h"
#include "base/tests/packed_value.h"
#include "base/wire/tag_value.h"
#include "platform/tests/temp_folder.h"
#include "positions/reference/currency_rules.h"
#include "positions/reference/dte_rules.h"
#include "positions/reference/interest_rate_rules.h"
#include "positions/reference/profile_folder.h"
#include "positions/reference/reference_profiles.h"
#include "ui/message_box.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using VRK::UI::CScriptedMessageBox;
using VRK::Test::CTempFolder;

std::uintmax_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- currency

TEST(CurrencyProfile, ThreeRowsMake237BytesNumberedInOrder)
{
    CTempFolder folder;
    {
        CurrencyTable table;
        CCurrencyProfile store(table);
        ASSERT_TRUE(store.Load(folder.Path()));
        ASSERT_TRUE(
            store.SaveAll({{0, 0, "USD", "INR", 83.2}, {0, 0, "EUR", "INR", 90.5}, {0, 0, "GBP", "USD", 1.27}}));
        EXPECT_EQ(FileSize(store.GetFullPath()), 237u);
        EXPECT_EQ(store.GetFullPath(), folder.Path() + "/Data/Profile/Currency/CurrencyWatch.qrf");
    }
    CurrencyTable table;
    CCurrencyProfile store(table);
    ASSERT_TRUE(store.Load(folder.Path()));
    const auto entries = table.Entries();
    ASSERT_EQ(entries.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entries[static_cast<std::size_t>(i)].Number, i);
    EXPECT_EQ(entries[2].BaseCurrency, "GBP");
    EXPECT_EQ(entries[2].SettleCurrency, "USD");
    EXPECT_DOUBLE_EQ(entries[1].Amount, 90.5);
}

TEST(CurrencyProfile, RecordBytesAreTheFixedLayout)
{
    VRK::Base::CTagValueMessage message;
    CCurrencyProfile::EncodeRecord({2, 0, "USD", "INR", 1.5}, message);
    ASSERT_EQ(message.GetSize(), kCurrencyRecordSize);
    const std::uint8_t* bytes = message.GetData();
    const std::uint8_t code[] = {0x23, 0x12, 0x27, 0x2A, 0x24};  // '#', 10002, 9258
    EXPECT_EQ(std::memcmp(bytes + 10, code, sizeof code), 0);
    const std::uint8_t number[] = {0x23, 0x24, 0x4E, 0x02, 0x00, 0x00, 0x00};  // '#', 20004, 2
    EXPECT_EQ(std::memcmp(bytes + 19, number, sizeof number), 0);
    const std::uint8_t base[] = {0x23, 0x58, 0xD7, 0x10, 0x00, 'U', 'S', 'D', 0, 0};  // '#', 55128, 16
    EXPECT_EQ(std::memcmp(bytes + 26, base, sizeof base), 0);
}

TEST(CurrencyProfile, ADeletedRecordLeavesNoGap)
{
    CTempFolder folder;
    {
        CurrencyTable table;
        CCurrencyProfile store(table);
        ASSERT_TRUE(store.Load(folder.Path()));
        ASSERT_TRUE(store.WriteRecord({0, 0, "USD", "INR", 1}));
        // Record 1 as another writer leaves a deleted one: the flag set.
        VRK::Base::CTagValueMessage deleted;
        deleted.Add(Tag::MessageCode, kCodeCurrencyRecord);
        deleted.Add(Tag::Deleted, std::uint8_t{1});
        deleted.Add(Tag::RecordNumber, std::int32_t{1});
        deleted.AddString(Tag::BaseCurrency, "EUR\0\0\0\0\0\0\0\0\0\0\0\0\0", 16, true);
        deleted.AddString(Tag::SettleCurrency, "INR\0\0\0\0\0\0\0\0\0\0\0\0\0", 16, true);
        deleted.Add(Tag::CurrencyAmount, 2.0);
        deleted.Finish();
        ASSERT_TRUE(store.WriteRecordAt(deleted, 1));
        ASSERT_TRUE(store.WriteRecord({2, 0, "GBP", "INR", 3}));
    }
    CurrencyTable table;
    CCurrencyProfile store(table);
    ASSERT_TRUE(store.Load(folder.Path()));
    const auto entries = table.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].BaseCurrency, "USD");
    EXPECT_EQ(entries[1].BaseCurrency, "GBP");
    EXPECT_EQ(entries[1].Number, 1);
}

TEST(CurrencyRules, SaveTakesEveryRowAndStopsAtANonNumericAmount)
{
    CScriptedMessageBox box;
    CurrencyGridRules rules(box);
    rules.Rows() = {{"USD", "INR", "83"}, {"EUR", "", "1"}, {"GBP", "INR", "abc"}};
    std::vector<CurrencyEntry> entries;
    EXPECT_FALSE(rules.CollectForSave(entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(rules.Row(), 2);
    EXPECT_EQ(rules.Column(), kCurrencyColAmount);
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, kCurrencyAmountText);

    rules.Rows()[2].Amount = "1.25";
    ASSERT_TRUE(rules.CollectForSave(entries));
    ASSERT_EQ(entries.size(), 2u);  // the row without a settlement currency is left out
    EXPECT_EQ(entries[1].BaseCurrency, "GBP");
}

TEST(CurrencyProfile, SaveReplacesTheFileWholeAndLeavesNoTemporary)
{
    CTempFolder folder;
    CurrencyTable table;
    CCurrencyProfile store(table);
    ASSERT_TRUE(store.Load(folder.Path()));
    ASSERT_TRUE(store.SaveAll({{0, 0, "USD", "INR", 83.2}, {0, 0, "EUR", "INR", 90}}));
    ASSERT_TRUE(store.SaveAll({{0, 0, "GBP", "INR", 1}}));
    EXPECT_EQ(FileSize(store.GetFullPath()), kCurrencyRecordSize);
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder.Path() + "/Data/Profile/Currency"))
        files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
    ASSERT_TRUE(store.WriteRecord({1, 0, "JPY", "INR", 0.5}));  // the store writes on the new file
    EXPECT_EQ(FileSize(store.GetFullPath()), 2u * kCurrencyRecordSize);
}

struct KeyCase {
    const char* name;
    int column;
    const char* typed;
    const char* cellAfter;
    bool warned;
};

class CurrencyKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CurrencyKeys, TabChecksTheCell)
{
    const KeyCase& c = GetParam();
    CScriptedMessageBox box;
    CurrencyGridRules rules(box);
    rules.Rows() = {{"", "", "0"}};
    rules.Select(0, c.column);
    (c.column == kCurrencyColBase ? rules.Rows()[0].Base : rules.Rows()[0].Settle) = c.typed;
    EXPECT_TRUE(rules.OnKey(CurrencyKey::Tab));
    EXPECT_EQ(c.column == kCurrencyColBase ? rules.Rows()[0].Base : rules.Rows()[0].Settle, c.cellAfter);
    ASSERT_EQ(box.Shown().size(), c.warned ? 1u : 0u);
    if (c.warned) {
        EXPECT_EQ(box.Shown()[0].caption, "Warning");
        EXPECT_EQ(box.Shown()[0].text, "Special character not allowed ");
        EXPECT_EQ(rules.Column(), c.column);  // the cell stays selected
    } else {
        EXPECT_EQ(rules.Column(), c.column + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, CurrencyKeys,
                         ::testing::Values(KeyCase{"BaseKeepsText", kCurrencyColBase, "us$", "us$", true},
                                           KeyCase{"SettleCleared", kCurrencyColSettle, "us$", "", true},
                                           KeyCase{"UpperCased", kCurrencyColBase, "inr", "INR", false},
                                           KeyCase{"Blank", kCurrencyColSettle, "u d", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CurrencyRules, ADuplicatePairEmptiesTheRowOnEnter)
{
    CScriptedMessageBox box;
    CurrencyGridRules rules(box);
    rules.Rows() = {{"USD", "INR", "83"}, {"usd", "inr", "5"}};
    rules.Select(1, kCurrencyColSettle);
    EXPECT_TRUE(rules.OnKey(CurrencyKey::Enter));
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "This Currency has already been added.");
    EXPECT_EQ(box.Shown()[0].caption, "");
    EXPECT_EQ(rules.Rows()[1].Base, "");
    EXPECT_EQ(rules.Rows()[1].Amount, "0");
    EXPECT_EQ(rules.Column(), kCurrencyColBase);
}

TEST(CurrencyRules, TabOnTheLastAmountAddsARow)
{
    CScriptedMessageBox box;
    CurrencyGridRules rules(box);
    rules.Rows() = {{"USD", "INR", "83"}};
    rules.Select(0, kCurrencyColAmount);
    EXPECT_TRUE(rules.OnKey(CurrencyKey::Tab));
    EXPECT_EQ(rules.Rows().size(), 2u);
    EXPECT_EQ(rules.Row(), 1);
    EXPECT_EQ(rules.Column(), kCurrencyColBase);
    EXPECT_TRUE(rules.OnKey(CurrencyKey::ShiftTab));
    EXPECT_EQ(rules.Row(), 0);
    EXPECT_EQ(rules.Column(), kCurrencyColAmount);
    rules.Select(0, 0);
    rules.Delete();
    EXPECT_EQ(rules.Rows().size(), 1u);
    EXPECT_EQ(rules.Row(), 0);
}

// ---- interest rates

void AppendRate(CInterestRateProfile& store, const std::string& exchange, const std::string& type, double rate,
                std::uint8_t removed = 0)
{
    InterestRateMap set;
    set[exchange][type] = {removed, 1, rate};
    ASSERT_TRUE(EncodeInterestRates(store, set));
}

struct SavedRecord {
    std::string exchange, type;
    double rate = 0;
    std::int32_t row = 0;
    std::uint8_t removed = 0;
};

std::vector<SavedRecord> ReadRateFile(const std::string& path)
{
    const std::string bytes = ReadBytes(path);
    std::vector<SavedRecord> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        VRK::Base::CTagValueReader reader(bytes.data() + at, bytes.size() - at);
        std::uint16_t needed = 0, consumed = 0;
        if (!reader.Frame(needed, consumed))
            break;
        SavedRecord r;
        while (reader.NextTag()) {
            switch (reader.GetTag()) {
            case Tag::Exchange:
                reader.GetStdString(r.exchange);
                break;
            case Tag::SecurityType:
                reader.GetStdString(r.type);
                break;
            case Tag::InterestRate:
                reader.Get(r.rate);
                break;
            case Tag::RecordNumber:
                reader.Get(r.row);
                break;
            case Tag::Deleted:
                reader.Get(r.removed);
                break;
            default:
                break;
            }
        }
        records.push_back(r);
        at += consumed;
    }
    return records;
}

TEST(InterestRateProfile, TheLaterRecordWinsAndUnknownPairsKeepTheDefault)
{
    CTempFolder folder;
    {
        InterestRateTable table;
        CInterestRateProfile store(table);
        ASSERT_TRUE(store.Load(kInterestRateStoreName, folder.Path()));
        AppendRate(store, "NSEFO", "FUTIDX", 6.0);
        AppendRate(store, "NSEFO", "FUTIDX", 7.5);
        EXPECT_EQ(store.GetFullPath(), folder.Path() + "/Data/Profile/InterestRate/InterestRate.qrf");
    }
    InterestRateTable table;
    CInterestRateProfile store(table);
    ASSERT_TRUE(store.Load(kInterestRateStoreName, folder.Path()));
    EXPECT_EQ(LookupExchangeInterestRate(table, "NSEFO", "FUTIDX", 3.25), 7.5);
    EXPECT_EQ(LookupExchangeInterestRate(table, "NSEFO", "OPTSTK", 3.25), 3.25);
    EXPECT_EQ(LookupExchangeInterestRate(table, "MCX", "FUTCOM", 3.25), 3.25);
    EXPECT_EQ(LookupExchangeInterestRate(table, "nsefo", "FUTIDX", 3.25), 3.25);
}

struct InterestFixture : ::testing::Test {
    CTempFolder folder;
    InterestRateTable table;
    CInterestRateProfile store{table};
    InterestRateState state{table, store};
    CScriptedMessageBox box;
    ReferenceMasterQuery query;

    void SetUp() override
    {
        ASSERT_TRUE(store.Load(kInterestRateStoreName, folder.Path()));
        query.HasSegment = [](const std::string& s) { return s == "NSEFO"; };
        query.Types = [](const std::string&, std::size_t) {
            return std::vector<std::string>{"FUTIDX", "FUTSTK", "OPTIDX"};
        };
    }
};

TEST_F(InterestFixture, ANewExchangeShowsEveryTypeAtTen)
{
    InterestRateRules rules(state, query, box);
    EXPECT_TRUE(rules.OnExchangeLeft("NSEFO"));
    ASSERT_EQ(rules.Rows().size(), 3u);
    EXPECT_EQ(rules.Rows()[1].SecurityType, "FUTSTK");
    EXPECT_EQ(rules.Rows()[1].Rate, "10.00");
    EXPECT_FALSE(rules.OnExchangeLeft("BSEFO"));
    EXPECT_FALSE(rules.CheckExchange("BSEFO"));
    EXPECT_EQ(box.Shown().back().text, "Invalid Exchange ");
}

TEST_F(InterestFixture, RemovalFlagIsOneThenZero)
{
    AppendRate(store, "NSEFO", "FUTIDX", 4.0);
    store.Load(kInterestRateStoreName, folder.Path());
    InterestRateRules rules(state, query, box);
    rules.OnExchangeLeft("NSEFO");
    ASSERT_EQ(rules.Rows().size(), 1u);  // only the stored type
    rules.BeginEdit(0);
    rules.EndEdit(0, "0");
    EXPECT_EQ(rules.Save("NSEFO"), InterestRateRules::SaveResult::Saved);
    EXPECT_EQ(box.Shown().back().text, "Data saved successfully.");
    auto records = ReadRateFile(store.GetFullPath());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].removed, 1);
    EXPECT_EQ(records[1].row, 1);

    rules.BeginEdit(0);
    rules.EndEdit(0, "0.5");
    rules.BeginEdit(0);
    rules.EndEdit(0, "0");
    EXPECT_EQ(rules.Save("NSEFO"), InterestRateRules::SaveResult::Saved);
    records = ReadRateFile(store.GetFullPath());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].removed, 0);  // the table held 0 by then
    EXPECT_TRUE(state.Reload);
}

TEST_F(InterestFixture, SavingTwiceWithoutAnEditIsRefused)
{
    InterestRateRules rules(state, query, box);
    rules.OnExchangeLeft("NSEFO");
    EXPECT_EQ(rules.Save("NSEFO"), InterestRateRules::SaveResult::Saved);  // nothing edited yet: written
    EXPECT_EQ(rules.Save("NSEFO"), InterestRateRules::SaveResult::AlreadySaved);
    EXPECT_EQ(box.Shown().back().text, "This data is already saved. Please change the value.");
    EXPECT_EQ(box.Shown().back().caption, "InterestRate");
    EXPECT_EQ(ReadRateFile(store.GetFullPath()).size(), 3u);
    EXPECT_EQ(rules.Save(""), InterestRateRules::SaveResult::Nothing);
}

TEST_F(InterestFixture, ARateThatIsNotANumberStopsSaveBeforeWriting)
{
    InterestRateRules rules(state, query, box);
    rules.OnExchangeLeft("NSEFO");
    rules.BeginEdit(1);
    rules.EndEdit(1, "1.2.3");
    EXPECT_EQ(rules.Save("NSEFO"), InterestRateRules::SaveResult::BadRate);
    EXPECT_EQ(rules.BadRow(), 1);
    EXPECT_EQ(FileSize(store.GetFullPath()), 0u);
}

TEST_F(InterestFixture, ASaveThatCannotWriteSaysSo)
{
    InterestRateRules rules(state, query, box);
    rules.OnExchangeLeft("NSEFO");
    store.Close();
    EXPECT_EQ(rules.Save("NSEFO"), InterestRateRules::SaveResult::NotWritten);
    EXPECT_EQ(box.Shown().back().text, "Data could not be saved.");
}

TEST_F(InterestFixture, ReopeningShowsTheSavedRates)
{
    InterestRateRules rules(state, query, box);
    rules.OnExchangeLeft("NSEFO");
    rules.BeginEdit(2);
    rules.EndEdit(2, "6.25");
    ASSERT_EQ(rules.Save("NSEFO"), InterestRateRules::SaveResult::Saved);
    InterestRateRules again(state, query, box);
    again.Initialise();
    EXPECT_FALSE(state.Reload);
    again.OnExchangeLeft("NSEFO");
    ASSERT_EQ(again.Rows().size(), 3u);
    EXPECT_EQ(again.Rows()[2].Rate, "6.25");
    EXPECT_EQ(table.GetExchangeInterestRate("NSEFO", "OPTIDX", 0), 6.25);
}

// ---- days to expiry

struct TimeCase {
    const char* text;
    int hours;
    int minutes;
};

class DTETimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(DTETimes, PickerTextIsStoredAndReadBack)
{
    const TimeCase& c = GetParam();
    const std::string stored = StoredDTETime(c.text);
    int hours = -1, minutes = -1;
    ASSERT_TRUE(ReadDTETime(stored, hours, minutes)) << stored;
    EXPECT_EQ(hours, c.hours) << stored;
    EXPECT_EQ(minutes, c.minutes) << stored;
}

INSTANTIATE_TEST_SUITE_P(Times, DTETimes,
                         ::testing::Values(TimeCase{"09:15 AM", 9, 15}, TimeCase{"03:30 PM", 15, 30},
                                           TimeCase{"12:05 AM", 0, 5}, TimeCase{"12:30 PM", 12, 30}));

TEST(DTEProfile, StoredTextsKeepTheColonForm)
{
    EXPECT_EQ(StoredDTETime("09:15 AM"), "09:15:AM");
    EXPECT_EQ(StoredDTETime("09:15"), "09:15");
    EXPECT_EQ(LeadingNumber("12abc"), 12);
    EXPECT_EQ(LeadingNumber("x"), 0);
}

TEST(DTEProfile, SubmitsNoticeSaysWhatWasStoredOrThatItWasNot)
{
    DTEEntry entry{};
    std::snprintf(entry.Segment, sizeof entry.Segment, "%s", "NSEFO");
    std::snprintf(entry.StartTime, sizeof entry.StartTime, "%s", "09:15:AM");
    std::snprintf(entry.StopTime, sizeof entry.StopTime, "%s", "03:30:PM");
    entry.DaysLimit = 2;
    entry.Interval = 15;
    const struct {
        bool written;
        const char* notice;
    } cases[] = {
        {true, "DTE Calculation saved for NSEFO: 09:15 AM to 03:30 PM, 2 day(s), every 15 min."},
        {false, "DTE Calculation for NSEFO could not be saved to its file; it holds until the program ends."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DTESubmitNotice(entry, c.written), c.notice);
}

TEST(DTEProfile, SegmentsSavedInTwoRunsBothSurvive)
{
    CTempFolder folder;
    {
        DTETable table;
        CDTECalculationProfile store(table);
        ASSERT_TRUE(store.Load(kDTEStoreName, folder.Path()));
        ASSERT_TRUE(SubmitDTE(table, store, "NSEFO", "09:15 AM", "03:30 PM", "2", "15"));
        ASSERT_TRUE(SubmitDTE(table, store, "NSEFO", "09:15 AM", "03:30 PM", "3", "30"));  // same slot
    }
    {
        DTETable table;
        CDTECalculationProfile store(table);
        ASSERT_TRUE(store.Load(kDTEStoreName, folder.Path()));
        DTEEntry mcx;
        ASSERT_TRUE(SubmitDTE(table, store, "MCX", "09:00 AM", "11:30 PM", "1", "60", &mcx));
        EXPECT_EQ(mcx.RecordNumber, 1);
        EXPECT_EQ(FileSize(store.GetFullPath()), 2u * kDTERecordSize);
    }
    DTETable table;
    CDTECalculationProfile store(table);
    ASSERT_TRUE(store.Load(kDTEStoreName, folder.Path()));
    ASSERT_EQ(table.Count(), 2u);
    DTEEntry nsefo;
    ASSERT_TRUE(LookupDTEEntry(table, "NSEFO", &nsefo));
    EXPECT_EQ(nsefo.RecordNumber, 0);
    EXPECT_STREQ(nsefo.StartTime, "09:15:AM");
    EXPECT_STREQ(nsefo.StopTime, "03:30:PM");
    EXPECT_EQ(ByValue(nsefo.DaysLimit), 3);
    EXPECT_EQ(ByValue(nsefo.Interval), 30);
    const DTEDialogValues shown = ShowDTESegment(table, "NSEFO");
    EXPECT_EQ(shown.StopHour, 15);
    EXPECT_EQ(shown.StopMinute, 30);
    EXPECT_EQ(shown.DaysLimit, "3");
}

TEST(DTEProfile, MCXWithoutEntryShowsItsDefaults)
{
    DTETable table;
    const DTEDialogValues v = ShowDTESegment(table, "MCX");
    EXPECT_EQ(v.StartHour, 9);
    EXPECT_EQ(v.StartMinute, 0);
    EXPECT_EQ(v.StopHour, 23);
    EXPECT_EQ(v.StopMinute, 30);
    EXPECT_EQ(v.DaysLimit, "1");
    EXPECT_EQ(v.Interval, "60");
    EXPECT_EQ(DefaultDTEHours("NSECD").StopHour, 17);
    EXPECT_EQ(DefaultDTEHours("XYZ").StopHour, 15);
}

TEST(DTEProfile, RecordHasOneSizeWhateverItsTexts)
{
    DTEEntry a{}, b{};
    CopyFixedText(a.Segment, sizeof a.Segment, "MCX");
    CopyFixedText(b.Segment, sizeof b.Segment, "NSEFO");
    CopyFixedText(b.StartTime, sizeof b.StartTime, "09:15:AM");
    VRK::Base::CTagValueMessage ma, mb;
    CDTECalculationProfile::EncodeRecord(a, ma);
    CDTECalculationProfile::EncodeRecord(b, mb);
    EXPECT_EQ(ma.GetSize(), kDTERecordSize);
    EXPECT_EQ(mb.GetSize(), kDTERecordSize);
}

TEST(ReferenceProfiles, OpenProfileStoresLoadsAllThree)
{
    CTempFolder folder;
    {
        ReferenceProfiles first(folder.Path());
        first.OpenProfileStores();
        ASSERT_TRUE(first.CurrencyStore.SaveAll({{0, 0, "USD", "INR", 83}}));
        AppendRate(first.InterestRateStore, "NSEFO", "FUTIDX", 7);
        ASSERT_TRUE(SubmitDTE(first.DTE, first.DTEStore, "NSEFO", "09:15 AM", "03:30 PM", "1", "60"));
    }
    ReferenceProfiles profiles(folder.Path());
    profiles.OpenProfileStores();
    EXPECT_EQ(profiles.Currencies.Count(), 1u);
    EXPECT_EQ(profiles.InterestRates.GetExchangeInterestRate("NSEFO", "FUTIDX", 0), 7);
    EXPECT_EQ(profiles.DTE.Count(), 1u);
}

}  // namespace
}  // namespace VRK::KORV
