// The sheet link over the Calc sink against a real, headless office that this test starts
// with a profile of its own and a pipe named after its process id, and ends by that id.
// What the sink wrote is read back by an independent reader (python3-uno). Skips, saying
// why, where the office or the Calc module is missing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quotix/excel/sheet_link.h"
#include "quotix/excel/tests/recording_sheet_reports.h"
#include "quotix/excel/uno_backend.h"
#include "test_office.h"

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;

// Runs a program from an argument vector; its standard output, or "" when it failed.
std::string RunProgram(std::vector<std::string> args)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

struct Cell {
    std::string Type, Value, Format, Text;
};

// What the reader saw of one document: its sheets and its cells by "sheet!row,column".
struct Readback {
    bool Ran = false;  // the reader reached the office and answered
    std::vector<std::string> Sheets;
    std::map<std::string, Cell> Cells;
    bool Missing = false;
};

// What a failed expectation shows of a read.
std::string Describe(const Readback& r)
{
    if (!r.Ran)
        return "the reader got no answer from the office";
    if (r.Missing)
        return "the office has no such document open";
    std::string text = std::to_string(r.Cells.size()) + " cells:";
    for (const auto& [at, cell] : r.Cells)
        text += " " + at + "=" + cell.Text;
    return text;
}

// The text of a cell as the sheet shows it, or none.
std::optional<std::string> TextAt(const Readback& r, const std::string& at)
{
    const auto found = r.Cells.find(at);
    return found == r.Cells.end() ? std::nullopt : std::optional<std::string>(found->second.Text);
}

class CalcOfficeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_skip.clear();
        s_failure.clear();
        if (access("/usr/bin/python3", X_OK) != 0) {
            s_skip = "/usr/bin/python3 (with python3-uno) is missing";
            return;
        }
        s_office = std::make_unique<Testing::CTestOffice>();
        bool skip = false;
        const std::string why = s_office->Start("korvu-calc-test", KORVU_CALC_MODULE_PATH, skip);
        (skip ? s_skip : s_failure) = why;
        s_module = s_office->Module;
        s_root = s_office->Root;
        s_pipe = s_office->Pipe;
    }

    static void TearDownTestSuite()
    {
        s_module.reset();
        s_office.reset();  // ends the office and removes its folders
    }

    static void EndOffice() { s_office->EndOffice(); }

    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
        if (!s_failure.empty())
            FAIL() << s_failure;
    }

    // What the reader answers; a reader that got no answer from the office (its connection
    // refused while the office is busy) asks again, a bounded number of times.
    static Readback Read(const std::string& command = "read", const std::string& workbook = "Watch.xlsx")
    {
        Readback r;
        std::string answer;
        for (int attempt = 0; attempt < kReadAttempts && answer.empty(); ++attempt)
            answer = RunProgram({"/usr/bin/python3", KORVU_CALC_READER, s_pipe, command, workbook});
        r.Ran = !answer.empty();
        std::stringstream out(answer);
        std::string line;
        while (std::getline(out, line)) {
            std::vector<std::string> f;
            std::stringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');)
                f.push_back(field);
            if (f.size() == 1 && f[0] == "missing")
                r.Missing = true;
            else if (f.size() == 2 && f[0] == "sheet")
                r.Sheets.push_back(f[1]);
            else if (f.size() >= 7 && f[0] == "cell")
                r.Cells[f[1] + "!" + f[2] + "," + f[3]] = Cell{f[4], f[5], f[6], f.size() > 7 ? f[7] : ""};
        }
        return r;
    }

    // Reads until `done` holds of a read (the office answers each read when it is ready; no
    // time is waited): true then, with that read in `last`. A bounded number of reads.
    template <typename Done>
    static bool ReadUntil(Done done, Readback& last, const std::string& command = "read",
                          const std::string& workbook = "Watch.xlsx")
    {
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            last = Read(command, workbook);
            if (done(last))
                return true;
        }
        return false;
    }

    // Closes the workbook in the office as its user would, and goes on once the office no
    // longer lists it: a document on its way out stays among the office's components for a
    // moment, and the link's next open would take that one up again.
    static void CloseInOffice(const std::string& workbook = "Watch.xlsx")
    {
        const Readback closed = Read("close", workbook);
        ASSERT_TRUE(closed.Ran && !closed.Missing) << workbook << ": " << Describe(closed);
        Readback last;
        ASSERT_TRUE(ReadUntil([](const Readback& r) { return r.Ran && r.Missing; }, last, "read", workbook))
            << workbook << " is still open in the office after its close: " << Describe(last);
    }

    CalcLinkOptions Options()
    {
        CalcLinkOptions o;
        o.PipeName = s_pipe;
        o.MayStartOffice = false;  // the office is this test's, headless
        o.HiddenDocuments = true;
        o.Reports = std::make_shared<Testing::CRecordingSheetReports>(notices);
        return o;
    }

    std::unique_ptr<CSheetLink> MakeLink(const std::string& watch, const fs::path& folder = s_root / "app")
    {
        SnapshotOptions snapshot;
        snapshot.Reports = std::make_shared<Testing::CRecordingSheetReports>(notices);
        auto link = std::make_unique<CSheetLink>(std::make_unique<CCalcSink>(s_module, Options(), snapshot),
                                                 folder.string(), &m_owner);
        OpenExcel(*link, watch);
        return link;
    }
    // As the feed takes the user's Excel command.
    static void OpenExcel(CSheetLink& link, const std::string& watch)
    {
        link.Close();
        link.OnExcelCommand();
        link.SetWorkbookName("Watch.xlsx");
        link.SetOwnerName(watch);
        link.SetEnabled(true);
    }
    static MasterRecord Master(const char* securityId, const char* symbol)
    {
        MasterRecord m{};
        std::strcpy(m.Exchange, "NSEFO");
        std::strcpy(m.SecurityID, securityId);
        std::strcpy(m.Symbol, symbol);
        return m;
    }
    static SheetRowRecord Record(const MasterRecord& master, double ltp, std::uint32_t buyQty, double percentage)
    {
        SheetRowRecord r;
        r.Master = &master;
        r.Quote.SetLastPrice(ltp);
        r.Quote.SetBestBuyQty(buyQty);
        r.Percentage = percentage;
        return r;
    }

    static constexpr int kReadAttempts = 100;
    static inline std::string s_skip;
    static inline std::string s_failure;
    static inline std::shared_ptr<CCalcModule> s_module;
    static inline fs::path s_root;
    static inline std::string s_pipe;
    static inline std::unique_ptr<Testing::CTestOffice> s_office;

    // The links' owner: counts the documents that went away.
    struct DetachCounter final : ISheetLinkOwner {
        explicit DetachCounter(int& count) : Count(count) {}
        void Notice(const std::string&) override {}
        void Detached() override { ++Count; }
        void HeaderWritten() override {}
        int& Count;
    };

    std::vector<std::string> notices;
    int detached = 0;
    DetachCounter m_owner{detached};
    const std::vector<SheetColumn> columns = {
        {"Symbol", true, 0}, {"LTP", true, 1}, {"BuyQty", true, 2}, {"Percentage", true, 3}, {"Exchange", true, 4}};
    MasterRecord nifty = Master("35001", "NIFTY");
    MasterRecord formula = Master("35002", "=1+1");
};

TEST_F(CalcOfficeTest, TheLinkWritesTheWatchSheetsOfOneWorkbook)
{
    auto main = MakeLink("Main");
    main->WriteGrid(&columns, Record(nifty, 101.25, 75, 1.5), 0, true);
    main->WriteGrid(&columns, Record(formula, 0, 0, std::nan("")), 1, true);
    main->ResumeUpdates();
    main->EndTick();
    main->UpdateRow(Record(nifty, 102.5, 80, 1.456));
    main->EndTick();
    EXPECT_TRUE(main->IsStarted());
    EXPECT_TRUE(main->HasSheet());
    EXPECT_TRUE(fs::exists(s_root / "app" / "Watch.xlsx"));
    EXPECT_TRUE(notices.empty()) << (notices.empty() ? "" : notices.front());
    EXPECT_EQ(detached, 0);

    // A second watch gets its own sheet in the same document.
    auto second = MakeLink("Second");
    second->WriteGrid(&columns, Record(nifty, 99, 1, 0.25), 0, true);
    second->ResumeUpdates();
    second->EndTick();

    const Readback r = Read();
    ASSERT_TRUE(r.Ran && !r.Missing) << Describe(r);
    EXPECT_NE(std::find(r.Sheets.begin(), r.Sheets.end(), "Main"), r.Sheets.end());
    EXPECT_NE(std::find(r.Sheets.begin(), r.Sheets.end(), "Second"), r.Sheets.end());
    struct Expect {
        const char* at;
        const char* type;
        const char* text;  // as the sheet shows it
    };
    const Expect expected[] = {
        {"Main!1,1", "TEXT", "Symbol"},      {"Main!1,2", "TEXT", "LTP"},      {"Main!1,3", "TEXT", "BuyQty"},
        {"Main!1,4", "TEXT", "Percentage"},  {"Main!1,5", "TEXT", "Exchange"}, {"Main!2,1", "TEXT", "NIFTY"},
        {"Main!2,2", "VALUE", "102.5"},      {"Main!2,3", "VALUE", "80"},      {"Main!2,4", "VALUE", "1.46"},
        {"Main!2,5", "TEXT", "NSEFO"},       {"Main!3,1", "TEXT", "=1+1"},     {"Second!2,2", "VALUE", "99"},
        {"Second!2,4", "VALUE", "0.25"},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.at);
        auto it = r.Cells.find(e.at);
        ASSERT_NE(it, r.Cells.end());
        EXPECT_EQ(it->second.Type, e.type);
        EXPECT_EQ(it->second.Text, e.text);
    }
    EXPECT_EQ(r.Cells.at("Main!2,4").Value, "1.456");  // two decimals shown, the number kept
    EXPECT_EQ(r.Cells.at("Main!2,4").Format, "0.00");
    EXPECT_EQ(r.Cells.count("Main!3,4"), 0u);  // NaN: an empty cell
}

TEST_F(CalcOfficeTest, AWorkbookLockedByAnotherOfficeGivesOneNoticeAndTheSnapshot)
{
    const fs::path folder = s_root / "locked";
    fs::create_directories(folder);
    auto link = MakeLink("Main", folder);
    link->SetWorkbookName("Locked.xlsx");
    link->WriteGrid(&columns, Record(nifty, 101, 75, 1.5), 0, true);
    link->ResumeUpdates();
    link->EndTick();
    ASSERT_TRUE(fs::exists(folder / "Locked.xlsx"));
    ASSERT_NO_FATAL_FAILURE(CloseInOffice("Locked.xlsx"));

    // Someone else's office holds it: the load gives up instead of asking in a dialog.
    std::ofstream(folder / ".~lock.Locked.xlsx#") << "Other,elsewhere,other,15.12.2026 20:45,file:///home/other/.config/libreoffice/4;";
    OpenExcel(*link, "Main");
    link->SetWorkbookName("Locked.xlsx");
    link->WriteGrid(&columns, Record(nifty, 102, 75, 1.5), 0, true);
    link->ResumeUpdates();
    link->EndTick();
    EXPECT_TRUE(link->HasSheet());
    // One line says why (the snapshot's own says where).
    ASSERT_EQ(std::count_if(notices.begin(), notices.end(),
                            [](const std::string& n) { return n.find("LibreOffice Calc") != std::string::npos; }),
              1);
    EXPECT_NE(notices[0].find((folder / "Locked.xlsx").string()), std::string::npos) << notices[0];
    EXPECT_TRUE(fs::exists(folder / "Watch-Main.xlsx"));
    const Readback after = Read("read", "Locked.xlsx");
    EXPECT_TRUE(after.Ran && after.Missing) << Describe(after);
}

// Ends the office it shares: a suite of its own, with an office of its own, so the cases
// above find theirs alive whatever order they run in.
class CalcOfficeEndTest : public CalcOfficeTest {};

TEST_F(CalcOfficeEndTest, AClosedDocumentOrAnEndedOfficeDetachesAtTheNextUpdate)
{
    auto main = MakeLink("Main");
    main->WriteGrid(&columns, Record(nifty, 101, 75, 1.5), 0, true);
    main->ResumeUpdates();
    main->EndTick();
    ASSERT_TRUE(main->HasSheet());

    ASSERT_NO_FATAL_FAILURE(CloseInOffice());
    main->UpdateRow(Record(nifty, 102, 75, 1.5));
    main->EndTick();
    main->UpdateRow(Record(nifty, 103, 75, 1.5));
    EXPECT_EQ(detached, 1);
    EXPECT_FALSE(main->HasSheet());

    // The Excel command again: the file is opened from the folder.
    OpenExcel(*main, "Main");
    main->WriteGrid(&columns, Record(nifty, 104, 75, 1.5), 0, true);
    main->ResumeUpdates();
    main->EndTick();
    ASSERT_TRUE(main->HasSheet());
    Readback shown;
    EXPECT_TRUE(ReadUntil([](const Readback& r) { return TextAt(r, "Main!2,2") == "104"; }, shown))
        << "Main!2,2 should show 104: " << Describe(shown);

    EndOffice();
    main->UpdateRow(Record(nifty, 105, 75, 1.5));
    main->EndTick();
    main->UpdateRow(Record(nifty, 106, 75, 1.5));
    EXPECT_EQ(detached, 2);

    // No office and no display to start one: the snapshot, with one notice saying why.
    OpenExcel(*main, "Main");
    main->WriteGrid(&columns, Record(nifty, 107, 75, 1.5), 0, true);
    main->EndTick();
    EXPECT_TRUE(main->HasSheet());
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.front().find("no office listens"), std::string::npos) << notices.front();
    EXPECT_TRUE(fs::exists(s_root / "app" / "Watch-Main.xlsx"));
}

}  // namespace
}  // namespace VRK::Quotix
