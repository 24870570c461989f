// The CSV watch import: the mapping file read and written, the key each CSV line gives,
// where each row lands in a recording watch, and the refusals that leave the watch and
// the files as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>
#include <cstring>
#include <sstream>

#include "platform/file_util.h"
#include "quotix/model/watch_import_format.h"
#include "quotix/shell/watch_import.h"

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Spill(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class TempFolder {
public:
    TempFolder()
    {
        m_path = fs::temp_directory_path() / ("korvu_import_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// ---- the format file ---------------------------------------------------------------------

TEST(WatchFormat, ReadsLinesByItsOwnRules)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<WatchFormatEntry> expected;
    };
    const std::vector<Case> cases = {
        {"four fields", "Exchange,2,ddMMMyyyy,NSECM", {{"Exchange", "2", "ddMMMyyyy", "NSECM"}}},
        {"no comma is no entry", "just text\nA,5,,", {{"A", "5", "", ""}}},
        {"missing fields empty", "A,1\nB,", {{"A", "1", "", ""}, {"B", "", "", ""}}},
        {"text after the last comma is the last field", "A,1,d,v w ", {{"A", "1", "d", "v w "}}},
        {"a fifth field is not kept", "A,1,d,v,extra", {{"A", "1", "d", "v"}}},
        {"no trimming", " A , 2 ,x,", {{" A ", " 2 ", "x", ""}}},
        {"CRLF lines", "A,2,,\r\nB,5,,\r\n", {{"A", "2", "", ""}, {"B", "5", "", ""}}},
        {"empty lines skipped", "\n\nA,2\n\r\n", {{"A", "2", "", ""}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseWatchFormat(c.text), c.expected) << c.name;
}

TEST(WatchFormat, ThreeRowsRoundTripWithNoFinalLineEnd)
{
    const std::vector<WatchFormatEntry> rows = {
        {"Exchange", "2", "ddMMMyyyy", ""}, {"SecurityId", "5", "", "0"}, {"Remark", "", "dd", "x"}};
    std::u16string refusal;
    const auto text = FormatWatchFormat(rows, &refusal);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Exchange,2,ddMMMyyyy,\nSecurityId,5,,0\nRemark,,dd,x");
    EXPECT_EQ(ParseWatchFormat(*text), rows);
}

TEST(WatchFormat, ACellHoldingACommaOrLineBreakIsRefusedNamingItsRow)
{
    for (const std::string cell : {"a,b", "a\nb", "a\rb"}) {
        const std::vector<WatchFormatEntry> rows = {{"A", "1", "", ""}, {"B", "2", cell, ""}};
        std::u16string refusal;
        EXPECT_FALSE(FormatWatchFormat(rows, &refusal));
        EXPECT_NE(refusal.find(u"Row 2"), std::u16string::npos);
    }
}

TEST(WatchFormat, SaveReplacesTheFileWholeOrLeavesItAsItWas)
{
    TempFolder folder;
    const fs::path file = folder / "Watch.Format";
    Spill(file, "Old,2,,\nOld,5,,");
    std::u16string refusal;

    // A refused cell: the old file stays byte for byte.
    EXPECT_FALSE(SaveWatchFormatFile(file.string(), {{"A", "1,2", "", ""}}, &refusal));
    EXPECT_EQ(Slurp(file), "Old,2,,\nOld,5,,");

    // A folder that cannot be written (a file stands where the folder should be).
    Spill(folder / "blocker", "x");
    EXPECT_FALSE(SaveWatchFormatFile((folder / "blocker" / "Watch.Format").string(), {{"A", "1", "", ""}}, &refusal));
    EXPECT_NE(refusal.find(u"cannot be written"), std::u16string::npos);

    ASSERT_TRUE(SaveWatchFormatFile(file.string(), {{"E", "2", "", ""}, {"S", "5", "", ""}}, &refusal));
    EXPECT_EQ(Slurp(file), "E,2,,\nS,5,,");
    std::vector<WatchFormatEntry> loaded;
    ASSERT_TRUE(LoadWatchFormatFile(file.string(), loaded));
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_FALSE(LoadWatchFormatFile((folder / "missing").string(), loaded));
    EXPECT_TRUE(loaded.empty());
}

TEST(WatchFormat, TheBoxNamesTheFileElseTheAppFolderOne)
{
    TempFolder home;
    ::setenv(Platform::kHomeVariable, (home / "").string().c_str(), 1);
    EXPECT_EQ(WatchFormatPath("/tmp/mine.fmt"), "/tmp/mine.fmt");
    const std::string fallback = WatchFormatPath("");
    ::unsetenv(Platform::kHomeVariable);
    EXPECT_EQ(fs::path(fallback), home / "Data/Profile/Watch/Watch.Format");
}

TEST(WatchFormat, AddAndDeletePositions)
{
    // selected, rows -> index of the new row
    EXPECT_EQ(FormatAddPosition(-1, 0), 0);
    EXPECT_EQ(FormatAddPosition(-1, 4), 4);  // no selection: the end
    EXPECT_EQ(FormatAddPosition(0, 4), 4);   // the first row selected: the end
    EXPECT_EQ(FormatAddPosition(2, 4), 3);   // the third: right after it
    EXPECT_EQ(FormatAddPosition(3, 4), 4);
    // current, rows left -> current
    EXPECT_EQ(FormatCurrentAfterDelete(1, 3), 1);
    EXPECT_EQ(FormatCurrentAfterDelete(4, 3), 2);
    EXPECT_EQ(FormatCurrentAfterDelete(0, 0), -1);
    EXPECT_EQ(FormatCurrentAfterDelete(-1, 2), 0);
}

// ---- CSV lines -----------------------------------------------------------------------------

TEST(CsvImport, SplitsAsAStreamSplitByDelimiter)
{
    using V = std::vector<std::string_view>;
    EXPECT_EQ(SplitCsvLine(""), V{});
    EXPECT_EQ(SplitCsvLine("a"), V{"a"});
    EXPECT_EQ(SplitCsvLine("a,,b"), (V{"a", "", "b"}));
    EXPECT_EQ(SplitCsvLine("a,b,"), (V{"a", "b"}));
    EXPECT_EQ(SplitCsvLine(","), V{""});
    EXPECT_EQ(SplitCsvLine(",,"), (V{"", ""}));
}

TEST(CsvImport, ColumnNumbersFollowAtoi)
{
    const std::vector<std::pair<const char*, int>> cases = {
        {"2", 2}, {"2x", 2}, {"x", 0}, {"", 0}, {" 5", 5}, {"+3", 3}, {"-1", -1}, {"99999999999", 2147483647}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(AtoiPrefix(text), value) << text;
    EXPECT_TRUE(ImportColumnsFrom({{"", "2x", "", ""}, {"", "5", "", ""}}).Complete());
    EXPECT_FALSE(ImportColumnsFrom({{"", "x", "", ""}, {"", "5", "", ""}}).Complete());
    EXPECT_FALSE(ImportColumnsFrom({{"", "2", "", ""}}).Complete());
    EXPECT_FALSE(ImportColumnsFrom({{"", "2", "", ""}, {"", "-5", "", ""}}).Complete());
}

TEST(CsvImport, EachLineGivesAKeyOrIsSkipped)
{
    const ImportColumns columns{2, 5};
    using Kind = CsvLineKey::Kind;
    struct Case {
        const char* line;
        Kind kind;
        const char* exchange;
        const char* securityId;
    };
    const std::string long49(49, 'E');
    const std::vector<Case> cases = {
        {"x,NSEFO,y,z,35001", Kind::Key, "NSEFO", "35001"},
        {"x,NSEFO,y,z,35001\r", Kind::Key, "NSEFO", "35001"},
        {"x,NSEFO,y,z,35001,more", Kind::Key, "NSEFO", "35001"},
        {"x,\"NSEFO\",y,z,\"35001\"", Kind::Key, "\"NSEFO\"", "\"35001\""},  // no quoting: taken as it stands
        {"x,,y,z,35001", Kind::Key, "", "35001"},
        {"x,NSEFO,y,z,", Kind::Skipped, "", ""},   // the final empty piece does not count
        {"x,NSEFO,y,z", Kind::Skipped, "", ""},
        {"NSEFO", Kind::Skipped, "", ""},          // one field: never the previous line's key
        {"", Kind::Blank, "", ""},
        {"\r", Kind::Blank, "", ""},
    };
    for (const Case& c : cases) {
        const CsvLineKey read = ReadCsvLineKey(c.line, columns);
        EXPECT_EQ(read.Result, c.kind) << c.line;
        if (c.kind == Kind::Key) {
            EXPECT_EQ(read.Key, ScriptKey(c.exchange, c.securityId)) << c.line;
        }
        if (c.kind == Kind::Skipped) {
            EXPECT_FALSE(read.Why.empty());
        }
    }
    const CsvLineKey cut = ReadCsvLineKey("a," + long49 + ",c,d,1", columns);
    EXPECT_EQ(std::string(cut.Key.Exchange), std::string(48, 'E'));
}

// ---- placing the rows ----------------------------------------------------------------------

struct RecordingTarget : IWatchImportTarget {
    bool selection = false;
    bool current = false;
    bool sorted = false;
    std::vector<std::string> calls;
    bool HasSelection() const override { return selection; }
    bool HasCurrentRow() const override { return current || selection; }
    bool IsSortedOrGrouped() const override { return sorted; }
    void InsertScriptRowBefore(WatchRow& row, bool beginEdit, bool select, bool focus) override
    {
        calls.push_back(std::string("before ") + row.Key.SecurityID + (row.Master ? " found" : " unresolved") +
                        (beginEdit ? " edit" : "") + (select ? " select" : "") + (focus ? " focus" : ""));
    }
    void AddScriptRow(WatchRow& row, bool select, bool focus) override
    {
        calls.push_back(std::string("add ") + row.Key.SecurityID + (select ? " select" : "") + (focus ? " focus" : ""));
    }
    void AdjustLayout() override { calls.push_back("layout"); }
};

// The host's master of the contracts a test adds, and the lines the import logs.
struct Master final : IWatchImportHost {
    std::map<std::string, MasterRecord> known;
    std::vector<std::string> log;
    const MasterRecord* FindContract(const ScriptKey& key) override
    {
        const auto it = known.find(std::string(key.Exchange) + "|" + key.SecurityID);
        return it == known.end() ? nullptr : &it->second;
    }
    void Log(const std::string& line) override { log.push_back(line); }
    void Add(const char* exchange, const char* id)
    {
        MasterRecord& record = known[std::string(exchange) + "|" + id];
        std::strncpy(record.Exchange, exchange, sizeof record.Exchange - 1);
        std::strncpy(record.SecurityID, id, sizeof record.SecurityID - 1);
    }
};

const char* kCsv =
    "Name,Exchange,Kind,Lot,SecurityId\n"  // the header: unresolved like any unknown line
    "NIFTY,NSEFO,FUT,50,35001\n"
    "\n"
    "BANK,NSEFO,FUT,25,35002\r\n"
    "short,NSEFO\n"
    "ODD,XXSEG,FUT,1,9\n"  // an unknown segment
    "NIFTY,NSEFO,FUT,50,35001";  // a duplicate: the watch shows it twice, as typed twice

TEST(CsvImport, RowsGoBeforeTheSelectionInFileOrderOrAtTheEnd)
{
    struct Case {
        const char* name;
        bool selection, current;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"selection", true, true,
         {"before SecurityId unresolved focus", "before 35001 found focus", "before 35002 found focus",
          "before 9 unresolved focus", "before 35001 found focus", "layout"}},
        {"current row only", false, true,
         {"before SecurityId unresolved focus", "add 35001 focus", "add 35002 focus", "before 9 unresolved focus",
          "add 35001 focus", "layout"}},
        {"neither", false, false, {"add 35001 focus", "add 35002 focus", "add 35001 focus", "layout"}},
    };
    Master master;
    master.Add("NSEFO", "35001");
    master.Add("NSEFO", "35002");
    for (const Case& c : cases) {
        RecordingTarget target;
        target.selection = c.selection;
        target.current = c.current;
        std::vector<std::string>& log = master.log;
        log.clear();
        CWatchImport import(master);
        std::u16string message;
        EXPECT_EQ(import.ImportText(kCsv, {2, 5}, &target, message), ImportOutcome::Done);
        EXPECT_EQ(target.calls, c.calls) << c.name;
        const ImportSummary& s = import.Summary();
        EXPECT_EQ(s.LinesRead, 6) << c.name;
        EXPECT_EQ(s.Added, 3);
        EXPECT_EQ(s.Unresolved + s.Dropped, 2);
        EXPECT_EQ(s.Skipped, 1);
        // The skipped line is named in the log and in the box.
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log[0].find("line 5"), std::string::npos) << log[0];
        EXPECT_NE(message.find(u"1 skipped"), std::u16string::npos);
        EXPECT_NE(message.find(u"line 5"), std::u16string::npos);
    }
}

// The box lists the skipped lines up to its limit of five, and says "..." only past it.
TEST(CsvImport, TheSkippedLinesShownStopAtTheirLimit)
{
    struct Case {
        int skipped;
        std::size_t shown;
        bool more;
    };
    const Case cases[] = {{4, 4, false}, {5, 5, false}, {6, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipped);
        std::string csv = "NIFTY,NSEFO,FUT,50,35001\n";
        for (int i = 0; i < c.skipped; ++i)
            csv += "short,NSEFO\n";
        Master none;  // no contract known
        CWatchImport import(none);
        std::u16string message;
        EXPECT_EQ(import.ImportText(csv, {2, 5}, nullptr, message), ImportOutcome::Done);
        const ImportSummary& s = import.Summary();
        EXPECT_EQ(s.Skipped, c.skipped);
        ASSERT_EQ(s.SkippedLines.size(), c.shown);
        EXPECT_EQ(s.SkippedLines.back().rfind("line " + std::to_string(c.shown + 1) + ":", 0), 0u)
            << s.SkippedLines.back();
        const std::u16string box = s.BoxText();
        EXPECT_EQ(box.ends_with(u"\n..."), c.more);
        std::size_t listed = 0;
        for (std::size_t at = box.find(u"\nline "); at != std::u16string::npos; at = box.find(u"\nline ", at + 1))
            ++listed;
        EXPECT_EQ(listed, c.shown);
    }
}

TEST(CsvImport, ASortedGridTakesNothingWhenARowWouldGoBeforeTheCurrentOne)
{
    Master master;
    master.Add("NSEFO", "35001");
    RecordingTarget target;
    target.sorted = true;
    target.selection = true;
    CWatchImport import(master);
    std::u16string message;
    EXPECT_EQ(import.ImportText(kCsv, {2, 5}, &target, message), ImportOutcome::GridSorted);
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(message, u" Please Remove Sorting Mode ");

    // Sorted but every row appended: nothing needs the current row.
    RecordingTarget appendOnly;
    appendOnly.sorted = true;
    EXPECT_EQ(import.ImportText("a,NSEFO,b,c,35001", {2, 5}, &appendOnly, message), ImportOutcome::Done);
    EXPECT_EQ(appendOnly.calls, (std::vector<std::string>{"add 35001 focus", "layout"}));
    EXPECT_TRUE(message.empty());
}

TEST(CsvImport, MissingOrUnmappedFilesStopBeforeAnyRow)
{
    TempFolder folder;
    const std::string csv = (folder / "list.csv").string();
    const std::string format = (folder / "Watch.Format").string();
    Spill(csv, "a,NSEFO,b,c,35001\n");
    Master master;
    master.Add("NSEFO", "35001");
    const std::vector<std::string>& log = master.log;
    CWatchImport import(master);
    RecordingTarget target;
    std::u16string message;

    EXPECT_EQ(import.ImportFile(csv, format, &target, message), ImportOutcome::NoMapping);
    EXPECT_NE(message.find(u"Watch.Format"), std::u16string::npos);

    Spill(format, "Exchange,2,,\nSecurityId,x,,");
    EXPECT_EQ(import.ImportFile(csv, format, &target, message), ImportOutcome::Unmapped);

    Spill(format, "Exchange,2,,\r\nSecurityId,5,,");
    EXPECT_EQ(import.ImportFile((folder / "none.csv").string(), format, &target, message), ImportOutcome::NoCsv);
    EXPECT_NE(message.find(u"none.csv"), std::u16string::npos);
    EXPECT_TRUE(target.calls.empty());

    EXPECT_EQ(import.ImportFile(csv, format, &target, message), ImportOutcome::Done);
    EXPECT_TRUE(message.empty());  // nothing skipped: no box
    EXPECT_EQ(target.calls, (std::vector<std::string>{"add 35001 focus", "layout"}));
    EXPECT_NE(log.back().find("1 lines read, 1 rows added, 0 unresolved"), std::string::npos) << log.back();
}

}  // namespace
}  // namespace VRK::Quotix
