#include "plugins/plugin_profile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "base/records/record_file.h"
#include "base/tests/damaged_file_recorder.h"
#include "base/wire/tag_value.h"

namespace VRK::Plugins {
namespace {

namespace fs = std::filesystem;

class PluginProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_profile_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "Plugin");
        fs::create_directories(m_root / "Updates");
        Write(m_root / "KORVU64R", "program");
    }
    void TearDown() override { fs::remove_all(m_root); }
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::unique_ptr<CPluginProfile> Make(bool inBackground = false)
    {
        auto profile = std::make_unique<CPluginProfile>();
        profile->Clock = [] { return std::int64_t{1'700'000'000}; };
        profile->HashInBackground = inBackground;
        profile->Initialize((m_root / "Data").string(), (m_root / "KORVU64R").string(), (m_root / "Updates").string(),
                            (m_root / "Plugin").string());
        return profile;
    }
    fs::path File() const { return m_root / "Data" / "PluginProfile.qrf"; }
    fs::path m_root;
};

TEST_F(PluginProfileTest, ARecordIs348Bytes)
{
    auto profile = Make();
    EXPECT_EQ(fs::file_size(File()), kPluginProfileSlotBytes);
    PluginInventoryEntry entry;
    ASSERT_TRUE(profile->FindPluginFileEntry("KORVU64R", entry));
    EXPECT_EQ(entry.Slot, 0);
    EXPECT_EQ(entry.ReminderDate, 1'700'000'000 - 86'400);
    EXPECT_FALSE(profile->IsPluginUpdateIgnored("KORVU64R"));
    EXPECT_EQ(profile->IsPluginFilePresent("KORVU64R"), 1);
}

TEST_F(PluginProfileTest, AFileOfTheWrongSizeIsRewritten)
{
    Write(m_root / "Plugin" / "chart.so", "chart");
    Make().reset();
    ASSERT_EQ(fs::file_size(File()), 2 * kPluginProfileSlotBytes);
    std::ofstream(File(), std::ios::app) << "junk";
    ASSERT_EQ(fs::file_size(File()), 700u);
    auto profile = Make();
    EXPECT_EQ(fs::file_size(File()), 696u);
    EXPECT_EQ(profile->Snapshot().size(), 2u);
}

TEST_F(PluginProfileTest, Extensions)
{
    struct Case {
        const char* Name;
        bool Registered;
    } const cases[] = {{"a.exe1", true}, {"a.so", true},  {"a.txt", false},
                       {"a.ex", false},  {"a.dll", true}, {"korvudep", true}};
    for (const Case& c : cases)
        EXPECT_EQ(CPluginProfile::IsRegisteredExtension(c.Name), c.Registered) << c.Name;
}

TEST_F(PluginProfileTest, UnchangedFilesWriteNothingTouchedOnesKeepTheirSettings)
{
    Write(m_root / "Plugin" / "chart.so", "chart");
    auto profile = Make();
    PluginInventoryEntry entry;
    ASSERT_TRUE(profile->FindPluginFileEntry("chart.so", entry));
    entry.Ignore = 1;
    entry.ReminderDate = 5;
    profile->SaveEntry(entry);
    const std::uint64_t before = profile->RecordsWritten();
    const std::string path = (m_root / "Plugin" / "chart.so").string();
    profile->RegisterFile("chart.so", path);
    EXPECT_EQ(profile->RecordsWritten(), before);

    Write(path, "chart, second build");
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    profile->RegisterFile("chart.so", path);
    EXPECT_EQ(profile->RecordsWritten(), before + 1);
    PluginInventoryEntry after;
    ASSERT_TRUE(profile->FindPluginFileEntry("chart.so", after));
    EXPECT_EQ(after.Slot, entry.Slot);
    EXPECT_EQ(after.Ignore, 1);
    EXPECT_EQ(after.ReminderDate, 5);
    EXPECT_NE(after.Checksum, entry.Checksum);
    EXPECT_TRUE(profile->IsPluginUpdateIgnored("chart.so"));
    profile.reset();

    // Read back from the file.
    auto again = Make();
    PluginInventoryEntry stored;
    ASSERT_TRUE(again->FindPluginFileEntry("chart.so", stored));
    EXPECT_EQ(stored.Ignore, 1);
    EXPECT_EQ(stored.Checksum, after.Checksum);
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Entries the user ignores, with one record's code damaged: the others load with their
// settings, the damaged file is kept as its dated copy and told once, and the rebuilt file
// loads whole at the next start. When the rebuild cannot run, every entry keeps the slot
// its record lies in: a save lands on its own record, never on another entry's.
TEST_F(PluginProfileTest, ADamagedRecordIsLeftOutTheFileKeptAndToldOnce)
{
    for (const bool rebuildRefused : {false, true}) {
        SCOPED_TRACE(rebuildRefused ? "rebuild refused" : "rebuilt");
        fs::remove_all(m_root / "Data");
        const std::vector<std::string> names = {"KORVU64R", "a.so", "b.so", "c.so"};
        for (std::size_t i = 1; i < names.size(); ++i)
            Write(m_root / "Plugin" / names[i], names[i]);
        std::map<std::string, std::int32_t> savedSlots;
        {
            auto profile = Make();
            for (const std::string& name : names) {
                PluginInventoryEntry entry;
                ASSERT_TRUE(profile->FindPluginFileEntry(name, entry));
                entry.Ignore = 1;
                profile->SaveEntry(entry);
                savedSlots[name] = entry.Slot;
            }
        }
        // The third slot's message code: header 10, then the code's tag.
        const std::string damagedName = [&] {
            for (const auto& [name, slot] : savedSlots)
                if (slot == 2)
                    return name;
            return std::string();
        }();
        {
            std::fstream file(File(), std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(2 * static_cast<std::streamoff>(kPluginProfileSlotBytes) + 13);
            file.put('\x01');
        }
        const std::string damaged = ReadWhole(File());
        if (rebuildRefused)
            fs::create_directory(File().string() + Base::kRewriteSuffix);
        VRK::Testing::RecordingDamagedFiles notices;
        {
            auto profile = Make();
            ASSERT_EQ(notices.reports.size(), 1u);
            EXPECT_EQ(notices.reports[0].File, File().string());
            EXPECT_NE(notices.reports[0].What.find("1 record cannot be read and is left out; 3 file entries read are "
                                                   "loaded"),
                      std::string::npos)
                << notices.reports[0].What;
            EXPECT_EQ(ReadWhole(notices.reports[0].KeptAs), damaged);
            for (const std::string& name : names)
                EXPECT_EQ(profile->IsPluginUpdateIgnored(name), name != damagedName) << name;
            // The damaged entry, registered anew, and a saved one.
            PluginInventoryEntry entry;
            ASSERT_TRUE(profile->FindPluginFileEntry(damagedName, entry));
            entry.Ignore = 1;
            profile->SaveEntry(entry);
        }
        if (rebuildRefused)
            fs::remove(File().string() + Base::kRewriteSuffix);
        auto again = Make();
        for (const std::string& name : names)
            EXPECT_TRUE(again->IsPluginUpdateIgnored(name)) << name;
        EXPECT_EQ(notices.reports.size(), rebuildRefused ? 2u : 1u) << "a rebuilt file is whole";
    }
}

// Sums taken on the hashing thread are the ones the registration takes itself: the same
// entries, the same file to the byte, for new files and for a rebuilt one; a store closed
// before its sums are taken leaves a file the next start completes without a rebuild.
TEST_F(PluginProfileTest, SumsTakenInTheBackgroundMatchTheRegistrationsOwn)
{
    Write(m_root / "Updates" / "korvudep", "package");
    Write(m_root / "Plugin" / "chart.so", std::string(3'000'000, 'c'));
    Write(m_root / "Plugin" / "book.so", "book");
    const std::string chart = (m_root / "Plugin" / "chart.so").string();
    // Fixed modification times, so the two runs' files can be compared whole.
    const fs::file_time_type built = fs::last_write_time(chart);
    auto build = [&](char fill, fs::file_time_type when) {
        Write(chart, std::string(3'000'000, fill));
        fs::last_write_time(chart, when);
    };

    std::vector<std::string> files;
    std::vector<std::map<std::string, PluginInventoryEntry>> entries;
    for (const bool inBackground : {false, true}) {
        fs::remove_all(m_root / "Data");
        build('c', built);
        auto profile = Make(inBackground);
        entries.push_back(profile->Snapshot());
        PluginInventoryEntry ignored;
        ASSERT_TRUE(profile->FindPluginFileEntry("chart.so", ignored));
        ignored.Ignore = 1;
        profile->SaveEntry(ignored);
        profile.reset();
        build('d', built + std::chrono::seconds(5));
        profile = Make(inBackground);
        PluginInventoryEntry after;
        ASSERT_TRUE(profile->FindPluginFileEntry("chart.so", after)) << inBackground;
        EXPECT_EQ(after.Ignore, 1) << inBackground;
        EXPECT_NE(after.Checksum, ignored.Checksum) << inBackground;
        entries.push_back(profile->Snapshot());
        profile.reset();
        files.push_back(ReadWhole(File()));
    }
    ASSERT_EQ(entries[0].size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        for (const auto& [name, entry] : entries[i]) {
            const PluginInventoryEntry& other = entries[i + 2].at(name);
            EXPECT_EQ(entry.Checksum, other.Checksum) << name;
            EXPECT_EQ(entry.Slot, other.Slot) << name;
            EXPECT_EQ(entry.FileTime == 0, other.FileTime == 0) << name;
            EXPECT_EQ(entry.Present, other.Present) << name;
        }
    }
    EXPECT_NE(entries[0].at("KORVU64R").Checksum, (std::array<std::uint8_t, 16>{}));
    ASSERT_EQ(files[0].size(), 4 * kPluginProfileSlotBytes);
    EXPECT_TRUE(files[0] == files[1]);

    // Closed at once: whatever was written, the next start finishes it without a backup.
    fs::remove_all(m_root / "Data");
    build('c', built);
    Make(true).reset();
    auto next = Make();
    EXPECT_EQ(fs::file_size(File()), 4 * kPluginProfileSlotBytes);
    std::size_t inData = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(m_root / "Data"))
        ++inData;
    EXPECT_EQ(inData, 1u);
    for (const auto& [name, entry] : next->Snapshot())
        EXPECT_EQ(entry.Checksum, entries[0].at(name).Checksum) << name;
}

// Closing while a library's sum is still being taken: a thread waiting for the inventory (a
// session's, answering the server's plug-in list) goes on at once instead of holding the
// close up until the hash is done.
TEST_F(PluginProfileTest, StoppingTheHashReleasesWhoeverWaitsForTheInventory)
{
    // A pipe standing for a library: its hash lasts while the test holds the pipe's writer.
    const fs::path slow = m_root / "Plugin" / "slow.so";
    ASSERT_EQ(::mkfifo(slow.c_str(), 0600), 0);
    auto profile = Make(true);
    int writer = -1;
    while ((writer = ::open(slow.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // until the hasher opened it
    std::promise<void> listed;
    std::future<void> answered = listed.get_future();
    std::thread waiter([&] {
        profile->Snapshot();
        listed.set_value();
    });
    profile->StopHashing();
    const bool released = answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ::close(writer);
    waiter.join();
    EXPECT_TRUE(released);
    // The hasher opens the pipe once for the version and again for the sum; one that comes
    // back after the writer went would wait for a writer for ever: give it one until the
    // profile is gone.
    std::atomic<bool> gone{false};
    std::thread closer([&] {
        profile.reset();
        gone = true;
    });
    while (!gone) {
        const int late = ::open(slow.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (late >= 0)
            ::close(late);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    closer.join();
}

TEST(ProcessMD5, DigestOfAKnownText)
{
    char pattern[] = "/tmp/korvu_md5_XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    FILEDETAILS details;
    details.Path = pattern;
    ASSERT_TRUE(ProcessMD5(&details));
    const std::array<std::uint8_t, 16> expected = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                                   0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(details.Md5, expected);
    EXPECT_FALSE(ProcessMD5(nullptr));
    ::unlink(pattern);
}

#ifdef KORVU_TEST_PLUGIN_DIR
TEST_F(PluginProfileTest, TheVersionComesFromTheLibrarysVersionNote)
{
    const fs::path plugin = m_root / "Plugin" / "Chart.so";
    fs::copy_file(fs::path(KORVU_TEST_PLUGIN_DIR) / "update_v1_plugin.so", plugin);
    fs::copy_file(fs::path(KORVU_TEST_PLUGIN_DIR) / "good_plugin.so", m_root / "Plugin" / "Good.so");
    auto profile = Make();
    PluginInventoryEntry entry;
    ASSERT_TRUE(profile->FindPluginFileEntry("Chart.so", entry));
    EXPECT_EQ(entry.Version, "1.0.0.1");
    // A library without the note: no version, but a check sum.
    ASSERT_TRUE(profile->FindPluginFileEntry("Good.so", entry));
    EXPECT_EQ(entry.Version, "");
    EXPECT_NE(entry.Checksum, (std::array<std::uint8_t, 16>{}));

    // A newer build in its place is read again at its next registration.
    fs::copy_file(fs::path(KORVU_TEST_PLUGIN_DIR) / "update_v2_plugin.so", plugin,
                  fs::copy_options::overwrite_existing);
    fs::last_write_time(plugin, fs::last_write_time(plugin) + std::chrono::seconds(5));
    profile->RegisterFile("Chart.so", plugin.string());
    ASSERT_TRUE(profile->FindPluginFileEntry("Chart.so", entry));
    EXPECT_EQ(entry.Version, "1.0.0.2");
}
#endif

}  // namespace
}  // namespace VRK::Plugins
