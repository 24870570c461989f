// The watch file: its three records byte for byte against hand-assembled bytes, the width
// quirks, reading with roll-over over the fake host, damaged files, the backup clean-up,
// and saves that never lose the old file (a killed save, a full disk).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/log/vrk_log.h"
#include "base/tests/damaged_file_recorder.h"
#include "base/tests/small_filesystem.h"
#include "base/wire/tag_value.h"
#include "fake_host.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_file_records.h"
#include "quotix/shell/watch_profile.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;
using Testing::FakeHost;
using Bytes = std::vector<std::uint8_t>;

// Fields assembled by hand: '#', the tag little-endian, the value.
struct Hand {
    // Holds the fields alone. Message puts the header and the code in front of a copy, so one Hand
    // can be framed more than once.
    Bytes body;
    Hand& Tag(std::uint16_t tag)
    {
        body.push_back('#');
        return U16(tag);
    }
    Hand& U8(std::uint8_t v)
    {
        body.push_back(v);
        return *this;
    }
    // Low byte first: tag 60001, which is 0xEA61, becomes 61 EA.
    Hand& U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v & 0xFF)).U8(static_cast<std::uint8_t>(v >> 8)); }
    // Goes through unsigned so that a negative number splits into its two's complement halves, the
    // low half first: -1 becomes FF FF FF FF.
    Hand& I32(std::int32_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        return U16(static_cast<std::uint16_t>(u & 0xFFFF)).U16(static_cast<std::uint16_t>(u >> 16));
    }
    Hand& Raw(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        body.insert(body.end(), p, p + n);
        return *this;
    }
    // Writes the width, then exactly that many bytes. "2885" at width 48 gives 30 00, four
    // characters and 44 zero bytes; text longer than the width would be cut without a terminating
    // zero.
    Hand& Fixed(const char* text, std::uint16_t width)
    {
        U16(width);
        std::string padded(text);
        padded.resize(width, '\0');
        return Raw(padded.data(), width);
    }
    // The length includes the closing zero: "hedge" is written as 06 00, five letters, 00, and an
    // empty text as 01 00 00. An empty remark therefore still takes a byte of value.
    Hand& Text(const std::string& text)
    {
        U16(static_cast<std::uint16_t>(text.size() + 1));
        Raw(text.data(), text.size());
        return U8(0);
    }
    // The header ('#', tag 1, mode 0; '#', tag 10001, body length), then '#', 10002, code.
    Bytes Message(std::uint16_t code) const
    {
        Hand head;
        head.Tag(10002).U16(code);
        Bytes all{'#', 0x01, 0x00, 0x00, 0x00, '#', 0x11, 0x27};
        // The length covers the code field as well as the body but not the ten header bytes, so a
        // message without fields has length 5. It is a 16-bit number, which limits a record to
        // 65,535 bytes after the header.
        const auto length = static_cast<std::uint16_t>(head.body.size() + body.size());
        all.push_back(static_cast<std::uint8_t>(length & 0xFF));
        all.push_back(static_cast<std::uint8_t>(length >> 8));
        all.insert(all.end(), head.body.begin(), head.body.end());
        all.insert(all.end(), body.begin(), body.end());
        return all;
    }
};

// A file that cannot be opened gives an empty vector, the same as an empty file, so tests that
// care about the difference also ask whether the file exists.
Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes the left side by value, so a chain of records is built up in order and the named pieces
// stay unchanged for later comparisons.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Holds values that trip a reader which searches for the next '#' or stops at a zero byte instead
// of going by field widths, along with negative numbers and flags set both ways.
WatchSettings SampleSettings()
{
    WatchSettings s;
    s.HasFont = true;
    s.GridFont.lfHeight = -12;
    s.GridFont.lfWeight = 700;
    std::memcpy(s.GridFont.lfFaceName, u"Arial", sizeof u"Arial");  // zero bytes inside
    s.BuyColor = 0x23232323;                                        // '#' bytes inside a value
    s.CallColor = -1;
    s.EnableColorSymbol = true;
    s.FrozenColumns = 3;
    s.ShowGridLines = 1;
    s.DayCountEnabled = 1;
    s.DayCount = 9;
    s.RollOver = false;
    s.HighLowTimer = -1;
    s.GammaDecimals = 5;
    return s;
}

// Spells out the settings record independently of BuildSettingsRecord. The order of the fields is
// part of the expectation, since the files are compared byte for byte; a field moved in the
// builder must be moved here too.
Bytes HandSettings(const WatchSettings& s)
{
    Hand h;
    // The font is the one settings field with a length in front: 92 raw bytes, the size of the
    // Windows LOGFONTW structure.
    h.Tag(60001).U16(92).Raw(&s.GridFont, 92);
    h.Tag(30001).I32(s.BuyColor).Tag(30002).I32(s.SellColor).Tag(30010).I32(s.CallColor).Tag(30011).I32(s.PutColor);
    h.Tag(5001).U8(s.EnableColorBuy).Tag(5003).U8(s.EnableColorBuyQty).Tag(5004).U8(s.EnableColorSell);
    h.Tag(5005).U8(s.EnableColorSellQty).Tag(5006).U8(s.EnableColorLtp).Tag(5007).U8(s.EnableColorLtq);
    h.Tag(5008).U8(s.EnableColorSymbol).Tag(5018).U8(s.DuplicateHighlight).Tag(30007).I32(s.DuplicateColor);
    // Tags 5009 and 5010 take four bytes although the flags numbered around them take one. The
    // width belongs to the individual tag and cannot be derived from its number range.
    h.Tag(20002).I32(s.FrozenColumns).Tag(5009).I32(s.WholeRowSelect).Tag(5010).I32(s.ShowGridLines);
    h.Tag(5011).U8(s.DayCountEnabled).Tag(20003).I32(s.DayCount).Tag(5012).U8(s.SpareFlag);
    h.Tag(5013).U8(s.RollOver).Tag(5014).U8(s.AutoSave).Tag(5015).U8(s.AutoScrollOnPaste);
    h.Tag(30003).I32(s.BackColor).Tag(30004).I32(s.TextColor).Tag(30005).I32(s.SelectionBackColor);
    h.Tag(30006).I32(s.SelectionTextColor).Tag(30008).I32(s.HighColor).Tag(30009).I32(s.LowColor);
    h.Tag(20010).I32(s.HighLowTimer).Tag(20011).I32(s.DeltaDecimals).Tag(20012).I32(s.ThetaDecimals);
    h.Tag(20013).I32(s.GammaDecimals).Tag(20014).I32(s.VegaDecimals).Tag(20015).I32(s.IvDecimals);
    h.Tag(20016).I32(s.DeltaLotDecimals).Tag(20017).I32(s.ThetaLotDecimals).Tag(20018).I32(s.GammaLotDecimals);
    h.Tag(20019).I32(s.VegaLotDecimals);
    return h.Message(161);
}

// Writes the fields in file order, which is not the order of their tags: the symbol, 55004, comes
// after the strike, 55009. The remark is the one field of free length, so with a remark of one
// letter a row is 295 bytes long.
Bytes HandRow(const char* exchange, const char* id, const char* type, const char* expiry, const char* option,
              const char* strike, const char* symbol, std::int32_t index, std::int32_t quantity, char letter,
              const std::string& remark, std::uint8_t flag = 0)
{
    Hand h;
    h.Tag(5002).U8(flag).Tag(55001).Fixed(exchange, 48).Tag(55002).Fixed(id, 48).Tag(55003).Fixed(type, 16);
    h.Tag(55005).Fixed(expiry, 32).Tag(55006).Fixed(option, 16).Tag(55009).Fixed(strike, 24);
    h.Tag(55004).Fixed(symbol, 32).Tag(20009).I32(index).Tag(20001).I32(quantity);
    h.Tag(124).U8(static_cast<std::uint8_t>(letter)).Tag(55011).Text(remark);
    return h.Message(9200);
}

// The fixed numbers match the layout that Save builds, such as align 2, order 4 and group -1. Tag
// 5015 also occurs in the settings record with another meaning, so a tag can be understood only
// together with the message code.
Bytes HandColumn(const std::string& key, const std::string& header, std::int32_t width)
{
    Hand h;
    h.Tag(5015).U8(1).Tag(55007).Text(key).Tag(55008).Text(header).Tag(20004).I32(width).Tag(5016).U8(1);
    h.Tag(20005).I32(2).Tag(20006).I32(0).Tag(5017).U8(0).Tag(20007).I32(4).Tag(20008).I32(-1);
    return h.Message(60009);
}

std::vector<std::string> g_lines;
// Has the signature the log hook expects. Tests clear the global list before they set the hook,
// since lines from an earlier test would otherwise be counted.
void CaptureLine(const char* text) { g_lines.emplace_back(text != nullptr ? text : ""); }

class WatchFileTest : public ::testing::Test, protected Testing::WatchGridHost {
protected:
    WatchFileTest()
    {
        // The process id and the test name keep tests that run side by side out of each other's
        // files. The folder is cleared first in case an earlier process with the same id left one
        // behind.
        folder = fs::temp_directory_path() / ("quotix_watch_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "backup");
        // Keeps Open from cleaning the backup folder. The clean-up test switches this on again for
        // itself.
        hub.SetBackupPurgePending(false);
    }
    ~WatchFileTest() override { fs::remove_all(folder); }

    std::unique_ptr<CWatchProfile> Profile()
    {
        // The clock reads host.Now on each call, so a test can move time after the profile was
        // made. The lambdas hold the fixture's address, so a profile must not outlive its test.
        auto profile = std::make_unique<CWatchProfile>(hub, [this] { return host.Now; });
        profile->SetBackupFolder((folder / "backup").string());
        // Counts the waits instead of waiting, which keeps the retry test fast and lets it check
        // the number.
        profile->SetSleeper([this](std::chrono::milliseconds) { ++sleeps; });
        return profile;
    }
    std::string Path(const std::string& name) const { return (folder / (name + ".qrf")).string(); }

    // A row resolved to a contract of the fake master.
    WatchRow RowOf(const char* id, std::int32_t quantity, char letter, const std::string& remark)
    {
        WatchRow row;
        for (const auto& record : host.Masters)
            if (std::strcmp(record.SecurityID, id) == 0)
                row.SetMaster(&record);
        // The key comes from the master found in the loop, so this has to follow it. An id that no
        // contract has leaves the row without a master.
        row.Key = row.MasterKey;
        row.OrderQty = quantity;
        row.RollOver = letter;
        row.Remark = remark;
        return row;
    }

    // A whole save: settings, rows, one column.
    bool Save(CWatchProfile& profile, const WatchSettings& settings, const std::vector<WatchRow>& rows)
    {
        // Backup begins the save as well as copying the old file; without it WriteRecord and
        // ReOpen refuse.
        if (!profile.Backup())
            return false;
        Base::CTagValueMessage message;
        BuildSettingsRecord(message, settings);
        profile.WriteRecord(message);
        for (const WatchRow& row : rows)
            profile.WriteRow(message, row, kCodeWatchRow);
        // The message still holds the last row. Without the reset the column's fields would be
        // added behind it.
        message.ResetBody();
        ColumnLayout layout;
        layout.Key = "colSymbol";
        layout.Header = "Symbol";
        layout.MultipleSort = 1;
        layout.Width = 80;
        layout.Align = 2;
        layout.Order = 4;
        layout.Group = -1;
        BuildColumnRecord(message, layout);
        profile.WriteRecord(message);
        profile.Flush();
        // ReOpen ends the save and puts the new file in place of the old. The results of the
        // single writes are not looked at here, because a failed write makes ReOpen return false.
        return profile.ReOpen();
    }

    fs::path folder;
    int sleeps = 0;
};

TEST_F(WatchFileTest, ASavedWatchIsTheHandAssembledBytesAndReadsBackEqual)
{
    const WatchSettings settings = SampleSettings();
    const WatchRow option = RowOf("40002", 75, 'M', "hedge");  // NIFTY CE 26000
    const WatchRow cash = RowOf("2885", 0, 0, "");
    {
        auto profile = Profile();
        ASSERT_TRUE(profile->Open("Golden", folder.string(), true));
        // Save gets the settings as an argument and does not copy them into Stored, so the
        // profile's own roll-over flag is matched by hand.
        profile->Stored.RollOver = settings.RollOver;
        ASSERT_TRUE(Save(*profile, settings, {option, cash}));
    }
    // For a cash share the expiry field holds the series "EQ", while option type and strike are
    // blank. Neither row carries a roll-over index, hence -1 in both.
    const Bytes expected =
        HandSettings(settings) +
        HandRow("NSEFO", "40002", "OPTIDX", "25DEC2026", "CE", "26000.00", "NIFTY", -1, 75, 'M', "hedge") +
        HandRow("NSECM", "2885", "EQUITY", "EQ", "", "", "RELIANCE", -1, 0, 0, "") +
        HandColumn("colSymbol", "Symbol", 80);
    EXPECT_EQ(ReadBytes(Path("Golden")), expected);
    // The new content is written beside the watch and then takes its place, so a finished save
    // leaves no temporary file.
    EXPECT_FALSE(fs::exists(CWatchProfile::TemporaryPath(folder.string(), "Golden")));

    // A second profile reads the file from scratch, so nothing left in the memory of the first can
    // make the comparison pass.
    auto reread = Profile();
    ASSERT_TRUE(reread->Open("Golden", folder.string(), false));
    EXPECT_TRUE(reread->SettingsRead);
    EXPECT_TRUE(reread->Stored == settings);
    ASSERT_EQ(reread->RowList.size(), 2u);
    const WatchRow& first = reread->RowList[0];
    EXPECT_EQ(first.Key, option.Key);
    EXPECT_EQ(first.Master, option.Master);
    EXPECT_STREQ(first.StrikePrice, "26000.00");
    EXPECT_EQ(first.OrderQty, 75);
    EXPECT_EQ(first.RollOver, 'M');
    EXPECT_EQ(first.Remark, "hedge");
    EXPECT_EQ(reread->RowList[1].Remark, "");
    EXPECT_EQ(reread->RowList[1].Master, cash.Master);
    ASSERT_EQ(reread->ColumnLayouts.count("colSymbol"), 1u);
    EXPECT_EQ(reread->ColumnLayouts["colSymbol"].Width, 80);
    EXPECT_EQ(reread->ColumnLayouts["colSymbol"].Group, -1);
    EXPECT_FALSE(reread->RolledOver);
}

TEST_F(WatchFileTest, WidthQuirksUnknownTagsAndTheStoredStart)
{
    // Whole-row select in 4 bytes read by its first byte; a colour of '#' bytes; texts
    // longer than their widths cut; an unknown tag passed over by its range.
    Hand settings;
    // Tag 20100 is unknown, and its value consists of '#' bytes. The red sell colour after it
    // arrives intact only if the reader steps over four bytes, the width of the 20000 range,
    // instead of looking for the next '#'.
    settings.Tag(5009).I32(0).Tag(30001).I32(0x23232323).Tag(20100).I32(0x23232323).Tag(30002).I32(0x0000FF);
    Hand row;
    // The name has 56 characters in a field of 60. The reader keeps 48 of them but still has to
    // step over all 60, or the next tag would be missed.
    row.Tag(5002).U8(0).Tag(55001).Fixed("NSECM-AND-A-NAME-MUCH-LONGER-THAN-FORTY-EIGHT-CHARACTERS", 60);
    row.Tag(55002)
        .Fixed("2885", 48)
        .Tag(55003)
        .Fixed("EQUITY-TYPE-OF-MORE-THAN-16", 30)
        .Tag(55004)
        .Fixed("RELIANCE", 32);
    WriteBytes(Path("Quirks"), settings.Message(161) + row.Message(9200));
    auto profile = Profile();
    ASSERT_TRUE(profile->Open("Quirks", folder.string(), false));
    EXPECT_EQ(profile->Stored.WholeRowSelect, 0);
    EXPECT_EQ(profile->Stored.BuyColor, 0x23232323);
    EXPECT_EQ(profile->Stored.SellColor, 0x0000FF);
    // Settings missing from the file fall back to StoredStart, not to the defaults of a new
    // WatchSettings, which differ from it.
    EXPECT_EQ(profile->Stored.HighColor, 0xFACE87);  // the stored copy's start values
    EXPECT_EQ(profile->Stored.DuplicateColor, 0x00FFFF);
    EXPECT_FALSE(profile->Stored.AutoSave);
    ASSERT_EQ(profile->RowList.size(), 1u);
    EXPECT_EQ(std::string(profile->RowList[0].Key.Exchange),
              std::string("NSECM-AND-A-NAME-MUCH-LONGER-THAN-FORTY-EIGHT-CHARACTERS").substr(0, 48));
    // Cut at 16 characters. The buffer in memory needs room for a closing zero behind them, since
    // the text is read as a C string here.
    EXPECT_EQ(std::string(profile->RowList[0].SecurityType), "EQUITY-TYPE-OF-M");
    EXPECT_EQ(profile->RowList[0].Remark, "");
}

TEST_F(WatchFileTest, RecordsThatCountAndThoseThatDoNot)
{
    // A settings record with a black buy colour is present; a flagged row is dropped; of
    // two layouts of one key the later wins; a layout without a key is ignored.
    WatchSettings black = SampleSettings();
    // Zero is an ordinary colour here. Whether settings were read must follow from the record
    // itself, not from a buy colour other than 0.
    black.BuyColor = 0;
    Base::CTagValueMessage message;
    BuildSettingsRecord(message, black);
    const Bytes settings(message.GetData(), message.GetData() + message.GetSize());
    WriteBytes(Path("Counts"),
               settings + HandRow("NSECM", "2885", "EQUITY", "EQ", "", "", "RELIANCE", -1, 0, 0, "", 1) +
                   HandRow("NSECM", "11536", "EQUITY", "EQ", "", "", "TCS", -1, 0, 0, "kept") +
                   HandColumn("colLTP", "LTP", 60) + HandColumn("colLTP", "Last", 70) + HandColumn("", "nothing", 10));
    auto profile = Profile();
    ASSERT_TRUE(profile->Open("Counts", folder.string(), false));
    EXPECT_TRUE(profile->SettingsRead);
    EXPECT_EQ(profile->Stored.BuyColor, 0);
    EXPECT_EQ(profile->Stored.FrozenColumns, 3);
    ASSERT_EQ(profile->RowList.size(), 1u);
    EXPECT_EQ(profile->RowList[0].Remark, "kept");
    // Three layouts were written and one remains: the second colLTP replaced the first, and the
    // one without a key was never entered.
    ASSERT_EQ(profile->ColumnLayouts.size(), 1u);
    EXPECT_EQ(profile->ColumnLayouts["colLTP"].Header, "Last");
    EXPECT_EQ(profile->ColumnLayouts["colLTP"].Width, 70);

    auto empty = Profile();
    WriteBytes(Path("Empty"), {});
    ASSERT_TRUE(empty->Open("Empty", folder.string(), false));
    // An empty file opens, but without settings read, which lets a caller tell it from a watch
    // saved with default values.
    EXPECT_FALSE(empty->SettingsRead);
}

TEST_F(WatchFileTest, AMonthlyRowWhoseExpiryPassedRollsToTheFirstMonthlyExpiry)
{
    // Makes the January contract the first monthly one. The stored index counts monthly expiries
    // from 0, so the row with index 0 moves to contract 35002 and passes over December.
    host.Masters[1].MonthlyExpiry = 1;  // NIFTY future of 29JAN2027; December's is weekly
    WatchSettings rolling = WatchSettings::StoredStart();
    // StoredStart has roll-over off, so it is switched on in the file. The settings record stands
    // in front of the rows, so the flag is known by the time they are read.
    rolling.RollOver = true;
    Base::CTagValueMessage message;
    BuildSettingsRecord(message, rolling);
    const Bytes settings(message.GetData(), message.GetData() + message.GetSize());
    WriteBytes(Path("Roll"), settings +
                                 HandRow("NSEFO", "34999", "FUTIDX", "27NOV2026", "XX", "", "NIFTY", 0, 50, 'M', "") +
                                 HandRow("NSEFO", "35001", "FUTIDX", "25DEC2026", "XX", "", "NIFTY", -1, 0, 'M', ""));
    auto profile = Profile();
    ASSERT_TRUE(profile->Open("Roll", folder.string(), false));
    ASSERT_EQ(profile->RowList.size(), 2u);
    const WatchRow& rolled = profile->RowList[0];
    EXPECT_EQ(rolled.Key, ScriptKey("NSEFO", "35002"));
    ASSERT_NE(rolled.Master, nullptr);
    EXPECT_STREQ(rolled.ExpiryDate, "29JAN2027");
    EXPECT_TRUE(profile->RolledOver);
    EXPECT_EQ(profile->RowList[1].Key, ScriptKey("NSEFO", "35001"));  // index -1: stays

    // Saving it again writes its index among the monthly expiries.
    ASSERT_TRUE(profile->Backup());
    profile->WriteRow(message, rolled, kCodeWatchRow);
    Base::CTagValueReader reader(message.GetData(), message.GetSize());
    ASSERT_TRUE(reader.Frame());
    WatchRow back;
    // Starts at a value that is neither an index nor the -1 for none, so a reader that leaves it
    // untouched shows up.
    std::int32_t index = -5;
    ReadRowRecord(reader, back, index);
    EXPECT_EQ(index, 0);
    // Ends the save begun by Backup without replacing the watch file, since just one row of it was
    // written.
    profile->AbandonSave();
}

TEST_F(WatchFileTest, DamagedFilesOpenWithEveryWholeRecordAndSayWhatWasPassedOver)
{
    const Bytes one = HandRow("NSECM", "2885", "EQUITY", "EQ", "", "", "RELIANCE", -1, 0, 0, "a");
    const Bytes two = HandRow("NSECM", "11536", "EQUITY", "EQ", "", "", "TCS", -1, 0, 0, "b");
    const Bytes garbage{0x00, 0x11, 0xFF, 0x7F, 0x01, 0x02};
    Bytes cut = two;
    // The header of this record is whole and still states the full length, which now reaches past
    // the end of the file.
    cut.resize(cut.size() / 2);
    WriteBytes(Path("Damaged"), one + garbage + two + cut);
    g_lines.clear();
    Util::CVRKLog::SetForwardHook(&CaptureLine);
    auto profile = Profile();
    const bool opened = profile->Open("Damaged", folder.string(), false);
    // The hook comes off before the first ASSERT, which would leave the function on failure and
    // keep the hook set for later tests.
    Util::CVRKLog::SetForwardHook(nullptr);
    ASSERT_TRUE(opened);
    ASSERT_EQ(profile->RowList.size(), 2u);
    EXPECT_EQ(profile->RowList[1].Remark, "b");
    EXPECT_GT(profile->GetBytesPassedOver(), 0u);
    bool logged = false;
    for (const auto& line : g_lines)
        logged = logged ||
                 (line.find("passed over") != std::string::npos && line.find(Path("Damaged")) != std::string::npos);
    EXPECT_TRUE(logged);
    // FramesWhole asks for more than Open does: the file opened with its two whole rows, but stray
    // bytes between records or a cut one at the end make this false.
    EXPECT_FALSE(CWatchProfile::FramesWhole(Path("Damaged")));
    WriteBytes(Path("Whole"), one + two);
    EXPECT_TRUE(CWatchProfile::FramesWhole(Path("Whole")));

    // Nothing is written back by opening.
    EXPECT_EQ(ReadBytes(Path("Damaged")), one + garbage + two + cut);
}

// A damaged watch: only whole rows are loaded (never a row showing another row's key), and
// the file is told with a copy of it as it was found. A row cut short keeps its header's
// length, so its record runs into the next row and takes that row's key fields.
TEST_F(WatchFileTest, ADamagedWatchLoadsItsWholeRowsAndIsToldWithACopy)
{
    const Bytes r1 = HandRow("NSECM", "2885", "EQUITY", "EQ", "", "", "RELIANCE", -1, 0, 0, "a");
    // The part behind the type field is 149 bytes long: expiry 37, option 21, strike 29, symbol
    // 37, index 7, quantity 7, letter 4, remark 7. With it gone, the record takes as many bytes
    // from row 3: 146 up to the end of its type field and 3 for the next '#' and tag.
    const Bytes r2 = HandRow("NSECM", "11536", "EQUITY", "EQ", "", "", "TCS", -1, 0, 0, "b");
    const Bytes r3 = HandRow("NSEFO", "35001", "FUTIDX", "25DEC2026", "XX", "", "NIFTY", -1, 0, 0, "c");
    const Bytes r4 = HandRow("NSECM", "1333", "EQUITY", "EQ", "", "", "HDFCBANK", -1, 0, 0, "d");
    // Row 2 without its last 149 bytes: expiry, option, strike, symbol, index, quantity,
    // letter and remark. Its record then holds row 3's header, flag, exchange, id and type.
    const Bytes r2Cut(r2.begin(), r2.end() - 149);
    // Half of 295 is 147 bytes, so exchange, id and type are all there and just the '#' of the
    // expiry follows. The row looks usable, yet must not be loaded, as its stated length runs past
    // the end of the file.
    const Bytes r3Half(r3.begin(), r3.begin() + static_cast<std::ptrdiff_t>(r3.size() / 2));
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> remarks;  // the rows loaded
        std::vector<std::string> told;     // pieces of what is told; none: nothing told
    } cases[] = {
        {"sound", r1 + r2 + r3 + r4, {"a", "b", "c", "d"}, {}},
        {"a row cut short runs into the next",
         r1 + r2Cut + r3 + r4,
         {"a", "d"},
         {"1 row cannot be read and is left out, ",
          " bytes that are no record were passed over; 2 rows read are loaded"}},
        {"the last row cut",
         r1 + r2 + r3Half,
         {"a", "b"},
         {" bytes that are no record were passed over; 2 rows read are loaded"}},
        {"empty", {}, {}, {"it is empty, so the watch opens with no rows and its default settings"}},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty folder, so the copy kept for one damaged file cannot be
        // taken for that of the next.
        fs::remove_all(folder / "copies");
        fs::create_directories(folder / "copies");
        const std::string path = (folder / "copies" / "Nifty.qrf").string();
        WriteBytes(path, c.file);
        // Has to exist before Open, which does the reporting, and is new in each round, so the
        // count of reports below belongs to a single case.
        VRK::Testing::RecordingDamagedFiles notices;
        auto profile = Profile();
        ASSERT_TRUE(profile->Open("Nifty", (folder / "copies").string(), false)) << c.what;
        std::vector<std::string> remarks;
        for (const WatchRow& row : profile->RowList)
            remarks.push_back(row.Remark);
        EXPECT_EQ(remarks, c.remarks) << c.what;
        // Every row loaded shows its own key beside its own symbol.
        for (const WatchRow& row : profile->RowList) {
            // Pairs the id with the symbol, because a row mixed from two records would have the id
            // of one and the symbol of the other, such as 35001/TCS.
            const std::string key = std::string(row.Key.SecurityID) + "/" + row.Symbol;
            EXPECT_TRUE(key == "2885/RELIANCE" || key == "11536/TCS" || key == "35001/NIFTY" || key == "1333/HDFCBANK")
                << c.what << ": " << key;
        }
        if (c.told.empty()) {
            EXPECT_TRUE(notices.reports.empty()) << c.what;
            continue;
        }
        // One damaged file gives one report, even when it has both an unreadable row and bytes
        // passed over; both are told in the same text.
        ASSERT_EQ(notices.reports.size(), 1u) << c.what;
        EXPECT_EQ(notices.reports[0].File, path) << c.what;
        for (const std::string& piece : c.told)
            EXPECT_NE(notices.reports[0].What.find(piece), std::string::npos)
                << c.what << ": " << notices.reports[0].What;
        EXPECT_EQ(fs::path(notices.reports[0].KeptAs).parent_path(), folder / "copies") << c.what;
        // The copy has to match the file as it was found, damage included, since a later save
        // replaces the watch with the rows that could be loaded.
        EXPECT_EQ(ReadBytes(notices.reports[0].KeptAs), c.file) << c.what;
        EXPECT_EQ(ReadBytes(path), c.file) << c.what << ": opening writes nothing back";
    }
}

TEST_F(WatchFileTest, OutsideASaveNothingIsWrittenAndBadNamesNeverReachAPath)
{
    WriteBytes(Path("Plain"), HandColumn("colLTP", "LTP", 60));
    auto profile = Profile();
    ASSERT_TRUE(profile->Open("Plain", folder.string(), false));
    Base::CTagValueMessage message;
    BuildColumnRecord(message, ColumnLayout{});
    // Opening a watch does not make it writable. Until Backup has begun a save, the write is
    // refused and the file keeps its bytes.
    EXPECT_FALSE(profile->WriteRecord(message));
    EXPECT_FALSE(profile->ReOpen());  // no save begun
    EXPECT_EQ(ReadBytes(Path("Plain")), HandColumn("colLTP", "LTP", 60));
    // The names are tried with the create flag on, the case in which a path built from them would
    // make a file. The first would have landed one folder above, which is checked last.
    for (const char* name : {"../escape", "a/b", "", ".."})
        EXPECT_FALSE(Profile()->Open(name, folder.string(), true)) << name;
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.qrf"));
}

TEST_F(WatchFileTest, BackupsAreDatedCopiesAndTheCleanUpRunsOncePerProcess)
{
    // Whatever the time locale, names carry English months.
    std::setlocale(LC_TIME, "de_DE.UTF-8");
    const std::int64_t now = host.Now;  // 15 Dec 2025, 14:43:20 IST
    const std::string backups = (folder / "backup").string();
    auto touch = [&](const std::string& name) { WriteBytes((fs::path(backups) / name).string(), {'x'}); };
    // Eight days back is removed and exactly seven days back is kept, so the limit itself still
    // counts as recent.
    const std::string eightDays = CWatchProfile::BackupFileName("Old", now - 8 * 86400);
    const std::string sevenDays = CWatchProfile::BackupFileName("Recent", now - 7 * 86400);
    // The watch's own name contains an underscore, so date and time have to be taken from the end
    // of the file name: My_Watch_15Nov2025_144320.qrf has four parts, not three.
    const std::string underscored = CWatchProfile::BackupFileName("My_Watch", now - 30 * 86400);
    EXPECT_EQ(CWatchProfile::BackupFileName("W", now), "W_15Dec2025_144320.qrf");
    touch(eightDays);
    touch(sevenDays);
    touch(underscored);
    touch("Two_01Jan2020.qrf");             // two parts
    touch("Foreign_99Foo2020_101010.qrf");  // not a date
    // The date is old and well formed, but the extension is not that of a watch, so the clean-up
    // leaves the file alone.
    touch("Other_01Jan2020_101010.txt");
    {
        WriteBytes(Path("Watch"), {});
        // Open does the clean-up when this flag is set, so it has to be raised before the call.
        // The flag lives in the hub, which the second profile below shares.
        hub.SetBackupPurgePending(true);
        auto profile = Profile();
        ASSERT_TRUE(profile->Open("Watch", folder.string(), false));
    }
    // The locale belongs to the whole process, so it is set back for the tests that follow.
    std::setlocale(LC_TIME, "C");
    EXPECT_FALSE(fs::exists(fs::path(backups) / eightDays));
    EXPECT_FALSE(fs::exists(fs::path(backups) / underscored));
    EXPECT_TRUE(fs::exists(fs::path(backups) / sevenDays));
    EXPECT_TRUE(fs::exists(fs::path(backups) / "Two_01Jan2020.qrf"));
    EXPECT_TRUE(fs::exists(fs::path(backups) / "Foreign_99Foo2020_101010.qrf"));
    EXPECT_TRUE(fs::exists(fs::path(backups) / "Other_01Jan2020_101010.txt"));

    // A second open of the process does not scan again.
    touch(eightDays);
    auto second = Profile();
    ASSERT_TRUE(second->Open("Watch", folder.string(), false));
    EXPECT_TRUE(fs::exists(fs::path(backups) / eightDays));

    // A save keeps the old file under the dated name.
    WriteBytes(Path("Watch"), HandColumn("colLTP", "LTP", 60));
    ASSERT_TRUE(second->Open("Watch", folder.string(), false));
    // The clock has not moved, so the name of the backup can be worked out from the same time
    // below.
    ASSERT_TRUE(Save(*second, WatchSettings(), {}));
    EXPECT_EQ(ReadBytes((fs::path(backups) / CWatchProfile::BackupFileName("Watch", now)).string()),
              HandColumn("colLTP", "LTP", 60));
    // The copies succeeded at the first try, and the profile waits only after a failed one.
    EXPECT_EQ(sleeps, 0);
}

// The first save writes into the empty file its Save As made: nothing is kept of that
// file. The next save keeps what the first one wrote, byte for byte.
TEST_F(WatchFileTest, TheFirstSaveKeepsNoEmptyBackupAndTheNextKeepsTheFirstSave)
{
    const fs::path backups = folder / "backup";
    auto profile = Profile();
    // Opening with the create flag makes the empty file at once, so the first save already finds
    // an old file, one with nothing in it to keep.
    ASSERT_TRUE(profile->Open("Fresh", folder.string(), true));
    ASSERT_TRUE(fs::exists(Path("Fresh")));
    ASSERT_EQ(fs::file_size(Path("Fresh")), 0u);
    ASSERT_TRUE(Save(*profile, WatchSettings(), {}));
    EXPECT_TRUE(fs::is_empty(backups)) << "no backup of an empty file";
    const Bytes first = ReadBytes(Path("Fresh"));
    ASSERT_FALSE(first.empty());

    // Backup names carry the time to the second. Moving the clock on shows that the name is taken
    // from the time of this save and not from when the watch was opened.
    host.Now += 60;
    ASSERT_TRUE(Save(*profile, SampleSettings(), {RowOf("2885", 0, 0, "")}));
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(backups))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename().string(), CWatchProfile::BackupFileName("Fresh", host.Now));
    EXPECT_EQ(ReadBytes(kept[0].string()), first);
    EXPECT_EQ(sleeps, 0);
}

TEST_F(WatchFileTest, ABackupThatCannotBeMadeIsTriedTwentyOneTimesAndTheSaveGoesOn)
{
    // The file must not be empty, or no backup would be tried and nothing would be retried.
    WriteBytes(Path("NoBackup"), HandColumn("colLTP", "LTP", 60));
    auto profile = Profile();
    // A file where the backup folder should be: no backup can be made there.
    WriteBytes((folder / "blocked").string(), {'x'});
    profile->SetBackupFolder((folder / "blocked").string());
    ASSERT_TRUE(profile->Open("NoBackup", folder.string(), false));
    EXPECT_TRUE(Save(*profile, WatchSettings(), {}));
    // There is a wait between tries but none after the last, so 21 tries make 20 waits.
    EXPECT_EQ(sleeps, 20);
    profile.reset();
    auto reread = Profile();
    ASSERT_TRUE(reread->Open("NoBackup", folder.string(), false));
    EXPECT_TRUE(reread->SettingsRead);
}

TEST_F(WatchFileTest, ASaveKilledBetweenRecordsLeavesTheOldFile)
{
    const Bytes old = HandSettings(SampleSettings()) + HandColumn("colLTP", "LTP", 60);
    WriteBytes(Path("Killed"), old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The fixed time is that of the fake host, 15 Dec 2025, 14:43:20 IST.
        CWatchProfile profile(hub, [] { return std::int64_t{1'765'790'000}; });
        profile.SetBackupFolder((folder / "backup").string());
        // Leaves by _exit so that no destructor runs in the child; the fixture's would delete the
        // folder that the parent is about to examine. The exit code tells a failed preparation
        // from the kill.
        if (!profile.Open("Killed", folder.string(), false) || !profile.Backup())
            ::_exit(3);
        Base::CTagValueMessage message;
        BuildSettingsRecord(message, WatchSettings());
        profile.WriteRecord(message);
        profile.Flush();
        message.ResetBody();
        ColumnLayout layout;
        layout.Key = "colA";
        BuildColumnRecord(message, layout);
        // Half a record reaches the file, then the process dies.
        const std::uint16_t size = message.GetSize();
        profile.Write(message.GetData(), size / 2);
        // SIGKILL throws away whatever is still buffered in the process, so without this flush the
        // half record might never reach the file.
        profile.Flush();
        ::raise(SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checks that the child died by the kill. Had it left with code 3 or 4, the old file would be
    // unchanged for the wrong reason.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(ReadBytes(Path("Killed")), old);
    const std::string leftover = CWatchProfile::TemporaryPath(folder.string(), "Killed");
    ASSERT_TRUE(fs::exists(leftover));
    // The temporary file ends in half a record, which is how an unfinished save can be told from a
    // complete one.
    EXPECT_FALSE(CWatchProfile::FramesWhole(leftover));
}

TEST_F(WatchFileTest, ASaveOnAFullDiskLeavesTheOldFile)
{
    KORVU_EXPECT_ON_SMALL_FILESYSTEM(1 << 20, [this](const std::string& small) {
        // Results are collected as text and handed back to the macro instead of being checked with
        // EXPECT, whose failures would not reach the parent test from a child process.
        VRK::Test::CChildChecks check;
        const Bytes old = HandSettings(SampleSettings()) + HandColumn("colLTP", "LTP", 60);
        const std::string path = small + "/Full.qrf";
        WriteBytes(path, old);
        // The watch has to be written before this, while there is still room. Afterwards neither
        // the backup nor the new file finds space.
        const std::string filler = VRK::Test::FillUp(small);
        CWatchProfile profile(hub, [] { return std::int64_t{1'765'790'000}; });
        profile.SetBackupFolder(small + "/backup");
        profile.SetSleeper([](std::chrono::milliseconds) {});
        check.Expect(profile.Open("Full", small, false), "the watch did not open");
        // The save may fail here already or later while writing, and the test accepts either; what
        // counts is that ReOpen does not report success.
        const bool begun = profile.Backup();
        Base::CTagValueMessage message;
        // With a remark of 2000 characters, 200 rows come to more than 400,000 bytes, too much to
        // sit unnoticed in a write buffer.
        WatchRow row = RowOf("2885", 0, 0, std::string(2000, 'r'));
        for (int i = 0; begun && i < 200; ++i)
            profile.WriteRow(message, row, kCodeWatchRow);
        profile.Flush();
        check.Expect(!profile.ReOpen(), "a save that could not be written was reported done");
        check.Expect(ReadBytes(path) == old, "the watch file changed");
        check.Expect(!fs::exists(CWatchProfile::TemporaryPath(small, "Full")), "the new file was left behind");
        ::unlink(filler.c_str());
        return check.Text();
    });
}

}  // namespace
}  // namespace VRK::Quotix

namespace VRK::Quotix {
namespace {

TEST(WatchSettingsTest, DefaultsStoredStartAndGreekFormats)
{
    const WatchSettings defaults;
    // The first format belongs to the implied volatility and the second to delta, which the
    // clamping checks at the end rely on.
    EXPECT_EQ(MakeGreeksFormats(defaults),
              (GreeksFormats{"%.2lf", "%.2lf", "%.2lf", "%.2lf", "%.4lf", "%.0lf", "%.0lf", "%.0lf", "%.4lf"}));
    EXPECT_EQ(defaults.BuyColor, 0xFF0000);
    EXPECT_EQ(defaults.CallColor, -1);
    EXPECT_EQ(defaults.WholeRowSelect, 1);
    EXPECT_FALSE(defaults.HasFont);
    // These are the values a file's settings record is read over, so they stand for any field that
    // the record lacks. Several differ from the defaults above: the buy colour, for one, is 0
    // here.
    const WatchSettings stored = WatchSettings::StoredStart();
    EXPECT_EQ(stored.BuyColor, 0);
    EXPECT_EQ(stored.SellColor, 0);
    EXPECT_EQ(stored.DuplicateColor, 0x00FFFF);
    EXPECT_TRUE(stored.DuplicateHighlight);
    EXPECT_EQ(stored.HighColor, 0xFACE87);
    EXPECT_EQ(stored.LowColor, 0x7280FA);
    EXPECT_EQ(stored.HighLowTimer, 20);
    EXPECT_FALSE(stored.RollOver);
    EXPECT_EQ(stored.GammaDecimals, 0);
    // A damaged file's decimals are clamped into 0..10.
    WatchSettings damaged;
    // The number becomes part of a printf format, so it has to be limited first: 99 turns into 10
    // and -3 into 0, where "%.-3lf" would not be a valid format at all.
    damaged.IvDecimals = 99;
    damaged.DeltaDecimals = -3;
    EXPECT_EQ(MakeGreeksFormats(damaged)[0], "%.10lf");
    EXPECT_EQ(MakeGreeksFormats(damaged)[1], "%.0lf");
}

}  // namespace
}  // namespace VRK::Quotix
