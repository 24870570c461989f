// The notice of damaged files: which text it shows for the files each store reports, and
// that the reports of one stretch of loading (those held since start-up among them) make
// one notice, shown once no report came for the quiet while.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/events/damaged_file_notice_rules.h"
#include "app/events/damaged_file_notices.h"
#include "base/damaged_files.h"

namespace VRK::KORV {
namespace {

using VRK::Base::DamagedFileReport;

constexpr const char* kHome = "/home/dealer/KORVU";

// The copy's path chooses the closing line of a file's part: beside the file, empty, equal to the
// file itself, or in another folder. The reasons carry no full stop; the expected text adds it.
TEST(DamagedFileNoticeRules, TheTextNamesEachFileWhatWasLoadedAndWhereTheCopyIs)
{
    const DamagedFileReport settings{"/home/dealer/KORVU/Settings.xml",
                                     "/home/dealer/KORVU/Settings.xml.20261215_091502.damaged",
                                     "it cannot be read, so the settings start from their defaults"};
    const DamagedFileReport actions{"/home/dealer/KORVU/Data/Profile/BonusSplit/BonusSplit.qrf",
                                    "/home/dealer/KORVU/Data/Profile/BonusSplit/BonusSplit.qrf.20261215_091502.damaged",
                                    "1 record cannot be read and is left out; the 2 others are loaded"};
    const DamagedFileReport manual{"/home/dealer/KORVU/Data/ManualTrade/ManualTrade.qrf",
                                   "/home/dealer/KORVU/Data/ManualTrade/ManualTrade.qrf.20261215_091502.damaged",
                                   "40 bytes that are no trade were passed over; the 3 trades read are loaded"};
    const DamagedFileReport shortcuts{"/home/dealer/KORVU/Data/ShortCut/Default.qrf",
                                      "/home/dealer/KORVU/Data/ShortCut/Default.qrf.20261215_091502.damaged",
                                      "2 shortcuts cannot be read and are left out; the 5 others are loaded"};
    // Outside kHome, so the expected text names it by its whole path, where the others are
    // shortened to what follows the home folder.
    const DamagedFileReport watch{"/srv/watches/Nifty.qrf", "/srv/watches/Nifty.qrf.20261215_091502.damaged",
                                  "1 row cannot be read and is left out; the 4 others are loaded"};
    const DamagedFileReport uncopied{"/home/dealer/KORVU/Data/Profile/BonusSplit/BonusSplit.qrf", "",
                                     "1 record cannot be read and is left out"};
    // Copy and file are the same path: the file was left where it is, and no kept copy is named.
    const DamagedFileReport fifo{"/home/dealer/KORVU/config.ini", "/home/dealer/KORVU/config.ini",
                                 "it is no regular file, so the defaults are used"};
    // The copy lies in another folder, so its name alone would not find it and the whole path is
    // expected.
    const DamagedFileReport elsewhere{"/home/dealer/KORVU/Settings.xml", "/backup/Settings.xml.damaged",
                                      "it cannot be read"};
    struct Case {
        const char* what;
        std::vector<DamagedFileReport> reports;
        std::string text;
    } cases[] = {
        {"nothing", {}, ""},
        {"one file under the home",
         {settings},
         "A damaged file was found:\n\nSettings.xml: it cannot be read, so the settings start from their defaults.\n"
         "Old file kept beside it as Settings.xml.20261215_091502.damaged."},
        {"one of each store, in the order reported",
         {actions, manual, shortcuts, watch},
         "4 damaged files were found:\n\n"
         "Data/Profile/BonusSplit/BonusSplit.qrf: 1 record cannot be read and is left out; the 2 others are loaded.\n"
         "Old file kept beside it as BonusSplit.qrf.20261215_091502.damaged.\n\n"
         "Data/ManualTrade/ManualTrade.qrf: 40 bytes that are no trade were passed over; the 3 trades read are "
         "loaded.\nOld file kept beside it as ManualTrade.qrf.20261215_091502.damaged.\n\n"
         "Data/ShortCut/Default.qrf: 2 shortcuts cannot be read and are left out; the 5 others are loaded.\n"
         "Old file kept beside it as Default.qrf.20261215_091502.damaged.\n\n"
         "/srv/watches/Nifty.qrf: 1 row cannot be read and is left out; the 4 others are loaded.\n"
         "Old file kept beside it as Nifty.qrf.20261215_091502.damaged."},
        {"no copy could be made",
         {uncopied},
         "A damaged file was found:\n\nData/Profile/BonusSplit/BonusSplit.qrf: 1 record cannot be read and is left "
         "out.\nNo copy of the old file could be kept."},
        {"a file that is not read stays",
         {fifo},
         "A damaged file was found:\n\nconfig.ini: it is no regular file, so the defaults are used.\n"
         "Left in place, untouched."},
        {"a copy in another folder is named whole",
         {elsewhere},
         "A damaged file was found:\n\nSettings.xml: it cannot be read.\nOld file kept as "
         "/backup/Settings.xml.damaged."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDamagedFileNoticeRules::NoticeText(c.reports, kHome), c.text) << c.what;
}

// Milliseconds of a fake steady clock; each step a report (or none) at that time, and the
// wait the rules then give.
TEST(DamagedFileNoticeRules, TheNoticeIsDueOnceNoReportCameForTheQuietWhile)
{
    const DamagedFileReport a{"/h/a.qrf", "/h/a.qrf.1.damaged", "a"};
    const DamagedFileReport b{"/h/b.qrf", "/h/b.qrf.1.damaged", "b"};
    CDamagedFileNoticeRules rules("/h", 1000);
    // -1 stands for no notice pending, which sets it apart from 0, due now.
    EXPECT_EQ(rules.WaitMs(0), -1) << "nothing gathered";
    EXPECT_EQ(rules.Take(), "");
    rules.Add(a, 100);
    EXPECT_EQ(rules.WaitMs(100), 1000);
    EXPECT_EQ(rules.WaitMs(600), 500);
    rules.Add(b, 900);  // a second report starts the quiet while again
    // The while now ends at 900 + 1000 = 1900, so 800 are left at 1100; counted from the first
    // report it would be 0.
    EXPECT_EQ(rules.WaitMs(1100), 800);
    rules.Add(a, 1200);  // the same report again is named once
    EXPECT_EQ(rules.WaitMs(2200), 0);
    // An overdue notice stays at 0; a negative remainder would blur with the -1 of nothing
    // gathered.
    EXPECT_EQ(rules.WaitMs(9000), 0);
    const std::string text = rules.Take();
    // rfind from position 0 can match only at the start, so this is a starts-with test. Three
    // reports were added, but a came twice, hence 2.
    EXPECT_EQ(text.rfind("2 damaged files were found:", 0), 0u) << text;
    EXPECT_EQ(rules.WaitMs(9000), -1) << "a new gathering";
}

// The sink over a fake "later": the scheduled showings run when the test says.
class DamagedFileNoticesTest : public ::testing::Test {
protected:
    DamagedFileNoticesTest()
    {
        // Reports another test left held are not this test's.
        struct Drop final : VRK::Base::IDamagedFileSink {
            void OnDamagedFile(const DamagedFileReport&) override {}
        } drop;
        // Setting a sink hands it the held reports at once, so drop swallows what is left over. It
        // is a local object, so the sink is cleared again before the constructor ends.
        VRK::Base::SetDamagedFileSink(&drop);
        VRK::Base::SetDamagedFileSink(nullptr);
        DamagedFileNoticeServices services;
        services.Show = [this](const std::string& text) { shown.push_back(text); };
        services.Later = [this](std::int64_t delay, std::function<void()> work) {
            // Keeps the absolute due time on the fake clock; nothing runs until RunUntil reaches
            // it.
            later.emplace_back(now + delay, std::move(work));
        };
        // The same clock as Later uses, so the waits the notices work out agree with the due times
        // above.
        services.NowMs = [this] { return now; };
        services.AppFolder = kHome;
        // The times in the tests below rest on this: a showing falls 1000 after the last report.
        services.QuietMs = 1000;
        notices = std::make_unique<CDamagedFileNotices>(std::move(services));
    }
    // The services' functions use shown, later and now, so the notices go first, while those still
    // exist.
    ~DamagedFileNoticesTest() override { notices.reset(); }

    // Runs the showings due by then, as the UI thread's timers would.
    void RunUntil(std::int64_t until)
    {
        // Moved first, so that work asking for the time sees the new one, not its own due time.
        now = until;
        // Due work is taken out of later before it runs: a showing may call Later again, which
        // would grow the vector and break the iterators of a loop over it. Work added that way
        // waits for the next RunUntil.
        std::vector<std::pair<std::int64_t, std::function<void()>>> due;
        for (auto it = later.begin(); it != later.end();) {
            if (it->first <= until) {
                due.push_back(std::move(*it));
                it = later.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [at, work] : due)
            work();
    }

    std::int64_t now = 0;
    std::vector<std::string> shown;
    std::vector<std::pair<std::int64_t, std::function<void()>>> later;
    std::unique_ptr<CDamagedFileNotices> notices;
};

TEST_F(DamagedFileNoticesTest, ReportsHeldSinceStartUpAndThoseAfterALogInMakeOneNoticeEach)
{
    // Start-up's stores report before the frame is up: held, then handed over at once.
    VRK::Base::PassDamagedFileReport({"/home/dealer/KORVU/Settings.xml", "", "it cannot be read"});
    VRK::Base::PassDamagedFileReport({"/home/dealer/KORVU/Data/ShortCut/Default.qrf", "", "1 shortcut is left out"});
    RunUntil(5000);
    EXPECT_TRUE(shown.empty()) << "nothing shown before the frame is up";
    // Attach at 5000 takes over both held reports, so the while ends at 6000: nothing at 5999, one
    // notice for the two at 6000.
    notices->Attach();
    RunUntil(5999);
    EXPECT_TRUE(shown.empty()) << "the quiet while has not passed";
    RunUntil(6000);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("2 damaged files were found"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("Data/ShortCut/Default.qrf"), std::string::npos) << shown[0];

    // After a log-in: the trade store from the session's loading, a watch a little later.
    notices->OnDamagedFile({"/home/dealer/KORVU/Data/ManualTrade/ManualTrade.qrf", "", "bytes passed over"});
    RunUntil(6700);
    // Arrives at 6700 and moves the notice from 7000 to 7700, so 7600 must still count one and
    // 7700 brings a single notice naming both files.
    notices->OnDamagedFile({"/srv/watches/Nifty.qrf", "", "1 row is left out"});
    RunUntil(7600);
    EXPECT_EQ(shown.size(), 1u) << "the watch's report started the quiet while again";
    RunUntil(7700);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find("ManualTrade.qrf"), std::string::npos) << shown[1];
    EXPECT_NE(shown[1].find("Nifty.qrf"), std::string::npos) << shown[1];
    // Far past the last due time: no leftover showing may bring a third notice.
    RunUntil(60000);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(DamagedFileNoticesTest, AShowingDueAfterTheNoticesWentShowsNothing)
{
    notices->Attach();
    notices->OnDamagedFile({"/h/a.qrf", "", "a"});
    // The showing scheduled for 1000 stays in later and outlives the notices, so running it must
    // not touch the destroyed object.
    notices.reset();
    RunUntil(5000);
    EXPECT_TRUE(shown.empty());
    // And reports are held again for the next sink.
    VRK::Base::PassDamagedFileReport({"/h/b.qrf", "", "b"});
    std::vector<DamagedFileReport> held;
    struct Catch final : VRK::Base::IDamagedFileSink {
        std::vector<DamagedFileReport>* into;
        void OnDamagedFile(const DamagedFileReport& report) override { into->push_back(report); }
    } sink;
    // Set before registering, because the held report is delivered inside SetDamagedFileSink.
    sink.into = &held;
    VRK::Base::SetDamagedFileSink(&sink);
    // Cleared before the assertions: a failed ASSERT leaves the test at once, and the registered
    // pointer would outlast the local sink.
    VRK::Base::SetDamagedFileSink(nullptr);
    // One only: a.qrf went straight to the notices and was not held.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].File, "/h/b.qrf");
}

}  // namespace
}  // namespace VRK::KORV
