/*
 * Runs one suite of tests over four sequenced record stores, then checks rules that belong to
 * single stores. A harness per store hides its record type: it builds a tag-value message from a
 * key and a value, applies it, and looks the record up again, so the shared tests need only the
 * status, the file bytes and the pointers that come back. Fixtures give each test its own
 * temporary folder and a fixed clock, and a second store opened on that folder stands for a
 * restart. The later tests compare the symbol store's index tree with a plain nested-map model fed
 * the same changes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/log/vrk_log.h"
#include "base/records/bhav_copy_store.h"
#include "base/records/opt_volatility_store.h"
#include "base/records/symbol_info_store.h"
#include "base/records/underlying_master_store.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"

using namespace VRK::KORV;
using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
namespace fs = std::filesystem;

namespace {

// 2020-01-03 10:00:00 in Asia/Kolkata.
constexpr std::int64_t kJan3At1000 = 1578025800;
// File stamps and the clock count seconds, so ages and day steps are written as multiples of this.
constexpr std::int64_t kDay = 86'400;

// Returns the whole file as it stands on disk. The flush comes first because the file is read
// through a second stream, which would miss bytes the store still buffers.
std::vector<std::uint8_t> ReadBytes(CSequencedStore& store)
{
    store.Flush();
    const std::string& path = store.GetFullPath();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What the suite needs of one store, over its own record type.
class Harness {
public:
    // Harnesses are held as unique_ptr<Harness>, so the destructor has to be virtual for the
    // derived harness and its store to be destroyed.
    virtual ~Harness() = default;
    virtual CSequencedStore& Store() = 0;
    // Opens or reopens the store's file; serverStamp is the stamp the server claims for its data,
    // and 0 stands for no claim. Calling it twice on one harness reloads the same store object.
    virtual bool Open(std::int64_t serverStamp) = 0;
    // A server record of the test exchange; key names the record, value is a non-key field.
    virtual void Build(CTagValueMessage& message, std::int32_t number, std::int32_t sequence, bool deleted,
                       const std::string& key, double value, const std::string& exchange = "NSECM") = 0;
    // Whether the record is in what the store offers its readers (tree, replay, copy).
    virtual bool Listed(const std::string& key) = 0;
    // Untyped because the four record types differ. Tests compare the result with null or with
    // another pointer, or read its leading integer.
    virtual void* Find(const std::string& key) = 0;
    // The exchange whose last sequence the shared tests ask for; it matches the default exchange
    // of Build.
    virtual std::string Exchange() const { return "NSECM"; }

    // Applies one message and returns the store's status. As the tests use it, 1 means newly
    // stored, 2 an existing record changed, 0 nothing changed and 3 refused. The record pointer is
    // passed out only when the caller asks for it.
    int Apply(CTagValueMessage& message, void** record = nullptr)
    {
        // A new reader for each call starts at the front of the message, which is what lets a test
        // apply the same message twice.
        CTagValueReader reader(message);
        // -1 is none of the statuses the tests expect, so a store that leaves the status unset
        // cannot pass by chance.
        int status = -1;
        void* result = Store().Apply(reader, status);
        if (record)
            *record = result;
        return status;
    }
};

// Drives the symbol store with index and series held constant, so the symbol alone tells records
// apart. The root folder and clock are set before the first OpenFile, which needs both.
class SymbolHarness : public Harness {
public:
    SymbolHarness(const std::string& root, VRK::Base::FileClock clock)
    {
        store.SetRootFolder(root);
        store.SetClock(std::move(clock));
    }
    CSequencedStore& Store() override { return store; }
    bool Open(std::int64_t stamp) override { return store.OpenFile("NSECM", stamp); }
    void Build(CTagValueMessage& m, std::int32_t number, std::int32_t sequence, bool deleted, const std::string& key,
               double value, const std::string& exchange = "NSECM") override
    {
        // Starting from a zeroed record leaves the fields not set below at zero or empty, so two
        // builds differ only by the arguments.
        SymbolInfoRecord r{};
        r.recordNumber = number;
        r.sequence = sequence;
        r.deleted = deleted;
        std::strcpy(r.exchange, exchange.c_str());
        std::strcpy(r.indexName, "NIFTY 50");
        std::strcpy(r.symbol, key.c_str());
        std::strcpy(r.series, "EQ");
        // The value loses its fraction here: 12.5 becomes 12 and 13.5 becomes 13. Test values
        // meant to differ must therefore differ in their whole part.
        r.token = static_cast<std::int64_t>(value);
        // Tests reuse one message object for many records, so the body is reset before the next
        // encoding.
        m.ResetBody();
        // With false the record is encoded as a message to apply; with true the result is exactly
        // one file slot wide, as EachSlotHoldsTheExactEncodingOfItsRecord checks.
        store.EncodeRecord(m, &r, false);
    }
    // Asks the index tree rather than the key lookup, because a withdrawn record leaves the tree
    // while Find still returns it. The tree gives lines of the form "ACC,EQ" with the symbol
    // upper-cased, so the key has to be upper case to match.
    bool Listed(const std::string& key) override
    {
        for (const std::string& line : store.Constituents("NIFTY 50", ""))
            if (line == key + ",EQ")
                return true;
        return false;
    }
    void* Find(const std::string& key) override { return store.FindByKey("NSECM", "NIFTY 50", key.c_str(), "EQ"); }
    CVRKSymbol store;
};

// Drives the volatility store, whose lookup takes just exchange and symbol. It has no tree, so
// being listed means turning up in a replay.
class OptVolHarness : public Harness {
public:
    OptVolHarness(const std::string& root, VRK::Base::FileClock clock)
    {
        store.SetRootFolder(root);
        store.SetClock(std::move(clock));
    }
    CSequencedStore& Store() override { return store; }
    bool Open(std::int64_t stamp) override { return store.OpenFile("NSECM", stamp); }
    void Build(CTagValueMessage& m, std::int32_t number, std::int32_t sequence, bool deleted, const std::string& key,
               double value, const std::string& exchange = "NSECM") override
    {
        OptVolatilityRecord r{};
        r.recordNumber = number;
        r.sequence = sequence;
        r.deleted = deleted;
        std::strcpy(r.exchange, exchange.c_str());
        std::strcpy(r.symbol, key.c_str());
        // One element of the array is enough as the non-key field, since it makes two builds of
        // one key differ.
        r.values[2] = value;
        m.ResetBody();
        store.EncodeRecord(m, &r, false);
    }
    bool Listed(const std::string& key) override { return Replayed(store, key); }
    void* Find(const std::string& key) override { return store.Find("NSECM", key.c_str()); }

    // Replays the exchange's records and looks for the key's bytes anywhere in each message,
    // without decoding fields. A short key could match inside another text, so this suits
    // distinctive keys such as "ACC". BhavHarness shares it.
    static bool Replayed(CSequencedStore& s, const std::string& key)
    {
        bool found = false;
        // The last argument, 0, asks for records with a sequence above 0, which takes in the
        // sequences the tests use.
        s.ReplayAfter(
            "NSECM",
            [&](CTagValueMessage& m) {
                const std::uint8_t* data = m.GetData();
                // std::search returns the end pointer when the key is absent. The test of found in
                // front keeps an earlier hit from being overwritten by a later message without the
                // key.
                found = found || std::search(data, data + m.GetSize(), key.begin(), key.end()) != data + m.GetSize();
                return true;
            },
            0);
        return found;
    }
    CVRKOptionVolatility store;
};

// Drives one day of the bhav copy store. The day stores come from a map, so the harness takes the
// map's first day, adds a store for it and keeps the raw pointer without deleting it.
class BhavHarness : public Harness {
public:
    // The map takes the clock at construction because Days() is worked out from it. The root
    // folder is set before AddDayStore so that the day's store gets it.
    BhavHarness(const std::string& root, VRK::Base::FileClock clock) : map(clock)
    {
        map.SetRootFolder(root);
        day = map.Days()[0];
        store = map.AddDayStore("NSECM", day);
    }
    CSequencedStore& Store() override { return *store; }
    // The server stamp is ignored: this store is opened by day, and the day stays the same for the
    // harness's whole life. That is why its row in kCases has no age limit and no stamp check.
    bool Open(std::int64_t) override { return store->OpenFile("NSECM", day); }
    void Build(CTagValueMessage& m, std::int32_t number, std::int32_t sequence, bool deleted, const std::string& key,
               double value, const std::string& exchange = "NSECM") override
    {
        BhavCopyRecord r{};
        r.recordNumber = number;
        r.sequence = sequence;
        r.deleted = deleted;
        r.day = day;
        std::strcpy(r.exchange, exchange.c_str());
        std::strcpy(r.instrumentType, "EQUITIES");
        std::strcpy(r.symbol, key.c_str());
        std::strcpy(r.series, "EQ");
        r.strikePrice = value;
        m.ResetBody();
        store->EncodeRecord(m, &r, false);
    }
    bool Listed(const std::string& key) override { return OptVolHarness::Replayed(*store, key); }
    // Only the four texts are filled in. The probe's day and strikePrice stay zero although the
    // stored record has them set, so a hit shows that neither takes part in the key.
    void* Find(const std::string& key) override
    {
        BhavCopyRecord probe{};
        std::strcpy(probe.exchange, "NSECM");
        std::strcpy(probe.instrumentType, "EQUITIES");
        std::strcpy(probe.symbol, key.c_str());
        std::strcpy(probe.series, "EQ");
        return store->FindByKey(probe);
    }
    BhavCopyStoreMap map;
    std::int64_t day;
    CVRKBhavCopy* store;
};

// Drives the underlying master, which is opened without an exchange and keeps records of several
// exchanges in one file.
class UnderlyingHarness : public Harness {
public:
    UnderlyingHarness(const std::string& root, VRK::Base::FileClock clock)
    {
        store.SetRootFolder(root);
        store.SetClock(std::move(clock));
    }
    CSequencedStore& Store() override { return store; }
    bool Open(std::int64_t stamp) override { return store.OpenFile(stamp); }
    void Build(CTagValueMessage& m, std::int32_t number, std::int32_t sequence, bool deleted, const std::string& key,
               double value, const std::string& exchange = "NSECM") override
    {
        UnderlyingRecord r{};
        r.recordNumber = number;
        r.sequence = sequence;
        r.deleted = deleted;
        std::strcpy(r.exchange, exchange.c_str());
        std::strcpy(r.instrumentType, "FUTSTK");
        std::strcpy(r.symbol, key.c_str());
        std::strcpy(r.series, "28MAR2026");
        // The non-key value goes into the first leg as text: 12.5 becomes "12.5" and 13.5 becomes
        // "13.5", enough for the store to see a change.
        std::snprintf(r.legs[0].series, sizeof r.legs[0].series, "%g", value);
        m.ResetBody();
        store.EncodeUnderlying(m, r, false);
    }
    // The plug-ins' whole-master answer: every record not withdrawn.
    bool Listed(const std::string& key) override
    {
        // CopyAll still hands out records withdrawn while the store is open, so the deleted flag
        // has to be tested here.
        for (const UnderlyingRecord& r : store.CopyAll())
            if (r.deleted == 0 && key == r.symbol)
                return true;
        return false;
    }
    void* Find(const std::string& key) override
    {
        // Zeroing the key leaves zeros behind each text, just as in the zeroed records that Build
        // encodes.
        UnderlyingKey k{};
        std::strcpy(k.exchange, "NSECM");
        std::strcpy(k.instrumentType, "FUTSTK");
        std::strcpy(k.symbol, key.c_str());
        std::strcpy(k.series, "28MAR2026");
        return store.FindByKey(k);
    }
    CVRKUnderLineMaster store;
};

// What the shared tests expect of one store. A further store joins the suite with a harness and
// one row in kCases.
struct StoreCase {
    const char* name;
    std::function<std::unique_ptr<Harness>(const std::string&, VRK::Base::FileClock)> make;
    // Bytes of one slot in the file. Slot 0 is the header and record n starts at n * slotSize, so
    // a file with no records is exactly one slot long.
    std::int32_t slotSize;
    std::int64_t maxAge;  // 0: never too old
    // Whether a file is dropped when the server's stamp is given and differs from the file's own.
    bool checksServerStamp;
    // Whether a new file is stamped with the clock instead of the server's stamp.
    bool newStampIsNow;
};

// The columns are name, maker, slot size, age limit, server stamp check and stamp source.
// SymbolInfo, for instance, has 426-byte slots and is dropped after 365 days or on a differing
// server stamp.
const StoreCase kCases[] = {
    {"SymbolInfo", [](auto root, auto clock) { return std::make_unique<SymbolHarness>(root, clock); }, 426, 365 * kDay,
     true, false},
    {"OptVolatility", [](auto root, auto clock) { return std::make_unique<OptVolHarness>(root, clock); }, 294, 0, false,
     false},
    {"BhavCopy", [](auto root, auto clock) { return std::make_unique<BhavHarness>(root, clock); }, 571, 0, false, true},
    {"UnderLineMaster", [](auto root, auto clock) { return std::make_unique<UnderlyingHarness>(root, clock); }, 642,
     30 * kDay, true, false},
};

// Runs each test once per row of kCases. The folder lasts for the whole test, so calling Make
// again after the first harness is gone shows what a restarted program would load.
class SequencedStoreTest : public ::testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterised test contains a slash, as in
        // "NewFileHoldsOnlyItsHeader/BhavCopy". Left in, it would be a path separator and nest the
        // folder.
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps two runs at the same time out of each other's folders.
        root = (fs::temp_directory_path() / ("korvu_seqstore_" + std::to_string(::getpid()) + "_" + name)).string();
        // Process ids come round again, so a folder left by an interrupted run is cleared before
        // use.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<Harness> Make()
    {
        // The clock captures the fixture by pointer and reads now at each call, so a harness must
        // not outlive its test.
        return GetParam().make(root, [this] { return now; });
    }

    std::string root;
    std::int64_t now = kJan3At1000;
};

TEST_P(SequencedStoreTest, NewFileHoldsOnlyItsHeader)
{
    auto h = Make();
    // The stamp lies 100 seconds before the clock, so the check below can tell which of the two
    // the store wrote.
    const std::int64_t serverStamp = now - 100;
    ASSERT_TRUE(h->Open(serverStamp));
    EXPECT_EQ(h->Store().GetSize(), GetParam().slotSize);
    EXPECT_EQ(h->Store().GetSlotSize(), GetParam().slotSize);
    EXPECT_EQ(h->Store().GetFileStamp(), GetParam().newStampIsNow ? now : serverStamp);
}

TEST_P(SequencedStoreTest, RecordAppliedTwiceIsStoredThenUnchanged)
{
    auto h = Make();
    ASSERT_TRUE(h->Open(now - 100));
    CTagValueMessage m;
    h->Build(m, 3, 7, false, "ACC", 12.5);
    EXPECT_EQ(h->Apply(m), 1);
    // Record 3 goes to slot 3, behind the header and two slots not yet used: four slots in all, or
    // 4 * 426 = 1704 bytes for SymbolInfo.
    EXPECT_EQ(h->Store().GetSize(), 4 * GetParam().slotSize);
    const auto written = ReadBytes(h->Store());
    // The very same message again must report no change and leave the file bytes as they were.
    EXPECT_EQ(h->Apply(m), 0);
    EXPECT_EQ(ReadBytes(h->Store()), written);
    ASSERT_NE(h->Find("ACC"), nullptr);
    EXPECT_EQ(h->Store().GetLastSequence(h->Exchange()), 7);

    // Same key and record number, but a higher sequence and another value: the record is updated
    // in its slot.
    h->Build(m, 3, 8, false, "ACC", 13.5);
    EXPECT_EQ(h->Apply(m), 2);
    EXPECT_NE(ReadBytes(h->Store()), written);
    EXPECT_EQ(h->Store().GetLastSequence(h->Exchange()), 8);
}

// Checks the file against memory. Each record found by key is encoded again at slot width and must
// equal the bytes at its slot.
TEST_P(SequencedStoreTest, EachSlotHoldsTheExactEncodingOfItsRecord)
{
    auto h = Make();
    ASSERT_TRUE(h->Open(now - 100));
    CTagValueMessage m;
    const struct {
        std::int32_t number;
        const char* key;
        double value;
        bool deleted;
    } rows[] = {{2, "ACC", 12.5, false}, {5, "SBIN", -3, false}, {3, "A", 0, false}, {2, "ACC", 7, true}};
    for (const auto& row : rows) {
        // The sequence comes from the row: 2 * 10 + 12 = 32 for the first, 50 - 3 = 47 for the
        // second. The last row withdraws record 2 with sequence 27, lower than the 32 it had, and
        // the test asks only that it is not refused.
        h->Build(m, row.number, row.number * 10 + static_cast<int>(row.value), row.deleted, row.key, row.value);
        ASSERT_NE(h->Apply(m), 3) << row.key;
    }
    const std::vector<std::uint8_t> file = ReadBytes(h->Store());
    const auto slot = static_cast<std::size_t>(GetParam().slotSize);
    // ACC stands in the rows twice, and both passes compare the one record with slot 2 as the last
    // write left it.
    for (const auto& row : rows) {
        const void* record = h->Find(row.key);
        ASSERT_NE(record, nullptr) << row.key;
        m.ResetBody();
        h->Store().EncodeRecord(m, record, true);
        ASSERT_EQ(m.GetSize(), slot);
        // Makes sure the slot lies wholly inside the file before the comparison reads it. For
        // number 5 that takes six slots.
        ASSERT_GE(file.size(), (row.number + 1) * slot);
        EXPECT_TRUE(std::equal(m.GetData(), m.GetData() + slot, file.begin() + row.number * slot)) << row.key;
    }
}

// Withdrawing a record hides it from readers but keeps it in memory, so a pointer handed out
// earlier still leads to it.
TEST_P(SequencedStoreTest, WithdrawnRecordLeavesTheIndexButStaysFound)
{
    auto h = Make();
    ASSERT_TRUE(h->Open(now - 100));
    CTagValueMessage m;
    h->Build(m, 1, 1, false, "ACC", 1);
    ASSERT_EQ(h->Apply(m), 1);
    EXPECT_TRUE(h->Listed("ACC"));
    void* record = nullptr;
    h->Build(m, 1, 2, true, "ACC", 1);
    ASSERT_EQ(h->Apply(m, &record), 2);
    // The symbol store leaves taking a record out of the tree to its caller. The other stores need
    // no such step, and for them the cast gives null.
    if (auto* symbol = dynamic_cast<SymbolHarness*>(h.get()))
        symbol->store.RemoveFromIndex(static_cast<SymbolInfoRecord*>(record));
    EXPECT_FALSE(h->Listed("ACC"));
    // Find must return the very record Apply handed back, not a copy.
    EXPECT_EQ(h->Find("ACC"), record);
}

// The highest sequence in the file, 12, belongs to a withdrawn record. Counting live records alone
// would give 5 after the reload and lose the two later SBIN changes.
TEST_P(SequencedStoreTest, LastSequenceAfterReloadCountsWithdrawnRecords)
{
    {
        auto h = Make();
        ASSERT_TRUE(h->Open(now - 100));
        CTagValueMessage m;
        h->Build(m, 1, 5, false, "ACC", 1);
        h->Apply(m);
        h->Build(m, 2, 9, false, "SBIN", 1);
        h->Apply(m);
        h->Build(m, 2, 12, true, "SBIN", 1);
        ASSERT_EQ(h->Apply(m), 2);
    }
    // The first harness went out of scope with the block above, so this one learns what it knows
    // from the file.
    auto h = Make();
    ASSERT_TRUE(h->Open(now - 100));
    EXPECT_EQ(h->Store().GetLastSequence(h->Exchange()), 12);
    EXPECT_EQ(h->Store().GetLastRecordNumber(), 2);
    EXPECT_NE(h->Find("ACC"), nullptr);
}

TEST_P(SequencedStoreTest, FileOfBrokenSizeIsStartedAnew)
{
    {
        auto h = Make();
        ASSERT_TRUE(h->Open(now - 100));
        CTagValueMessage m;
        h->Build(m, 1, 5, false, "ACC", 1);
        h->Apply(m);
        h->Store().SeekEnd();
        // One extra byte makes the size no whole number of slots, for example 2 * 426 + 1 = 853
        // for SymbolInfo. The reopened store must then start again from a lone header.
        h->Store().Write("x", 1);
        h->Store().Flush();
    }
    auto h = Make();
    ASSERT_TRUE(h->Open(now - 100));
    EXPECT_EQ(h->Store().GetSize(), GetParam().slotSize);
    EXPECT_EQ(h->Find("ACC"), nullptr);
    EXPECT_EQ(h->Store().GetLastSequence(h->Exchange()), 0);
}

// Writes a file of a chosen age, reopens it and checks whether its record survived. Expectations
// come from the case's limits, so one body covers stores with and without an age limit or stamp
// check.
TEST_P(SequencedStoreTest, AgeAndServerStampRulesDecideWhetherTheFileIsKept)
{
    struct Row {
        std::int64_t fileAge;
        bool serverStampDiffers;
    };
    const StoreCase& c = GetParam();
    // With a limit, the first two rows fall a day on either side of it: 364 and 366 days for
    // SymbolInfo, 29 and 31 for UnderLineMaster. Without one, both are 3650 days and the file must
    // be kept. The third is young but meets another server stamp.
    const Row rows[] = {{c.maxAge ? c.maxAge - kDay : 3650 * kDay, false},
                        {c.maxAge ? c.maxAge + kDay : 3650 * kDay, false},
                        {kDay, true}};
    for (const Row& row : rows) {
        // Each row starts in an empty folder, or the file of the row before would be opened in
        // place of a new one.
        fs::remove_all(root);
        fs::create_directories(root);
        const std::int64_t fileStamp = now - row.fileAge;
        {
            auto h = Make();
            ASSERT_TRUE(h->Open(fileStamp));
            CTagValueMessage m;
            h->Build(m, 1, 5, false, "ACC", 1);
            h->Apply(m);
        }
        auto h = Make();
        // 0 gives no server stamp, so only the age can drop the file. fileStamp + 1 is the
        // smallest difference a stamp check has to notice.
        ASSERT_TRUE(h->Open(row.serverStampDiffers ? fileStamp + 1 : 0));
        const bool tooOld = c.maxAge != 0 && row.fileAge > c.maxAge;
        const bool keep = !tooOld && !(row.serverStampDiffers && c.checksServerStamp);
        EXPECT_EQ(h->Find("ACC") != nullptr, keep) << "age " << row.fileAge / kDay << " days";
    }
}

// Numbers outside the allowed range, here 10,000,001 and 0, are refused before anything is
// written: the file stays one slot long and the key is not found. Slot 0 belongs to the header.
TEST_P(SequencedStoreTest, BadRecordNumberIsRefusedAndLogged)
{
    auto h = Make();
    ASSERT_TRUE(h->Open(now - 100));
    CTagValueMessage m;
    h->Build(m, 10'000'001, 1, false, "ACC", 1);
    EXPECT_EQ(h->Apply(m), 3);
    h->Build(m, 0, 1, false, "ACC", 1);
    EXPECT_EQ(h->Apply(m), 3);
    EXPECT_EQ(h->Store().GetSize(), GetParam().slotSize);
    EXPECT_EQ(h->Find("ACC"), nullptr);
    // The log is one instance shared by the whole process, so the test looks for its own message
    // within the pending text instead of comparing all of it.
    EXPECT_NE(VRK::Util::CVRKLog::Instance().PendingText().find("Record number out of range: 10000001"),
              std::string::npos);
}

TEST_P(SequencedStoreTest, RecordsHandedOutStayValidAcrossAReload)
{
    auto h = Make();
    ASSERT_TRUE(h->Open(now - 100));
    CTagValueMessage m;
    h->Build(m, 1, 5, false, "ACC", 1);
    h->Apply(m);
    void* before = h->Find("ACC");
    ASSERT_NE(before, nullptr);
    // Opens the same store object again, unlike the restart tests, which make a new one.
    ASSERT_TRUE(h->Open(now - 100));
    // The same key comes back in the same memory; nothing the caller holds was freed.
    EXPECT_EQ(h->Find("ACC"), before);
    // Reads the record through its leading integer, which holds the record number in all four
    // record types. A record type that no longer begins with the number would break this line.
    EXPECT_EQ(static_cast<std::int32_t*>(before)[0], 1);
}

// The case name becomes the last part of the test name. GoogleTest needs these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllStores, SequencedStoreTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SequencedStoreFields, TextValueFillsItsWidthWithZerosBehindAndAValueCutShortLeavesTheField)
{
    // Each case reads one index name into a record whose field held a full-width text.
    const std::string held(48, 'Q');
    const struct {
        const char* name;
        std::string value;
        bool cutShort;  // the value's length claims more bytes than the message holds
        std::string expected;
    } cases[] = {
        {"shorter", "NIFTY", false, "NIFTY"},
        {"empty", "", false, ""},
        {"full width", std::string(48, 'X'), false, std::string(48, 'X')},
        {"longer than the field", std::string(60, 'Y'), false, std::string(48, 'Y')},
        {"cut short", "BANK", true, held},
    };
    CVRKSymbolInfo store;
    for (const auto& c : cases) {
        CTagValueMessage m;
        m.Add(VRK::Tag::MessageCode, kSymbolInfoCode);
        m.AddString(VRK::Tag::IndexName, c.value.data(), static_cast<std::uint16_t>(c.value.size()), true);
        std::vector<std::uint8_t> bytes(m.GetData(), m.GetData() + m.GetSize());
        if (c.cutShort) {
            const std::uint16_t claimed = 200;
            // The value's two-byte length stands directly before its text at the end of the
            // message. For "BANK" that is 6 bytes from the end, and it now claims 200 bytes where
            // 4 follow.
            std::memcpy(bytes.data() + bytes.size() - c.value.size() - 2, &claimed, sizeof claimed);
        }
        CTagValueReader reader(bytes.data(), bytes.size());
        // Framing must succeed even for the cut value, so that the fault is met while the field is
        // being read and not before.
        ASSERT_TRUE(reader.Frame()) << c.name;
        SymbolInfoRecord r{};
        std::memcpy(r.indexName, held.data(), held.size());
        store.ReadFields(reader, &r);
        std::string expected = c.expected;
        // Pads the expected text to the field's full width, so the comparison covers the bytes
        // behind it too: "NIFTY" must be followed by 43 zeros.
        expected.resize(sizeof r.indexName, '\0');
        EXPECT_EQ(std::string(r.indexName, sizeof r.indexName), expected) << c.name;
    }
}

TEST(SequencedStoreFields, TheRestOfAMessageSetsOnlyTheFieldsItCarries)
{
    // A stored record gets a message of the same key whose rest (after the key group) is
    // each case's: what it leaves out keeps its value, a field given twice keeps the last,
    // a value cut short leaves the field as it was.
    const fs::path root = fs::temp_directory_path() / ("korvu_rest_" + std::to_string(::getpid()));
    fs::remove_all(root);
    CVRKSymbol store;
    store.SetRootFolder(root.string());
    ASSERT_TRUE(store.OpenFile("NSECM", 0));
    using Rest = std::vector<std::pair<std::uint16_t, std::string>>;
    // Builds the bytes of a message in two parts, the key group up to AddEnd and then the rest.
    // With cutLast the last value of rest gets a length beyond the message's end, so rest must not
    // be empty then.
    const auto message = [](std::int32_t number, std::int32_t sequence, bool deleted, const char* symbol,
                            const Rest& rest, bool cutLast = false) {
        CTagValueMessage m;
        m.Add(VRK::Tag::MessageCode, kSymbolInfoCode);
        m.Add(VRK::Tag::MasterRecordNumber, number);
        m.Add(VRK::Tag::Sequence, sequence);
        m.Add(VRK::Tag::Deleted, static_cast<std::uint8_t>(deleted));
        m.AddString(VRK::Tag::Exchange, std::string_view("NSECM"));
        m.AddString(VRK::Tag::IndexName, std::string_view("NIFTY 50"));
        m.AddString(VRK::Tag::Symbol, std::string_view(symbol));
        m.AddString(VRK::Tag::ExpiryDate, std::string_view("EQ"));
        m.AddEnd();
        for (const auto& [tag, value] : rest) {
            // Rest carries its values as text, but a sequence travels as a number and has to be
            // converted.
            if (tag == VRK::Tag::Sequence)
                m.Add(tag, static_cast<std::int32_t>(std::stoi(value)));
            else
                m.AddString(tag, std::string_view(value));
        }
        std::vector<std::uint8_t> bytes(m.GetData(), m.GetData() + m.GetSize());
        if (cutLast) {
            const std::uint16_t claimed = 300;
            std::memcpy(bytes.data() + bytes.size() - rest.back().second.size() - 2, &claimed, sizeof claimed);
        }
        return bytes;
    };
    // Returns the store's own record, not anything inside the bytes, so the callers may pass a
    // temporary message.
    const auto apply = [&](const std::vector<std::uint8_t>& bytes, int& status) {
        CTagValueReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(reader.Frame());
        return store.ApplyRecord(reader, status);
    };
    const struct {
        const char* symbol;
        Rest rest;
        bool cutLast;
        const char* text55361;
        const char* text55363;
    } cases[] = {
        {"LEFTOUT", {{VRK::Tag::Field55361, "NEW"}}, false, "NEW", "OLD3"},
        {"TWICE", {{VRK::Tag::Field55361, "FIRST"}, {VRK::Tag::Field55361, "SECOND"}}, false, "SECOND", "OLD3"},
        {"CUT", {{VRK::Tag::Field55363, "KEPT"}, {VRK::Tag::Field55361, "LOST"}}, true, "OLD1", "KEPT"},
        {"SEQUENCE", {{VRK::Tag::Sequence, "99"}, {VRK::Tag::Field55363, "NEW3"}}, false, "OLD1", "NEW3"},
    };
    // Each case has its own record number and symbol, so no case sees the fields of another.
    std::int32_t number = 0;
    for (const auto& c : cases) {
        int status = 0;
        ++number;
        // Stores the record with both texts set; the first message carries sequence 1 to 4 and the
        // second 51 to 54. In the CUT case the second message still sets 55363 to KEPT, read
        // before the cut value, while 55361 stays OLD1.
        apply(
            message(number, number, false, c.symbol, {{VRK::Tag::Field55361, "OLD1"}, {VRK::Tag::Field55363, "OLD3"}}),
            status);
        ASSERT_EQ(status, 1) << c.symbol;
        const SymbolInfoRecord* record =
            apply(message(number, 50 + number, false, c.symbol, c.rest, c.cutLast), status);
        ASSERT_EQ(record, store.FindByKey("NSECM", "NIFTY 50", c.symbol, "EQ")) << c.symbol;
        EXPECT_STREQ(record->text55361, c.text55361) << c.symbol;
        EXPECT_STREQ(record->text55363, c.text55363) << c.symbol;
        // The key group's sequence is the record's; one in the rest is not.
        EXPECT_EQ(record->sequence, 50 + number) << c.symbol;
    }
    // A withdrawn record of a key not stored is handed back with its whole message, the
    // rest's sequence included, and stored nowhere.
    int status = 0;
    const SymbolInfoRecord* withdrawn =
        apply(message(90, 90, true, "GONE", {{VRK::Tag::Sequence, "91"}, {VRK::Tag::Field55361, "LAST"}}), status);
    // Status 3 does not mean a null record here: the caller still gets the withdrawn record's
    // fields to pass on, though the lookup below finds nothing.
    EXPECT_EQ(status, 3);
    EXPECT_EQ(withdrawn->sequence, 91);
    EXPECT_STREQ(withdrawn->text55361, "LAST");
    EXPECT_EQ(store.FindByKey("NSECM", "NIFTY 50", "GONE", "EQ"), nullptr);
    // This test has no fixture, so it closes the store and removes the folder itself.
    store.Close();
    fs::remove_all(root);
}

// ---- each store's own rules ----

class StoreFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests of this fixture take no parameter, so their names hold no slash and can go into
        // the path as they are.
        root = (fs::temp_directory_path() / ("korvu_store_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root;
    std::int64_t now = kJan3At1000;
};

TEST_F(StoreFolderTest, SymbolStoreRefusesForeignExchangesAndKeepsItsTree)
{
    SymbolHarness h(root, [this] { return now; });
    ASSERT_TRUE(h.Open(now - 100));
    CTagValueMessage m;
    // The store was opened for another exchange, so this record is refused and the file keeps its
    // bare header of 426 bytes.
    h.Build(m, 1, 1, false, "ACC", 1, "NSEFO");
    EXPECT_EQ(h.Apply(m), 3);
    EXPECT_EQ(h.store.GetSize(), 426);
    h.Build(m, 1, 1, false, "ACC", 1);
    h.Apply(m);
    h.Build(m, 2, 2, false, "acc", 1);  // same symbol upper-cased: one line
    h.Apply(m);
    EXPECT_EQ(h.store.IndexNames(""), (std::vector<std::string>{"NIFTY 50"}));
    // The argument filters the names: empty gives them all, and a text no name contains gives an
    // empty list.
    EXPECT_EQ(h.store.IndexNames("BANK"), std::vector<std::string>{});
    EXPECT_EQ(h.store.Constituents("NIFTY 50", "").size(), 1u);
}

TEST_F(StoreFolderTest, SymbolStoreTakesARecordWithNeitherSymbolNorSeries)
{
    // The first change of a fresh store adds no key text at all: nothing is copied from or
    // into the (still unallocated) text of the waiting changes.
    SymbolHarness h(root, [this] { return now; });
    ASSERT_TRUE(h.Open(now - 100));
    SymbolInfoRecord r{};
    r.recordNumber = 1;
    r.sequence = 1;
    std::strcpy(r.exchange, "NSECM");
    std::strcpy(r.indexName, "NIFTY 50");
    CTagValueMessage m;
    h.store.EncodeRecord(m, &r, false);
    EXPECT_EQ(h.Apply(m), 1);
    // The symbol and series are both empty, so the line is only the comma that would stand between
    // them.
    EXPECT_EQ(h.store.Constituents("NIFTY 50", ""), std::vector<std::string>{","});
}

// The index tree as entering each stored record in turn into nested maps leaves it: each
// node keeps the last record stored under it; a removal takes out the series, then the
// symbol and index left without children.
struct TreeModel {
    // One node type serves index, symbol and series alike. The map sorts std::string keys by
    // unsigned byte value, so a symbol starting with a byte above 127 comes after the ASCII ones,
    // and the store must give the same order.
    struct Node {
        // Points at the store's own record, so the model must not be read once the store is gone.
        const SymbolInfoRecord* record = nullptr;
        std::map<std::string, Node> children;
    };
    std::map<std::string, Node> tree;
    // The cast to unsigned char is needed because toupper is undefined for the negative values a
    // plain char may hold.
    static std::string Upper(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    // Creates missing nodes on the way down and makes the record the latest at all three levels.
    // Only the symbol is upper-cased, so "acc" and "ACC" share a node while their series stay
    // apart below it.
    void Store(const SymbolInfoRecord* r)
    {
        Node& index = tree[r->indexName];
        index.record = r;
        Node& symbol = index.children[Upper(r->symbol)];
        symbol.record = r;
        symbol.children[r->series].record = r;
    }
    // Does nothing when the index or symbol is missing. A symbol that still has another series
    // keeps its record pointer, even if that record was the one removed. After ACC has its BE
    // series removed while EQ remains, its line still reads "ACC,BE".
    void Remove(const SymbolInfoRecord* r)
    {
        const auto index = tree.find(r->indexName);
        if (index == tree.end())
            return;
        const auto symbol = index->second.children.find(Upper(r->symbol));
        if (symbol == index->second.children.end())
            return;
        symbol->second.children.erase(r->series);
        if (symbol->second.children.empty())
            index->second.children.erase(symbol);
        if (index->second.children.empty())
            tree.erase(index);
    }
    std::vector<std::string> IndexNames() const
    {
        std::vector<std::string> names;
        for (const auto& [name, node] : tree)
            names.push_back(name);
        return names;
    }
    // Gives one line per symbol, not per series, showing the series of the record last stored
    // under it. An unknown index gives an empty list.
    std::vector<std::string> Constituents(const std::string& indexName) const
    {
        std::vector<std::string> lines;
        const auto index = tree.find(indexName);
        if (index != tree.end())
            for (const auto& [symbol, node] : index->second.children)
                lines.push_back(symbol + "," + node.record->series);
        return lines;
    }
};

TEST_F(StoreFolderTest, SymbolTreeReadsAsRecordsEnteredOneByOne)
{
    // Stores, removals and reads of the tree interleaved: the tree the reads see matches
    // entering every record in turn, whenever the reads come.
    struct Step {
        const char* index;
        const char* symbol;
        const char* series;
        bool remove;
        bool read;
    };
    // The last two columns say whether the record is taken out again right after it is stored, and
    // whether the trees are compared then. The steps empty a symbol, empty the index BANK and
    // later fill it again.
    const Step steps[] = {
        {"NIFTY 50", "ZEEL", "EQ", false, false}, {"NIFTY 50", "acc", "EQ", false, false},
        {"NIFTY 50", "ACC", "BE", false, false},  {"BANK", "SBIN", "EQ", false, true},
        {"NIFTY 50", "ACC", "EQ", false, false},  {"NIFTY 50", "ABB", "EQ", false, false},
        {"NIFTY 50", "ACC", "BE", true, false},   {"BANK", "HDFC", "EQ", false, false},
        {"BANK", "SBIN", "EQ", true, true},       {"NIFTY 50", "acc", "EQ", true, false},
        {"NIFTY 50", "ACC", "EQ", true, true},    {"BANK", "HDFC", "EQ", true, false},
        {"BANK", "AXIS", "N1", false, false},     {"NIFTY 50", "ACC", "EQ", false, false},
        {"NIFTY 50", "ACCX", "EQ", false, true},  {"AUTO", "M&M", "EQ", false, false},
        {"NIFTY 50", "ABB", "EQ", false, false},
    };
    CVRKSymbol store;
    store.SetRootFolder(root);
    store.SetClock([this] { return now; });
    ASSERT_TRUE(store.OpenFile("NSECM", now - 100));
    TreeModel model;
    CTagValueMessage m;
    std::int32_t sequence = 0;
    // ASSERT_EQ returns from this lambda only, so a mismatch in the names is recorded while the
    // steps go on.
    const auto compare = [&] {
        ASSERT_EQ(store.IndexNames(""), model.IndexNames());
        for (const std::string& index : model.IndexNames())
            EXPECT_EQ(store.Constituents(index, ""), model.Constituents(index)) << index;
    };
    for (const Step& step : steps) {
        SymbolInfoRecord r{};
        // The counter serves as record number and sequence, so each step is a newer change in a
        // slot of its own.
        ++sequence;
        r.recordNumber = sequence;
        r.sequence = sequence;
        std::strcpy(r.exchange, "NSECM");
        std::strcpy(r.indexName, step.index);
        std::strcpy(r.symbol, step.symbol);
        std::strcpy(r.series, step.series);
        m.ResetBody();
        store.EncodeRecord(m, &r, false);
        CTagValueReader reader(m.GetData(), m.GetSize());
        ASSERT_TRUE(reader.Frame());
        int status = 0;
        SymbolInfoRecord* stored = store.ApplyRecord(reader, status);
        ASSERT_NE(stored, nullptr);
        ASSERT_NE(status, 3);
        // The model gets the pointer the store returned, so both describe the same records.
        model.Store(stored);
        if (step.remove) {
            store.RemoveFromIndex(stored);
            model.Remove(stored);
        }
        if (step.read)
            compare();
    }
    compare();
}

// Keys that stress the tree's order: symbols alike in their first 8 bytes and apart after,
// a text and its extensions, lower case that upper-cases onto another symbol, bytes above
// 127, empty texts, and 32-character symbols cut by the record's width; several series and
// indexes.
struct TreeKey {
    std::string index, symbol, series;
};

// Builds 240 keys from short lists stepped through at different periods, so stems, indexes and
// series meet in many combinations. For i = 1 the key is BANK, "abcdefgh0", BE; for i = 10 it is
// the empty index, "abcdefgh" and the empty series.
std::vector<TreeKey> TreeKeys()
{
    const char* indexes[] = {"NIFTY 50", "BANK", "NIFTY 500", ""};
    const char* stems[] = {"ABCDEFGH", "abcdefgh", "ABCDEFG", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "M&M", "\xE9TAT",
                           "Z",        "",         "acc"};
    const char* series[] = {"EQ", "BE", "", "N1"};
    std::vector<TreeKey> keys;
    for (std::size_t i = 0; i < 240; ++i) {
        char symbol[33];
        const char* stem = stems[i % std::size(stems)];
        // Every fifth symbol is the bare stem, the others add i / 3. The 30-character stem with a
        // two-digit number comes to 32 characters, which just fits the buffer with its terminating
        // zero.
        std::snprintf(symbol, sizeof symbol, i % 5 == 0 ? "%s" : "%s%zu", stem, i / 3);
        keys.push_back({indexes[i % 7 % std::size(indexes)], symbol, series[i % 11 % std::size(series)]});
    }
    return keys;
}

// Unlike the harness builders this uses snprintf with each field's size, because some keys are as
// long as the field: they are cut and still end in a zero.
SymbolInfoRecord TreeRecord(const TreeKey& key, std::int32_t number, std::int32_t sequence, bool deleted)
{
    SymbolInfoRecord r{};
    r.recordNumber = number;
    r.sequence = sequence;
    r.deleted = deleted;
    std::strcpy(r.exchange, "NSECM");
    std::snprintf(r.indexName, sizeof r.indexName, "%s", key.index.c_str());
    std::snprintf(r.symbol, sizeof r.symbol, "%s", key.symbol.c_str());
    std::snprintf(r.series, sizeof r.series, "%s", key.series.c_str());
    return r;
}

// Compares the index names first, since the lines of an index mean little when the names already
// differ. The ASSERT leaves only this function, not the calling test.
void ExpectSameTree(CVRKSymbol& store, const TreeModel& model)
{
    ASSERT_EQ(store.IndexNames(""), model.IndexNames());
    for (const std::string& index : model.IndexNames())
        EXPECT_EQ(store.Constituents(index, ""), model.Constituents(index)) << index;
}

TEST_F(StoreFolderTest, SymbolTreeOfManyChangesReadsAsEachEnteredInTurn)
{
    // Far more changes than the tree waits for before it merges them, withdrawals as the
    // session makes them (applied, then taken out of the tree, also for a key never
    // stored) and reads at uneven points between.
    const std::vector<TreeKey> keys = TreeKeys();
    CVRKSymbol store;
    store.SetRootFolder(root);
    store.SetClock([this] { return now; });
    ASSERT_TRUE(store.OpenFile("NSECM", now - 100));
    TreeModel model;
    CTagValueMessage m;
    // A constant seed makes the sequence of changes the same in each run, so a failure can be
    // repeated.
    std::uint32_t state = 12345;
    // A linear congruential generator that relies on unsigned wrap-around. The low eight bits are
    // shifted out because they repeat after short periods; the remainder then lies in 0 to below -
    // 1.
    const auto next = [&state](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    for (std::int32_t step = 1; step <= 20'000; ++step) {
        const std::size_t k = next(static_cast<std::uint32_t>(keys.size()));
        const bool withdraw = next(5) == 0;
        // A key keeps the record number k + 1 throughout, so number 0, the header's slot, is never
        // used. The step serves as an ever higher sequence.
        const SymbolInfoRecord r = TreeRecord(keys[k], static_cast<std::int32_t>(k) + 1, step, withdraw);
        m.ResetBody();
        store.EncodeRecord(m, &r, false);
        CTagValueReader reader(m.GetData(), m.GetSize());
        ASSERT_TRUE(reader.Frame());
        int status = 0;
        SymbolInfoRecord* applied = store.ApplyRecord(reader, status);
        ASSERT_NE(applied, nullptr);
        // Status 3 comes from withdrawing a key the store does not hold, so the model does not
        // enter it. The removal below still runs on both sides, as it can hit a symbol that
        // differs only in case.
        if (status != 3)
            model.Store(applied);
        if (withdraw) {
            store.RemoveFromIndex(applied);
            model.Remove(applied);
        }
        // Comparing early, at steps 17, 2999 and 4100, and then at further multiples of 2999 makes
        // reads meet different amounts of waiting changes.
        if (step % 2'999 == 0 || step == 17 || step == 4'100)
            ExpectSameTree(store, model);
    }
    ExpectSameTree(store, model);
    // Checks the symbol filter: the store must return the lines whose symbol part, up to the
    // comma, contains the text. The expected list is filtered from the model in the same way.
    EXPECT_EQ(store.Constituents("NIFTY 50", "ABCDEFGH1"), [&] {
        std::vector<std::string> lines;
        for (const std::string& line : model.Constituents("NIFTY 50"))
            if (line.substr(0, line.find(',')).find("ABCDEFGH1") != std::string::npos)
                lines.push_back(line);
        return lines;
    }());
}

TEST_F(StoreFolderTest, SymbolTreeBuiltByALoadReadsAsEachRecordEnteredInTurn)
{
    // A file whose slots are out of key order, hold one key at several slots (the later
    // slot updates the record of the first) and withdrawn records, some of keys no earlier
    // slot holds.
    const std::vector<TreeKey> keys = TreeKeys();
    struct Slot {
        std::size_t key;
        bool deleted;
    };
    std::vector<Slot> slots;
    // 7919 leaves 239 when divided by 240, so the first slots take keys 0, 239, 238 and so on, and
    // key 0 returns at n = 240. From n = 2000 only the first 97 keys occur. Every thirteenth slot
    // is withdrawn, beginning with n = 0, whose key no earlier slot holds.
    for (std::size_t n = 0; n < 3'000; ++n)
        slots.push_back({(n * 7919) % keys.size() % (n < 2'000 ? keys.size() : 97), n % 13 == 0});
    {
        CVRKSymbol writer;
        writer.SetRootFolder(root);
        writer.SetClock([this] { return now; });
        ASSERT_TRUE(writer.OpenFile("NSECM", now - 100));
        CTagValueMessage m;
        for (std::size_t n = 0; n < slots.size(); ++n) {
            const auto number = static_cast<std::int32_t>(n) + 1;
            const SymbolInfoRecord r = TreeRecord(keys[slots[n].key], number, number, slots[n].deleted);
            m.ResetBody();
            writer.EncodeRecord(m, &r, true);
            // Writes straight into slot n + 1 without applying the record. That is how one key can
            // come to stand in several slots, which is the file this test needs.
            ASSERT_TRUE(writer.WriteRecordAtNoFlush(m, number));
        }
        ASSERT_TRUE(writer.Flush());
    }
    CVRKSymbol store;
    store.SetRootFolder(root);
    store.SetClock([this] { return now; });
    ASSERT_TRUE(store.OpenFile("NSECM", now - 100));
    // Makes sure the load took records from the file, or the comparison below would say little.
    ASSERT_GT(store.RecordCount(), 0u);
    // A load enters a slot's record unless the slot withdraws a key no earlier slot held.
    TreeModel model;
    // Marks the keys a slot has entered so far. Key 0 is skipped at its first slot, which is
    // withdrawn, and enters at n = 240.
    std::vector<bool> held(keys.size());
    for (const Slot& slot : slots) {
        if (!held[slot.key] && slot.deleted)
            continue;
        held[slot.key] = true;
        const TreeKey& key = keys[slot.key];
        const SymbolInfoRecord* record =
            store.FindByKey("NSECM", key.index.c_str(), key.symbol.c_str(), key.series.c_str());
        ASSERT_NE(record, nullptr) << key.symbol;
        // Later slots of a key lead to the same record, but storing it again matters: it becomes
        // the latest one of its symbol and index.
        model.Store(record);
    }
    ExpectSameTree(store, model);

    // Live changes merge into what the load built.
    CTagValueMessage m;
    for (std::int32_t step = 1; step <= 300; ++step) {
        const std::size_t k = static_cast<std::size_t>(step) * 31 % keys.size();
        // Record numbers from 5001 and sequences from 10001 lie above the 3000 the file used, so
        // these changes are newer than anything loaded.
        const SymbolInfoRecord r = TreeRecord(keys[k], 5'000 + step, 10'000 + step, step % 4 == 0);
        m.ResetBody();
        store.EncodeRecord(m, &r, false);
        CTagValueReader reader(m.GetData(), m.GetSize());
        ASSERT_TRUE(reader.Frame());
        int status = 0;
        SymbolInfoRecord* applied = store.ApplyRecord(reader, status);
        if (status != 3)
            model.Store(applied);
        if (step % 4 == 0) {
            store.RemoveFromIndex(applied);
            model.Remove(applied);
        }
    }
    ExpectSameTree(store, model);
}

TEST_F(StoreFolderTest, AStoreOfSeveralExchangesKeepsEachOnesRecordsAndSequences)
{
    // Records of two allowed exchanges in turn, the same symbols in both, and one of an
    // exchange not allowed; then the store is cleared and filled again.
    for (int round = 0; round < 2; ++round) {
        // Each round starts with a new store on an empty folder and must give the same results.
        CVRKSymbolInfo store;
        store.SetRootFolder(root);
        store.SetClock([this] { return now; });
        // The third argument lists the exchanges the one file may hold; a record of another
        // exchange, such as MCX below, gets status 3.
        ASSERT_TRUE(store.InitializeFile(store.StoreFolder("SymbolInfo"), "MIXED", "NSECM,BSECM", now - 100));
        CTagValueMessage m;
        const struct {
            const char* exchange;
            const char* symbol;
            std::int32_t sequence;
            int status;
        } rows[] = {{"NSECM", "ACC", 3, 1},  {"BSECM", "ACC", 7, 1}, {"NSECM", "SBIN", 4, 1}, {"MCX", "ACC", 9, 3},
                    {"BSECM", "SBIN", 8, 1}, {"NSECM", "ACC", 5, 2}, {"BSECM", "ACC", 7, 0}};
        // The record number rises with each row, also for a key seen before. The last row repeats
        // BSECM ACC with sequence 7 under a new number and must still count as unchanged.
        std::int32_t number = 0;
        for (const auto& row : rows) {
            SymbolInfoRecord r{};
            r.recordNumber = ++number;
            r.sequence = row.sequence;
            std::strcpy(r.exchange, row.exchange);
            std::strcpy(r.indexName, "NIFTY 50");
            std::strcpy(r.symbol, row.symbol);
            std::strcpy(r.series, "EQ");
            m.ResetBody();
            store.EncodeRecord(m, &r, false);
            CTagValueReader reader(m);
            int status = -1;
            const SymbolInfoRecord* applied = store.ApplyRecord(reader, status);
            EXPECT_EQ(status, row.status) << row.exchange << " " << row.symbol;
            if (status != 3) {
                EXPECT_STREQ(applied->exchange, row.exchange);
            }
        }
        for (const char* exchange : {"NSECM", "BSECM"})
            for (const char* symbol : {"ACC", "SBIN"}) {
                const SymbolInfoRecord* found = store.FindByKey(exchange, "NIFTY 50", symbol, "EQ");
                ASSERT_NE(found, nullptr) << exchange << " " << symbol;
                EXPECT_STREQ(found->exchange, exchange);
            }
        EXPECT_EQ(store.FindByKey("MCX", "NIFTY 50", "ACC", "EQ"), nullptr);
        // Sequences are kept per exchange: the highest of 3, 4 and 5 here, of 7 and 8 for BSECM,
        // and 0 for an exchange with no records.
        EXPECT_EQ(store.GetLastSequence("NSECM"), 5);
        EXPECT_EQ(store.GetLastSequence("BSECM"), 8);
        EXPECT_EQ(store.GetLastSequence("MCX"), 0);
        EXPECT_EQ(store.RecordCount(), 4u);
        store.Clear();
        EXPECT_EQ(store.RecordCount(), 0u);
        EXPECT_FALSE(store.HasRecordsOf("NSECM"));
        store.Close();
        fs::remove_all(root + "/SymbolInfo");
    }
}

// Exchange names become part of file paths, so a name with a slash, dot or space, an empty one and
// one of 49 characters must be refused by each of the three stores tried.
TEST_F(StoreFolderTest, ExchangeNamesThatAreNotPlainNeverBecomePaths)
{
    for (const std::string& bad : std::vector<std::string>{"../etc", "NSE/FO", "", std::string(49, 'A'), "NSE FO"}) {
        CVRKSymbol symbol;
        symbol.SetRootFolder(root);
        EXPECT_FALSE(symbol.OpenFile(bad, 0)) << bad;
        CVRKOptionVolatility vol;
        vol.SetRootFolder(root);
        EXPECT_FALSE(vol.OpenFile(bad, 0)) << bad;
        BhavCopyStoreMap map([this] { return now; });
        EXPECT_EQ(map.AddDayStore(bad, map.Days()[0]), nullptr) << bad;
    }
    EXPECT_TRUE(IsPlainStoreName("NSE_FO-2"));
    // An iterator over an empty folder equals the end iterator, so this shows that none of the
    // refused names left a file or folder behind.
    EXPECT_EQ(fs::directory_iterator(root), fs::directory_iterator());
}

TEST_F(StoreFolderTest, ReplayAfterHandsNewerRecordsInSequenceOrder)
{
    OptVolHarness h(root, [this] { return now; });
    ASSERT_TRUE(h.Open(now - 100));
    CTagValueMessage m;
    // The slots are deliberately not in sequence order: B sits in slot 1 with 1005 and A in slot 2
    // with 3. D is stored and then withdrawn, so it must not be replayed.
    const struct {
        int number, sequence;
        bool deleted;
        const char* symbol;
    } rows[] = {
        {1, 1005, false, "B"}, {2, 3, false, "A"}, {3, 2000, false, "C"}, {4, 7, false, "D"}, {4, 9, true, "D"}};
    for (const auto& row : rows) {
        h.Build(m, row.number, row.sequence, row.deleted, row.symbol, 1);
        h.Apply(m);
    }
    // Collects the replayed symbols in the order they come. The callback returns false once
    // stopAfter symbols are in, which ends the replay and makes ReplayAfter answer false.
    auto replay = [&](std::int32_t after, int stopAfter, bool& answer) {
        std::vector<std::string> symbols;
        answer = h.store.ReplayAfter(
            "NSECM",
            [&](CTagValueMessage& message) {
                CTagValueReader reader(message);
                std::string symbol;
                while (reader.NextTag())
                    if (reader.GetTag() == VRK::Tag::Symbol)
                        reader.GetStdString(symbol);
                symbols.push_back(symbol);
                return static_cast<int>(symbols.size()) < stopAfter;
            },
            after);
        return symbols;
    };
    bool answer = false;
    EXPECT_EQ(replay(0, 99, answer), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(answer);
    // The bound is exclusive: after 1005, B with exactly that sequence is left out and only C
    // remains.
    EXPECT_EQ(replay(1005, 99, answer), std::vector<std::string>{"C"});
    EXPECT_EQ(replay(2000, 99, answer), std::vector<std::string>{});
    // A replay that finds nothing to hand out still counts as complete.
    EXPECT_TRUE(answer);
    EXPECT_EQ(replay(0, 1, answer), std::vector<std::string>{"A"});
    EXPECT_FALSE(answer);
    EXPECT_NE(h.store.Find("NSECM", "B"), nullptr);
    EXPECT_EQ(h.store.Find("NSECM", "Z"), nullptr);
}

// The clock stands at 10:00 in Kolkata, 04:30 UTC on the same date. The days run from that date's
// UTC midnight back to 25 December, and the file names carry the date as year, month and day.
TEST_F(StoreFolderTest, BhavCopyKeepsTenDayFilesAtAFixedClock)
{
    BhavCopyStoreMap map([this] { return now; });
    map.SetRootFolder(root);
    ASSERT_EQ(map.Days().size(), 10u);
    EXPECT_EQ(map.Days().front(), 1578009600);  // 3 Jan 2020 00:00 UTC
    EXPECT_EQ(map.Days().back(), 1578009600 - 9 * kDay);
    for (const std::int64_t day : map.Days()) {
        CVRKBhavCopy* store = map.AddDayStore("NSECM", day);
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->OpenFile("NSECM", day));
    }
    EXPECT_TRUE(fs::exists(root + "/BhavCopy/NSECM/NSECM_20200103.qrf"));
    EXPECT_TRUE(fs::exists(root + "/BhavCopy/NSECM/NSECM_20191225.qrf"));
    // A day before the oldest of the ten gets no store.
    EXPECT_EQ(map.AddDayStore("NSECM", map.Days().back() - kDay), nullptr);
}

TEST_F(StoreFolderTest, BhavCopyServerHeaderRestartsTheDayAndAnswersQueries)
{
    BhavHarness h(root, [this] { return now; });
    ASSERT_TRUE(h.Open(now - 100));
    CTagValueMessage m;
    h.Build(m, 1, 1, false, "ACC", 100.5);
    ASSERT_EQ(h.Apply(m), 1);

    // The server starts the day again: record 0, no symbol, its stamp in 50018.
    constexpr std::int64_t kServerStamp = 1577990000;
    // The zeroed record already has number 0 and no symbol, the two things that mark a header. A
    // row with number 0 that does carry a symbol is refused, as BadRecordNumberIsRefusedAndLogged
    // shows.
    BhavCopyRecord header{};
    std::strcpy(header.exchange, "NSECM");
    header.v50018 = kServerStamp;
    m.ResetBody();
    h.store->EncodeRecord(m, &header, false);
    // The restart empties the day and must come before the header is applied; the size check below
    // shows that the old row's slot is gone.
    ASSERT_TRUE(h.store->RestartDay());
    EXPECT_EQ(h.Apply(m), 0);
    // Until the server has sent the whole day, the day claims no stamp.
    EXPECT_EQ(h.store->GetFileStamp(), 0);
    EXPECT_EQ(h.store->GetSize(), 571);

    h.Build(m, 1, 2, false, "ACC", 101.5);
    // Status 1 and not 2: after the restart the store no longer knows the earlier ACC row.
    ASSERT_EQ(h.Apply(m), 1);
    // Marks the days whose rows have all come and returns how many it marked. Only now does the
    // server's stamp show as the file's stamp, and a second call finds nothing left to mark.
    EXPECT_EQ(h.map.CompleteDays(), 1);
    EXPECT_EQ(h.store->GetFileStamp(), kServerStamp);
    EXPECT_EQ(h.map.CompleteDays(), 0);

    BhavCopyRequest request;
    // Kind 0 looks up a single row and needs no list. Kinds 1 and 2 below fill the list with
    // exchanges and with days.
    request.kind = 0;
    request.day = h.day;
    request.exchange = "NSECM";
    request.instrumentType = "EQUITIES";
    request.symbol = "ACC";
    request.series = "EQ";
    EXPECT_EQ(h.map.BhavCopyReq(request, nullptr), 1);
    ASSERT_NE(request.result, nullptr);
    EXPECT_EQ(request.result->strikePrice, 101.5);
    // A day without a matching row must reset the result to null; the request object is reused and
    // still holds the previous answer.
    request.day -= kDay;
    h.map.BhavCopyReq(request, nullptr);
    EXPECT_EQ(request.result, nullptr);

    // Kind 3 is answered with 2 whether or not a list is given.
    request.kind = 3;
    request.day = h.day;
    std::vector<std::string> list;
    EXPECT_EQ(h.map.BhavCopyReq(request, nullptr), 2);
    EXPECT_EQ(h.map.BhavCopyReq(request, &list), 2);
    request.kind = 1;
    EXPECT_EQ(h.map.BhavCopyReq(request, &list), 0);
    EXPECT_EQ(list, std::vector<std::string>{"NSECM"});
    list.clear();
    request.kind = 2;
    h.map.BhavCopyReq(request, &list);
    EXPECT_EQ(list, std::vector<std::string>{std::to_string(h.day)});

    // After a restart the server's stamp is read back from the header.
    BhavCopyStoreMap again([this] { return now; });
    again.SetRootFolder(root);
    CVRKBhavCopy* reopened = again.AddDayStore("NSECM", h.day);
    // The first store is closed before the second opens the same file, so the second one reads
    // what was finally written.
    h.store->Close();
    ASSERT_TRUE(reopened->OpenFile("NSECM", h.day));
    EXPECT_EQ(reopened->GetFileStamp(), kServerStamp);
}

TEST_F(StoreFolderTest, BhavCopyDayCutShortIsAskedForAgainInFull)
{
    constexpr std::int64_t kServerStamp = 1577990000;
    BhavHarness h(root, [this] { return now; });
    ASSERT_TRUE(h.Open(now - 100));
    CTagValueMessage m;
    BhavCopyRecord header{};
    std::strcpy(header.exchange, "NSECM");
    header.v50018 = kServerStamp;
    m.ResetBody();
    h.store->EncodeRecord(m, &header, false);
    ASSERT_TRUE(h.store->RestartDay());
    EXPECT_EQ(h.Apply(m), 0);
    h.Build(m, 1, 1, false, "ACC", 100.5);
    ASSERT_EQ(h.Apply(m), 1);

    // The line drops before the day's last row: the next request reopens the day, which
    // holds its rows but no stamp, so the server sends the whole day again.
    ASSERT_TRUE(h.Open(now - 100));
    // The row received before the break is kept, but the stamp of 0 shows that the day is not
    // complete.
    EXPECT_EQ(h.store->RecordCount(), 1u);
    EXPECT_EQ(h.store->GetFileStamp(), 0);

    m.ResetBody();
    h.store->EncodeRecord(m, &header, false);
    // Restarting again throws away the partial day, so ACC is stored as new below and not reported
    // as unchanged.
    ASSERT_TRUE(h.store->RestartDay());
    EXPECT_EQ(h.Apply(m), 0);
    for (const char* symbol : {"ACC", "BEL"}) {
        h.Build(m, symbol[0] == 'A' ? 1 : 2, symbol[0] == 'A' ? 1 : 2, false, symbol, 100.5);
        ASSERT_EQ(h.Apply(m), 1);
    }
    // Only after this call does the stamp survive a reopening, in contrast to the first attempt
    // above.
    EXPECT_EQ(h.map.CompleteDays(), 1);
    ASSERT_TRUE(h.Open(now - 100));
    EXPECT_EQ(h.store->RecordCount(), 2u);
    EXPECT_EQ(h.store->GetFileStamp(), kServerStamp);
}

TEST_F(StoreFolderTest, UnderlyingCopyAllAndTolerantValidity)
{
    UnderlyingHarness h(root, [this] { return now; });
    ASSERT_TRUE(h.Open(now - 100));
    CTagValueMessage m;
    // Two records sharing a sequence and a gap between slots: the file stays valid.
    h.Build(m, 1, 5, false, "B", 1);
    h.Apply(m);
    h.Build(m, 2, 6, false, "A", 1);
    h.Apply(m);
    h.Build(m, 5, 6, false, "C", 1, "BSEFO");  // no exchange test here
    ASSERT_EQ(h.Apply(m), 1);
    h.Build(m, 2, 7, true, "A", 1);
    ASSERT_EQ(h.Apply(m), 2);

    // The copy comes in key order, not slot order: exchange first, so BSEFO leads, then symbol, A
    // before B. The withdrawn A is still in it.
    const auto all = h.store.CopyAll();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[0].exchange, "BSEFO");
    EXPECT_STREQ(all[1].symbol, "A");
    EXPECT_EQ(all[1].deleted, 1);
    EXPECT_STREQ(all[2].symbol, "B");

    UnderlyingHarness again(root, [this] { return now; });
    h.store.Close();
    ASSERT_TRUE(again.Open(now - 100));
    // A record that comes back withdrawn is not stored again, but its sequence counts.
    const auto reloaded = again.store.CopyAll();
    // Of the three records, the withdrawn A is dropped by the load, which leaves C and B.
    ASSERT_EQ(reloaded.size(), 2u);
    // 7 is the sequence of the withdrawn A; the highest among the records that were loaded is 6.
    EXPECT_EQ(again.store.GetLastSequence(), 7);
    UnderlyingKey leg{};
    // Copies the key straight out of the record. This holds only while the record's key fields lie
    // side by side from exchange on, in the same order and widths as in UnderlyingKey.
    std::memcpy(&leg, reloaded[1].exchange, sizeof leg);
    EXPECT_NE(again.store.FindByKey(leg), nullptr);
}

}  // namespace
