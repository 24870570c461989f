#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/log/vrk_log.h"
#include "base/records/record_file.h"
#include "base/tests/damaged_file_recorder.h"
#include "base/tests/file_size_limit.h"
#include "base/wire/tag_value.h"
#include "trades/bonus_split_profile.h"

namespace VRK::KORV {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path Path;
    Folder()
    {
        char pattern[] = "/tmp/korvu_actions_XXXXXX";
        Path = ::mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(Path); }
    fs::path Store() const { return Path / "Data/Profile/BonusSplit"; }
    fs::path File() const { return Store() / "BonusSplit.qrf"; }
};

CorporateActionRecord Action(std::int32_t recNo, std::int32_t op, std::uint8_t deleted = 0)
{
    CorporateActionRecord r;
    r.RecNo = recNo;
    r.Operator = op;
    r.Deleted = deleted;
    r.DateText = "27Jun2024";
    r.Exchange = "NSECM";
    r.Symbol = "ABC" + std::to_string(recNo);
    r.FirstRatio = 1;
    r.SecondRatio = 2;
    r.Dividend = op == kActionDividend ? 2.5 : 0;
    return r;
}

std::vector<std::uint8_t> Bytes(const CorporateActionRecord& r)
{
    auto message = EncodeActionRecord(r);
    return {message.GetData(), message.GetData() + message.GetSize()};
}

std::vector<std::uint8_t> ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& file, const std::vector<CorporateActionRecord>& records, std::size_t stray = 0)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (const auto& r : records) {
        const auto bytes = Bytes(r);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    out.write("xx", static_cast<std::streamsize>(stray));
}

// Overwrites `count` bytes of the file at `at` with `value`.
void Patch(const fs::path& file, std::size_t at, std::size_t count, char value)
{
    std::fstream patch(file, std::ios::binary | std::ios::in | std::ios::out);
    patch.seekp(static_cast<std::streamoff>(at));
    const std::string bytes(count, value);
    patch.write(bytes.data(), static_cast<std::streamsize>(count));
}

// The rebuild's backups; the dated copies of a damaged store are counted apart.
std::vector<fs::path> Backups(const Folder& folder, const char* extension = ".qrf")
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder.Store()))
        if (entry.path() != folder.File() && entry.path().extension() == extension)
            found.push_back(entry.path());
    return found;
}

TEST(CorporateActionStore, RecordLayout)
{
    const auto bytes = Bytes(Action(3, kActionBonus));
    ASSERT_EQ(bytes.size(), kCorporateActionRecordSize);
    // Header, code, RecNo, then the date text at its full 22 bytes.
    EXPECT_EQ(bytes[15], '#');
    EXPECT_EQ(bytes[18], 3);
    EXPECT_EQ(bytes[22], '#');
    EXPECT_EQ(bytes[23] | bytes[24] << 8, 55116);
    EXPECT_EQ(bytes[25], 22);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[27])), "27Jun2024");
    EXPECT_EQ(bytes[49], '#');
}

// What is written comes back: deleted actions stay in the file and out of the live list, a
// text longer than its field is cut at the field, and the next number follows the file.
TEST(CorporateActionStore, RoundTrip)
{
    Folder folder;
    CorporateActionRecord cut = Action(0, kActionSymbolChange);
    cut.NewSymbol = std::string(40, 'N');
    {
        CBonusSplitProfile store;
        store.SetRootFolder(folder.Path.string());
        ASSERT_TRUE(store.Load("BonusSplit", true));
        EXPECT_TRUE(store.Live().empty());
        EXPECT_EQ(store.NewRecNo(), 0);
        EXPECT_TRUE(store.WriteRecord(cut));
        EXPECT_TRUE(store.WriteRecord(Action(1, kActionDividend, 1)));
        EXPECT_TRUE(store.WriteRecord(Action(2, kActionRights)));
    }
    CBonusSplitProfile again;
    again.SetRootFolder(folder.Path.string());
    ASSERT_TRUE(again.Load("BonusSplit", true));
    const LiveActionList live = again.Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live.at(0).NewSymbol, std::string(32, 'N'));
    cut.NewSymbol.resize(32);
    EXPECT_EQ(live.at(0), cut);
    EXPECT_EQ(live.at(2), Action(2, kActionRights));
    EXPECT_EQ(again.NewRecNo(), 3);
    EXPECT_TRUE(Backups(folder).empty());
    EXPECT_EQ(fs::file_size(folder.File()), 3 * kCorporateActionRecordSize);
}

TEST(CorporateActionStore, TornFileIsRebuiltAndTheOriginalKept)
{
    Folder folder;
    WriteFile(folder.File(), {Action(0, kActionSplit, 1), Action(1, kActionBonus), Action(2, kActionDividend)}, 2);
    const auto original = ReadFile(folder.File());
    CBonusSplitProfile store;
    store.SetRootFolder(folder.Path.string());
    ASSERT_TRUE(store.Load("BonusSplit", true));

    const auto backups = Backups(folder);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(ReadFile(backups[0]), original);
    const auto rebuilt = ReadFile(folder.File());
    ASSERT_EQ(rebuilt.size(), 3 * kCorporateActionRecordSize);
    for (std::int32_t slot = 0; slot < 3; ++slot) {
        VRK::Base::CTagValueReader reader(rebuilt.data() + slot * kCorporateActionRecordSize,
                                          kCorporateActionRecordSize);
        ASSERT_TRUE(reader.Frame());
        EXPECT_EQ(CBonusSplitProfile::DecodeRecord(reader).RecNo, slot);
    }
    const LiveActionList live = store.Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live.at(1).Symbol, "ABC1");
    EXPECT_EQ(live.at(2).Symbol, "ABC2");
    EXPECT_EQ(store.NewRecNo(), 3);
}

// A record of an unknown operator or code is skipped; the rebuild keeps the others.
TEST(CorporateActionStore, BadRecordsAreSkipped)
{
    Folder folder;
    std::vector<CorporateActionRecord> records = {Action(0, kActionBonus), Action(1, 7), Action(2, kActionSplit)};
    WriteFile(folder.File(), records);
    {
        std::fstream patch(folder.File(), std::ios::binary | std::ios::in | std::ios::out);
        auto other = Bytes(Action(3, kActionBonus));
        other[13] = 0x10;  // the code 9200 becomes another
        patch.seekp(3 * kCorporateActionRecordSize);
        patch.write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
    }
    CBonusSplitProfile store;
    store.SetRootFolder(folder.Path.string());
    ASSERT_TRUE(store.Load("BonusSplit", true));
    const LiveActionList live = store.Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live.at(0).Symbol, "ABC0");
    EXPECT_EQ(live.at(1).Symbol, "ABC2");
    EXPECT_EQ(fs::file_size(folder.File()), 2 * kCorporateActionRecordSize);
    EXPECT_EQ(Backups(folder).size(), 1u);
}

// What the user is told of a damaged store: the records left out and those loaded, with a
// copy of the file as it was found; slots never written (zeros) are no damage.
TEST(CorporateActionStore, DamageIsToldWithACopyOfTheFileAsFound)
{
    struct Case {
        const char* what;
        std::vector<CorporateActionRecord> records;
        std::size_t stray;        // bytes of a torn record after them
        std::size_t zeroSlotAt;   // a slot overwritten with zeros (0: none)
        std::size_t otherCodeAt;  // a slot whose record has another code (0: none)
        std::string told;         // empty: nothing told
    } cases[] = {
        {"sound", {Action(0, kActionBonus), Action(1, kActionSplit)}, 0, 0, 0, ""},
        {"torn tail",
         {Action(0, kActionBonus), Action(1, kActionSplit)},
         2,
         0,
         0,
         "1 record cannot be read and is left out; 2 actions read are loaded"},
        {"operator out of range and another code",
         {Action(0, kActionBonus), Action(1, 7), Action(2, kActionSplit), Action(3, kActionBonus)},
         0,
         0,
         3,
         "2 records cannot be read and are left out; 2 actions read are loaded"},
        {"a slot never written",
         {Action(0, kActionBonus), Action(1, kActionSplit), Action(2, kActionSplit)},
         0,
         1,
         0,
         ""},
    };
    for (const Case& c : cases) {
        Folder folder;
        WriteFile(folder.File(), c.records, c.stray);
        if (c.zeroSlotAt != 0 || c.otherCodeAt != 0) {
            std::fstream patch(folder.File(), std::ios::binary | std::ios::in | std::ios::out);
            std::vector<std::uint8_t> slot(kCorporateActionRecordSize, 0);
            std::size_t at = c.zeroSlotAt;
            if (c.otherCodeAt != 0) {
                slot = Bytes(c.records[c.otherCodeAt]);
                slot[13] = 0x10;  // the code 9200 becomes another
                at = c.otherCodeAt;
            }
            patch.seekp(static_cast<std::streamoff>(at * kCorporateActionRecordSize));
            patch.write(reinterpret_cast<const char*>(slot.data()), static_cast<std::streamsize>(slot.size()));
        }
        const auto original = ReadFile(folder.File());
        VRK::Testing::RecordingDamagedFiles notices;
        CBonusSplitProfile store;
        store.SetRootFolder(folder.Path.string());
        ASSERT_TRUE(store.Load("BonusSplit", true)) << c.what;
        const auto copies = Backups(folder, ".damaged");
        if (c.told.empty()) {
            EXPECT_TRUE(notices.reports.empty()) << c.what;
            EXPECT_TRUE(copies.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(notices.reports.size(), 1u) << c.what;
        EXPECT_EQ(notices.reports[0].File, folder.File().string()) << c.what;
        EXPECT_EQ(notices.reports[0].What, c.told) << c.what;
        ASSERT_EQ(copies.size(), 1u) << c.what;
        EXPECT_EQ(notices.reports[0].KeptAs, copies[0].string()) << c.what;
        EXPECT_EQ(ReadFile(copies[0]), original) << c.what;
    }
}

TEST(CorporateActionStore, WithoutTheLoadFlagNothingIsRead)
{
    Folder folder;
    WriteFile(folder.File(), {Action(0, kActionBonus)}, 2);
    CBonusSplitProfile store;
    store.SetRootFolder(folder.Path.string());
    ASSERT_TRUE(store.Load("BonusSplit", false));
    EXPECT_TRUE(store.Live().empty());
    EXPECT_TRUE(Backups(folder).empty());
}

// A load whose rebuild cannot write its new file (a disk that fills) gives the rebuild up:
// the file stays as it was, and every action keeps the slot it holds there.
TEST(CorporateActionStore, ARebuildThatCannotWriteLeavesTheFileAsItWas)
{
    Folder folder;
    WriteFile(folder.File(), {Action(0, kActionBonus), Action(1, kActionSplit)}, 2);
    const auto original = ReadFile(folder.File());
    CBonusSplitProfile store;
    store.SetRootFolder(folder.Path.string());
    {
        VRK::Test::CFileSizeLimit limit(kCorporateActionRecordSize / 2);  // no whole record fits the new file
        ASSERT_TRUE(store.Load("BonusSplit", true));
    }
    EXPECT_EQ(ReadFile(folder.File()), original);
    EXPECT_TRUE(Backups(folder).empty());
    const LiveActionList live = store.Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live.at(0), Action(0, kActionBonus));
    EXPECT_EQ(live.at(1), Action(1, kActionSplit));
    EXPECT_EQ(store.NewRecNo(), 3) << "a new action goes after every slot of the file";
    EXPECT_NE(VRK::Util::CVRKLog::Instance().PendingText().find("not rebuilt, the file stays as it was"),
              std::string::npos);
}

// A slot whose write was cut short, zeros where the rest of it was, is no action: it would
// read as one of empty fields, and the rebuild would make it a whole record.
TEST(CorporateActionStore, AHalfWrittenSlotIsNotLoaded)
{
    Folder folder;
    WriteFile(folder.File(), {Action(0, kActionBonus), Action(1, kActionSplit), Action(2, kActionDividend)});
    Patch(folder.File(), kCorporateActionRecordSize + 100, kCorporateActionRecordSize - 100, '\0');
    CBonusSplitProfile store;
    store.SetRootFolder(folder.Path.string());
    ASSERT_TRUE(store.Load("BonusSplit", true));
    const LiveActionList live = store.Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live.at(0).Symbol, "ABC0");
    EXPECT_EQ(live.at(1).Symbol, "ABC2");
}

// One damaged byte gives the action of slot 2 the number 0. It is set aside, whether the
// load rebuilds the file or cannot: the action of slot 0 stays the one the list holds, and
// its edit lands in its own slot, over no other action.
TEST(CorporateActionStore, AnActionOffItsSlotIsSetAsideAndNoEditLandsOnAnother)
{
    for (const bool rebuildRefused : {false, true}) {
        SCOPED_TRACE(rebuildRefused ? "rebuild refused" : "rebuilt");
        Folder folder;
        WriteFile(folder.File(), {Action(0, kActionBonus), Action(1, kActionSplit), Action(2, kActionDividend)});
        Patch(folder.File(), 2 * kCorporateActionRecordSize + 18, 1, '\0');  // slot 2's number, low byte
        if (rebuildRefused)
            fs::create_directory(folder.File().string() + VRK::Base::kRewriteSuffix);
        {
            VRK::Testing::RecordingDamagedFiles notices;
            CBonusSplitProfile store;
            store.SetRootFolder(folder.Path.string());
            ASSERT_TRUE(store.Load("BonusSplit", true));
            // Set aside is told: the rebuilt file holds it no more, the copy does.
            ASSERT_EQ(notices.reports.size(), 1u);
            EXPECT_EQ(notices.reports[0].What, "1 record cannot be read and is left out; 2 actions read are loaded");
            const LiveActionList live = store.Live();
            ASSERT_EQ(live.size(), 2u);
            EXPECT_EQ(live.at(0).Symbol, "ABC0");
            EXPECT_EQ(live.at(1).Symbol, "ABC1");
            CorporateActionRecord edited = live.at(0);
            edited.FirstRatio = 5;
            ASSERT_TRUE(store.WriteRecord(edited));
            if (rebuildRefused) {
                EXPECT_EQ(store.NewRecNo(), 3) << "the slot set aside is never written";
            }
        }
        CBonusSplitProfile again;
        again.SetRootFolder(folder.Path.string());
        ASSERT_TRUE(again.Load("BonusSplit", true));
        const LiveActionList live = again.Live();
        ASSERT_EQ(live.size(), 2u);
        EXPECT_EQ(live.at(0).Symbol, "ABC0");
        EXPECT_EQ(live.at(0).FirstRatio, 5);
        EXPECT_EQ(live.at(1).Symbol, "ABC1");
        EXPECT_EQ(live.at(1).FirstRatio, 1);
    }
}

}  // namespace
}  // namespace VRK::KORV
