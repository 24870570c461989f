// The error-report profile's daily slots, the received reports and their badge, and the
// Notification grid's rules, without a display, over real files in a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "platform/tests/temp_folder.h"
#include "positions/error_report/error_report_book.h"
#include "positions/error_report/error_report_profile.h"
#include "positions/error_report/error_report_rules.h"
#include "positions/reference/profile_folder.h"
#include "positions/tests/position_notice_sink_fake.h"

namespace VRK::KORV {
namespace {

using VRK::Net::ErrorReportRecord;
using VRK::Test::CTempFolder;

// 2026-12-14 11:00 in Asia/Kolkata.
constexpr std::int64_t kToday = 1'797'226'200;

// Binary mode brings zero bytes and "\r\n" back exactly as they lie in the file, which the slot
// and CSV comparisons rely on. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ErrorReportRecord Report(std::int32_t rno, const char* status = "Failed", const char* dll = "RMSFileImport")
{
    ErrorReportRecord r;
    r.ReportNumber = rno;
    CopyFixedText(r.Status, sizeof r.Status, status);
    CopyFixedText(r.Exchange, sizeof r.Exchange, "NSEFO");
    CopyFixedText(r.PathOrName, sizeof r.PathOrName, dll);
    CopyFixedText(r.MessageText, sizeof r.MessageText, "bad file");
    // The last digit of the time is the report number's last digit: report 3 gets 10:00:03, which
    // the CSV test expects, and report 17 gets 10:00:07.
    CopyFixedText(r.Time, sizeof r.Time, "14-12-2026 10:00:0" + std::to_string(rno % 10));
    return r;
}

// One run of the program: its profile and book over the same folder.
struct ProgramRun {
    // The book is built on the profile, so the profile is declared first: it is constructed before
    // the book and destroyed after it.
    explicit ProgramRun(const std::string& root) : book(profile, root)
    {
        // The clock is fixed before the reports are enabled, so the profile works on the file of
        // 20261214 whatever day the tests run.
        profile.SetClock([] { return kToday; });
        book.EnableErrorReports();
    }
    CErrorReportProfile profile;
    CErrorReportBook book;
};

TEST(ErrorReportProfile, SlotIsTheHandAssembledBytes)
{
    const std::uint8_t expected[] = {0x23, 0x01, 0x00, 0x00, 0x00, 0x23, 0x11, 0x27, 0x17, 0x00, 0x23,
                                     0x12, 0x27, 0xFA, 0x01, 0x23, 0x3B, 0x4E, 0x11, 0x00, 0x00, 0x00,
                                     0x23, 0xA6, 0x13, 0x01, 0x23, 0xA2, 0x4E, 0x07, 0x00, 0x00, 0x00};
    VRK::Base::CTagValueMessage message;
    CErrorReportProfile::EncodeSlot(17, 1, 7, message);
    // The size is asserted first because the comparison below reads all 33 expected bytes from the
    // message.
    ASSERT_EQ(message.GetSize(), sizeof expected);
    EXPECT_EQ(std::memcmp(message.GetData(), expected, sizeof expected), 0);
}

// A report's slot starts at its number times the slot size, so the file can be changed one report
// at a time. Hiding report 17 puts a record into slot 17, and saving the last report number puts
// one into slot 0.
TEST(ErrorReportProfile, SlotsLieAtTheirReportNumbers)
{
    CTempFolder folder;
    ProgramRun run(folder.Path());
    EXPECT_EQ(run.profile.GetFullPath(), folder.Path() + "/Data/ErrorReportProfile/ErrorReportProfile_20261214.qrf");
    // The number is set before report 17 is hidden because a slot carries the last report number
    // along with its own: slot 17 is expected to hold 17, hidden, 7.
    run.profile.SetLastReportNumber(7);
    ASSERT_TRUE(run.profile.SetReportHidden(17, true));
    ASSERT_TRUE(run.profile.SaveLastReportNumber());
    const std::string bytes = ReadBytes(run.profile.GetFullPath());
    // Slots count from 0, so a file whose last written slot is 17 is 18 slots long.
    ASSERT_EQ(bytes.size(), 18u * kErrorReportSlotSize);
    VRK::Base::CTagValueMessage slot17;
    CErrorReportProfile::EncodeSlot(17, 1, 7, slot17);
    EXPECT_EQ(bytes.substr(17 * kErrorReportSlotSize),
              std::string(reinterpret_cast<const char*>(slot17.GetData()), 33));
    VRK::Base::CTagValueMessage slot0;
    CErrorReportProfile::EncodeSlot(0, 0, 7, slot0);
    EXPECT_EQ(bytes.substr(0, 33), std::string(reinterpret_cast<const char*>(slot0.GetData()), 33));
    EXPECT_EQ(bytes[33], '\0');  // slots never written stay zero
}

// Number 0 is no report, since slot 0 holds the last report number; a negative number has no slot,
// and the third one lies just past the highest record index. A refusal must leave no trace,
// neither a hidden mark in memory nor a byte in the file.
TEST(ErrorReportProfile, ReportNumbersOutOfRangeAreRefused)
{
    CTempFolder folder;
    ProgramRun run(folder.Path());
    EXPECT_FALSE(run.profile.SetReportHidden(0, true));
    EXPECT_FALSE(run.profile.SetReportHidden(-3, true));
    EXPECT_FALSE(run.profile.SetReportHidden(static_cast<std::int32_t>(VRK::Base::kMaxRecordIndex) + 1, true));
    EXPECT_FALSE(run.profile.AnyHidden());
    EXPECT_EQ(std::filesystem::file_size(run.profile.GetFullPath()), 0u);
}

TEST(ErrorReports, AHiddenReportStaysHiddenAcrossARestart)
{
    CTempFolder folder;
    {
        // The inner scope ends the first run before the second one opens the folder, so the second
        // knows only what had reached the file.
        ProgramRun run(folder.Path());
        run.book.OnReportRecord(Report(16));
        run.book.OnReportRecord(Report(17));
        run.book.OnDownloadEnded();
        CErrorReportGridRules rules(run.book, nullptr);
        rules.FillGrid();
        ASSERT_EQ(rules.Rows().size(), 2u);
        rules.ToggleShowHide(*rules.FindRow(17));  // Space on an unchecked row hides it
        // FindRow gives an optional row index; it is empty once the hidden row has left the grid.
        EXPECT_FALSE(rules.FindRow(17));
        EXPECT_FALSE(rules.ShowAllChecked());
    }
    ProgramRun run(folder.Path());
    run.book.OnReportRecord(Report(16));
    run.book.OnReportRecord(Report(17));
    run.book.OnDownloadEnded();
    CErrorReportGridRules rules(run.book, nullptr);
    rules.FillGrid();
    ASSERT_EQ(rules.Rows().size(), 1u);
    EXPECT_EQ(rules.Rows()[0].RNo, 16);
    EXPECT_FALSE(rules.ShowAllChecked());
    rules.ShowHidden(true);
    // Asserted, because the lines below dereference the result.
    ASSERT_TRUE(rules.FindRow(17));
    EXPECT_TRUE(rules.Rows()[static_cast<std::size_t>(*rules.FindRow(17))].ShowHide);
    // Clicking the checked box shows it again for good.
    rules.ToggleShowHide(*rules.FindRow(17));
    EXPECT_FALSE(rules.Rows()[static_cast<std::size_t>(*rules.FindRow(17))].ShowHide);
    EXPECT_TRUE(rules.ShowAllChecked());
    EXPECT_FALSE(run.profile.IsHidden(17));
}

// Reports 3, 4 and 5 arrive and 4 is hidden straight in the profile, not through the grid. The
// fill therefore has to ask the profile: it lists two rows, three while hidden ones are shown, and
// two again afterwards.
TEST(ErrorReports, ShowAllOffRemovesTheHiddenRows)
{
    CTempFolder folder;
    ProgramRun run(folder.Path());
    for (int rno : {3, 4, 5})
        run.book.OnReportRecord(Report(rno));
    run.book.OnDownloadEnded();
    ASSERT_TRUE(run.profile.SetReportHidden(4, true));
    CErrorReportGridRules rules(run.book, nullptr);
    rules.FillGrid();
    EXPECT_EQ(rules.Rows().size(), 2u);
    rules.ShowHidden(true);
    EXPECT_EQ(rules.Rows().size(), 3u);
    rules.ShowHidden(false);
    EXPECT_EQ(rules.Rows().size(), 2u);
    EXPECT_FALSE(rules.FindRow(4));
}

TEST(ErrorReports, RestartTheSameDayBadgeOne)
{
    CTempFolder folder;
    {
        ProgramRun run(folder.Path());
        for (int rno : {5, 6, 7})
            run.book.OnReportRecord(Report(rno));
        run.book.OnDownloadEnded();
        EXPECT_EQ(run.book.BadgeCount(), 3);
        // Opening the window clears the badge and stores the highest number seen, 7, which the
        // next run reads back.
        run.book.OnWindowOpened();
        EXPECT_EQ(run.book.BadgeCount(), 0);
    }
    ProgramRun run(folder.Path());
    EXPECT_EQ(run.profile.LastReportNumber(), 7);
    // Starts at a value no badge can have, so a hook that was not called would show.
    int shown = -1;
    run.book.SetBadgeHook([&shown](int count) { shown = count; });
    // The server's download repeats the day's reports. Of 5, 6, 7 and 8 just the last lies above
    // the stored 7, so the badge is 1.
    for (int rno : {5, 6, 7, 8})
        run.book.OnReportRecord(Report(rno));
    run.book.OnDownloadEnded();
    EXPECT_EQ(run.book.BadgeCount(), 1);
    EXPECT_EQ(shown, 1);
}

// Three reports take three ways: 8 is counted and listed, 9 is marked deleted and so is counted
// and kept but gets no row, and 10 is a "Success" that is neither counted nor kept. That gives a
// badge of 2 with one row in the grid.
TEST(ErrorReports, ADeletedReportIsCountedButNotListed)
{
    CTempFolder folder;
    ProgramRun run(folder.Path());
    ErrorReportRecord deleted = Report(9);
    deleted.Deleted = 1;
    run.book.OnReportRecord(Report(8));
    run.book.OnReportRecord(deleted);
    run.book.OnReportRecord(Report(10, "Success"));
    run.book.OnDownloadEnded();
    EXPECT_EQ(run.book.BadgeCount(), 2);
    EXPECT_EQ(run.book.Received().size(), 2u);  // the "Success" one is dropped
    CErrorReportGridRules rules(run.book, nullptr);
    rules.FillGrid();
    ASSERT_EQ(rules.Rows().size(), 1u);
    EXPECT_EQ(rules.Rows()[0].RNo, 8);
    EXPECT_FALSE(rules.OnReportReceived(deleted));
}

class RecordingView final : public IErrorReportView {
public:
    void OnReportReceived(const ErrorReportRecord& record) override { received.push_back(record.ReportNumber); }
    void FillGrid() override { ++fills; }
    std::vector<std::int32_t> received;
    int fills = 0;
};

// During the download the view is told nothing; the end of it brings one FillGrid for all that
// came before. From then on a report is passed on singly. The badge counts both kinds, hence 2.
TEST(ErrorReports, TheOpenWindowHearsOfReportsOnlyAfterTheDownload)
{
    CTempFolder folder;
    ProgramRun run(folder.Path());
    RecordingView view;
    run.book.SetView(&view);
    run.book.OnReportRecord(Report(1));
    EXPECT_TRUE(view.received.empty());
    run.book.OnDownloadEnded();
    EXPECT_EQ(view.fills, 1);
    run.book.OnReportRecord(Report(2));
    EXPECT_EQ(view.received, std::vector<std::int32_t>{2});
    EXPECT_EQ(run.book.BadgeCount(), 2);
}

struct EnterCase {
    const char* dll;
    std::uint16_t code;  // 0: nothing sent
};

class ErrorReportEnter : public ::testing::TestWithParam<EnterCase> {};

// The record's PathOrName selects the message code, and the notice carries the record's exchange.
// A name that matches no import library makes SendImportNotice return false and send nothing.
TEST_P(ErrorReportEnter, SendsTheNoticeItsLibraryNames)
{
    CTempFolder folder;
    ProgramRun run(folder.Path());
    run.book.OnReportRecord(Report(4, "Failed", GetParam().dll));
    Testing::CRecordingNoticeSink sink;
    CErrorReportGridRules rules(run.book, &sink);
    rules.FillGrid();
    EXPECT_EQ(rules.SendImportNotice(0), GetParam().code != 0);
    const auto notices = sink.Notices();
    if (GetParam().code == 0) {
        EXPECT_TRUE(notices.empty());
        return;
    }
    ASSERT_EQ(notices.size(), 1u);
    VRK::Base::CTagValueReader reader(notices[0].data(), notices[0].size());
    // The message has to be framed before its code and tags can be read.
    ASSERT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), GetParam().code);
    std::string exchange;
    while (reader.NextTag())
        if (reader.GetTag() == Tag::Exchange)
            reader.GetStdString(exchange);
    EXPECT_EQ(exchange, "NSEFO");
}

INSTANTIATE_TEST_SUITE_P(Libraries, ErrorReportEnter,
                         ::testing::Values(EnterCase{"ELMMargin", 32110}, EnterCase{"RMSFileImport", 32111},
                                           EnterCase{"ExchangesFileImport", 32112}, EnterCase{"Other.so", 0}));

TEST(ErrorReportCsv, AnEmptyMapGivesTheHeaderOnly)
{
    CTempFolder folder;
    ASSERT_TRUE(ExportErrorReportCsv(folder.File("e.CSV"), {}));
    EXPECT_EQ(ReadBytes(folder.File("e.CSV")),
              "RecordNo,Status,Exchange,Msg,ImportType,Template,FilePath,CreatedBy,TimeDate,ServerName\r\n");
}

// A field with a comma or a quote is put in quotes and its inner quotes are doubled, so "qty"
// becomes ""qty"" within the quoted text.
TEST(ErrorReportCsv, ACommaInMsgIsQuoted)
{
    CTempFolder folder;
    ErrorReportMap reports;
    ErrorReportRecord r = Report(3);
    CopyFixedText(r.MessageText, sizeof r.MessageText, "column 4, \"qty\" missing");
    reports[3] = r;
    ASSERT_TRUE(ExportErrorReportCsv(folder.File("e.CSV"), reports));
    const std::string csv = ReadBytes(folder.File("e.CSV"));
    // Skips the header and its two line-end bytes; what remains is the one data row with its own
    // line end.
    const std::string line = csv.substr(csv.find("\r\n") + 2);
    // ImportType, Template, FilePath and CreatedBy are empty here, as is ServerName at the end.
    // The library name that Report puts into PathOrName shows up in none of the columns.
    EXPECT_EQ(line, "3,Failed,NSEFO,\"column 4, \"\"qty\"\" missing\",,,,,14-12-2026 10:00:03,\r\n");
    // The export does not create a missing folder; it returns false.
    EXPECT_FALSE(ExportErrorReportCsv(folder.File("missing/e.CSV"), reports));
}

}  // namespace
}  // namespace VRK::KORV
