/*
 * Runs the snapshot sink against real files in a throwaway folder and checks what lands on disk by
 * loading it with openpyxl in a child Python process. The fixture gives a test its folder, its
 * list of notices and one set of file claims, and hands them to sinks through Options(), so sinks
 * within a test compete for the same names and report into the same list. A sink is opened on a
 * workbook, given a sheet, written to and then ended for the tick; the file is read back only
 * after that. The backend choice is tested apart, without the folder.
 */
#include "quotix/excel/xlsx_snapshot_sink.h"
#include "quotix/excel/tests/recording_sheet_reports.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "quotix/excel/sheet_link.h"
#include "recording_sink.h"

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;

// A cell as openpyxl reads it back: its type letter, value and number format.
struct ReadCell {
    std::string Type;
    std::string Value;
    std::string Format;
};
// Cells that openpyxl reads as None are left out of the map, so a count of 0 means the cell is
// empty.
struct ReadBook {
    std::vector<std::string> Sheets;
    std::map<std::string, ReadCell> Cells;  // "A1" -> cell, first sheet
};

// The script prints the sheet names on one line, then one line per filled cell with four fields
// parted by 0x1f. The path goes to the shell between single quotes, so it must contain none.
ReadBook ReadBack(const std::string& path)
{
    // The script itself uses only double quotes because the shell argument around it is
    // single-quoted. Error output joins the same pipe, so a Python traceback ends up in the
    // failure message.
    const std::string command =
        "/usr/bin/python3 -c 'import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "print(\"\\x1f\".join(wb.sheetnames))\n"
        "for row in wb.worksheets[0].iter_rows():\n"
        "    for c in row:\n"
        "        if c.value is not None:\n"
        "            print(c.coordinate, c.data_type, repr(c.value) if c.data_type == \"n\" else c.value, "
        "c.number_format, sep=\"\\x1f\")\n' '" +
        path + "' 2>&1";
    ReadBook book;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return book;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    if (pclose(pipe) != 0) {
        ADD_FAILURE() << "read back failed: " << out;
        return book;
    }
    std::istringstream lines(out);
    std::string line;
    // Empty fields are kept: n separators always give n + 1 parts, which the check for four fields
    // relies on.
    auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t at; (at = text.find('\x1f', start)) != std::string::npos; start = at + 1)
            parts.push_back(text.substr(start, at - start));
        parts.push_back(text.substr(start));
        return parts;
    };
    std::getline(lines, line);
    book.Sheets = split(line);
    while (std::getline(lines, line)) {
        auto parts = split(line);
        // A line with another number of fields is skipped, such as the tail of a text that
        // contains a line break.
        if (parts.size() == 4)
            book.Cells[parts[0]] = ReadCell{parts[1], parts[2], parts[3]};
    }
    return book;
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu-snapshot-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array rather than
        // a string literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Write permission comes back first, because entries cannot be deleted from a folder left
        // read-only by a test that ended early.
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }
    // Each call makes a new recorder, but all of them feed the same notices and share the same
    // claims; a test that wants a separate owner must replace Files.
    SnapshotOptions Options()
    {
        SnapshotOptions options;
        options.Reports = std::make_shared<Testing::CRecordingSheetReports>(notices);
        options.Files = files;
        return options;
    }
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".part")
                names.push_back(entry.path().filename());
        return names;
    }

    std::string folder;
    std::vector<std::string> notices;
    std::shared_ptr<CSnapshotFileClaims> files = std::make_shared<CSnapshotFileClaims>();
};

TEST_F(SnapshotTest, TheLinkedSheetReadsBackWithNameHeaderValuesAndTypes)
{
    // The user's own workbook lies in the folder and is never touched.
    const std::string own = folder + "/Watch.xlsx";
    // The temporary stream closes at the end of this statement, so the write time taken next is
    // final.
    std::ofstream(own) << "the user's own workbook";
    const auto before = fs::last_write_time(own);

    auto sink = std::make_unique<XlsxSnapshotSink>(Options());
    // The link takes ownership of the sink, so this pointer is good only while the link lives.
    XlsxSnapshotSink* snapshot = sink.get();
    CSheetLink link(std::move(sink), folder);
    link.SetWorkbookName("Watch.xlsx");
    link.SetOwnerName("Main");
    link.SetEnabled(true);

    MasterRecord nifty{};
    std::strcpy(nifty.Exchange, "NSEFO");
    std::strcpy(nifty.SecurityID, "35001");
    std::strcpy(nifty.Symbol, "=HYPERLINK(\"x\")");
    const std::vector<SheetColumn> columns{{"Symbol", true, 0}, {"LTP", true, 1}, {"Percentage", true, 2},
                                           {"Volume", true, 3}, {"TradedTime", true, 4}};
    SheetRowRecord record;
    record.Master = &nifty;
    record.Quote.SetLastPrice(101.25);
    // This is above 2147483647, so a volume squeezed through a signed 32-bit integer would show up
    // in D2.
    record.Quote.SetVolume(4000000000u);
    record.Percentage = 1.5;
    // Grid row 0 lands in sheet row 2, because the header takes row 1; grid row 1 below therefore
    // lands in row 3.
    link.WriteGrid(&columns, record, 0, true);
    link.ResumeUpdates();
    // Row 0 already had the price 101.25, so B2 checks that a later NaN removes a value, while B3
    // checks a row that starts with NaN.
    record.Quote.SetLastPrice(std::numeric_limits<double>::quiet_NaN());
    link.UpdateRow(record);
    link.WriteGrid(&columns, record, 1, true);
    link.EndTick();

    ASSERT_EQ(snapshot->FilePath(), folder + "/Watch-Main.xlsx");
    const ReadBook book = ReadBack(snapshot->FilePath());
    EXPECT_EQ(book.Sheets, std::vector<std::string>{"Main"});
    struct Expected {
        const char* at;
        const char* type;
        const char* value;
    };
    const Expected expected[] = {
        {"A1", "s", "Symbol"}, {"B1", "s", "LTP"}, {"C1", "s", "Percentage"}, {"D1", "s", "Volume"},
        {"E1", "s", "TradedTime"}, {"A2", "s", "=HYPERLINK(\"x\")"}, {"C2", "n", "1.5"},
        {"D2", "n", "4000000000"}, {"E2", "s", "05:30:00"}, {"A3", "s", "=HYPERLINK(\"x\")"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.at);
        auto it = book.Cells.find(e.at);
        // This must stop the test, since the lines below dereference the iterator.
        ASSERT_NE(it, book.Cells.end());
        EXPECT_EQ(it->second.Type, e.type);
        EXPECT_EQ(it->second.Value, e.value);
    }
    EXPECT_EQ(book.Cells.at("C2").Format, "0.00");
    EXPECT_EQ(book.Cells.count("B2"), 0u);  // the NaN price is an empty cell
    EXPECT_EQ(book.Cells.count("B3"), 0u);

    EXPECT_EQ(fs::last_write_time(own), before);
    std::ifstream in(own);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own workbook");
    EXPECT_EQ(notices.size(), 1u);  // where the snapshot goes
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(SnapshotTest, WatchNamesBecomeSheetAndFileNames)
{
    struct Case {
        std::string watch;
        std::string sheet;  // empty: no snapshot file
    };
    // The length limit counts characters, not bytes: 30 a's and two é make 32 characters, and the
    // cut to 31 keeps one whole é, 32 bytes in all. The last two names leave nothing usable once
    // cleaned.
    const Case cases[] = {
        {"Nifty [Weekly]*?:/\\", "Nifty Weekly"},
        {std::string(40, 'x'), std::string(31, 'x')},
        {std::string(30, 'a') + "\xc3\xa9\xc3\xa9", std::string(30, 'a') + "\xc3\xa9"},
        {"..", ""},
        {"/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.watch);
        notices.clear();
        XlsxSnapshotSink sink(Options());
        sink.OpenWorkbook(folder, "Watch.xlsx");
        // Selecting succeeds even for a name that gives no file; only the empty path and the
        // single notice tell the difference.
        ASSERT_EQ(sink.SelectSheet(c.watch), SinkAnswer::Done);
        sink.WriteText(1, 1, "x");
        sink.EndTick();
        EXPECT_EQ(notices.size(), 1u);
        if (c.sheet.empty()) {
            EXPECT_TRUE(sink.FilePath().empty());
            continue;
        }
        EXPECT_EQ(sink.FilePath(), folder + "/Watch-" + c.sheet + ".xlsx");
        EXPECT_EQ(ReadBack(sink.FilePath()).Sheets, std::vector<std::string>{c.sheet});
    }
    // The sheet selected again (every re-queue) brings no new notice.
    notices.clear();
    XlsxSnapshotSink again(Options());
    again.OpenWorkbook(folder, "Watch.xlsx");
    again.SelectSheet("Again");
    again.SelectSheet("Again");
    EXPECT_EQ(notices.size(), 1u);

    // Two watches whose names clean up alike never share a file.
    XlsxSnapshotSink first(Options()), second(Options());
    first.OpenWorkbook(folder, "Watch.xlsx");
    second.OpenWorkbook(folder, "Watch.xlsx");
    // Both names clean up to "AB", and the first sink still holds its claim when the second one
    // asks.
    first.SelectSheet("A:B");
    second.SelectSheet("AB");
    EXPECT_NE(first.FilePath(), second.FilePath());
    // Copied now, because the first sink is released before the last comparison.
    const std::string firstPath = first.FilePath();

    // The names belong to their owner: a sink of another one (another plug-in instance, a
    // test beside the program) sees none of them, and a released name is free again.
    SnapshotOptions apart = Options();
    apart.Files = nullptr;
    XlsxSnapshotSink other(apart);
    other.OpenWorkbook(folder, "Watch.xlsx");
    other.SelectSheet("AB");
    EXPECT_EQ(other.FilePath(), firstPath);
    first.Release();
    XlsxSnapshotSink third(Options());
    third.OpenWorkbook(folder, "Watch.xlsx");
    third.SelectSheet("AB");
    EXPECT_EQ(third.FilePath(), firstPath);
}

TEST_F(SnapshotTest, LongTextIsCutAtACharacterAndEqualsStayText)
{
    std::string longText;
    while (longText.size() < 40000)
        longText += "\xe2\x82\xb9";  // a three-byte character
    // Each character takes three bytes, and 32767 / 3 leaves a remainder: 10922 whole characters
    // make 32766 bytes, and one byte more would split the next.
    EXPECT_EQ(CutAtCharacter(longText, 32767).size(), 32766u);

    XlsxSnapshotSink sink(Options());
    sink.OpenWorkbook(folder, "Watch.xlsx");
    sink.SelectSheet("Long");
    sink.WriteText(1, 1, longText);
    sink.WriteText(1, 2, "=1+1");
    sink.EndTick();
    const ReadBook book = ReadBack(sink.FilePath());
    EXPECT_EQ(book.Cells.at("A1").Value.size(), 32766u);
    EXPECT_EQ(book.Cells.at("B1").Type, "s");
    EXPECT_EQ(book.Cells.at("B1").Value, "=1+1");
}

TEST_F(SnapshotTest, AnInterruptedWriteLeavesTheLastSnapshotWhole)
{
    bool crash = false;
    SnapshotOptions options = Options();
    // Returning false stops the write just before the rename. The flag is captured by reference,
    // so flipping it later changes what the sink meets.
    options.BeforeRename = [&](const std::string&) { return !crash; };
    XlsxSnapshotSink sink(options);
    sink.OpenWorkbook(folder, "Watch.xlsx");
    sink.SelectSheet("Main");
    sink.WriteNumber(2, 1, 1);
    sink.EndTick();

    crash = true;
    sink.WriteNumber(2, 1, 2);
    sink.EndTick();
    EXPECT_EQ(ReadBack(sink.FilePath()).Cells.at("A2").Value, "1");
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(notices.size(), 2u);  // where it goes; the failure

    // Nothing changed: no new attempt. The next change writes again.
    crash = false;
    // The hook would now let a write through, so finding 1 and not 2 shows that the failed value
    // was not tried again.
    sink.EndTick();
    EXPECT_EQ(ReadBack(sink.FilePath()).Cells.at("A2").Value, "1");
    sink.WriteNumber(2, 1, 3);
    sink.EndTick();
    EXPECT_EQ(ReadBack(sink.FilePath()).Cells.at("A2").Value, "3");
}

TEST_F(SnapshotTest, AFolderThatCannotBeWrittenGivesOneNoticeAndNoPartialFile)
{
    XlsxSnapshotSink sink(Options());
    sink.OpenWorkbook(folder + "/gone", "Watch.xlsx");
    sink.SelectSheet("Main");
    for (int tick = 0; tick < 3; ++tick) {
        // The value differs at each tick, so every EndTick has something new to write and fails
        // again, yet only the first failure adds a notice to the one about the location.
        sink.WriteNumber(2, 1, tick);
        sink.EndTick();
    }
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].find(folder + "/gone/Watch-Main.xlsx"), std::string::npos) << notices[1];
    // The sink must not create a missing folder by itself.
    EXPECT_FALSE(fs::exists(folder + "/gone"));

    // The folder comes back: the next changed tick writes.
    fs::create_directory(folder + "/gone");
    sink.WriteNumber(2, 1, 9);
    sink.EndTick();
    EXPECT_EQ(ReadBack(sink.FilePath()).Cells.at("A2").Value, "9");
}

TEST_F(SnapshotTest, AReadOnlyFolderGivesOneNoticeAndNoPartialFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    XlsxSnapshotSink sink(Options());
    sink.OpenWorkbook(folder, "Watch.xlsx");
    sink.SelectSheet("Main");
    // Read and search rights stay, so the folder can still be looked into; only creating files in
    // it is barred.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    for (int tick = 0; tick < 2; ++tick) {
        sink.WriteNumber(2, 1, tick);
        sink.EndTick();
    }
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(notices.size(), 2u);
    // Stricter than looking for leftovers: neither a partial file nor a finished workbook may be
    // there.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(SinkFactoryTest, TheLiveBackendWhenItStartsElseTheSnapshot)
{
    using Testing::RecordingSink;
    // The temporary sink lives until the end of the full expression, so the cast pointer is still
    // valid when compared.
    EXPECT_NE(dynamic_cast<XlsxSnapshotSink*>(MakeSpreadsheetSink({}, {}).get()), nullptr);
    bool asked = false;
    // The flag shows that the factory was really called and its null answer led to the snapshot,
    // not that it was passed over.
    auto none = MakeSpreadsheetSink([&]() -> std::unique_ptr<ISpreadsheetSink> {
        asked = true;
        return nullptr;
    }, {});
    EXPECT_TRUE(asked);
    EXPECT_NE(dynamic_cast<XlsxSnapshotSink*>(none.get()), nullptr);
    RecordingSink::Log log;
    auto live = MakeSpreadsheetSink([&] { return std::make_unique<RecordingSink>(log); }, {});
    EXPECT_NE(dynamic_cast<RecordingSink*>(live.get()), nullptr);
    // A backend that is there but does not start: the snapshot.
    log = RecordingSink::Log{};
    log.FailAt = 1;
    auto failed = MakeSpreadsheetSink([&] { return std::make_unique<RecordingSink>(log); }, {});
    EXPECT_NE(dynamic_cast<XlsxSnapshotSink*>(failed.get()), nullptr);
}

}  // namespace
}  // namespace VRK::Quotix
