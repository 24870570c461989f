// The settings record a watch writes when it is saved, byte for byte: a real grid with its
// font and settings, written through a real watch file, against bytes laid out by hand from
// the record's field list (tags, widths, order); then the file opened by a second watch,
// whose own save gives the same bytes again.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_commands.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_profile.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kNow = 1'766'300'000;

// The bar as the grid sees it: the watch's name and a watch file of its own.
class FileOwner final : public IWatchGridOwner {
public:
    FileOwner(CWatchDataHub& hub, const fs::path& folder, std::string name)
        : profile(hub, [] { return kNow; }), m_folder(folder), m_name(std::move(name))
    {
        profile.SetBackupFolder((folder / "backup").string());
    }
    std::string WatchName() const override { return m_name; }
    CWatchProfile* Profile() override { return &profile; }
    std::string WatchFolder() const override { return m_folder.string(); }
    void ReleaseProfile() override {}
    void SaveWatch() override {}
    bool CanSaveWatch() override { return true; }
    void ImportWatch() override {}
    CWatchProfile profile;

private:
    fs::path m_folder;
    std::string m_name;
};

// Only what loading and writing the settings ask of the manager.
struct NoDirectory final : IWatchGridDirectory {
    explicit NoDirectory(GlobalWatchOptions& options) : options(options) {}
    CWatchGrid* FindOpenWatch(const std::u16string&) override { return nullptr; }
    const std::map<int, std::u16string>& SavedWatchTargets() const override { return saved; }
    std::vector<std::string> RecentWatchFiles() const override { return {}; }
    void OpenWatch(const std::string&, const std::string&, bool) override {}
    GlobalWatchOptions& Options() override { return options; }
    void ApplySecurityIdEditable() override {}
    void SetCurrentWatch(CWatchGrid&) override {}
    std::u16string LastOpenedWatchName() const override { return {}; }
    bool IsDerivativeChain(const CWatchGrid&) const override { return false; }
    std::uint64_t PropertyContext(CWatchGrid&) override { return 0; }
    CWatchGrid* GridOfPropertyContext(void*) override { return nullptr; }
    GlobalWatchOptions& options;
    std::map<int, std::u16string> saved;
};

// Little-endian bytes, as the record's fields are laid out.
struct Layout {
    Bytes bytes;
    Layout& U8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Layout& U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v)).U8(static_cast<std::uint8_t>(v >> 8)); }
    Layout& I32(std::int32_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        return U16(static_cast<std::uint16_t>(u)).U16(static_cast<std::uint16_t>(u >> 16));
    }
    // A field: '#', the tag, then its value of the width the record gives it.
    Layout& Field1(std::uint16_t tag, std::uint8_t v) { return U8('#').U16(tag).U8(v); }
    Layout& Field4(std::uint16_t tag, std::int32_t v) { return U8('#').U16(tag).I32(v); }
};

class WatchSettingsGolden : public ::testing::Test, protected Testing::WatchGridHost {
protected:
    WatchSettingsGolden()
    {
        folder = fs::temp_directory_path() / ("watch_settings_golden_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "backup");
        hub.SetBackupPurgePending(false);
    }
    ~WatchSettingsGolden() override
    {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    // One save of the grid's settings record into its watch file.
    static void Save(CWatchGrid& grid, CWatchProfile& profile)
    {
        ASSERT_TRUE(profile.Backup());
        ASSERT_TRUE(WriteSettingsRecord(grid));
        ASSERT_TRUE(profile.ReOpen());
    }
    Bytes FileBytes(const std::string& name) const
    {
        std::ifstream in(folder / (name + ".qrf"), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    NoDirectory directory{options};
    fs::path folder;
};

TEST_F(WatchSettingsGolden, TheRecordIsTheFieldListByteForByteAndReadsBackToTheSameBytes)
{
    Bytes written;
    {
        FileOwner owner(hub, folder, "Golden");
        ASSERT_TRUE(owner.profile.Open("Golden", folder.string(), true));
        CWatchGrid grid(Services(), &owner);
        InstallWatchGridCommands(grid, directory);
        ASSERT_EQ(grid.OnCreate(), 0);

        KorvuLogFont font{};
        font.lfHeight = -13;
        font.lfWeight = 700;
        font.lfItalic = 1;
        std::memcpy(font.lfFaceName, u"Arial", sizeof u"Arial");
        grid.SetGridFont(font);
        WatchSettings& s = grid.Settings();
        s.BuyColor = 0x00112233;
        s.SellColor = 0x00445566;
        s.CallColor = -1;
        s.PutColor = 0x00232323;  // '#' bytes inside a value
        s.EnableColorBuy = true;
        s.EnableColorBuyQty = false;
        s.EnableColorSell = true;
        s.EnableColorSellQty = false;
        s.EnableColorLtp = true;
        s.EnableColorLtq = false;
        s.EnableColorSymbol = true;
        s.DuplicateHighlight = true;
        s.DuplicateColor = 0x000A0B0C;
        s.FrozenColumns = 3;
        s.WholeRowSelect = 1;
        s.ShowGridLines = 0;
        s.DayCountEnabled = 1;
        s.DayCount = 7;
        s.SpareFlag = 0;
        s.RollOver = false;
        s.AutoSave = true;
        s.AutoScrollOnPaste = false;
        s.BackColor = 0x00FFFFFF;
        s.TextColor = 0;
        s.SelectionBackColor = 0x00800000;
        s.SelectionTextColor = 0x00FFFF00;
        s.HighColor = 0x0000FF00;
        s.LowColor = 0x000000FF;
        s.HighLowTimer = 2;
        s.DeltaDecimals = 1;
        s.ThetaDecimals = 2;
        s.GammaDecimals = 3;
        s.VegaDecimals = 4;
        s.IvDecimals = 5;
        s.DeltaLotDecimals = 6;
        s.ThetaLotDecimals = 7;
        s.GammaLotDecimals = 8;
        s.VegaLotDecimals = 9;
        owner.profile.Stored.RollOver = true;
        Save(grid, owner.profile);
        EXPECT_FALSE(owner.profile.Stored.RollOver) << "the watch's RollOver goes to the profile";
        written = FileBytes("Golden");
    }

    // The font: height, width, escapement, orientation, weight (4 bytes each), italic,
    // underline, strike-out, character set, output and clip precision, quality, pitch and
    // family (1 byte each), the face in 32 UTF-16 units: 92 bytes.
    Layout font;
    font.I32(-13).I32(0).I32(0).I32(0).I32(700).U8(1).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
    const char16_t face[32] = u"Arial";  // the rest zero
    for (const char16_t c : face)
        font.U16(c);
    ASSERT_EQ(font.bytes.size(), 92u);

    Layout body;
    body.U8('#').U16(10002).U16(161);  // the message code
    body.U8('#').U16(60001).U16(92);
    body.bytes.insert(body.bytes.end(), font.bytes.begin(), font.bytes.end());
    body.Field4(30001, 0x00112233).Field4(30002, 0x00445566).Field4(30010, -1).Field4(30011, 0x00232323);
    body.Field1(5001, 1).Field1(5003, 0).Field1(5004, 1).Field1(5005, 0).Field1(5006, 1).Field1(5007, 0);
    body.Field1(5008, 1).Field1(5018, 1).Field4(30007, 0x000A0B0C).Field4(20002, 3);
    body.Field4(5009, 1).Field4(5010, 0);  // two switches carried in 4 bytes
    body.Field1(5011, 1).Field4(20003, 7).Field1(5012, 0).Field1(5013, 0).Field1(5014, 1).Field1(5015, 0);
    body.Field4(30003, 0x00FFFFFF).Field4(30004, 0).Field4(30005, 0x00800000).Field4(30006, 0x00FFFF00);
    body.Field4(30008, 0x0000FF00).Field4(30009, 0x000000FF).Field4(20010, 2);
    for (std::uint16_t tag = 20011; tag <= 20019; ++tag)
        body.Field4(tag, tag - 20010);
    // 39 fields besides the code: 13 of one byte, 25 of four, and the font.
    ASSERT_EQ(body.bytes.size(), 5u + 13 * 4 + 25 * 7 + (3 + 2 + 92));

    Layout expected;
    expected.U8('#').U16(1).U16(0);  // plain mode
    expected.U8('#').U16(10001).U16(static_cast<std::uint16_t>(body.bytes.size()));
    expected.bytes.insert(expected.bytes.end(), body.bytes.begin(), body.bytes.end());
    ASSERT_EQ(expected.bytes.size(), 339u);
    EXPECT_EQ(written, expected.bytes);

    // A second watch opens the file: its settings and font are the first one's, and its own
    // save writes the same bytes.
    fs::copy_file(folder / "Golden.qrf", folder / "Again.qrf");
    FileOwner owner(hub, folder, "Again");
    ASSERT_TRUE(owner.profile.Open("Again", folder.string(), false));
    ASSERT_TRUE(owner.profile.SettingsRead);
    CWatchGrid grid(Services(), &owner);
    InstallWatchGridCommands(grid, directory);
    ASSERT_EQ(grid.OnCreate(), 0);
    EXPECT_EQ(grid.font().pixelSize(), 13);
    EXPECT_TRUE(grid.font().italic());
    EXPECT_EQ(grid.Settings().FrozenColumns, 3);
    EXPECT_EQ(grid.Settings().VegaLotDecimals, 9);
    EXPECT_EQ(grid.Formats()[1], "%.1lf") << "Delta's format follows its decimals";
    Save(grid, owner.profile);
    EXPECT_EQ(FileBytes("Again"), expected.bytes);
}

}  // namespace
}  // namespace VRK::Quotix
