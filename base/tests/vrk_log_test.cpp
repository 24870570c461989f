#include "base/log/vrk_log.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log/vrk_log_bin.h"
#include "base/tests/small_filesystem.h"
#include "platform/single_instance.h"

namespace VRK::Util {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A clock the test moves by hand: UTC milliseconds since 1970.
class CTestClock {
public:
    explicit CTestClock(std::int64_t utcMs) : m_ms(utcMs) {}
    CVRKLog::Clock Get()
    {
        return [this] { return std::chrono::system_clock::time_point(milliseconds(m_ms.load())); };
    }
    void Set(std::int64_t utcMs) { m_ms.store(utcMs); }

private:
    std::atomic<std::int64_t> m_ms;
};

std::int64_t UtcMs(int year, int month, int day, int hour, int minute, int second, int ms)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&t)) * 1000 + ms;
}

// 9 July 2025, 14:05:06.789 in Kolkata (UTC+05:30), where the tests run.
const std::int64_t kJuly9 = UtcMs(2025, 7, 9, 8, 35, 6, 789);
const std::int64_t kJuly10 = UtcMs(2025, 7, 9, 18, 30, 0, 5);  // 00:00:00.005 local on the 10th

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string ReadZipEntry(const fs::path& archive, const std::string& name)
{
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr)
        return "<no archive>";
    std::string content = "<no entry>";
    zip_stat_t st;
    if (zip_stat(zip, name.c_str(), 0, &st) == 0) {
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
        zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
        content.assign(st.size, '\0');
        zip_fread(file, content.data(), st.size);
        zip_fclose(file);
    }
    zip_close(zip);
    return content;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = fs::temp_directory_path() / ("korvu_log_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_base);
        fs::create_directories(m_base);
    }
    void TearDown() override { fs::remove_all(m_base); }

    std::unique_ptr<CVRKLog> Started(CTestClock& clock)
    {
        auto log = std::make_unique<CVRKLog>(clock.Get());
        log->SetConsoleEcho(false);
        log->SetWakeInterval(milliseconds(5));
        EXPECT_TRUE(log->Initialize("KORVU", m_base.string()));
        return log;
    }
    fs::path LogFolder() const { return m_base / "Log"; }

    fs::path m_base;
};

TEST_F(LogTest, EveryLineOfSeveralWritersOnceInTheEntryFormat)
{
    CTestClock clock(kJuly9);
    auto log = Started(clock);
    constexpr int kThreads = 4;
    constexpr int kLines = 30000;  // several 1 MB buffers
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string text = "writer " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                         std::string(static_cast<std::size_t>(i % 17), 'x');
                log->WriteEntry(i % 10, false, text.c_str());
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    log.reset();  // writes what is left

    auto lines = Lines(ReadFile(LogFolder() / "KORVU_20250709.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "0\t14:05:06.789\t\t\tExit logger.");
    lines.pop_back();
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + 15, "writer %d line %d", &t, &i), 2) << line;
        EXPECT_EQ(line.substr(0, 15), std::to_string(i % 10) + "\t14:05:06.789\t") << line;
        EXPECT_EQ(line.size(),
                  line.find(" line ") + 6 + std::to_string(i).size() + 1 + static_cast<std::size_t>(i % 17));
        EXPECT_TRUE(seen.insert({t, i}).second) << "twice: " << line;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

// Callers' lines, read back from a logger that never started (as other subsystems' tests do).
TEST(LogEntry, LogAndPrintWriteLevelTimeCallerLineAndFormattedText)
{
    CTestClock clock(kJuly9);
    CVRKLog log(clock.Get());
    log.SetConsoleEcho(false);
    CVRKLog::SetProcessLog(&log);
    CVRKLog::Log("CreateEvent Failed: ", ENOENT, "VRK::Util::CVRKLog::Initialize", 77);
    CVRKLog::Log("Socket Closed:", 0, "VRK::Net::CVRKClientImpl::Close", 397);
    CVRKLog::Log(nullptr, 0, nullptr, 5);
    CVRKLog::Print("Master #C size #i of #l, #d3 ## #S", 0, "NSE.qrf", -12, std::int64_t{1} << 40, 2.5,
                   static_cast<unsigned>(7));
    CVRKLog::LogText("", true);  // an empty text makes no line
    CVRKLog::LogText("plain", false);
    CVRKLog::SetProcessLog(nullptr);

    const std::vector<std::string> expected = {
        "2\t14:05:06.789\tVRK::Util::CVRKLog::Initialize\t77\tCreateEvent Failed: ErrorNo: 2, No such file or "
        "directory",
        "2\t14:05:06.789\tVRK::Net::CVRKClientImpl::Close\t397\tSocket Closed:",
        "2\t14:05:06.789\t\t5\t",
        "0\t14:05:06.789\tMaster NSE.qrf size -12 of 1099511627776, 2.500 # 7",
        "0\t14:05:06.789\tplain",
    };
    EXPECT_EQ(Lines(log.PendingText()), expected);
}

TEST(LogEntry, ServerTimeAndMidnightPrefixes)
{
    CTestClock clock(kJuly10);
    CVRKLog log(clock.Get());
    char prefix[CVRKLog::kPrefixLength];
    log.FormatPrefix(7, clock.Get()(), prefix);
    EXPECT_EQ(std::string(prefix, sizeof prefix), "7\t00:00:00.005\t");
    // Server time: UTC minus an offset of one hour (in 100-ns units).
    log.SetServerTime(true, std::int64_t{36000000000});
    log.FormatPrefix(0, clock.Get()(), prefix);
    EXPECT_EQ(std::string(prefix, sizeof prefix), "0\t17:30:00.005\t");
}

TEST_F(LogTest, HugeEntryGetsABufferOfItsOwn)
{
    CTestClock clock(kJuly9);
    auto log = Started(clock);
    const std::string big(2 << 20, 'b');
    log->WriteEntry(0, false, "before");
    log->WriteEntry(0, false, big.c_str());
    log->WriteEntry(0, false, "after");
    log.reset();
    const auto lines = Lines(ReadFile(LogFolder() / "KORVU_20250709.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(15), big);
    EXPECT_EQ(lines[2].substr(15), "after");
}

TEST_F(LogTest, SecondLoggerInTheSameFolderIsRefused)
{
    CTestClock clock(kJuly9);
    auto first = Started(clock);
    CVRKLog second(clock.Get());
    EXPECT_FALSE(second.Initialize("KORVU", m_base.string()));
    EXPECT_EQ(Platform::CSingleInstanceLock::ReadOwner((LogFolder() / "KORVU.lock").string()), ::getpid());
    first.reset();
    CVRKLog third(clock.Get());
    third.SetConsoleEcho(false);
    EXPECT_TRUE(third.Initialize("KORVU", m_base.string()));
}

TEST_F(LogTest, SizeRollNumbersThePartsAndGoesOnInTheDatedFile)
{
    CTestClock clock(kJuly9);
    auto log = Started(clock);
    log->SetSizeLimit(1000);
    const std::string line(1100, 'a');
    for (int batch = 0; batch < 3; ++batch) {
        log->WriteEntry(0, false, (std::to_string(batch) + line).c_str());
        ASSERT_TRUE(log->Flush());
    }
    // The size is checked before each batch: batch 0 passed the limit, so batch 1 went
    // into a fresh file after part 01, and batch 2 after part 02.
    const std::string part1 = ReadFile(LogFolder() / "KORVU_20250709_01.log");
    const std::string part2 = ReadFile(LogFolder() / "KORVU_20250709_02.log");
    const std::string current = ReadFile(LogFolder() / "KORVU_20250709.log");
    EXPECT_EQ(Lines(part1).size(), 1u);
    EXPECT_EQ(part1.substr(15, 1), "0");
    EXPECT_EQ(part2.substr(15, 1), "1");
    EXPECT_EQ(current.substr(15, 1), "2");
}

TEST_F(LogTest, MidnightRollStartsTheNewDayAndArchivesOlderFiles)
{
    fs::create_directories(LogFolder());
    std::ofstream(LogFolder() / "KORVU20250708_1.qrf") << "binary log of the 8th";
    std::ofstream(LogFolder() / "strange.log") << "undated";
    std::ofstream(LogFolder() / "other.qrf") << "no prefix";
    CTestClock clock(kJuly9);
    auto log = Started(clock);
    log->WriteEntry(0, false, "on the 9th");
    ASSERT_TRUE(log->Flush());
    clock.Set(kJuly10);
    log->WriteEntry(0, false, "on the 10th");
    ASSERT_TRUE(log->Flush());
    log->ArchiveOldFiles();  // waits for the roll's own pass too

    EXPECT_EQ(Lines(ReadFile(LogFolder() / "KORVU_20250710.log")),
              std::vector<std::string>{"0\t00:00:00.005\ton the 10th"});
    EXPECT_FALSE(fs::exists(LogFolder() / "KORVU_20250709.log"));
    EXPECT_EQ(Lines(ReadZipEntry(LogFolder() / "202507" / "KORVU_20250709.zip", "KORVU_20250709.log")),
              std::vector<std::string>{"0\t14:05:06.789\ton the 9th"});
    EXPECT_EQ(ReadZipEntry(LogFolder() / "202507" / "KORVU20250708_1.zip", "KORVU20250708_1.qrf"),
              "binary log of the 8th");
    EXPECT_EQ(ReadZipEntry(LogFolder() / "Other" / "strange.zip", "strange.log"), "undated");
    EXPECT_EQ(ReadZipEntry(LogFolder() / "Other" / "other.zip", "other.qrf"), "no prefix");
    EXPECT_FALSE(fs::exists(LogFolder() / "KORVU20250708_1.qrf"));
}

TEST_F(LogTest, BinaryLogStillWrittenAfterMidnightIsNotArchivedAway)
{
    // A run that began on the 8th keeps writing its binary log under the 8th's name.
    fs::create_directories(LogFolder());
    const fs::path binaryFile = LogFolder() / "KORVU20250708_1.qrf";
    auto binary = std::make_unique<CVRKLogBin>(
        [] { return std::chrono::system_clock::time_point(milliseconds(kJuly9 - 86400000)); });
    ASSERT_TRUE(binary->Open(LogFolder().string(), "KORVU", u"KORVU", ".qrf"));
    ASSERT_TRUE(fs::exists(binaryFile));

    CTestClock clock(kJuly9);
    auto log = Started(clock);
    log->ArchiveOldFiles();
    EXPECT_TRUE(fs::exists(binaryFile));
    binary->WriteFormat("C", "written after midnight");
    binary->Flush();
    EXPECT_NE(ReadFile(binaryFile).find("written after midnight"), std::string::npos);

    // Closed at the end of that run, the file goes into its month's folder at the next pass.
    binary.reset();
    log->ArchiveOldFiles();
    EXPECT_FALSE(fs::exists(binaryFile));
    EXPECT_NE(ReadZipEntry(LogFolder() / "202507" / "KORVU20250708_1.zip", "KORVU20250708_1.qrf")
                  .find("written after midnight"),
              std::string::npos);
}

// A logger whose file refuses to reopen until the test allows it.
class CFlakyLog : public CVRKLog {
public:
    using CVRKLog::CVRKLog;
    bool OpenFile(bool rebuild) override { return !m_fail.load() && CVRKLog::OpenFile(rebuild); }
    std::atomic<bool> m_fail{false};
};

TEST_F(LogTest, WriterThatCannotReopenRetriesAndCountsWhatItDropped)
{
    CTestClock clock(kJuly9);
    CFlakyLog log(clock.Get());
    log.SetConsoleEcho(false);
    log.SetWakeInterval(milliseconds(2));
    ASSERT_TRUE(log.Initialize("KORVU", m_base.string()));
    log.SetQueueLimit(3 << 20);
    log.m_fail.store(true);
    clock.Set(kJuly10);
    log.WriteEntry(0, false, "roll now");
    // Without a file nothing queued reaches one.
    EXPECT_FALSE(log.Flush());
    const std::string line(1000, 'q');
    for (int i = 0; i < 6000; ++i)  // 6 MB against a 3 MB bound
        log.WriteEntry(0, false, line.c_str());
    EXPECT_GT(log.LostEntries(), 0u);
    log.m_fail.store(false);
    ASSERT_TRUE(log.Flush());
    log.WriteEntry(0, false, "back");
    ASSERT_TRUE(log.Flush());
    const auto lines = Lines(ReadFile(LogFolder() / "KORVU_20250710.log"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "0\t00:00:00.005\tback");
    const std::string lost =
        "\tVRK::Util::CVRKLog::WriteEntry\t" + std::to_string(log.LostEntries()) + " log entries lost";
    EXPECT_EQ(lines[lines.size() - 2].substr(1 + 13), lost);
    EXPECT_EQ(lines.size() - 2, 6000 + 1 - log.LostEntries());
}

// A file that takes so many bytes more and then refuses the rest, as a disk that fills at
// a chosen byte.
class CFillingLog : public CVRKLog {
public:
    using CVRKLog::CVRKLog;
    std::size_t WriteOut(const void* data, std::size_t size) override
    {
        const std::size_t room = m_room.load();
        const std::size_t taken = CVRKLog::WriteOut(data, std::min(size, room));
        m_room.store(room - taken);  // only the writer thread writes
        return taken;
    }
    std::atomic<std::size_t> m_room{std::numeric_limits<std::size_t>::max()};
};

TEST_F(LogTest, ALossLineTheDiskCutIsFinishedBeforeAnythingNewer)
{
    CTestClock clock(kJuly9);
    CFillingLog log(clock.Get());
    log.SetConsoleEcho(false);
    log.SetWakeInterval(milliseconds(2));
    ASSERT_TRUE(log.Initialize("KORVU", m_base.string()));
    log.SetQueueLimit(0);  // one buffer: what does not fit is lost
    log.WriteEntry(0, false, "before");
    ASSERT_TRUE(log.Flush());
    log.m_room.store(0);
    const std::string entry(1000, 'k');
    for (int i = 0; i < 1500; ++i)  // 1.5 MB against the one buffer
        log.WriteEntry(0, false, entry.c_str());
    EXPECT_FALSE(log.Flush());
    const std::uint64_t lost = log.LostEntries();
    ASSERT_GT(lost, 0u);
    // Room for what was kept and the loss line's first 10 bytes.
    log.m_room.store(log.PendingText().size() + 10);
    EXPECT_FALSE(log.Flush());
    log.m_room.store(std::numeric_limits<std::size_t>::max());
    log.WriteEntry(0, false, "after");
    ASSERT_TRUE(log.Flush());

    const auto lines = Lines(ReadFile(LogFolder() / "KORVU_20250709.log"));
    ASSERT_EQ(lines.size(), 1 + (1500 - lost) + 2);
    const std::string time = "\t14:05:06.789\t";
    EXPECT_EQ(lines.front(), "0" + time + "before");
    for (std::size_t i = 1; i + 2 < lines.size(); ++i)
        ASSERT_EQ(lines[i], "0" + time + entry) << "line " << i;
    EXPECT_EQ(lines[lines.size() - 2],
              "2" + time + "VRK::Util::CVRKLog::WriteEntry\t" + std::to_string(lost) + " log entries lost");
    EXPECT_EQ(lines.back(), "0" + time + "after");
}

TEST(LogEntry, UnstartedLoggerBoundsItsMemory)
{
    CVRKLog log;
    log.SetConsoleEcho(false);
    log.SetQueueLimit(2 << 20);
    const std::string line(1000, 'm');
    for (int i = 0; i < 5000; ++i)
        log.WriteEntry(0, false, line.c_str());
    EXPECT_GT(log.LostEntries(), 0u);
    EXPECT_LE(log.PendingText().size(), std::size_t{3} << 20);
}

TEST(LogFull, EntriesTheDiskRefusedAreKeptOrCountedAndTheLossIsToldWhenSpaceReturns)
{
    KORVU_EXPECT_ON_SMALL_FILESYSTEM(4 << 20, [](const std::string& folder) {
        VRK::Test::CChildChecks check;
        CTestClock clock(kJuly9);
        std::string fileText;
        std::uint64_t lost = 0;
        constexpr int kEntries = 3000;  // about 1.5 MB: more than the one buffer kept
        {
            CVRKLog log(clock.Get());
            log.SetConsoleEcho(false);
            log.SetWakeInterval(milliseconds(2));
            check.Expect(log.Initialize("KORVU", folder), "initialize");
            log.SetQueueLimit(0);
            log.WriteEntry(0, false, "before");
            check.Expect(log.Flush(), "a flush with space answered false");
            const std::string filler = VRK::Test::FillUp(folder);
            char text[600];
            for (int i = 0; i < kEntries; ++i) {
                std::snprintf(text, sizeof text, "entry %04d %0480d", i, 0);
                log.WriteEntry(0, false, text);
            }
            check.Expect(!log.Flush(), "a flush onto a full disk answered true");
            lost = log.LostEntries();
            check.Expect(lost > 0 && lost < kEntries, "entries lost: " + std::to_string(lost));
            ::unlink(filler.c_str());
            check.Expect(log.Flush(), "a flush with space again answered false");
            fileText = ReadFile(log.FilePath());
        }
        const auto lines = Lines(fileText);
        check.Expect(!lines.empty() && lines.front().substr(15) == "before", "first line");
        // Those kept come whole and in order, the oldest first. A loss is told, whole, once
        // the file takes entries again after it: mostly after those kept, when space returns;
        // between them where the appender outran the writer while the disk still took some
        // (its line then perhaps cut by the full disk and finished first when space returns).
        const std::string lossText = "VRK::Util::CVRKLog::WriteEntry\t";
        const std::string lossEnd = " log entries lost";
        std::uint64_t told = 0;
        std::uint64_t kept = 0;
        int last = -1;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string text = lines[i].size() > 15 ? lines[i].substr(15) : std::string();
            int index = 0;
            unsigned long long count = 0;
            if (text.size() == 491 && std::sscanf(text.c_str(), "entry %d ", &index) == 1 && index > last) {
                last = index;
                ++kept;
            } else if (text.rfind(lossText, 0) == 0 && text.size() > lossEnd.size() &&
                       text.compare(text.size() - lossEnd.size(), lossEnd.size(), lossEnd) == 0 &&
                       std::sscanf(text.c_str() + lossText.size(), "%llu", &count) == 1) {
                told += count;
            } else {
                check.Expect(false, "line " + std::to_string(i) + ": " + lines[i].substr(0, 60));
                break;
            }
        }
        check.Expect(kept == kEntries - lost, "entries kept: " + std::to_string(kept));
        check.Expect(told == lost, "losses told: " + std::to_string(told) + " of " + std::to_string(lost));
        return check.Text();
    });
}

}  // namespace
}  // namespace VRK::Util
