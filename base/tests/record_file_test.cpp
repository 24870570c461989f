#include "base/records/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/tests/file_size_limit.h"
#include "base/tests/small_filesystem.h"
#include "base/wire/tag_value.h"

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Base::CVRKFileImpl;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kTestCode = 777;

// 2026-03-05 14:07:09 in Asia/Kolkata (UTC+5:30).
constexpr std::int64_t kMarch5At1407 = 1772699829;

// A store that remembers what ReadAll handed it.
class CRecordingFile : public CVRKFileImpl {
public:
    bool OnRecord(CTagValueReader& reader) override
    {
        std::int32_t number = -1;
        std::string name;
        while (reader.NextTag()) {
            if (reader.GetTag() == VRK::Tag::MasterRecordNumber)
                reader.Get(number);
            else if (reader.GetTag() == VRK::Tag::Symbol)
                reader.GetStdString(name);
        }
        numbers.push_back(number);
        names.push_back(name);
        offsets.push_back(GetRecordOffset());
        return true;
    }
    std::vector<std::int32_t> numbers;
    std::vector<std::string> names;
    std::vector<std::int64_t> offsets;
};

// A fixed-width record, so every slot has the same size.
void BuildRecord(CTagValueMessage& message, std::int32_t number, const char* name)
{
    message.ResetBody();
    message.Add(std::uint16_t{10002}, kTestCode);
    message.Add(VRK::Tag::MasterRecordNumber, number);
    char field[32] = {};
    std::strncpy(field, name, sizeof field - 1);
    message.AddString(VRK::Tag::Symbol, field, sizeof field, true);
}

std::vector<std::uint8_t> RecordBytes(std::int32_t number, const char* name, std::uint16_t mode = 0)
{
    CTagValueMessage message(mode);
    BuildRecord(message, number, name);
    const std::uint8_t* data = message.GetData();
    return {data, data + message.GetSize()};
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("korvu_recfile_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        folder = dir.string() + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    void Name(CVRKFileImpl& file, const std::string& name, bool dated = false)
    {
        file.SetClock([this] { return now; });
        file.SetFileName(folder, name, dated);
    }

    fs::path dir;
    std::string folder;
    std::int64_t now = kMarch5At1407;
};

TEST_F(RecordFileTest, DatedNameAndBackupNamesFollowTheInjectedClock)
{
    CVRKFileImpl file;
    Name(file, "Trade", true);
    EXPECT_EQ(file.GetFullPath(), folder + "Trade_20260305.qrf");
    EXPECT_EQ(file.GetBackupPath(), folder + "Trade_20260305_1407.qrf");

    CVRKFileImpl plain;
    Name(plain, "Trade");
    EXPECT_EQ(plain.GetFullPath(), folder + "Trade.qrf");
    EXPECT_EQ(plain.GetBackupPath(), folder + "Trade_20260305_1407.qrf");
}

TEST_F(RecordFileTest, OpenCreatesOnlyWhenAsked)
{
    CVRKFileImpl file;
    Name(file, "Missing");
    EXPECT_FALSE(file.Open(false));
    EXPECT_FALSE(fs::exists(file.GetFullPath()));
    EXPECT_NE(VRK::Util::CVRKLog::Instance().PendingText().find("Open failed: "), std::string::npos);
    EXPECT_TRUE(file.Open(true));
    EXPECT_TRUE(fs::exists(file.GetFullPath()));
    EXPECT_EQ(file.GetSize(), 0);
}

TEST_F(RecordFileTest, SecondWriterOfTheSameFileIsRefused)
{
    CVRKFileImpl first, second;
    Name(first, "Shared");
    Name(second, "Shared");
    ASSERT_TRUE(first.Open(true));
    EXPECT_FALSE(second.Open(true));
    first.Close();
    EXPECT_TRUE(second.Open(true));
}

TEST_F(RecordFileTest, SlottedFileWithGapsAndCutTailReadsBack)
{
    CRecordingFile file;
    Name(file, "Slots");
    ASSERT_TRUE(file.Open(true));
    CTagValueMessage message;
    for (std::int32_t number : {1, 4, 9}) {
        BuildRecord(message, number, ("S" + std::to_string(number)).c_str());
        ASSERT_TRUE(file.WriteRecordAt(message, number));
    }
    const std::int64_t slot = message.GetSize();
    EXPECT_EQ(file.GetSize(), 10 * slot);
    // A cut fifth record behind the last slot.
    const auto tail = RecordBytes(10, "cut");
    file.SeekEnd();
    file.Write(tail.data(), 7);
    file.Flush();

    file.ReadAll();
    EXPECT_EQ(file.numbers, (std::vector<std::int32_t>{1, 4, 9}));
    EXPECT_EQ(file.names, (std::vector<std::string>{"S1", "S4", "S9"}));
    EXPECT_EQ(file.offsets, (std::vector<std::int64_t>{slot, 4 * slot, 9 * slot}));
    EXPECT_EQ(file.GetBytesRead(), static_cast<std::uint64_t>(3 * slot));
    // Unwritten slots are no damage; the cut record is.
    EXPECT_EQ(file.GetBytesPassedOver(), 7u);
}

TEST_F(RecordFileTest, SlotOffsetsCountTheHeaderOffset)
{
    CVRKFileImpl file;
    Name(file, "Header");
    ASSERT_TRUE(file.Open(true));
    file.SetHeaderOffset(40);
    CTagValueMessage message;
    BuildRecord(message, 5, "five");
    ASSERT_TRUE(file.WriteRecordAt(message, 5));
    EXPECT_EQ(file.GetSize(), 40 + 6 * static_cast<std::int64_t>(message.GetSize()));
}

TEST_F(RecordFileTest, RecordIndexOutsideTheBoundIsRefusedAndLogged)
{
    CVRKFileImpl file;
    Name(file, "Bound");
    ASSERT_TRUE(file.Open(true));
    CTagValueMessage message;
    BuildRecord(message, 1, "x");
    EXPECT_FALSE(file.WriteRecordAt(message, -1));
    EXPECT_FALSE(file.WriteRecordAt(message, 10'000'001));
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_NE(VRK::Util::CVRKLog::Instance().PendingText().find("Record number out of range: 10000001"),
              std::string::npos);
    // The largest index is computed in 64 bits: far past 2 GiB, not wrapped.
    EXPECT_TRUE(file.WriteRecordAt(message, 10'000'000));
    EXPECT_EQ(file.GetSize(), 10'000'001LL * message.GetSize());
}

TEST_F(RecordFileTest, RecordOfUnknownModeMidFileIsSkipped)
{
    std::vector<std::uint8_t> bytes;
    for (int n = 1; n <= 3; ++n) {
        auto record = RecordBytes(n, "A");
        if (n == 2)
            record[3] = 5;  // mode 5: no reader accepts it
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    const auto compressed = RecordBytes(4, "zipped", 1);
    bytes.insert(bytes.end(), compressed.begin(), compressed.end());
    WriteBytes(dir / "Modes.qrf", bytes);

    CRecordingFile file;
    Name(file, "Modes");
    ASSERT_TRUE(file.Open(false));
    file.ReadAll();
    EXPECT_EQ(file.numbers, (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(file.GetBytesPassedOver(), RecordBytes(2, "A").size());
}

TEST_F(RecordFileTest, GarbageBetweenRecordsIsPassedOverAndLogged)
{
    std::vector<std::uint8_t> bytes = RecordBytes(1, "A");
    const std::vector<std::uint8_t> garbage = {'x', '#', 0x01, 0x00, 0xFF, '#', 0, 0, 0, 0, 0, 'y'};
    bytes.insert(bytes.end(), garbage.begin(), garbage.end());
    const auto second = RecordBytes(2, "B");
    bytes.insert(bytes.end(), second.begin(), second.end());
    WriteBytes(dir / "Garbage.qrf", bytes);

    CRecordingFile file;
    Name(file, "Garbage");
    ASSERT_TRUE(file.Open(false));
    file.ReadAll();
    EXPECT_EQ(file.numbers, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(file.offsets, (std::vector<std::int64_t>{0, static_cast<std::int64_t>(bytes.size() - second.size())}));
    EXPECT_EQ(file.GetBytesPassedOver(), garbage.size());
    EXPECT_NE(VRK::Util::CVRKLog::Instance().PendingText().find("Record file damaged: 12 bytes that are no record"),
              std::string::npos);
}

TEST_F(RecordFileTest, RecordsCutByTheBlockEndAreCarriedOver)
{
    // Appended records of about 50 bytes over more than three 1 MB blocks: many are cut
    // by a block end and must come back whole.
    CRecordingFile file;
    Name(file, "Blocks");
    ASSERT_TRUE(file.Open(true));
    CTagValueMessage message;
    constexpr int kCount = 70'000;
    for (int n = 1; n <= kCount; ++n) {
        BuildRecord(message, n, "appended");
        ASSERT_TRUE(file.AppendRecordNoFlush(message));
    }
    file.Flush();
    ASSERT_GT(file.GetSize(), 3 * static_cast<std::int64_t>(VRK::Base::kReadBlockSize));
    file.ReadAll();
    ASSERT_EQ(file.numbers.size(), static_cast<std::size_t>(kCount));
    const std::int64_t size = message.GetSize();
    for (int n = 1; n <= kCount; ++n) {
        ASSERT_EQ(file.numbers[n - 1], n);
        ASSERT_EQ(file.offsets[n - 1], (n - 1) * size) << "record " << n;
    }
}

TEST_F(RecordFileTest, BackupInTheSameMinuteNeverReplacesAnEarlierOne)
{
    CVRKFileImpl file;
    Name(file, "Trade", true);
    ASSERT_TRUE(file.Open(true));
    std::vector<std::string> seen;
    for (int round = 0; round < 4; ++round) {
        const std::string content = "round" + std::to_string(round);
        file.Write(content.data(), content.size());
        file.Flush();
        ASSERT_TRUE(file.Backup());
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetSize(), 0);
    }
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "Trade_20260305.qrf")
            continue;
        const auto bytes = ReadBytes(entry.path());
        contents.emplace_back(bytes.begin(), bytes.end());
        seen.push_back(name);
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"round0", "round1", "round2", "round3"}));
    EXPECT_TRUE(fs::exists(dir / "Trade_20260305_1407.qrf"));
    EXPECT_TRUE(fs::exists(dir / "Trade_20260305_140709.qrf"));
}

TEST_F(RecordFileTest, BackupWhoseFolderVanishedFailsAndLeavesTheStoreClosed)
{
    CVRKFileImpl file;
    Name(file, "Gone");
    ASSERT_TRUE(file.Open(true));
    fs::remove_all(dir);
    EXPECT_FALSE(file.Backup());
    EXPECT_FALSE(file.IsOpen());
    const std::string log = VRK::Util::CVRKLog::Instance().PendingText();
    EXPECT_NE(log.find("Rename failed: "), std::string::npos);
    EXPECT_NE(log.find("VRK::Base::CVRKFileImpl::Backup"), std::string::npos);
}

TEST_F(RecordFileTest, WritesWithoutAFileAreReportedNotSilent)
{
    CVRKFileImpl file;
    Name(file, "Never");
    CTagValueMessage message;
    BuildRecord(message, 1, "x");
    EXPECT_FALSE(file.WriteRecordAt(message, 1));
    EXPECT_FALSE(file.AppendRecord(message));
    EXPECT_NE(VRK::Util::CVRKLog::Instance().PendingText().find("file not open"), std::string::npos);
}

TEST_F(RecordFileTest, RecreateContinuesOnAnEmptyFile)
{
    CRecordingFile file;
    Name(file, "Again");
    ASSERT_TRUE(file.Open(true));
    CTagValueMessage message;
    BuildRecord(message, 1, "old");
    file.WriteRecordAt(message, 1);
    // Slots still being written behind are dropped with the rest.
    BuildRecord(message, 3, "behind");
    message.Finish();
    ASSERT_TRUE(file.WriteRecordBytesBehind(message.GetData(), message.GetSize(), 3));
    ASSERT_TRUE(file.Recreate());
    EXPECT_EQ(file.GetSize(), 0);
    BuildRecord(message, 2, "new");
    file.WriteRecordAt(message, 2);
    file.ReadAll();
    EXPECT_EQ(file.numbers, (std::vector<std::int32_t>{2}));
}

// A record of about 1 KB, so a few dozen fill the write buffer.
void BuildWideRecord(CTagValueMessage& message, std::int32_t number)
{
    message.ResetBody();
    message.Add(std::uint16_t{10002}, kTestCode);
    message.Add(VRK::Tag::MasterRecordNumber, number);
    char field[1000] = {};
    std::memset(field, 'w', sizeof field - 1);
    message.AddString(VRK::Tag::Symbol, field, sizeof field, true);
}

TEST_F(RecordFileTest, SlotWritesWithoutFlushWaitInTheFilesOwnBuffer)
{
    CRecordingFile file;
    Name(file, "Buffered");
    ASSERT_TRUE(file.Open(true));
    CTagValueMessage message;
    BuildWideRecord(message, 1);
    const std::int64_t slot = message.GetSize();
    // Well past the C library's own 4 KB buffer, well inside the file's 64 KB.
    const std::int32_t count = static_cast<std::int32_t>(VRK::Base::kWriteBufferSize / slot) - 2;
    ASSERT_GT(count * slot, 8 * 4096);
    for (std::int32_t n = 1; n <= count; ++n) {
        BuildWideRecord(message, n);
        ASSERT_TRUE(file.WriteRecordAtNoFlush(message, n));
    }
    EXPECT_EQ(fs::file_size(file.GetFullPath()), 0u) << "a record reached the file before the flush";
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(fs::file_size(file.GetFullPath()), static_cast<std::uintmax_t>((count + 1) * slot));
    file.ReadAll();
    EXPECT_EQ(file.numbers.size(), static_cast<std::size_t>(count));
}

// Slot writes handed to the file's writing thread leave the file as the same writes made in
// place would, whatever the object does next: they reach the stream first, in their order
// (a slot written twice keeps its second version), before a flush, a close, a positioned
// write of the same slot, an append, a read of the size, or the object's end.
TEST_F(RecordFileTest, SlotWritesBehindLeaveTheFileAsWritesInPlace)
{
    CTagValueMessage wide;
    BuildWideRecord(wide, 1);
    // Enough slots to fill several of the writing thread's blocks, which take a few stream
    // buffers each.
    const std::int32_t slots = static_cast<std::int32_t>(16 * VRK::Base::kWriteBufferSize / wide.GetSize());
    struct Case {
        const char* then;
        std::function<void(CVRKFileImpl&)> next;
    } const cases[] = {
        {"flush", [](CVRKFileImpl& f) { EXPECT_TRUE(f.Flush()); }},
        {"close", [](CVRKFileImpl& f) { f.Close(); }},
        {"flushed write of a slot written before",
         [](CVRKFileImpl& f) {
             CTagValueMessage message;
             BuildWideRecord(message, 7);
             EXPECT_TRUE(f.WriteRecordAt(message, 2));
         }},
        {"append",
         [](CVRKFileImpl& f) {
             CTagValueMessage message;
             BuildRecord(message, 0, "appended");
             EXPECT_TRUE(f.AppendRecord(message));
         }},
        {"size", [](CVRKFileImpl& f) { f.GetSize(); }},
        {"end", [](CVRKFileImpl&) {}},
        {"flush behind, a slot written again, end",
         [](CVRKFileImpl& f) {
             EXPECT_TRUE(f.FlushBehind());
             CTagValueMessage message;
             BuildWideRecord(message, 9);
             EXPECT_TRUE(f.WriteRecordAtNoFlush(message, 3));
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> files[2];
        for (const bool behind : {false, true}) {
            const std::string name = std::string(behind ? "Behind_" : "InPlace_") + std::to_string(&c - cases);
            {
                CVRKFileImpl file;
                Name(file, name);
                ASSERT_TRUE(file.Open(true));
                CTagValueMessage message;
                for (std::int32_t n = 1; n <= slots; ++n) {
                    BuildWideRecord(message, n);
                    // Slot 2 twice: its second version is the one that stays.
                    const std::int32_t index = n == slots ? 2 : n;
                    ASSERT_TRUE(behind ? file.WriteRecordBytesBehind(message.GetData(), message.GetSize(), index)
                                       : file.WriteRecordAtNoFlush(message, index));
                }
                c.next(file);
            }
            files[behind] = ReadBytes(dir / (name + ".qrf"));
        }
        EXPECT_EQ(files[1].size(), files[0].size()) << c.then;
        EXPECT_TRUE(files[1] == files[0]) << c.then;
        EXPECT_GE(files[0].size(), static_cast<std::size_t>(slots * wide.GetSize())) << c.then;
    }
}

// A flush behind waits for nothing, yet what was written behind, the block not yet full
// among it, goes on to the file by itself.
TEST_F(RecordFileTest, SlotsFlushedBehindReachTheFileWithNoOneWaiting)
{
    constexpr std::int32_t kSlots = 5;
    CTagValueMessage message;
    std::uintmax_t expected = 0;
    {
        CVRKFileImpl inPlace;
        Name(inPlace, "FlushedInPlace");
        ASSERT_TRUE(inPlace.Open(true));
        for (std::int32_t n = 1; n <= kSlots; ++n) {
            BuildWideRecord(message, n);
            ASSERT_TRUE(inPlace.WriteRecordAtNoFlush(message, n));
        }
        ASSERT_TRUE(inPlace.Flush());
        expected = fs::file_size(dir / "FlushedInPlace.qrf");
    }
    CVRKFileImpl file;
    Name(file, "FlushedBehind");
    ASSERT_TRUE(file.Open(true));
    for (std::int32_t n = 1; n <= kSlots; ++n) {
        BuildWideRecord(message, n);
        ASSERT_TRUE(file.WriteRecordBytesBehind(message.GetData(), message.GetSize(), n));
    }
    const fs::path path = dir / "FlushedBehind.qrf";
    EXPECT_LT(fs::file_size(path), expected);
    ASSERT_TRUE(file.FlushBehind());
    // Only a failure waits out the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::file_size(path) < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(fs::file_size(path), expected);
}

// Records appended behind reach the file in the order given, after what the stream held and
// before what it takes next, as the same records appended through the stream: over several
// blocks, with appends through the stream and a flush between them, whatever comes next.
// Records filled straight into the block leave the same file, and so does one abandoned after
// its bytes were written into the block, which must leave nothing behind.
TEST_F(RecordFileTest, RecordsAppendedBehindLeaveTheFileAsAppendsThroughTheStream)
{
    enum Route { kThroughStream, kCopiedBehind, kFilledBehind };
    CTagValueMessage wide;
    BuildWideRecord(wide, 1);
    const std::int32_t records = static_cast<std::int32_t>(40 * VRK::Base::kWriteBufferSize / wide.GetSize());
    const std::function<void(CVRKFileImpl&)> nexts[] = {
        [](CVRKFileImpl& f) { EXPECT_TRUE(f.Flush()); },
        [](CVRKFileImpl& f) { f.Close(); },
        [](CVRKFileImpl& f) {
            CTagValueMessage message;
            BuildRecord(message, 0, "appended");
            EXPECT_TRUE(f.AppendRecord(message));
        },
        [](CVRKFileImpl&) {},
    };
    for (const auto& next : nexts) {
        std::vector<std::uint8_t> files[3];
        for (const Route route : {kThroughStream, kCopiedBehind, kFilledBehind}) {
            const std::string name =
                std::string("Append_") + std::to_string(route) + "_" + std::to_string(&next - nexts);
            {
                CVRKFileImpl file;
                Name(file, name);
                ASSERT_TRUE(file.Open(true));
                const char head[] = "head";
                ASSERT_EQ(file.Write(head, sizeof head), sizeof head);
                CTagValueMessage message;
                for (std::int32_t n = 1; n <= records; ++n) {
                    BuildWideRecord(message, n);
                    const std::size_t size = message.GetSize();
                    if (route == kThroughStream || n % 1000 == 0) {
                        ASSERT_TRUE(file.AppendRecordNoFlush(message));
                    } else if (route == kCopiedBehind) {
                        ASSERT_TRUE(file.AppendRecordBehind(message));
                    } else {
                        if (n % 700 == 0) {
                            EXPECT_FALSE(file.AppendRecordBehindFilled(size, [&](std::uint8_t* bytes) {
                                std::memset(bytes, 0xEE, size);
                                return false;
                            }));
                        }
                        ASSERT_TRUE(file.AppendRecordBehindFilled(size, [&](std::uint8_t* bytes) {
                            std::memcpy(bytes, message.GetData(), size);
                            return true;
                        }));
                    }
                    if (n % 1500 == 0) {
                        ASSERT_TRUE(file.Flush());
                    }
                }
                next(file);
            }
            files[route] = ReadBytes(dir / (name + ".qrf"));
        }
        EXPECT_GE(files[kThroughStream].size(), static_cast<std::size_t>(records * wide.GetSize()));
        EXPECT_TRUE(files[kCopiedBehind] == files[kThroughStream]) << &next - nexts;
        EXPECT_TRUE(files[kFilledBehind] == files[kThroughStream]) << &next - nexts;
    }
}

// Slots whose bytes are written straight into the writing thread's block leave the file as
// the same slots copied in: across a block's end, with a block filled to its last byte, and
// with slots abandoned after their bytes were written into the block (one of them the slot
// that handed the full block over), which must leave nothing behind. Each case's file takes
// the blocks the one before it left, abandoned bytes and all.
TEST_F(RecordFileTest, SlotsFilledInTheBlockBehindLeaveTheFileAsSlotsCopiedIn)
{
    constexpr std::size_t kBlock = 16 * VRK::Base::kWriteBufferSize;  // the writing thread's block
    constexpr std::size_t kMasterSlot = 1395;
    constexpr std::size_t kPageSlot = 4096;
    constexpr std::int32_t kMasterSlotsPerBlock = static_cast<std::int32_t>(kBlock / kMasterSlot);
    constexpr std::int32_t kBlocks = 3;
    constexpr std::uint8_t kAbandonedByte = 0xEE;
    struct Case {
        const char* what;
        std::size_t size;
        std::int32_t slots;
        std::function<bool(std::int32_t)> abandoned;
    } const cases[] = {
        {"slots across several blocks", kMasterSlot, kBlocks * kMasterSlotsPerBlock, [](std::int32_t) { return false; }},
        {"slots that fill a block to its last byte", kPageSlot, static_cast<std::int32_t>(kBlocks * kBlock / kPageSlot),
         [](std::int32_t) { return false; }},
        {"every third slot abandoned", kMasterSlot, kBlocks * kMasterSlotsPerBlock,
         [](std::int32_t n) { return n % 3 == 0; }},
        {"the slot that hands the full block over abandoned", kMasterSlot, kBlocks * kMasterSlotsPerBlock,
         [](std::int32_t n) { return n == kMasterSlotsPerBlock || n == 2 * kMasterSlotsPerBlock; }},
        {"the last slot abandoned", kMasterSlot, kMasterSlotsPerBlock,
         [](std::int32_t n) { return n == kMasterSlotsPerBlock - 1; }},
    };
    // Each slot's bytes tell it from its neighbours and from a second version of it.
    const auto fillSlot = [](std::uint8_t* bytes, std::size_t size, std::int32_t n) {
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>((static_cast<std::size_t>(n) * 31u) ^ (i * 7u));
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> files[2];
        for (const bool filled : {false, true}) {
            const std::string name = std::string(filled ? "Filled_" : "Copied_") + std::to_string(&c - cases);
            {
                CVRKFileImpl file;
                Name(file, name);
                ASSERT_TRUE(file.Open(true));
                std::vector<std::uint8_t> slot(c.size);
                for (std::int32_t n = 0; n < c.slots; ++n) {
                    // The slot before last again at the end: its second version stays.
                    const std::int32_t index = n == c.slots - 1 ? c.slots - 2 : n;
                    if (!filled) {
                        if (c.abandoned(n))
                            continue;
                        fillSlot(slot.data(), c.size, n);
                        ASSERT_TRUE(file.WriteRecordBytesBehind(slot.data(), c.size, index)) << c.what;
                        continue;
                    }
                    const bool written = file.WriteRecordBehind(c.size, index, [&](std::uint8_t* bytes) {
                        if (c.abandoned(n)) {
                            std::memset(bytes, kAbandonedByte, c.size);
                            return false;
                        }
                        fillSlot(bytes, c.size, n);
                        return true;
                    });
                    ASSERT_EQ(written, !c.abandoned(n)) << c.what << ", slot " << n;
                }
                bool called = false;
                EXPECT_FALSE(file.WriteRecordBehind(c.size, -1, [&](std::uint8_t*) { return called = true; }))
                    << c.what;
                EXPECT_FALSE(called) << c.what;
            }
            files[filled] = ReadBytes(dir / (name + ".qrf"));
        }
        EXPECT_EQ(files[1].size(), files[0].size()) << c.what;
        EXPECT_TRUE(files[1] == files[0]) << c.what;
        EXPECT_GE(files[0].size(), c.size * static_cast<std::size_t>(c.slots - 2)) << c.what;
    }
}

// Slots written behind by several threads at once, while another waits for the writes
// again and again, each reach the file whole: writers that meet in the block being filled,
// blocks handed over by a wait in the middle of a run, and writers held up until a block
// comes back.
TEST_F(RecordFileTest, SlotsWrittenBehindBySeveralThreadsWhileAnotherWaitsAllReachTheFile)
{
    constexpr std::size_t kSize = 1395;
    constexpr std::int32_t kWriters = 3;
    constexpr std::int32_t kSlotsEach = 2'000;  // some 8 MB in all: many blocks, more than circulate
    const auto fillSlot = [](std::uint8_t* bytes, std::int32_t n) {
        for (std::size_t i = 0; i < kSize; ++i)
            bytes[i] = static_cast<std::uint8_t>((static_cast<std::size_t>(n) * 131u) ^ (i * 7u) ^ 0x5Au);
    };
    {
        CVRKFileImpl file;
        Name(file, "Several");
        ASSERT_TRUE(file.Open(true));
        std::atomic<int> writing{kWriters};
        std::vector<std::thread> threads;
        for (std::int32_t w = 0; w < kWriters; ++w) {
            threads.emplace_back([&, w] {
                for (std::int32_t k = 0; k < kSlotsEach; ++k) {
                    const std::int32_t n = k * kWriters + w;  // the writers' slots interleave
                    EXPECT_TRUE(file.WriteRecordBehind(kSize, n, [&](std::uint8_t* bytes) {
                        fillSlot(bytes, n);
                        return true;
                    }));
                }
                --writing;
            });
        }
        std::thread waiter([&] {
            while (writing.load() > 0)
                file.WaitForWritesBehind();
        });
        for (std::thread& t : threads)
            t.join();
        waiter.join();
        EXPECT_TRUE(file.Flush());
    }
    const std::vector<std::uint8_t> bytes = ReadBytes(dir / "Several.qrf");
    ASSERT_EQ(bytes.size(), kSize * kWriters * kSlotsEach);
    std::vector<std::uint8_t> expected(kSize);
    for (std::int32_t n = 0; n < kWriters * kSlotsEach; ++n) {
        fillSlot(expected.data(), n);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + n * static_cast<std::ptrdiff_t>(kSize)))
            << "slot " << n;
    }
}

TEST_F(RecordFileTest, RewriteReplacesTheFileAndKeepsTheOldOneAsTheBackup)
{
    CRecordingFile file;
    Name(file, "Trade");
    ASSERT_TRUE(file.Open(true));
    CTagValueMessage message;
    for (std::int32_t n : {1, 2}) {
        BuildRecord(message, n, "old");
        ASSERT_TRUE(file.WriteRecordAt(message, n));
    }
    const auto before = ReadBytes(file.GetFullPath());

    ASSERT_TRUE(file.BeginRewrite());
    EXPECT_TRUE(file.IsRewriting());
    BuildRecord(message, 3, "new");
    ASSERT_TRUE(file.WriteRecordAtNoFlush(message, 3));
    // Until the commit the old file is untouched and is the one under the name.
    EXPECT_EQ(ReadBytes(file.GetFullPath()), before);
    ASSERT_TRUE(file.CommitRewrite());
    EXPECT_FALSE(file.IsRewriting());

    EXPECT_EQ(ReadBytes(dir / "Trade_20260305_1407.qrf"), before);
    EXPECT_FALSE(fs::exists(file.GetFullPath() + VRK::Base::kRewriteSuffix));
    file.ReadAll();
    EXPECT_EQ(file.numbers, (std::vector<std::int32_t>{3}));
    // The store goes on with the new file under the name.
    BuildRecord(message, 4, "next");
    ASSERT_TRUE(file.WriteRecordAt(message, 4));
    file.numbers.clear();
    file.ReadAll();
    EXPECT_EQ(file.numbers, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(ReadBytes(dir / "Trade_20260305_1407.qrf"), before);
}

TEST_F(RecordFileTest, AbandonedRewriteLeavesTheFileAsItWas)
{
    struct Case {
        const char* how;
        std::function<void(CVRKFileImpl&)> end;
    } const cases[] = {
        {"abort", [](CVRKFileImpl& f) { f.AbortRewrite(); }},
        {"close", [](CVRKFileImpl& f) { f.Close(); }},
    };
    for (const Case& c : cases) {
        CRecordingFile file;
        Name(file, std::string("Kept_") + c.how);
        ASSERT_TRUE(file.Open(true));
        CTagValueMessage message;
        BuildRecord(message, 1, "old");
        ASSERT_TRUE(file.WriteRecordAt(message, 1));
        const auto before = ReadBytes(file.GetFullPath());
        ASSERT_TRUE(file.BeginRewrite());
        BuildRecord(message, 2, "new");
        ASSERT_TRUE(file.WriteRecordAt(message, 2));
        c.end(file);
        EXPECT_FALSE(file.IsRewriting()) << c.how;
        EXPECT_EQ(ReadBytes(file.GetFullPath()), before) << c.how;
        EXPECT_FALSE(fs::exists(file.GetFullPath() + VRK::Base::kRewriteSuffix)) << c.how;
        if (file.IsOpen()) {
            file.ReadAll();
            EXPECT_EQ(file.numbers, (std::vector<std::int32_t>{1})) << c.how;
        }
    }
    // Only the two files themselves: no backup of a rewrite that did not happen.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(RecordFileTest, RefusedWritesAreLoggedOncePerCauseUntilAFlushSucceeds)
{
    const std::string name = "Full_" + std::to_string(::getpid());
    KORVU_EXPECT_ON_SMALL_FILESYSTEM(256 * 1024, [&](const std::string& folder) {
        VRK::Test::CChildChecks check;
        CVRKFileImpl file;
        file.SetClock([this] { return now; });
        file.SetFileName(folder, name, false);
        check.Expect(file.Open(true), "open");
        const std::string line = "Record not written: " + file.GetFullPath() + ": ";
        auto lines = [&] { return VRK::Test::CountOf(VRK::Util::CVRKLog::Instance().PendingText(), line); };
        CTagValueMessage message;
        const std::string filler = VRK::Test::FillUp(folder);

        // Flushed slot writes: each refused, one line for the cause.
        bool anyWritten = false;
        for (std::int32_t n = 1; n <= 20; ++n) {
            BuildWideRecord(message, n);
            anyWritten |= file.WriteRecordAt(message, n);
        }
        check.Expect(!anyWritten, "a flushed slot write on a full disk answered true");
        check.Expect(lines() == 1, "lines after flushed writes: " + std::to_string(lines()));
        check.Expect(file.GetFailedWrites() >= 20, "failed writes counted: " + std::to_string(file.GetFailedWrites()));

        // Unflushed writes: confirmed or refused by the flush, still the same one line.
        for (std::int32_t n = 21; n <= 200; ++n) {
            BuildWideRecord(message, n);
            file.WriteRecordAtNoFlush(message, n);
        }
        BuildRecord(message, 1, "x");
        check.Expect(!file.AppendRecord(message), "an append on a full disk answered true");
        check.Expect(!file.Flush(), "a flush of refused writes answered true");
        check.Expect(lines() == 1, "lines after unflushed writes: " + std::to_string(lines()));

        // Space again: writes succeed, and the next full disk is news again.
        ::unlink(filler.c_str());
        BuildWideRecord(message, 1);
        check.Expect(file.WriteRecordAt(message, 1), "a write with space answered false");
        check.Expect(file.Flush(), "a clean flush answered false");
        VRK::Test::FillUp(folder);
        for (std::int32_t n = 300; n <= 400; ++n) {
            BuildWideRecord(message, n);
            file.WriteRecordAtNoFlush(message, n);
        }
        file.Close();
        check.Expect(lines() == 2, "lines after a second full disk: " + std::to_string(lines()));
        return check.Text();
    });
}

// A write the system cuts short (a disk full in the middle of a record) leaves the file as it
// was before it, whichever way the record went out; the next write that succeeds lands where
// it belongs, and the file reads back as its whole records only.
TEST_F(RecordFileTest, ARefusedWriteLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        std::function<bool(CRecordingFile&, CTagValueMessage&)> write;  // answers whether it was confirmed
    };
    const Case cases[] = {
        {"flushed slot", [](CRecordingFile& f, CTagValueMessage& m) { return f.WriteRecordAt(m, 3); }},
        {"unflushed slots and their flush",
         [](CRecordingFile& f, CTagValueMessage& m) {
             f.WriteRecordAtNoFlush(m, 3);
             f.WriteRecordAtNoFlush(m, 4);
             return f.Flush();
         }},
        {"append",
         [](CRecordingFile& f, CTagValueMessage& m) {
             f.SeekEnd();
             return f.AppendRecord(m);
         }},
        {"slot written behind",
         [](CRecordingFile& f, CTagValueMessage& m) {
             f.WriteRecordBytesBehind(m.GetData(), m.GetSize(), 3);
             f.WaitForWritesBehind();
             return f.Flush();
         }},
        {"append written behind",
         [](CRecordingFile& f, CTagValueMessage& m) {
             f.AppendRecordBehind(m);
             f.WaitForWritesBehind();
             return f.Flush();
         }},
        {"append filled behind",
         [](CRecordingFile& f, CTagValueMessage& m) {
             f.AppendRecordBehindFilled(m.GetSize(), [&m](std::uint8_t* bytes) {
                 std::memcpy(bytes, m.GetData(), m.GetSize());
                 return true;
             });
             f.WaitForWritesBehind();
             return f.Flush();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingFile file;
        Name(file, std::string("Refused_") + std::to_string(&c - cases));
        ASSERT_TRUE(file.Open(true));
        CTagValueMessage message;
        for (std::int32_t n : {1, 2}) {
            BuildRecord(message, n, "whole");
            ASSERT_TRUE(file.WriteRecordAt(message, n));
        }
        const auto before = ReadBytes(file.GetFullPath());
        BuildRecord(message, 3, "refused");
        {
            VRK::Test::CFileSizeLimit limit(before.size() + message.GetSize() / 2);
            EXPECT_FALSE(c.write(file, message));
        }
        EXPECT_EQ(ReadBytes(file.GetFullPath()), before);

        BuildRecord(message, 5, "later");
        ASSERT_TRUE(file.WriteRecordAt(message, 5));
        file.ReadAll();
        EXPECT_EQ(file.numbers, (std::vector<std::int32_t>{1, 2, 5}));
        EXPECT_EQ(file.GetBytesPassedOver(), 0u);
    }
}

// Only a record whose fields fill it is whole: cut anywhere before its last field, with
// zeros where the rest was (a slot whose write did not finish, behind which the file went
// on), it is not. A cut inside the last field's value leaves a record that reads whole.
TEST(WholeRecord, ARecordCutBeforeItsLastFieldIsNotWhole)
{
    const auto whole = RecordBytes(7, "record");
    CTagValueReader reader(whole.data(), whole.size());
    ASSERT_TRUE(reader.Frame());
    EXPECT_TRUE(VRK::Base::IsWholeRecord(reader));
    // Header (10) and code (5) are what Frame needs to take the bytes as a record at all;
    // the last field is the 32-byte name: its mark, tag, length and value.
    const std::size_t lastField = whole.size() - (3 + 2 + 32);
    for (std::size_t cut = 15; cut <= lastField; ++cut) {
        std::vector<std::uint8_t> torn(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        torn.resize(whole.size(), 0);
        CTagValueReader tornReader(torn.data(), torn.size());
        ASSERT_TRUE(tornReader.Frame()) << cut;
        EXPECT_FALSE(VRK::Base::IsWholeRecord(tornReader)) << "cut after " << cut << " bytes";
    }
}

}  // namespace
