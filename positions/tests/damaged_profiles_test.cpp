// The profiles' files found damaged: each store loads what is sound, keeps the file as it
// was found under a dated name beside it, reports it for the user's notice, and lays the
// file out anew, so the next load finds it whole and tells nothing again. A record whose
// number is not its slot's is left out, so no later write lands on another's slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "base/tests/damaged_file_recorder.h"
#include "base/wire/tag_value.h"
#include "positions/error_report/error_report_profile.h"
#include "positions/reference/currency_profile.h"
#include "positions/reference/dte_profile.h"
#include "positions/reference/dte_rules.h"
#include "positions/reference/interest_rate_profile.h"
#include "positions/reference/profile_folder.h"
#include "platform/tests/temp_folder.h"

namespace VRK::KORV {
namespace {

namespace fs = std::filesystem;
using TempFolder = VRK::Test::CTempFolder;

// 2026-12-14 11:00 in Asia/Kolkata: the error-report file's day.
constexpr std::int64_t kToday = 1'797'226'200;
// Where a slot's record number lies: header 10, code 5, then the number's tag (3 bytes).
constexpr std::size_t kNumberByte = 18;
// Where a record's message code lies: header 10, then the code's tag (3 bytes).
constexpr std::size_t kCodeByte = 13;

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Patch(const std::string& path, std::size_t at, char value)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(value);
}

std::vector<std::string> CopiesBeside(const std::string& path)
{
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        if (entry.path().extension() == ".damaged")
            copies.push_back(entry.path().string());
    return copies;
}

std::string Joined(std::vector<std::string> keys)
{
    std::sort(keys.begin(), keys.end());
    std::string text;
    for (const std::string& key : keys)
        text += (text.empty() ? "" : " ") + key;
    return text;
}

// ---- the stores, each over a root folder

std::string InterestRatesWritten(const std::string& root)
{
    InterestRateTable table;
    CInterestRateProfile store(table);
    EXPECT_TRUE(store.Load(kInterestRateStoreName, root));
    InterestRateMap rates;
    for (const char* exchange : {"BSEFO", "MCXFO", "NSEFO"})
        rates[exchange]["FUTIDX"] = {0, 1, 7.0};
    EXPECT_TRUE(EncodeInterestRates(store, rates));
    return store.GetFullPath();
}

std::string InterestRatesLoaded(const std::string& root)
{
    InterestRateTable table;
    CInterestRateProfile store(table);
    EXPECT_TRUE(store.Load(kInterestRateStoreName, root));
    std::vector<std::string> keys;
    for (const char* exchange : {"BSEFO", "MCXFO", "NSEFO"})
        if (!table.Rows(exchange).empty())
            keys.push_back(exchange);
    return Joined(keys);
}

std::string DTEWritten(const std::string& root)
{
    DTETable table;
    CDTECalculationProfile store(table);
    EXPECT_TRUE(store.Load(kDTEStoreName, root));
    for (const char* segment : {"BSEFO", "MCX", "NSEFO"})
        EXPECT_TRUE(SubmitDTE(table, store, segment, "09:15 AM", "03:30 PM", "1", "60"));
    return store.GetFullPath();
}

std::string DTELoaded(const std::string& root)
{
    DTETable table;
    CDTECalculationProfile store(table);
    EXPECT_TRUE(store.Load(kDTEStoreName, root));
    std::vector<std::string> keys;
    for (const char* segment : {"BSEFO", "MCX", "NSEFO"}) {
        DTEEntry entry;
        if (table.Find(segment, entry))
            keys.push_back(segment + std::string("@") + std::to_string(entry.RecordNumber));
    }
    return Joined(keys);
}

std::string CurrenciesWritten(const std::string& root)
{
    CurrencyTable table;
    CCurrencyProfile store(table);
    EXPECT_TRUE(store.Load(root));
    EXPECT_TRUE(store.SaveAll({{0, 0, "EUR", "INR", 90}, {0, 0, "GBP", "INR", 105}, {0, 0, "USD", "INR", 83}}));
    return store.GetFullPath();
}

std::string CurrenciesLoaded(const std::string& root)
{
    CurrencyTable table;
    CCurrencyProfile store(table);
    EXPECT_TRUE(store.Load(root));
    std::vector<std::string> keys;
    for (const CurrencyEntry& entry : table.Entries())
        keys.push_back(entry.BaseCurrency);
    return Joined(keys);
}

CErrorReportProfile& Dated(CErrorReportProfile& profile)
{
    profile.SetClock([] { return kToday; });
    return profile;
}

// Reports 1 and 3 hidden, 2 shown; slot 0 holds the last report number, 3.
std::string ErrorReportsWritten(const std::string& root)
{
    CErrorReportProfile profile;
    EXPECT_TRUE(Dated(profile).Load(true, root));
    profile.SetLastReportNumber(3);
    EXPECT_TRUE(profile.SaveLastReportNumber());
    for (const std::int32_t rno : {1, 2, 3})
        EXPECT_TRUE(profile.SetReportHidden(rno, rno != 2));
    return profile.GetFullPath();
}

std::string ErrorReportsLoaded(const std::string& root)
{
    CErrorReportProfile profile;
    EXPECT_TRUE(Dated(profile).Load(true, root));
    std::vector<std::string> keys = {"last" + std::to_string(profile.LastReportNumber())};
    for (const std::int32_t rno : profile.HiddenReports())
        keys.push_back("hidden" + std::to_string(rno));
    return Joined(keys);
}

struct DamageCase {
    const char* Name;
    std::function<std::string(const std::string& root)> Write;  // the sound file's path
    std::function<void(const std::string& path)> Damage;
    std::function<std::string(const std::string& root)> Load;  // what the store then holds
    std::string Sound;                                         // what the sound file loads
    std::string Loaded;                                        // what the damaged file loads
    std::string What;                                          // the report's text
};

const std::vector<DamageCase>& Cases()
{
    static const std::vector<DamageCase> cases = {
        // The second rate's first byte: the record no longer frames.
        {"interest rates", InterestRatesWritten,
         [](const std::string& path) { Patch(path, fs::file_size(path) / 3, 'x'); }, InterestRatesLoaded,
         "BSEFO MCXFO NSEFO", "BSEFO NSEFO", "that are no record were passed over; 2 rates read are loaded"},
        // Slot 2's number made 0: it names the first segment's slot.
        {"days to expiry", DTEWritten,
         [](const std::string& path) { Patch(path, 2 * kDTERecordSize + kNumberByte, '\0'); }, DTELoaded,
         "BSEFO@0 MCX@1 NSEFO@2", "BSEFO@0 MCX@1",
         "1 record cannot be read and is left out; 2 segments read are loaded"},
        // Slot 1's code changed: another file's record.
        {"currencies", CurrenciesWritten,
         [](const std::string& path) { Patch(path, kCurrencyRecordSize + kCodeByte, '\x01'); }, CurrenciesLoaded,
         "EUR GBP USD", "EUR USD", "1 record cannot be read and is left out; 2 currencies read are loaded"},
        // Slot 3's report number made 2: it names the shown report's slot.
        {"error reports", ErrorReportsWritten,
         [](const std::string& path) { Patch(path, 3 * kErrorReportSlotSize + kNumberByte, '\x02'); },
         ErrorReportsLoaded, "hidden1 hidden3 last3", "hidden1 last3",
         "1 record cannot be read and is left out; 3 report slots read are loaded"},
        // Half a record behind the last: a save cut short.
        {"currencies cut short", CurrenciesWritten,
         [](const std::string& path) {
             const std::string bytes = ReadBytes(path);
             std::ofstream(path, std::ios::binary | std::ios::app) << bytes.substr(0, kCurrencyRecordSize / 2);
         },
         CurrenciesLoaded, "EUR GBP USD", "EUR GBP USD",
         "39 bytes that are no record were passed over; 3 currencies read are loaded"},
    };
    return cases;
}

// A case is named by its store in the test's output.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.Name; }

class DamagedProfile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedProfile, LoadsWhatIsSoundKeepsTheCopyAndTellsOnce)
{
    const DamageCase& c = GetParam();
    TempFolder folder;
    const std::string path = c.Write(folder.Path());
    ASSERT_EQ(c.Load(folder.Path()), c.Sound) << "the sound file";
    c.Damage(path);
    const std::string damaged = ReadBytes(path);

    VRK::Testing::RecordingDamagedFiles notices;
    EXPECT_EQ(c.Load(folder.Path()), c.Loaded);
    ASSERT_EQ(notices.reports.size(), 1u) << "the damaged file is told";
    EXPECT_EQ(notices.reports[0].File, path);
    EXPECT_NE(notices.reports[0].What.find(c.What), std::string::npos) << notices.reports[0].What;
    EXPECT_EQ(ReadBytes(notices.reports[0].KeptAs), damaged) << "the copy holds the file as it was found";
    EXPECT_EQ(CopiesBeside(path), std::vector<std::string>{notices.reports[0].KeptAs});

    // Laid out anew: the next load finds the same, and nothing to tell.
    EXPECT_EQ(c.Load(folder.Path()), c.Loaded);
    EXPECT_EQ(notices.reports.size(), 1u);
    EXPECT_EQ(CopiesBeside(path).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedProfile, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             std::string name = info.param.Name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The segment whose number a damaged byte turned into the first one's is left out: saved
// again, it takes a slot of its own, and the first segment keeps its record.
TEST(DamagedDTEProfile, ASegmentOffItsSlotIsNeverWrittenOverAnother)
{
    TempFolder folder;
    const std::string path = DTEWritten(folder.Path());
    Patch(path, 2 * kDTERecordSize + kNumberByte, '\0');
    VRK::Testing::RecordingDamagedFiles notices;
    {
        DTETable table;
        CDTECalculationProfile store(table);
        ASSERT_TRUE(store.Load(kDTEStoreName, folder.Path()));
        ASSERT_TRUE(SubmitDTE(table, store, "NSEFO", "10:00 AM", "03:00 PM", "5", "30"));
    }
    EXPECT_EQ(DTELoaded(folder.Path()), "BSEFO@0 MCX@1 NSEFO@2");
    DTETable table;
    CDTECalculationProfile store(table);
    ASSERT_TRUE(store.Load(kDTEStoreName, folder.Path()));
    DTEEntry first;
    ASSERT_TRUE(table.Find("BSEFO", first));
    EXPECT_STREQ(first.StartTime, "09:15:AM");
}

}  // namespace
}  // namespace VRK::KORV
