/*
 * Tests the sink that writes to a live Calc office and falls back to an xlsx snapshot file. A
 * table of plain functions plays the office module: it records requests in the FakeOffice that
 * g_office points at and answers the codes a test has set. The tests run the sink directly, then
 * through a sheet link and feed, and check when the office is asked, when the snapshot takes over
 * and how often the user is told. A fall-back lasts until OnExcelCommand.
 */
#include "quotix/excel/uno_backend.h"
#include "quotix/excel/tests/recording_sheet_reports.h"

#include "quotix/excel/sheet_feed.h"
#include "quotix/excel/sheet_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;

// A Calc module standing in for the office: it records the calls and answers what a test
// sets, with a reason where the real one gives one.
struct FakeOffice {
    std::vector<std::string> calls;
    int attach = KORVU_CALC_DONE;
    int open = KORVU_CALC_DONE;
    int select = KORVU_CALC_DONE;
    int write = KORVU_CALC_DONE;
    KorvuCalcOptions created{};
    std::string pipe;
};
// The module's table holds plain function pointers, so the lambdas below can capture nothing and
// reach the current test's office through this global. The fixture sets it, which has to happen
// before a session is created.
FakeOffice* g_office = nullptr;

int Answer(int code, const char* reason, char* out, size_t size)
{
    if (code != KORVU_CALC_DONE)
        std::snprintf(out, size, "%s", reason);
    return code;
}

// The entries are positional and must keep the order of the fields in KorvuCalcApi. Text, number
// and clear share the write code, while Suspend, Resume and Flush answer Done whatever a test
// sets.
const KorvuCalcApi kFake = {
    KORVU_CALC_API_VERSION,
    [](const KorvuCalcOptions* o) {
        g_office->created = *o;
        // The copied options still point at the caller's pipe name, so its text is kept in a
        // string of its own.
        g_office->pipe = o->PipeName;
        return reinterpret_cast<KorvuCalcSession*>(g_office);
    },
    [](KorvuCalcSession*) { g_office->calls.push_back("Destroy"); },
    [](KorvuCalcSession*, char* r, size_t n) {
        g_office->calls.push_back("Attach");
        return Answer(g_office->attach, "nobody listens", r, n);
    },
    [](KorvuCalcSession*, const char* folder, const char* name, char* r, size_t n) {
        g_office->calls.push_back(std::string("Open ") + folder + "/" + name);
        return Answer(g_office->open, "the folder is read-only", r, n);
    },
    [](KorvuCalcSession*, const char* name, char* r, size_t n) {
        g_office->calls.push_back(std::string("Select ") + name);
        return Answer(g_office->select, "no sheet", r, n);
    },
    [](KorvuCalcSession*, int row, int column, const char* text, size_t length) {
        g_office->calls.push_back("Text " + std::to_string(row) + "," + std::to_string(column) + " " +
                                  std::string(text, length));
        return g_office->write;
    },
    [](KorvuCalcSession*, int row, int column, double value, int two) {
        char line[96];
        std::snprintf(line, sizeof line, "Number %d,%d %g%s", row, column, value, two ? " 0.00" : "");
        g_office->calls.push_back(line);
        return g_office->write;
    },
    [](KorvuCalcSession*, int row, int column) {
        g_office->calls.push_back("Clear " + std::to_string(row) + "," + std::to_string(column));
        return g_office->write;
    },
    [](KorvuCalcSession*) -> int {
        g_office->calls.push_back("Suspend");
        return KORVU_CALC_DONE;
    },
    [](KorvuCalcSession*) -> int {
        g_office->calls.push_back("Resume");
        return KORVU_CALC_DONE;
    },
    [](KorvuCalcSession*) -> int {
        g_office->calls.push_back("Flush");
        return KORVU_CALC_DONE;
    },
    [](KorvuCalcSession*) { g_office->calls.push_back("Release"); },
    [] { g_office->calls.push_back("Abandon"); },
};

// A sink must be declared after the fixture, so that it is destroyed first: the fake functions
// write through g_office, which the destructor sets to null. The process id keeps test processes
// running side by side out of each other's folder.
struct Fixture {
    FakeOffice office;
    std::vector<std::string> notices;
    fs::path folder = fs::temp_directory_path() / ("korvu-calc-unit-" + std::to_string(getpid()));

    Fixture()
    {
        g_office = &office;
        fs::create_directories(folder);
    }
    ~Fixture()
    {
        g_office = nullptr;
        fs::remove_all(folder);
    }
    CCalcSink Sink(CalcLinkOptions options = {})
    {
        options.Reports = std::make_shared<Testing::CRecordingSheetReports>(notices);
        SnapshotOptions snapshot;
        // With the file announcement off, the tests below count the office's failure as the one
        // notice.
        snapshot.AnnounceFile = false;
        return CCalcSink(std::make_shared<CCalcModule>(kFake), std::move(options), snapshot);
    }
};

TEST(CalcBackendTest, PipeNamesKeepLettersDigitsUnderscoreAndDash)
{
    EXPECT_EQ(CalcPipeName("trader_1-a"), "korvu-calc-trader_1-a");
    EXPECT_EQ(CalcPipeName("a b/c;d"), "korvu-calc-a_b_c_d");
    EXPECT_EQ(CalcPipeName(""), "korvu-calc-");
    // Replacement goes byte by byte: the accented letter here is two bytes in UTF-8, so it becomes
    // two underscores.
    EXPECT_EQ(CalcPipeName("n\xc3\xa9"), "korvu-calc-n__");
}

TEST(CalcBackendTest, AnOfficeStartsOnlyWhereThereIsADisplay)
{
    EXPECT_TRUE(HasDisplay(":0", nullptr));
    EXPECT_TRUE(HasDisplay(nullptr, "wayland-0"));
    EXPECT_FALSE(HasDisplay(nullptr, nullptr));
    EXPECT_FALSE(HasDisplay("", ""));
}

TEST(CalcBackendTest, AMissingModuleGivesTheSnapshotWithOneNotice)
{
    std::vector<std::string> notices;
    CCalcBackend backend(std::make_shared<Testing::CRecordingSheetReports>(notices), "/nonexistent/QuotixCalc.so");
    auto sink = MakeSpreadsheetSink(backend.Provider({}), {});
    EXPECT_NE(dynamic_cast<XlsxSnapshotSink*>(sink.get()), nullptr);
    // Asking for a second sink adds no notice: this backend has told of the failed load already.
    MakeSpreadsheetSink(backend.Provider({}), {});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("/nonexistent/QuotixCalc.so"), std::string::npos);
    backend.Stop();  // nothing loaded: nothing to end
}

TEST(CalcBackendTest, MakingASinkReachesNoOfficeUntilTheWorkbookIsOpened)
{
    Fixture f;
    CalcLinkOptions options;
    options.PipeName = "korvu-calc-test";
    CCalcSink sink = f.Sink(options);
    // Attach answers Done without a word to the office; the office's own Attach goes out with
    // OpenWorkbook, when the folder and name are known.
    EXPECT_EQ(sink.Attach(), SinkAnswer::Done);
    EXPECT_TRUE(f.office.calls.empty());
    EXPECT_EQ(f.office.pipe, "korvu-calc-test");
    EXPECT_EQ(f.office.created.MayStartOffice, 0);

    EXPECT_EQ(sink.OpenWorkbook(f.folder.string(), "Watch.xlsx"), SinkAnswer::Done);
    // A sheet name the office would refuse is cleaned as the snapshot's is.
    EXPECT_EQ(sink.SelectSheet("Main/1"), SinkAnswer::Done);
    sink.WriteUnsigned(2, 1, 75);
    sink.WriteInteger(2, 2, -3);
    sink.WriteTwoDecimal(2, 3, 1.456);
    sink.WriteText(2, 4, "=1+1");
    sink.Clear(2, 5);
    sink.EndTick();
    // Unsigned and signed values go through the one number call. The two-decimal value is passed
    // unrounded, as 1.456 with its flag, so the cell stays a number, and EndTick becomes Flush.
    const std::vector<std::string> expected = {
        "Attach", "Open " + f.folder.string() + "/Watch.xlsx", "Select Main1", "Number 2,1 75", "Number 2,2 -3",
        "Number 2,3 1.456 0.00", "Text 2,4 =1+1", "Clear 2,5", "Flush"};
    EXPECT_EQ(f.office.calls, expected);
    EXPECT_FALSE(sink.UsesSnapshot());
    EXPECT_TRUE(f.notices.empty());

    // Once the office has taken the sheet, a failing write is answered as such and not covered by
    // a fall-back, so the link can act on it.
    f.office.write = KORVU_CALC_DETACHED;
    EXPECT_EQ(sink.WriteNumber(3, 1, 1), SinkAnswer::Detached);
    f.office.write = KORVU_CALC_FAILED;
    EXPECT_EQ(sink.WriteNumber(3, 1, 1), SinkAnswer::Failed);
}

TEST(CalcBackendTest, AnOfficeThatFailsGivesOneNoticeAndTheSnapshotUntilTheNextCommand)
{
    struct Case {
        const char* name;
        int attach, open, select;
        const char* reason;
    };
    const Case cases[] = {
        {"no office", KORVU_CALC_FAILED, KORVU_CALC_DONE, KORVU_CALC_DONE, "nobody listens"},
        {"workbook not stored", KORVU_CALC_DONE, KORVU_CALC_FAILED, KORVU_CALC_DONE, "the folder is read-only"},
        {"sheet refused", KORVU_CALC_DONE, KORVU_CALC_DONE, KORVU_CALC_FAILED, "no sheet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.office.attach = c.attach;
        f.office.open = c.open;
        f.office.select = c.select;
        CCalcSink sink = f.Sink();
        sink.Attach();
        // Whichever step fails, the sink still answers Done, since the snapshot takes over within
        // the same call, and the user's notice carries the office's reason.
        EXPECT_EQ(sink.OpenWorkbook(f.folder.string(), "Watch.xlsx"), SinkAnswer::Done);
        EXPECT_EQ(sink.SelectSheet("Main"), SinkAnswer::Done);
        EXPECT_TRUE(sink.UsesSnapshot());
        ASSERT_EQ(f.notices.size(), 1u);
        EXPECT_NE(f.notices[0].find(c.reason), std::string::npos) << f.notices[0];

        // Ticks write the snapshot and never ask the office again.
        const std::size_t asked = f.office.calls.size();
        // The value changes with the tick, 0, 1, 2, so each EndTick has a changed cell to write.
        for (int tick = 0; tick < 3; ++tick) {
            EXPECT_EQ(sink.WriteNumber(2, 1, tick), SinkAnswer::Done);
            sink.EndTick();
        }
        EXPECT_EQ(f.office.calls.size(), asked);
        // The snapshot is named after workbook and sheet, Watch plus Main, and no file is made
        // under the workbook's own name.
        EXPECT_TRUE(fs::exists(f.folder / "Watch-Main.xlsx"));
        EXPECT_FALSE(fs::exists(f.folder / "Watch.xlsx"));
        EXPECT_EQ(f.notices.size(), 1u);

        // A rewrite (a row inserted) starts the sink over without a command: the snapshot
        // carries on and the office is not asked.
        f.office.attach = f.office.open = f.office.select = KORVU_CALC_DONE;
        sink.Release();
        sink.Attach();
        EXPECT_EQ(sink.OpenWorkbook(f.folder.string(), "Watch.xlsx"), SinkAnswer::Done);
        EXPECT_EQ(sink.SelectSheet("Main"), SinkAnswer::Done);
        EXPECT_TRUE(sink.UsesSnapshot());
        EXPECT_EQ(f.office.calls.size(), asked);

        // The next Excel command tries the office again.
        sink.Release();
        // The command comes before Attach: it lifts the fall-back, and OpenWorkbook then goes to
        // the office.
        sink.OnExcelCommand();
        sink.Attach();
        EXPECT_EQ(sink.OpenWorkbook(f.folder.string(), "Watch.xlsx"), SinkAnswer::Done);
        EXPECT_FALSE(sink.UsesSnapshot());
    }
}

// A watch whose office is missing, with rows inserted one by one: the sheet is rewritten at
// each insert, the office is asked and the failure noticed once per Excel command only.
TEST(CalcBackendTest, RowInsertsAfterAFailedOfficeAskItNoMoreUntilTheNextCommand)
{
    Fixture f;
    f.office.attach = KORVU_CALC_FAILED;
    CalcLinkOptions options;
    options.Reports = std::make_shared<Testing::CRecordingSheetReports>(f.notices);
    SnapshotOptions snapshot;
    snapshot.AnnounceFile = false;
    CSheetLink link(std::make_unique<CCalcSink>(std::make_shared<CCalcModule>(kFake), options, snapshot),
                    f.folder.string());
    CSheetFeed feed(link);
    MasterRecord nifty{};
    std::strcpy(nifty.Exchange, "NSEFO");
    std::strcpy(nifty.SecurityID, "35001");
    const std::vector<SheetColumn> columns{{"Exchange", true, 0}, {"LTP", true, 1}};
    std::map<int, SheetRowRecord> rows;
    auto attaches = [&f] { return std::count(f.office.calls.begin(), f.office.calls.end(), "Attach"); };

    SheetRowRecord row;
    row.Master = &nifty;
    rows[0] = row;
    feed.OpenExcel("Main", columns, rows);
    feed.Flush();
    EXPECT_EQ(attaches(), 1);
    EXPECT_EQ(f.notices.size(), 1u);
    for (int insert = 1; insert <= 5; ++insert) {
        rows[insert] = row;
        // The workbook name is spelled out to reach the last argument; the calls that leave it out
        // count as an Excel command.
        feed.OpenExcel("Main", columns, rows, "Watch.xlsx", SheetRequest::Rewrite);
        feed.Flush();
    }
    EXPECT_EQ(attaches(), 1) << "no retry per row";
    EXPECT_EQ(f.notices.size(), 1u);
    EXPECT_TRUE(fs::exists(f.folder / "Watch-Main.xlsx"));

    // A rewrite queued after a command and taken at the same tick stays a command.
    feed.OpenExcel("Main", columns, rows);
    feed.OpenExcel("Main", columns, rows, "Watch.xlsx", SheetRequest::Rewrite);
    feed.Flush();
    // Two requests in one tick make one attempt. The office still refuses, so the attempts and the
    // notices both go from 1 to 2; had the rewrite replaced the command, both would have stayed at
    // 1.
    EXPECT_EQ(attaches(), 2);
    EXPECT_EQ(f.notices.size(), 2u);
}

}  // namespace
}  // namespace VRK::Quotix
