/*
 * Tests CVRKLogBin by writing entries and reading the resulting files back, either as decoded
 * fields or as raw bytes. A fixed clock stands in for the real one, so file names and time fields
 * can be spelled out as constants. CRecordCollector turns a file into message codes with Field
 * lists; the data of a typed entry is itself a tagged message, so DecodeData frames and decodes it
 * a second time. The fixture gives each test an empty folder, and a log is destroyed or flushed
 * before its files are read, since bytes still buffered would be missing.
 */
#include "base/log/vrk_log_bin.h"
#include "base/tags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/wire/tag_value.h"

namespace VRK::Util {
namespace {

namespace fs = std::filesystem;
using Base::CTagValueMessage;
using Base::CTagValueReader;

// 9 July 2025 08:35:06.7891234 UTC (14:05 in Kolkata).
constexpr std::int64_t kSeconds = 1752050106;
// A whole multiple of 100 ns, so a system clock that ticks in nanoseconds or in 100 ns steps holds
// it exactly. A microsecond clock would drop the last 400 ns, and the time comparison below would
// fail.
constexpr std::int64_t kNanos = 789123400;

// Returns a clock that gives the same instant at every call. The date is 9 July 2025 both in UTC
// and in Kolkata, which is why the tests can expect 20250709 in file names.
CVRKLogBin::Clock FixedClock()
{
    return [] {
        // The cast is explicit because the system clock's own tick may be coarser than a
        // nanosecond, and such a narrowing does not convert implicitly.
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(kSeconds) + std::chrono::nanoseconds(kNanos)));
    };
}

// One field as read back (after the message code, which the reader takes): its tag and
// raw value bytes.
struct Field {
    std::uint16_t tag;
    std::string value;
    // Compares tag and raw bytes, so vectors of fields are equal only when order, count and value
    // widths all agree.
    bool operator==(const Field&) const = default;
};
using Record = std::pair<std::uint16_t, std::vector<Field>>;

// Drains the reader from its current position and returns the fields in wire order, with repeated
// tags kept. The tag's width decides how a value is read: length-prefixed, a fixed number of
// bytes, or nothing at all, as for the bare tag 65535 that the header test expects with an empty
// value.
std::vector<Field> Fields(CTagValueReader& reader)
{
    std::vector<Field> fields;
    while (reader.NextTag()) {
        Field field{reader.GetTag(), {}};
        const int width = Base::TagValueWidth(field.tag);
        if (width == Base::kTagValueLengthPrefixed) {
            std::unique_ptr<std::uint8_t[]> bytes;
            std::uint16_t length = 0;
            // If this read fails the value stays empty, but the field is still recorded, so the
            // failure appears as a mismatch in the comparison and not as a field that vanished.
            if (reader.GetAlloc(bytes, length))
                field.value.assign(reinterpret_cast<const char*>(bytes.get()), length);
        } else if (width > 0) {
            std::uint8_t bytes[16];
            // Fixed-width values are taken a byte at a time and kept as they stand in the file, so
            // no type is needed here. The width has to fit the 16-byte buffer.
            for (int i = 0; i < width; ++i)
                reader.Get(bytes[i]);
            field.value.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(width));
        }
        fields.push_back(field);
    }
    return fields;
}

// Reads a binary-log file back through the record-file reader.
class CRecordCollector : public Base::CVRKFileImpl {
public:
    // Reads the whole file during construction, so a test can look at m_records straight away. A
    // file that does not open leaves m_records empty, and the tests notice that through their
    // checks on the record count or contents.
    explicit CRecordCollector(const fs::path& path)
    {
        // The path is taken apart into folder, bare name and extension: KORVU20250709_1.qrf
        // becomes "KORVU20250709_1" and ".qrf", the dot staying with the extension.
        SetFileName(path.parent_path().string(), path.stem().string(), false, path.extension().string());
        if (Base::CVRKFileImpl::Open(false, "rb", "rb", Base::kShareDenyNone))
            ReadAll();
    }
    bool OnRecord(CTagValueReader& reader) override
    {
        const std::uint16_t code = reader.GetCode();
        m_records.emplace_back(code, Fields(reader));
        return true;
    }
    // Being a member, it is constructed before the constructor's body runs, so it is ready for
    // records that arrive while that body is still reading.
    std::vector<Record> m_records;
};

// Gives the object representation of a value, so the type fixes the length:
// Bytes<std::uint16_t>(2) is two bytes and Bytes<std::int32_t>(2) is four. Name the type wherever
// a literal's own type would have the wrong width.
template <typename T>
std::string Bytes(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string Value(const std::vector<Field>& fields, std::uint16_t tag)
{
    for (const Field& field : fields)
        if (field.tag == tag)
            return field.value;
    return "<none>";
}

// Decodes the message held in the data field of a typed entry. The frame has to be read before the
// code and fields. Its checks do not stop the test, so after a failure the caller still gets
// whatever could be read.
std::vector<Field> DecodeData(const std::string& data)
{
    CTagValueReader reader(data.data(), data.size());
    EXPECT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), CVRKLogBin::kCodeTyped);
    return Fields(reader);
}

// Collects what the forward callback receives. The payloads are copied into strings, so they can
// be compared after the log is gone.
struct Forwarded {
    std::vector<std::string> data;
    std::uint64_t user = 0;
};

class LogBinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders.
        m_folder = fs::temp_directory_path() / ("korvu_logbin_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left behind by an earlier process with the same id would otherwise shift the
        // file numbers, which skip names already taken.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST_F(LogBinTest, EntriesDecodeBackIntoWhatWasWritten)
{
    Forwarded forwarded;
    // The callback lambda captures nothing, so it reaches the collector through a static pointer,
    // which needs no capture. It is set again on each run of the test.
    static Forwarded* sink = nullptr;
    sink = &forwarded;
    std::string message;
    {
        CVRKLogBin log(FixedClock());
        EXPECT_EQ(log.AddVersion("KORVU", "1.0.0"), 1);
        // Adding a name a second time answers 0 and leaves the first version in place: the header
        // below still shows 1.0.0 for KORVU.
        EXPECT_EQ(log.AddVersion("KORVU", "2.0.0"), 0);
        EXPECT_EQ(log.AddVersion("Quotix", "3.1"), 2);
        ASSERT_TRUE(log.Open(m_folder.string(), "KORVU", u"KORVU 64 bit", ".qrf"));
        log.SetForwardCallback(
            [](std::uint32_t length, const std::uint8_t* data, std::uint64_t user) {
                sink->data.emplace_back(reinterpret_cast<const char*>(data), length);
                sink->user = user;
            },
            7);

        CTagValueMessage sent;
        sent.Add(Tag::MessageCode, std::uint16_t{210});
        sent.AddString(Tag::Exchange, std::string_view("NSE"));
        sent.Finish();
        // Copied because the message object ends with this block, while the comparisons come after
        // it.
        message.assign(reinterpret_cast<const char*>(sent.GetData()), sent.GetSize());
        log.WriteMessage(sent.GetSize(), sent.GetData(), CVRKLogBin::kKindReceived, "New Virtual Trade");
        log.WriteMessagePair("VRK::Net::CaBroadcast::Connect", 321, sent.GetSize(), sent.GetData(),
                             CVRKLogBin::kKindSent);
        // The letters are matched to the arguments in order, except that '?' takes no argument and
        // writes no field: sixteen letters, fifteen arguments, fifteen expected fields. The UTF-16
        // string for W comes back as UTF-8, its last character as the two bytes c3 a9.
        log.WriteFormat("CiDfFSsTtcLlZI?W", "start ", -64, 2.25, 1.5f, 0.1f, 65535, -2, 255, -1, 'x',
                        std::uint64_t{1} << 40, std::int64_t{-5}, std::size_t{9}, 4000000000u, u"w\u00e9");
        log.WriteFormatEx("CI", "VRK::Net::CaBroadcast::OnReceive", 88, "", 3u);  // an empty C writes no field
    }
    const auto files = std::vector<fs::path>{m_folder / "KORVU20250709_1.qrf"};
    CRecordCollector file(files[0]);
    const auto& records = file.m_records;
    // The header and the four writes. This one stops the test on failure, because the lines below
    // index into the records.
    ASSERT_EQ(records.size(), 5u);

    // Header strings are stored with their terminating zero, hence 13 bytes for the twelve
    // characters of "KORVU 64 bit". Strings inside entries are stored without it. A bare 65535
    // closes each name and version.
    const std::vector<Field> header = {
        {20005, Bytes<std::int32_t>(2)},
        {55333, std::string("KORVU 64 bit", 13)},
        {55138, std::string("KORVU", 6)},
        {55332, std::string("1.0.0", 6)},
        {65535, ""},
        {55138, std::string("Quotix", 7)},
        {55332, std::string("3.1", 4)},
        {65535, ""},
    };
    EXPECT_EQ(records[0].first, CVRKLogBin::kCodeHeader);
    EXPECT_EQ(records[0].second, header);

    const std::string time = Bytes(kSeconds) + Bytes(kNanos);
    // The high byte of field 11114 is the kind of entry: 2 for received, 1 for sent below, and 0
    // for a typed entry. The received value is therefore 2 + 2 * 256 = 514.
    const std::vector<Field> received = {
        {60003, time},
        {11114, Bytes<std::uint16_t>(2 | (2 << 8))},
        {60001, message},
        {55338, "New Virtual Trade"},
    };
    EXPECT_EQ(records[1].second, received);
    const std::vector<Field> pair = {
        {60003, time},
        {11114, Bytes<std::uint16_t>(2 | (1 << 8))},
        {55340, "VRK::Net::CaBroadcast::Connect"},
        {20096, Bytes<std::int32_t>(321)},
        {60001, message},
    };
    EXPECT_EQ(records[2].second, pair);

    const std::vector<Field> typed = {
        {55152, "start "},
        {20122, Bytes<std::int32_t>(-64)},
        {40106, Bytes(2.25)},
        {35001, Bytes(1.5f)},
        {35001, Bytes(0.1f)},
        {11119, Bytes<std::uint16_t>(65535)},
        {11118, Bytes<std::int16_t>(-2)},
        {123, Bytes<std::uint8_t>(255)},
        {122, Bytes<std::int8_t>(-1)},
        {121, "x"},
        {30002, Bytes<std::uint64_t>(1ULL << 40)},
        {30001, Bytes<std::int64_t>(-5)},
        {30002, Bytes<std::uint64_t>(9)},
        {20123, Bytes<std::uint32_t>(4000000000u)},
        {55152, "w\xc3\xa9"},
    };
    EXPECT_EQ(Value(records[3].second, 11114), Bytes<std::uint16_t>(2));
    EXPECT_EQ(DecodeData(Value(records[3].second, 60001)), typed);
    EXPECT_EQ(Value(records[4].second, 55340), "VRK::Net::CaBroadcast::OnReceive");
    EXPECT_EQ(DecodeData(Value(records[4].second, 60001)), (std::vector<Field>{{20123, Bytes<std::uint32_t>(3)}}));

    // Message entries and typed entries go on to the plug-ins; paired entries do not.
    ASSERT_EQ(forwarded.data.size(), 2u);
    // Of the four writes only two are handed on. What the callback gets is the message alone,
    // without the time, kind or text that the file's entry adds.
    EXPECT_EQ(forwarded.data[0], message);
    EXPECT_EQ(forwarded.user, 7u);
}

// A log with no file takes nothing until it has somewhere to put an entry: a forward
// callback set later (the plug-in host's, on the process's default log) gets what follows.
TEST_F(LogBinTest, LogWithoutFileForwardsOnceACallbackIsSet)
{
    static std::vector<std::string>* sink = nullptr;
    std::vector<std::string> forwarded;
    sink = &forwarded;
    CVRKLogBin log(FixedClock());
    const std::string before = "before", after = "after";
    // With neither file nor callback the write answers false, and the entry is not kept for later:
    // only the second message reaches the sink.
    EXPECT_FALSE(log.WriteMessage(static_cast<std::uint32_t>(before.size()), before.data(), CVRKLogBin::kKindReceived));
    log.SetForwardCallback(
        [](std::uint32_t length, const std::uint8_t* data, std::uint64_t) {
            sink->emplace_back(reinterpret_cast<const char*>(data), length);
        },
        0);
    log.WriteMessage(static_cast<std::uint32_t>(after.size()), after.data(), CVRKLogBin::kKindReceived);
    EXPECT_EQ(forwarded, std::vector<std::string>{after});
    // Takes the callback away while the vector it fills still exists.
    log.SetForwardCallback(nullptr, 0);
}

TEST_F(LogBinTest, BigEntryTravelsInPiecesAndEachRunGetsItsOwnFile)
{
    // A field's length is a 16-bit number, so a single field holds at most 65535 bytes and 150000
    // bytes need at least three pieces.
    std::string big(150000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    // The temporary stream is closed at the end of this statement, so number 1 is already taken
    // when the log opens and the log has to move on to 2.
    std::ofstream(m_folder / "KORVU20250709_1.qrf") << "earlier run";
    {
        CVRKLogBin log(FixedClock());
        ASSERT_TRUE(log.Open(m_folder.string(), "KORVU", u"KORVU", ".qrf"));
        EXPECT_EQ(log.GetFileNumber(), 2u);
        log.WriteMessage(static_cast<std::uint32_t>(big.size()), big.data(), CVRKLogBin::kKindReceived, "big");
    }
    CRecordCollector file(m_folder / "KORVU20250709_2.qrf");
    std::string joined;
    std::vector<std::uint16_t> codes;
    for (const auto& [code, fields] : file.m_records) {
        codes.push_back(code);
        if (code != CVRKLogBin::kCodeHeader)
            joined += Value(fields, Tag::Data);
    }
    // After the header, the pieces that have more to follow carry code 21 and the last carries 19.
    // The text is expected on that last record.
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{18, 21, 21, 19}));
    EXPECT_EQ(joined, big);
    EXPECT_EQ(Value(file.m_records.back().second, Tag::LogText), "big");
}

TEST_F(LogBinTest, FullFileContinuesInTheNextNumberWithTheHeader)
{
    CVRKLogBin log(FixedClock());
    log.SetFlushInterval(std::chrono::milliseconds(1));
    ASSERT_TRUE(log.Open(m_folder.string(), "KORVU", u"KORVU", ".qrf"));
    // Small enough that six entries cannot share one file. It is set after Open, so it governs the
    // file already open as well as those that follow.
    log.SetSizeLimit(300);
    for (int i = 0; i < 6; ++i)
        log.WriteFormat("Ci", "entry ", i);
    EXPECT_GT(log.GetFileNumber(), 1u);
    // The log is still open here, so what it has buffered must reach the files before they are
    // read.
    log.Flush();
    for (std::uint32_t n = 1; n <= log.GetFileNumber(); ++n) {
        CRecordCollector file(m_folder / ("KORVU20250709_" + std::to_string(n) + ".qrf"));
        ASSERT_FALSE(file.m_records.empty());
        EXPECT_EQ(file.m_records[0].first, CVRKLogBin::kCodeHeader);
        EXPECT_LE(fs::file_size(m_folder / ("KORVU20250709_" + std::to_string(n) + ".qrf")), 300u);
    }
}

TEST_F(LogBinTest, UnwritableFolderEndsTheSearch)
{
    // A path that runs through a plain file cannot be created by any user, whereas a folder closed
    // by permissions might still be writable for root.
    std::ofstream(m_folder / "plain_file") << "not a folder";
    CVRKLogBin log(FixedClock());
    EXPECT_FALSE(log.Open((m_folder / "plain_file" / "LOG").string(), "KORVU", u"KORVU", ".qrf"));
    EXPECT_LE(log.GetFileNumber(), static_cast<std::uint32_t>(CVRKLogBin::kMaxOpenFailures));
    // No file was opened and no callback is set, so the entry has nowhere to go.
    EXPECT_TRUE(log.WriteFormat("C", "goes nowhere") == false);
}

TEST_F(LogBinTest, FolderLostAtARollEndsTheSearchOnce)
{
    const fs::path folder = m_folder / "Log";
    fs::create_directories(folder);
    CVRKLogBin log(FixedClock());
    ASSERT_TRUE(log.Open(folder.string(), "KORVU", u"KORVU", ".qrf"));
    log.SetSizeLimit(300);
    fs::remove_all(folder);
    // The answers are not checked here: the file already open can go on taking entries after its
    // folder is removed, until the limit calls for the next file.
    for (int i = 0; i < 6; ++i)
        log.WriteFormat("Ci", "entry ", i);
    const std::uint32_t searched = log.GetFileNumber();
    // One for the file that did open, plus the failed attempts allowed.
    EXPECT_LE(searched, 1u + CVRKLogBin::kMaxOpenFailures);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(log.WriteFormat("Ci", "entry ", i));
    // Later writes must not start the search again, or each lost entry would cost another round of
    // failed opens.
    EXPECT_EQ(log.GetFileNumber(), searched);
}


// The file's bytes, pinned: every record's framing, the header and the entries of each kind,
// a big entry's continuation pieces among them. Built from the writes below by the log as
// it stood; any change to a byte fails here.
std::string FileBytes(const fs::path& path)
{
    // Binary mode keeps line-end translation away from the bytes. A file that does not open gives
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 64-bit FNV-1a hash: each byte is mixed in before the multiplication, which wraps modulo 2^64.
// Pins a file too long to write out in hex.
std::uint64_t Fnv1a(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        // Without the cast a byte of 0x80 or more could be sign-extended and flip the upper bits
        // too, making the hash depend on whether char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // The cast keeps the index between 0 and 15; a negative char shifted right would index
        // before the table. The byte 0xea gives 14 and 10, so "ea".
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

TEST_F(LogBinTest, FileBytesStayAsTheyWere)
{
    std::string big(70000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 13 + 5);
    {
        CVRKLogBin log(FixedClock());
        log.AddVersion("KORVU", "1.0.0");
        ASSERT_TRUE(log.Open(m_folder.string(), "KORVU", u"KORVU 64 bit", ".qrf"));
        CTagValueMessage sent;
        sent.Add(Tag::MessageCode, std::uint16_t{210});
        sent.AddString(Tag::Exchange, std::string_view("NSE"));
        sent.Finish();
        log.WriteMessage(sent.GetSize(), sent.GetData(), CVRKLogBin::kKindReceived, "text");
        log.WriteMessagePair("Fn", 7, sent.GetSize(), sent.GetData(), CVRKLogBin::kKindSent);
        log.WriteRaw(sent.GetSize(), 9, CVRKLogBin::kKindReceived, sent.GetData());
        log.WriteFormat("CiD", "n ", -3, 0.5);
    }
    {
        // A second log in the same folder finds number 1 taken and writes number 2, which keeps
        // the big entry apart from the small ones.
        CVRKLogBin log(FixedClock());
        ASSERT_TRUE(log.Open(m_folder.string(), "KORVU", u"KORVU", ".qrf"));
        log.WriteMessage(static_cast<std::uint32_t>(big.size()), big.data(), CVRKLogBin::kKindReceived, "big");
    }
    // The small entries byte for byte; the big one's file by size and hash.
    EXPECT_EQ(Hex(FileBytes(m_folder / "KORVU20250709_1.qrf")),
              "23010000002311273700231227120023254e020000002325d80d004b4f52565520363420626974002362d706004b4f52"
              "5655002324d80600312e302e300023ffff2301000000231127440023122713002363ea1000ba296e6800000000481109"
              "2f00000000236a2b01022361ea170023010000002311270d00231227d20023e2d603004e5345232ad804007465787423"
              "01000000231127490023122713002363ea1000ba296e68000000004811092f00000000236a2b0101232cd80200466e23"
              "804e070000002361ea170023010000002311270d00231227d20023e2d603004e534523010000002311273b0023122713"
              "002363ea1000ba296e68000000004811092f00000000236a2b09022361ea170023010000002311270d00231227d20023"
              "e2d603004e534523010000002311274c0023122713002363ea1000ba296e68000000004811092f00000000236a2b0100"
              "2361ea280023010000002311271e0023122714002370d702006e20239a4efdffffff23aa9c000000000000e03f");
    const std::string pieces = FileBytes(m_folder / "KORVU20250709_2.qrf");
    // The data accounts for 70000 of these bytes; the other 107 are the header and the framing and
    // fields around the pieces. Checking the size separately tells a change of length from a
    // change of content.
    EXPECT_EQ(pieces.size(), 70107u);
    EXPECT_EQ(Fnv1a(pieces), 1710847181426897162ULL);
}

// A running log makes each entry of one piece straight in its file's write block. Its files
// hold, behind each one's header, the bytes of the same entries made in the entry record, as
// a log that is not running writes them: whatever the entry holds, with the entries in pieces
// among them, and with a file that fills continuing in the next exactly where the limit says.
// The writes answer, and hand on, the same.
TEST_F(LogBinTest, EntriesMadeInTheWriteBlockAreTheEntriesMadeInTheRecord)
{
    CTagValueMessage sent;
    sent.Add(Tag::MessageCode, std::uint16_t{210});
    sent.AddString(Tag::Exchange, std::string(480, 'm'));
    const std::string message(reinterpret_cast<const char*>(sent.GetData()), sent.GetSize());
    const std::uint32_t budget = CVRKLogBin::kEntryBudget;
    // Ten bytes short of the budget, so the cases below can meet it exactly with the text "ten
    // bytes!" and pass it by one with "eleven byte".
    const std::string nearBudget(budget - 10, 'n');
    const std::string atBudget(budget, 'a');
    const std::string big(70000, 'g');
    const std::string function = "VRK::Net::CaAccess::OnMessage";
    const std::string longFunction(61000, 'f');     // past the budget: its entry takes no data
    const std::string tooLongFunction(61500, 'f');  // a builder cannot take it

    using Write = std::function<bool(CVRKLogBin&)>;
    // The returned write keeps a reference to the string, not a copy, so pass named strings that
    // outlive the cases. A literal would become a temporary that is gone before the write runs.
    const auto entry = [](const std::string& data, const char* text = nullptr) -> Write {
        return [&data, text](CVRKLogBin& log) {
            return log.WriteMessage(static_cast<std::uint32_t>(data.size()), data.data(), CVRKLogBin::kKindReceived,
                                    text);
        };
    };
    const auto pair = [](const std::string& name, const std::string& data, const char* text = nullptr) -> Write {
        return [&name, &data, text](CVRKLogBin& log) {
            return log.WriteMessagePair(name.c_str(), 321, static_cast<std::uint32_t>(data.size()), data.data(),
                                        CVRKLogBin::kKindSent, text);
        };
    };
    // A named empty string, since the writes hold references. As a function name it arrives as "",
    // which is a different case from the null name written out by hand below.
    const std::string none;
    const struct Case {
        const char* what;
        std::vector<Write> writes;
        // Counts records in the file, which equals the number of writes only while no entry is
        // split into pieces.
        std::size_t rollAfter;  // entries in the first file when it fills (0: none fills)
    } cases[] = {
        {"plain data", {entry(message)}, 0},
        {"data with text", {entry(message, "New Virtual Trade")}, 0},
        {"function and line",
         {pair(function, message), pair(function, message, "text"), pair(none, message),
          [&](CVRKLogBin& log) {
              return log.WriteMessagePair(nullptr, 5, static_cast<std::uint32_t>(message.size()), message.data(),
                                          CVRKLogBin::kKindSent);
          }},
         0},
        {"empty data",
         {entry(none), entry(none, "text alone"), pair(function, none),
          [](CVRKLogBin& log) { return log.WriteMessage(0, nullptr, CVRKLogBin::kKindReceived, "no data"); }},
         0},
        {"data at the budget",
         {entry(atBudget), entry(atBudget, "t"), entry(nearBudget, "ten bytes!"), entry(nearBudget, "eleven byte"),
          pair(function, nearBudget, "t")},
         0},
        {"raw and typed entries",
         {[&](CVRKLogBin& log) {
              return log.WriteRaw(static_cast<std::uint32_t>(message.size()), 9, CVRKLogBin::kKindReceived,
                                  message.data());
          },
          [](CVRKLogBin& log) { return log.WriteFormat("CiD", "n ", -3, 0.5); },
          [](CVRKLogBin& log) { return log.WriteFormatEx("CI", "Fn", 88, "typed", 3u); }},
         0},
        {"an entry in pieces between others", {entry(message), entry(big, "big"), entry(message, "after")}, 0},
        {"function names past the budget", {pair(longFunction, none), pair(tooLongFunction, none)}, 0},
        {"a file that fills", {entry(message, "t"), entry(message, "t"), entry(message, "t")}, 2},
    };

    // The user value carries the address of the vector to fill, so one function without captures
    // serves both logs. Those vectors are declared outside the blocks that hold the logs and so
    // outlive them.
    const auto forward = [](std::uint32_t length, const std::uint8_t* data, std::uint64_t user) {
        reinterpret_cast<std::vector<std::string>*>(user)->emplace_back(reinterpret_cast<const char*>(data), length);
    };
    const fs::path headerFolder = m_folder / "header";
    fs::create_directories(headerFolder);
    {
        // Opened and closed without an entry, this log leaves a file that is just the header. With
        // the clock and names the same, those bytes can be expected at the start of each numbered
        // file below.
        CVRKLogBin log(FixedClock());
        ASSERT_TRUE(log.Open(headerFolder.string(), "KORVU", u"KORVU", ".qrf"));
    }
    const std::string header = FileBytes(headerFolder / "KORVU20250709_1.qrf");
    ASSERT_FALSE(header.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = m_folder / std::to_string(&c - cases);
        fs::create_directories(folder);
        // Index 0 belongs to the log that is not running, index 1 to the running one.
        std::vector<bool> answers[2];
        std::vector<std::string> forwarded[2];
        {
            CVRKLogBin log(FixedClock());
            // Naming the file directly and opening it this way leaves the log not running, and its
            // file holds the entries without a header.
            log.SetFileName(folder.string(), "record", false, ".qrf");
            ASSERT_TRUE(log.Open(true));
            ASSERT_FALSE(log.IsRunning());
            log.SetForwardCallback(forward, reinterpret_cast<std::uint64_t>(&forwarded[0]));
            for (const Write& write : c.writes)
                answers[0].push_back(write(log));
        }
        // The entries as the record made them, each whole.
        const std::string made = FileBytes(folder / "record.qrf");
        std::vector<std::string> records;
        // Cuts the file into whole records by letting the reader frame one at a time. No skipped
        // bytes are allowed, so the pieces put end to end are exactly the file.
        for (std::size_t at = 0; at < made.size();) {
            CTagValueReader reader(made.data() + at, made.size() - at);
            std::uint16_t needed = 0, consumed = 0;
            ASSERT_TRUE(reader.Frame(needed, consumed));
            ASSERT_EQ(reader.GetSkipped(), 0u);
            records.push_back(made.substr(at, consumed));
            at += consumed;
        }
        // A split entry makes several records, so there may be more records than writes.
        ASSERT_GE(records.size(), c.writes.size());
        std::vector<std::string> expected(1, header);
        for (std::size_t n = 0; n < records.size(); ++n) {
            // With rollAfter 2, records 0 and 1 stay behind the first header, and record 2 begins
            // a second expected file with a header of its own.
            if (c.rollAfter != 0 && n == c.rollAfter)
                expected.push_back(header);
            expected.back() += records[n];
        }
        {
            CVRKLogBin log(FixedClock());
            ASSERT_TRUE(log.Open(folder.string(), "KORVU", u"KORVU", ".qrf"));
            ASSERT_TRUE(log.IsRunning());
            // The limit is the exact size of the header and the first two entries. The second
            // entry must therefore still fit when it ends right at the limit, and the third must
            // open the next file.
            if (c.rollAfter != 0)
                log.SetSizeLimit(static_cast<std::int64_t>(expected[0].size()));
            log.SetForwardCallback(forward, reinterpret_cast<std::uint64_t>(&forwarded[1]));
            for (const Write& write : c.writes)
                answers[1].push_back(write(log));
        }
        std::vector<std::string> files;
        // Counts up to the first missing number instead of to the expected count, so a surplus
        // file is caught by the size check.
        for (std::uint32_t n = 1; fs::exists(folder / ("KORVU20250709_" + std::to_string(n) + ".qrf")); ++n)
            files.push_back(FileBytes(folder / ("KORVU20250709_" + std::to_string(n) + ".qrf")));
        ASSERT_EQ(files.size(), expected.size());
        // Compared as a condition, so a failure prints the two sizes and not tens of thousands of
        // binary bytes.
        for (std::size_t n = 0; n < files.size(); ++n)
            EXPECT_TRUE(files[n] == expected[n]) << "file " << n + 1 << ": " << files[n].size() << " bytes, "
                                                 << expected[n].size() << " made in the record";
        EXPECT_EQ(answers[1], answers[0]);
        EXPECT_EQ(forwarded[1], forwarded[0]);
    }
}

}  // namespace
}  // namespace VRK::Util
