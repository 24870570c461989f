// A home whose profiles and manual trades are damaged, kept across two runs of the program's
// root, each in a process of its own (this test program started again with the run's
// name), with Quotix64R from its Plugin/ folder and the loopback servers as separate
// programs kept up for both runs. The first run starts and tells the files start-up read
// (interest rates, days to expiry, currencies, the plug-in inventory) in one notice and the
// ones the log-in read (the manual trades, the day's error-report slots) in another, each
// naming what it loaded and where the old file's copy is; the copies hold the files as they
// were found. The second run tells nothing: the files were laid out anew, and the sound
// records are still in them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/damaged_file_recorder.h"
#include "plugins/plugin_profile.h"
#include "positions/error_report/error_report_profile.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "positions/reference/currency_profile.h"
#include "positions/reference/dte_profile.h"
#include "positions/reference/dte_rules.h"
#include "positions/reference/interest_rate_profile.h"
#include "tests/program_support/program_driver.h"
#include "tests/week/home_runs.h"

namespace VRK::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunVariable = "KORVU_DAMAGED_HOME_RUN";
constexpr const char* kNotesVariable = "KORVU_DAMAGED_HOME_NOTES";
constexpr const char* kLoginId = "TRADER1";
// A branch user: its log-in reads the day's error-report slots as well.
constexpr const char* kBranchUserType = "14";
// Where a slot's record number lies: header 10, code 5, then the number's tag (3 bytes).
constexpr std::size_t kNumberByte = 18;
// Where a record's message code lies: header 10, then the code's tag (3 bytes).
constexpr std::size_t kCodeByte = 13;
// Between the notices of one run in the notes file.
constexpr const char* kNoticeEnd = "\n----\n";

// ---- a run, in its own process ------------------------------------------------------------

// Every notice of damaged files shown in this run, in the order first seen.
class SeenNotices {
public:
    void Look()
    {
        for (const std::string& text : ShownToasts())
            if (text.find("damaged file") != std::string::npos &&
                std::find(m_texts.begin(), m_texts.end(), text) == m_texts.end())
                m_texts.push_back(text);
    }
    bool Named(const std::vector<std::string>& files)
    {
        Look();
        std::string all;
        for (const std::string& text : m_texts)
            all += text;
        return std::all_of(files.begin(), files.end(), [&](const std::string& f) { return all.find(f) != all.npos; });
    }
    void Keep(const fs::path& file) const
    {
        std::ofstream out(file, std::ios::binary);
        for (const std::string& text : m_texts)
            out << text << kNoticeEnd;
    }
    std::size_t Count() const { return m_texts.size(); }

private:
    std::vector<std::string> m_texts;
};

// Quotix64R's menu: the plug-ins load right after the log-in's download has read the manual
// trades.
bool PluginMenuShown()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget))
            for (QAction* action : menu->actions())
                if (action->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Open Watch")))
                    return true;
    return false;
}

const std::vector<std::string> kStartFiles = {"InterestRate.qrf", "DTECalculation.qrf", "CurrencyWatch.qrf",
                                              "PluginProfile.qrf"};
const std::vector<std::string> kLoginFiles = {"ManualTrade.qrf", "ErrorReportProfile_"};

TEST(DamagedHomeRun, Run)
{
    const char* run = std::getenv(kRunVariable);
    if (run == nullptr)
        GTEST_SKIP() << "a run over the damaged home runs only when the test starts it";
    ASSERT_NE(std::getenv(kNotesVariable), nullptr);
    const fs::path notes = std::getenv(kNotesVariable);
    const std::string name = run;
    auto seen = std::make_shared<SeenNotices>();
    auto startNotices = std::make_shared<std::size_t>(0);
    std::vector<ProgramStep> steps;
    if (name == "first") {
        steps = {
            // Start-up's notice, up with the frame before the log-in.
            [seen, startNotices] {
                if (!seen->Named(kStartFiles))
                    return false;
                *startNotices = seen->Count();
                return true;
            },
            [seen] {
                seen->Look();
                return CProgramDriver::TypeLogIn(kLoginId, "demo");
            },
            [seen] { return seen->Named(kLoginFiles); },
        };
    } else {
        // Logged in, the lamps up and the plug-ins loaded: every file was read by now, and a
        // damaged one would have been logged and held for a notice.
        steps = {
            [seen] {
                seen->Look();
                return CProgramDriver::TypeLogIn(kLoginId, "demo");
            },
            [seen] {
                seen->Look();
                return LampsUp();
            },
            [seen] {
                seen->Look();
                return PluginMenuShown();
            },
        };
    }
    CProgramDriver driver;
    driver.PressAcceptAndSkip = true;
    driver.Describe = [seen] {
        seen->Look();
        return "notices seen: " + std::to_string(seen->Count());
    };
    const int result = driver.Run(std::move(steps), std::chrono::seconds(150));
    seen->Keep(notes / (name + ".notices"));
    std::ofstream(notes / (name + ".start")) << *startNotices;
    EXPECT_EQ(result, 0) << driver.BoxTexts();
}

// ---- the home and its two runs ------------------------------------------------------------

std::string Bytes(const fs::path& path) { return ReadWholeFile(path); }

void Patch(const fs::path& path, std::size_t at, char value)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(value);
}

std::vector<fs::path> CopiesBeside(const fs::path& file)
{
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().extension() == ".damaged" &&
            entry.path().filename().string().rfind(file.filename().string() + ".", 0) == 0)
            copies.push_back(entry.path());
    return copies;
}

std::size_t Occurrences(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

std::vector<std::string> Notices(const fs::path& file)
{
    std::vector<std::string> notices;
    const std::string all = ReadWholeFile(file);
    for (std::size_t at = 0, end = 0; (end = all.find(kNoticeEnd, at)) != std::string::npos;
         at = end + std::string(kNoticeEnd).size())
        notices.push_back(all.substr(at, end - at));
    return notices;
}

class DamagedHome : public KeptHomeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartHome("damaged_home", {"--user-type", kBranchUserType}));
    }

    int Run(const std::string& name)
    {
        return RunThisProgramAgain(
            "DamagedHomeRun.Run",
            {std::string(kRunVariable) + "=" + name, std::string(kNotesVariable) + "=" + notes.string()}, home,
            notes / (name + ".out"));
    }
    std::string Told(const std::string& name) const
    {
        return "run " + name + ":\n" + ReadWholeFile(notes / (name + ".out")) + "\nprogram log:\n" + TextLogOf(home);
    }

    // Each store's file, written whole by the store, then damaged as the case says.
    fs::path InterestRates()
    {
        VRK::KORV::InterestRateTable table;
        VRK::KORV::CInterestRateProfile store(table);
        EXPECT_TRUE(store.Load(VRK::KORV::kInterestRateStoreName, home.string()));
        VRK::KORV::InterestRateMap rates;
        for (const char* exchange : {"BSEFO", "MCXFO", "NSEFO"})
            rates[exchange]["FUTIDX"] = {0, 1, 7.0};
        EXPECT_TRUE(VRK::KORV::EncodeInterestRates(store, rates));
        const fs::path path = store.GetFullPath();
        store.Close();
        Patch(path, fs::file_size(path) / 3, 'x');  // the second rate's first byte
        return path;
    }
    fs::path DaysToExpiry()
    {
        VRK::KORV::DTETable table;
        VRK::KORV::CDTECalculationProfile store(table);
        EXPECT_TRUE(store.Load(VRK::KORV::kDTEStoreName, home.string()));
        for (const char* segment : {"BSEFO", "MCX", "NSEFO"})
            EXPECT_TRUE(VRK::KORV::SubmitDTE(table, store, segment, "09:15 AM", "03:30 PM", "1", "60"));
        const fs::path path = store.GetFullPath();
        store.Close();
        Patch(path, 2 * VRK::KORV::kDTERecordSize + kNumberByte, '\0');  // NSEFO numbered as BSEFO
        return path;
    }
    fs::path Currencies()
    {
        VRK::KORV::CurrencyTable table;
        VRK::KORV::CCurrencyProfile store(table);
        EXPECT_TRUE(store.Load(home.string()));
        EXPECT_TRUE(store.SaveAll({{0, 0, "EUR", "INR", 90}, {0, 0, "GBP", "INR", 105}, {0, 0, "USD", "INR", 83}}));
        const fs::path path = store.GetFullPath();
        store.Close();
        Patch(path, VRK::KORV::kCurrencyRecordSize + kCodeByte, '\x01');  // GBP's code
        return path;
    }
    // Three plug-in files the user chose to ignore; the third slot's code damaged.
    fs::path PluginInventory()
    {
        std::ofstream(notes / "old-program") << "program";
        fs::create_directories(notes / "no-plugins");
        VRK::Plugins::CPluginProfile store;
        store.Initialize((home / "Data").string(), (notes / "old-program").string(), (notes / "no-plugins").string(),
                         (notes / "no-plugins").string());
        for (const char* name : {"a.so", "b.so"}) {
            store.AddMissingEntry(name);
            VRK::Plugins::PluginInventoryEntry entry;
            EXPECT_TRUE(store.FindPluginFileEntry(name, entry));
            entry.Ignore = 1;
            store.SaveEntry(entry);
        }
        const fs::path path = store.GetFullPath();
        store.Close();
        Patch(path, 2 * VRK::Plugins::kPluginProfileSlotBytes + kCodeByte, '\x01');  // b.so's code
        return path;
    }
    // Today's slots: last report 3, reports 1 and 3 hidden; report 3's number made 2.
    fs::path ErrorReports()
    {
        VRK::KORV::CErrorReportProfile store;
        EXPECT_TRUE(store.Load(true, home.string()));
        store.SetLastReportNumber(3);
        EXPECT_TRUE(store.SaveLastReportNumber());
        for (const std::int32_t rno : {1, 2, 3})
            EXPECT_TRUE(store.SetReportHidden(rno, rno != 2));
        const fs::path path = store.GetFullPath();
        store.Close();
        Patch(path, 3 * VRK::KORV::kErrorReportSlotSize + kNumberByte, '\x02');
        return path;
    }
    // Two trades and a save cut short behind them.
    fs::path ManualTrades()
    {
        const fs::path path = home / "Data/Profile/ManualTrade/ManualTrade.qrf";
        VRK::KORV::Testing::WriteSlots(
            path, {VRK::KORV::Testing::MakeTrade("D1", 1, 10), VRK::KORV::Testing::MakeTrade("D2", 2, 4)}, 7);
        return path;
    }

};

TEST_F(DamagedHome, StartsTellsOnceKeepsTheCopiesAndLoadsTheSoundRecordsAgain)
{
    struct Damaged {
        fs::path File;
        std::string What;  // the notice's line for it, after the file's name
        bool AtStart;
        std::string Before;
    };
    std::vector<Damaged> files = {
        {InterestRates(), "that are no record were passed over; 2 rates read are loaded.", true, {}},
        {DaysToExpiry(), ": 1 record cannot be read and is left out; 2 segments read are loaded.", true, {}},
        {Currencies(), ": 1 record cannot be read and is left out; 2 currencies read are loaded.", true, {}},
        {PluginInventory(), ": 1 record cannot be read and is left out; 2 file entries read are loaded.", true, {}},
        {ManualTrades(), ": 7 bytes that are no trade were passed over; 2 trades read are loaded.", false, {}},
        {ErrorReports(), ": 1 record cannot be read and is left out; 3 report slots read are loaded.", false, {}},
    };
    for (Damaged& d : files)
        d.Before = Bytes(d.File);

    const int first = Run("first");
    ASSERT_TRUE(WIFEXITED(first) && WEXITSTATUS(first) == 0) << Told("first");
    const std::vector<std::string> notices = Notices(notes / "first.notices");
    ASSERT_EQ(notices.size(), 2u) << Told("first");
    EXPECT_EQ(ReadWholeFile(notes / "first.start"), "1") << "one notice before the log-in";
    for (const Damaged& d : files) {
        SCOPED_TRACE(d.File.string());
        const std::string& notice = notices[d.AtStart ? 0 : 1];
        const std::string shown = fs::relative(d.File, home).string();
        EXPECT_NE(notice.find(shown), std::string::npos) << notice;
        EXPECT_NE(notice.find(d.What), std::string::npos) << notice;
        const std::vector<fs::path> copies = CopiesBeside(d.File);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(Bytes(copies[0]), d.Before) << "the copy holds the file as it was found";
        EXPECT_NE(notice.find("kept beside it as " + copies[0].filename().string()), std::string::npos) << notice;
    }
    const std::size_t toldInTheLog = Occurrences(TextLogOf(home), " is damaged: ");
    EXPECT_EQ(toldInTheLog, files.size());

    const int second = Run("second");
    ASSERT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0) << Told("second");
    ASSERT_TRUE(fs::exists(notes / "second.notices")) << Told("second");
    EXPECT_TRUE(Notices(notes / "second.notices").empty()) << ReadWholeFile(notes / "second.notices");
    EXPECT_EQ(Occurrences(TextLogOf(home), " is damaged: "), toldInTheLog) << TextLogOf(home);
    for (const Damaged& d : files)
        EXPECT_EQ(CopiesBeside(d.File).size(), 1u) << d.File;

    // What the program left: the sound records, whole, and nothing more to tell.
    RecordingDamagedFiles reports;
    VRK::KORV::InterestRateTable rates;
    VRK::KORV::CInterestRateProfile rateStore(rates);
    ASSERT_TRUE(rateStore.Load(VRK::KORV::kInterestRateStoreName, home.string()));
    EXPECT_EQ(rates.GetExchangeInterestRate("BSEFO", "FUTIDX", 0), 7.0);
    EXPECT_EQ(rates.GetExchangeInterestRate("NSEFO", "FUTIDX", 0), 7.0);
    VRK::KORV::DTETable segments;
    VRK::KORV::CDTECalculationProfile dteStore(segments);
    ASSERT_TRUE(dteStore.Load(VRK::KORV::kDTEStoreName, home.string()));
    DTEEntry entry;
    EXPECT_TRUE(segments.Find("BSEFO", entry) && entry.RecordNumber == 0);
    EXPECT_TRUE(segments.Find("MCX", entry) && entry.RecordNumber == 1);
    VRK::KORV::CurrencyTable currencies;
    VRK::KORV::CCurrencyProfile currencyStore(currencies);
    ASSERT_TRUE(currencyStore.Load(home.string()));
    std::set<std::string> bases;
    for (const VRK::KORV::CurrencyEntry& c : currencies.Entries())
        bases.insert(c.BaseCurrency);
    EXPECT_EQ(bases, (std::set<std::string>{"EUR", "USD"}));
    VRK::KORV::CErrorReportProfile errorStore;
    ASSERT_TRUE(errorStore.Load(true, home.string()));
    EXPECT_TRUE(errorStore.IsHidden(1));
    EXPECT_FALSE(errorStore.IsHidden(2));
    std::atomic<bool> localTrade{true};
    VRK::KORV::CManualTradeProfile manualTrades{nullptr, {}};
    manualTrades.SetRootFolder(home.string());
    manualTrades.SetLocalTradeSwitch({&localTrade, nullptr});
    ASSERT_TRUE(manualTrades.Load("ManualTrade"));
    std::set<std::string> ids;
    for (const VRK::KORV::TradeRecord& t : manualTrades.CopyLiveTrades())
        ids.insert(std::string(VRK::KORV::FieldText(t.ExchangeTradeID)));
    EXPECT_TRUE(ids.count("D1") && ids.count("D2")) << ids.size();
    manualTrades.Close();
    VRK::Plugins::CPluginProfile inventory;
    inventory.Initialize((home / "Data").string(), (notes / "old-program").string(), (notes / "no-plugins").string(),
                         (notes / "no-plugins").string());
    EXPECT_TRUE(inventory.IsPluginUpdateIgnored("a.so"));
    EXPECT_TRUE(reports.reports.empty()) << reports.reports.front().File;
}

}  // namespace
}  // namespace VRK::Testing
