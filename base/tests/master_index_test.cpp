#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "base/code_tables.h"
#include "base/containers/kept_blocks.h"
#include "base/master/master_index.h"
#include "base/tests/packed_value.h"
#include "base/time_util.h"
#include "master_fixture.h"
#include "master_index_dump.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;
namespace fs = std::filesystem;

constexpr std::int64_t kStamp = kTestNow - 3600;

std::string Dump(const MasterIndexes& indexes) { return IndexDump(indexes); }
std::string Dump(const CVRKMaster& master) { return Dump(master.Indexes()); }

class MasterLoadTest : public ::testing::Test {
protected:
    std::unique_ptr<CVRKMaster> Load(const fs::path& folder, bool sequential, std::int64_t serverStamp = kStamp)
    {
        auto master = std::make_unique<CVRKMaster>(aliases);
        master->SetClock([] { return kTestNow; });
        master->SetMasterFolder(folder.string());
        master->SetSequentialLoad(sequential);
        EXPECT_TRUE(master->OpenMasterFile("NSEFO", serverStamp));
        return master;
    }
    MasterAliasMap aliases;
    TempFolder dir;
};

TEST_F(MasterLoadTest, FourWorkersBuildTheIndexesOfASequentialLoad)
{
    auto contracts = GenerateContracts(10'000);
    fs::create_directories(dir.Path / "par");
    fs::create_directories(dir.Path / "seq");
    WriteMasterFile(dir.Path / "par" / "NSEFO.qrf", kStamp, contracts);
    fs::copy_file(dir.Path / "par" / "NSEFO.qrf", dir.Path / "seq" / "NSEFO.qrf");

    auto parallel = Load(dir.Path / "par", false);
    auto sequential = Load(dir.Path / "seq", true);
    EXPECT_EQ(parallel->RecordCount(), contracts.size());
    EXPECT_EQ(parallel->GetHighestRecordNo(), 10'000);
    EXPECT_EQ(parallel->GetLastSequence("NSEFO"), 10'000);
    EXPECT_EQ(parallel->GetHighestUpdateStamp(), sequential->GetHighestUpdateStamp());
    EXPECT_EQ(Dump(*parallel), Dump(*sequential));

    std::vector<const MasterRecord*> a, b;
    parallel->GetEventList(a);
    sequential->GetEventList(b);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_FALSE(a.empty());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(FieldText(a[i]->SecurityID), FieldText(b[i]->SecurityID));
    }
    EXPECT_EQ(aliases.Find("ALTNSEFO"), std::optional<std::string>("NSEFO"));

    // The segment's SecurityID table walks in byte order after the workers' sorts and merge,
    // as after a sequential load: lookups go through the hash, so only a walk shows the order.
    const auto walk = [](const CVRKMaster& master) {
        std::vector<std::string> ids;
        EXPECT_TRUE(master.FindExchange("NSEFO", [&](const CVRKMasterImpl::SecurityMap& securities) {
            for (const auto& [key, record] : securities)
                ids.emplace_back(FieldText(record->SecurityID));
        }));
        return ids;
    };
    const std::vector<std::string> parallelIds = walk(*parallel);
    EXPECT_EQ(parallelIds.size(), contracts.size());
    EXPECT_TRUE(std::is_sorted(parallelIds.begin(), parallelIds.end()));
    EXPECT_EQ(parallelIds, walk(*sequential));
}

// Records taken by IndexLater enter in bulk with the result of Index on each in turn: the
// last record through a node represents it, keys are those a record had when taken, and a
// removal or a read in between sees everything taken before it.
TEST_F(MasterLoadTest, RecordsIndexedInBulkMatchIndexingEachInTurn)
{
    auto contracts = GenerateContracts(3'000);
    contracts[7].UnderlyingPreferredFlag = 1;
    contracts[9].UnderlyingPreferredFlag = 1;
    SetFieldText(contracts[8].ScriptID, FieldText(contracts[9].ScriptID));  // a shared name
    MasterIndexes bulk(aliases);
    MasterIndexes oneByOne(aliases);
    const auto both = [&](const MasterRecord* record) {
        bulk.IndexLater(record, "NSEFO");
        oneByOne.Index(record, "NSEFO");
    };
    for (std::size_t i = 0; i < 2'000; ++i) {
        both(&contracts[i]);
    }
    both(&contracts[3]);  // the same record again, after others
    MasterRecord moved = contracts[20];
    both(&moved);
    moved.StrikePrice += 100;  // changed after it was taken: its old keys stand
    EXPECT_EQ(Dump(bulk), Dump(oneByOne));

    for (std::size_t i = 2'000; i < contracts.size(); ++i) {
        both(&contracts[i]);
    }
    bulk.Remove(&contracts[2'500]);
    oneByOne.Remove(&contracts[2'500]);
    both(&contracts[2'501]);
    bulk.IndexPending();
    EXPECT_EQ(Dump(bulk), Dump(oneByOne));
    EXPECT_EQ(bulk.FindName(FieldText(contracts[9].ScriptID)), oneByOne.FindName(FieldText(contracts[9].ScriptID)));
    std::vector<const MasterRecord*> a, b;
    bulk.GetEventList(a);
    oneByOne.GetEventList(b);
    EXPECT_EQ(a, b);
}

// Steps handed over to the indexes' own thread while the next steps are taken leave the
// indexes as indexing each record in turn does, whenever they are read: between steps,
// while the thread may still be entering one, after a removal among them, and at the end.
TEST_F(MasterLoadTest, StepsHandedOverWhileTheNextAreTakenMatchIndexingEachInTurn)
{
    auto contracts = GenerateContracts(8'000);
    for (std::size_t i = 0; i < contracts.size(); i += 5) {
        SetFieldText(contracts[i].Symbol, "WIDE");
        SetFieldText(contracts[i].UnderlyingName, "BIG");
    }
    std::vector<const MasterRecord*> order;
    for (const MasterRecord& record : contracts) {
        order.push_back(&record);
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(23));
    MasterIndexes bulk(aliases);
    MasterIndexes oneByOne(aliases);
    for (std::size_t i = 0; i < order.size(); ++i) {
        bulk.IndexLater(order[i], "NSEFO");
        oneByOne.Index(order[i], "NSEFO");
        if (i % 700 == 699) {
            bulk.HandOverPending();
        }
        if (i % 2'100 == 1'000) {
            ASSERT_EQ(Dump(bulk), Dump(oneByOne)) << i;
        }
        if (i == 5'000) {
            bulk.Remove(order[4'321]);
            oneByOne.Remove(order[4'321]);
        }
    }
    bulk.HandOverPending();
    EXPECT_EQ(bulk.FindName(FieldText(order[7'999]->ScriptID)), order[7'999]);
    EXPECT_EQ(Dump(bulk), Dump(oneByOne));
    bulk.IndexLater(order[3], "NSEFO");
    oneByOne.Index(order[3], "NSEFO");
    bulk.HandOverPending();
    bulk.IndexPending();
    EXPECT_EQ(Dump(bulk), Dump(oneByOne));
    EXPECT_EQ(bulk.Leaves(), oneByOne.Leaves());
}

// A download's last step handed over, not entered on the caller's thread, is in the indexes
// for the first read after it: with records of its own, with none (only earlier steps still
// on their way), and when the next download's records follow at once.
TEST_F(MasterLoadTest, ALastStepHandedOverIsEnteredForTheFirstRead)
{
    auto contracts = GenerateContracts(3'000);
    MasterIndexes bulk(aliases);
    MasterIndexes oneByOne(aliases);
    const auto take = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            bulk.IndexLater(&contracts[i], "NSEFO");
            oneByOne.Index(&contracts[i], "NSEFO");
            if (i % 400 == 399) {
                bulk.HandOverPending();
            }
        }
    };
    take(0, 1'000);
    bulk.HandOverLast();
    EXPECT_EQ(bulk.FindName(FieldText(contracts[999].ScriptID)), &contracts[999]);
    EXPECT_EQ(Dump(bulk), Dump(oneByOne));
    take(1'000, 2'000);
    bulk.HandOverPending();
    bulk.HandOverLast();
    EXPECT_EQ(Dump(bulk), Dump(oneByOne));
    for (int round = 0; round < 20; ++round) {
        const std::size_t from = 2'000 + static_cast<std::size_t>(round) * 50;
        take(from, from + 50);
        bulk.HandOverLast();
    }
    bulk.Remove(&contracts[2'222]);
    oneByOne.Remove(&contracts[2'222]);
    EXPECT_EQ(Dump(bulk), Dump(oneByOne));
    EXPECT_EQ(bulk.Leaves(), oneByOne.Leaves());
}

// Batches whose keys fall among the entries held, in any order, wide nodes and large
// groups included, leave the indexes as indexing each record in turn does, and every name
// finds the record indexing in turn leaves under it.
TEST_F(MasterLoadTest, ShuffledBatchesIntoFilledIndexesMatchIndexingEachInTurn)
{
    auto contracts = GenerateContracts(6'000);
    for (std::size_t i = 0; i < contracts.size(); i += 3) {
        SetFieldText(contracts[i].Symbol, "WIDE");         // one symbol with thousands of children
        SetFieldText(contracts[i].UnderlyingName, "BIG");  // one group with thousands of members
        contracts[i].UnderlyingPreferredFlag = i % 300 == 0;
    }
    for (std::size_t i = 5; i < contracts.size(); i += 7) {
        SetFieldText(contracts[i].ScriptID, FieldText(contracts[i - 4].ScriptID));  // shared names
    }
    std::vector<const MasterRecord*> order;
    for (const MasterRecord& record : contracts) {
        order.push_back(&record);
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    MasterIndexes bulk(aliases);
    MasterIndexes oneByOne(aliases);
    for (std::size_t i = 0; i < order.size(); ++i) {
        bulk.IndexLater(order[i], "NSEFO");
        oneByOne.Index(order[i], "NSEFO");
        if (i % 1'000 == 999 || i == 100) {
            bulk.IndexPending();
        }
    }
    bulk.IndexLater(order[17], "NSEFO");  // a record again, into its own path
    oneByOne.Index(order[17], "NSEFO");
    EXPECT_EQ(Dump(bulk), Dump(oneByOne));
    for (const MasterRecord& record : contracts) {
        ASSERT_EQ(bulk.FindName(FieldText(record.ScriptID)), oneByOne.FindName(FieldText(record.ScriptID)));
    }
    EXPECT_EQ(bulk.FindName("absent"), nullptr);
    EXPECT_EQ(bulk.Leaves(), oneByOne.Leaves());
}

// Steps of names alike in the ways their sort meets, each step of a few hundred names or
// more, leave every name with the record indexing in turn leaves under it: names sharing a
// long stem, names equal in their first bytes that differ later or in length, short names
// repeated within and across steps, and steps just either side of where the sort changes.
TEST_F(MasterLoadTest, LargeStepsOfLikeNamesMatchIndexingEachInTurn)
{
    const auto stem = [](std::size_t i) { return "BANKNIFTYWEEKLYSERIES" + std::to_string(i * 7919 % 5000); };
    const auto alikeHeads = [](std::size_t i) {
        return std::string(1, static_cast<char>('A' + i % 3)) + "BCDEFGHIJK" + std::to_string(i * 7919 % 3001);
    };
    const auto repeated = [](std::size_t i) {
        return std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i % 40);
    };
    struct Case {
        const char* what;
        std::function<std::string(std::size_t)> name;
        std::size_t step;
    } const cases[] = {
        {"a long stem", stem, 700},
        {"alike heads, later bytes and lengths differ", alikeHeads, 1'500},
        {"short names repeated", repeated, 900},
        {"a step of 511", alikeHeads, 511},
        {"a step of 512", alikeHeads, 512},
    };
    for (const Case& c : cases) {
        auto contracts = GenerateContracts(3'000);
        for (std::size_t i = 0; i < contracts.size(); ++i) {
            SetFieldText(contracts[i].ScriptID, c.name(i));
        }
        std::vector<const MasterRecord*> order;
        for (const MasterRecord& record : contracts) {
            order.push_back(&record);
        }
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        MasterIndexes bulk(aliases);
        MasterIndexes oneByOne(aliases);
        for (std::size_t i = 0; i < order.size(); ++i) {
            bulk.IndexLater(order[i], "NSEFO");
            oneByOne.Index(order[i], "NSEFO");
            if (i % c.step == c.step - 1) {
                bulk.IndexPending();
            }
        }
        EXPECT_EQ(Dump(bulk), Dump(oneByOne)) << c.what;
        for (const MasterRecord& record : contracts) {
            ASSERT_EQ(bulk.FindName(FieldText(record.ScriptID)), oneByOne.FindName(FieldText(record.ScriptID)))
                << c.what << ": " << FieldText(record.ScriptID);
        }
    }
}

// Second segment names taken in bulk leave the alias map as indexing each record in turn
// does: a run of one alias, aliases taking turns, one of the field's full width, and an
// alias given again by a later batch of another segment.
TEST_F(MasterLoadTest, AliasesTakenInBulkMatchIndexingEachInTurn)
{
    auto contracts = GenerateContracts(60);
    const std::vector<std::string> aliases{"ALTA", "ALTB", "ALTC", "ALTD" + std::string(kMasterKeyTextWidth - 4, 'W')};
    for (std::size_t i = 0; i < contracts.size(); ++i) {
        const std::size_t which = i < 10 ? 0 : (i < 30 ? i % 4 : 1 + i % 2);
        SetFieldText(contracts[i].QuoteExchange, aliases[which]);
    }
    const auto aliasesAfter = [&](bool bulk) {
        MasterAliasMap fresh;
        MasterIndexes indexes(fresh);
        for (std::size_t i = 0; i < contracts.size(); ++i) {
            const std::string_view segment = i < 30 ? "NSEFO" : "BSEFO";
            if (bulk) {
                indexes.IndexLater(&contracts[i], segment);
                if (i == 29) {
                    indexes.HandOverPending();
                }
            } else {
                indexes.Index(&contracts[i], segment);
            }
        }
        indexes.IndexPending();
        std::vector<std::optional<std::string>> found;
        for (const std::string& alias : aliases) {
            found.push_back(fresh.Find(alias));
        }
        return found;
    };
    const auto oneByOne = aliasesAfter(false);
    EXPECT_EQ(oneByOne[0], std::optional<std::string>("NSEFO"));
    EXPECT_EQ(oneByOne[1], std::optional<std::string>("BSEFO"));
    EXPECT_EQ(oneByOne[3], std::optional<std::string>("NSEFO"));
    EXPECT_EQ(aliasesAfter(true), oneByOne);
}

// Every stored record, byte for byte, in SecurityID order.
std::vector<std::vector<std::uint8_t>> StoredBytes(const CVRKMaster& master)
{
    std::vector<std::vector<std::uint8_t>> out;
    master.FindExchange("NSEFO", [&](const CVRKMasterImpl::SecurityMap& securities) {
        for (const auto& [security, record] : securities) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
            out.emplace_back(bytes, bytes + sizeof(MasterRecord));
        }
    });
    return out;
}

// The workers' load against one thread applying the same file, for files whose slots all
// decode as they stand and for files that make the merge apply slots one by one.
TEST_F(MasterLoadTest, FourWorkersStoreTheRecordsOfASequentialLoadByteForByte)
{
    for (const bool withRepeatsAndWithdrawals : {false, true}) {
        auto contracts = GenerateContracts(20'000);
        contracts[11].StrikePrice = 18'000.125;  // a price whose rounding printf decides
        contracts[12].StrikePrice = -0.004;      // a negative price that rounds to zero
        contracts[13].PriceDecimals = 12;        // more decimals than integer code takes
        contracts[14].StrikePrice = 1e19;        // past a 64-bit integer
        if (withRepeatsAndWithdrawals) {
            MasterRecord again = contracts[100];
            again.RecordNo = 20'001;
            SetFieldText(again.Symbol, "CHANGED");
            contracts.push_back(again);
            MasterRecord withdrawn = contracts[200];
            withdrawn.RecordNo = 20'002;
            withdrawn.Deleted = 1;
            contracts.push_back(withdrawn);
        }
        TempFolder folder;
        fs::create_directories(folder.Path / "par");
        fs::create_directories(folder.Path / "seq");
        WriteMasterFile(folder.Path / "par" / "NSEFO.qrf", kStamp, contracts);
        fs::copy_file(folder.Path / "par" / "NSEFO.qrf", folder.Path / "seq" / "NSEFO.qrf");

        auto parallel = Load(folder.Path / "par", false);
        auto sequential = Load(folder.Path / "seq", true);
        const auto a = StoredBytes(*parallel);
        const auto b = StoredBytes(*sequential);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i], b[i]) << "record " << i << (withRepeatsAndWithdrawals ? " with repeats" : "");
        }
        EXPECT_EQ(Dump(*parallel), Dump(*sequential));
        EXPECT_EQ(parallel->GetHighestRecordNo(), sequential->GetHighestRecordNo());
        EXPECT_EQ(parallel->GetLastSequence("NSEFO"), sequential->GetLastSequence("NSEFO"));
        EXPECT_EQ(parallel->GetHighestUpdateStamp(), sequential->GetHighestUpdateStamp());
        for (const MasterRecord& c : contracts) {
            EXPECT_EQ(parallel->Indexes().FindName(FieldText(c.ScriptID)) != nullptr,
                      sequential->Indexes().FindName(FieldText(c.ScriptID)) != nullptr);
        }
    }
}

// A store's record memory, once the store is gone, is kept for the next load, with the old
// records' bytes still in it. A load into it (workers' or one thread's) must store what a load
// into fresh memory stores: every old record is overwritten with bytes no field may hold
// before its store goes, so any byte the load relies on being zero shows.
TEST_F(MasterLoadTest, ALoadIntoAnEndedStoresMemoryStoresWhatALoadIntoFreshMemoryDoes)
{
    const auto contracts = GenerateContracts(8'000);
    WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, contracts);
    for (const bool sequential : {false, true}) {
        VRK::Base::FreeKeptBlocks();
        auto fresh = Load(dir.Path, sequential);
        const auto expected = StoredBytes(*fresh);
        ASSERT_EQ(expected.size(), contracts.size());
        fresh->VisitExchange("NSEFO", [](const MasterRecord* record) {
            std::memset(const_cast<MasterRecord*>(record), 0xA5, sizeof(MasterRecord));
        });
        fresh.reset();
        ASSERT_GT(VRK::Base::KeptBlockBytes(), 0u);

        const std::size_t freshBefore = VRK::Base::FreshBlockBytes();
        auto reused = Load(dir.Path, sequential);
        EXPECT_EQ(VRK::Base::FreshBlockBytes(), freshBefore) << "the load took fresh memory";
        const auto stored = StoredBytes(*reused);
        ASSERT_EQ(stored.size(), expected.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            ASSERT_EQ(stored[i], expected[i]) << "record " << i << (sequential ? " of one thread" : " of the workers");
        }
    }
}

// A load's working arrays and its indexes' tables take kept memory too, full of whatever its
// last owner wrote. Kept blocks of every size a load asks for, each filled with bytes no
// field or count may hold, must give the records and indexes of a load into fresh memory.
TEST_F(MasterLoadTest, ALoadIntoKeptBlocksOfOldBytesStoresAndIndexesAsALoadIntoFreshMemory)
{
    const auto contracts = GenerateContracts(8'000);
    WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, contracts);
    for (const bool sequential : {false, true}) {
        VRK::Base::FreeKeptBlocks();
        auto fresh = Load(dir.Path, sequential);
        const auto expected = StoredBytes(*fresh);
        const std::string expectedIndexes = Dump(*fresh);
        fresh.reset();
        VRK::Base::FreeKeptBlocks();
        // Blocks of 1 to 6 huge pages, enough of each size for every array to find one.
        struct Blocks {
            std::size_t Pages;
            int Count;
        };
        std::vector<std::pair<void*, std::size_t>> blocks;
        for (const Blocks& kind : {Blocks{1, 32}, Blocks{2, 8}, Blocks{3, 4}, Blocks{4, 4}, Blocks{6, 2}}) {
            for (int copy = 0; copy < kind.Count; ++copy) {
                std::size_t size = 0;
                void* block = VRK::Base::TakeHugeBlock(kind.Pages * VRK::Base::kHugePageBytes, &size);
                std::memset(block, 0xA5, size);
                blocks.emplace_back(block, size);
            }
        }
        for (const auto& [block, size] : blocks) {
            VRK::Base::GiveBackHugeBlock(block, size);
        }
        const std::size_t poisoned = VRK::Base::KeptBlockBytes();

        auto reused = Load(dir.Path, sequential);
        EXPECT_LT(VRK::Base::KeptBlockBytes(), poisoned) << "the load took no kept memory";
        const auto stored = StoredBytes(*reused);
        ASSERT_EQ(stored.size(), expected.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            ASSERT_EQ(stored[i], expected[i]) << "record " << i << (sequential ? " of one thread" : " of the workers");
        }
        EXPECT_EQ(Dump(*reused), expectedIndexes) << (sequential ? "one thread" : "the workers");
        for (const MasterRecord& c : contracts) {
            ASSERT_NE(reused->FindSecurity(MakeMasterKey(c)), nullptr) << FieldText(c.SecurityID);
        }
    }
    VRK::Base::FreeKeptBlocks();
}

// Reopening the same file reloads every contract into the memory its earlier version had,
// so references handed out before see the reloaded record; a file whose only oddity is a
// repeated contract makes the workers' lookup fill give way to the one-by-one merge. Either
// way each key finds the record a sequential load stores, byte for byte.
TEST_F(MasterLoadTest, ReloadsAndRepeatedContractsFindTheRecordsOfASequentialLoad)
{
    for (const bool repeated : {false, true}) {
        std::vector<MasterRecord> contracts = GenerateContracts(12'000);
        if (repeated) {
            MasterRecord again = contracts[5];
            again.RecordNo = 12'001;
            again.UpdateStamp += 10;
            SetFieldText(again.Symbol, "AGAIN");
            contracts.push_back(again);
        }
        TempFolder folder;
        fs::create_directories(folder.Path / "par");
        fs::create_directories(folder.Path / "seq");
        WriteMasterFile(folder.Path / "par" / "NSEFO.qrf", kStamp, contracts);
        fs::copy_file(folder.Path / "par" / "NSEFO.qrf", folder.Path / "seq" / "NSEFO.qrf");
        auto parallel = Load(folder.Path / "par", false);
        auto sequential = Load(folder.Path / "seq", true);
        std::vector<const MasterRecord*> held;
        for (const MasterRecord& c : contracts) {
            held.push_back(parallel->FindSecurityByText("NSEFO", FieldText(c.SecurityID)));
        }
        ASSERT_TRUE(parallel->OpenMasterFile("NSEFO", kStamp));  // the same day's file again
        ASSERT_TRUE(sequential->OpenMasterFile("NSEFO", kStamp));
        EXPECT_EQ(parallel->RecordCount(), sequential->RecordCount());
        EXPECT_EQ(parallel->GetHighestRecordNo(), sequential->GetHighestRecordNo());
        EXPECT_EQ(Dump(*parallel), Dump(*sequential));
        for (std::size_t i = 0; i < contracts.size(); ++i) {
            const MasterRecord* a = parallel->FindSecurityByText("NSEFO", FieldText(contracts[i].SecurityID));
            const MasterRecord* b = sequential->FindSecurityByText("NSEFO", FieldText(contracts[i].SecurityID));
            ASSERT_NE(a, nullptr) << i;
            ASSERT_NE(b, nullptr) << i;
            EXPECT_EQ(a, held[i]) << i << (repeated ? " repeated" : "");
            EXPECT_EQ(std::memcmp(a, b, sizeof(MasterRecord)), 0) << i << (repeated ? " repeated" : "");
        }
        const MasterRecord* moved = parallel->FindSecurityByText("NSEFO", FieldText(contracts[5].SecurityID));
        EXPECT_EQ(FieldText(moved->Symbol), repeated ? "AGAIN" : FieldText(contracts[5].Symbol));
    }
}

// A load builds its indexes at once; they must be those of indexing its live records one
// by one in SecurityID order (representatives, groups, names, event list).
TEST_F(MasterLoadTest, ALoadBuildsTheIndexesOfIndexingEachRecordInTurn)
{
    auto contracts = GenerateContracts(3'000);
    contracts[7].UnderlyingPreferredFlag = 1;
    SetFieldText(contracts[8].ScriptID, FieldText(contracts[9].ScriptID));  // a shared name
    // Names shared by contracts that different workers parse, both ways round.
    SetFieldText(contracts[2'900].ScriptID, FieldText(contracts[10].ScriptID));
    SetFieldText(contracts[11].ScriptID, FieldText(contracts[1'600].ScriptID));
    WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, contracts);
    auto master = Load(dir.Path, false);

    MasterIndexes oneByOne(aliases);
    master->FindExchange("NSEFO", [&](const CVRKMasterImpl::SecurityMap& securities) {
        for (const auto& [security, record] : securities) {
            if (!(record->ExpiryTime > 0 && record->ExpiryTime < master->GetStartOfDay())) {
                oneByOne.Index(record, "NSEFO");
            }
        }
    });
    auto events = [](const MasterIndexes& indexes) {
        std::vector<const MasterRecord*> list;
        indexes.GetEventList(list);
        return list;
    };
    EXPECT_EQ(Dump(master->Indexes()), Dump(oneByOne));
    EXPECT_EQ(events(master->Indexes()), events(oneByOne));
    for (const std::size_t shared : {9, 10, 1'600}) {
        EXPECT_EQ(master->Indexes().FindName(FieldText(contracts[shared].ScriptID)),
                  oneByOne.FindName(FieldText(contracts[shared].ScriptID)))
            << shared;
    }
}

// The same contract in slots that different workers parse: later slots apply over the
// earlier one exactly as a one-by-one load applies them, withdrawn copies included.
TEST_F(MasterLoadTest, AContractInSeveralRangesLoadsAsInASequentialLoad)
{
    auto contracts = GenerateContracts(4'000);
    auto copyOf = [&](std::size_t from, std::int32_t slot) {
        MasterRecord again = contracts[from];
        again.RecordNo = slot;
        again.Sequence = slot;
        again.UpdateStamp = 500;
        SetFieldText(again.Symbol, "MOVED");
        return again;
    };
    std::vector<MasterRecord> file = contracts;
    file.push_back(copyOf(10, 4'001));     // last range repeats a contract of the first
    file.push_back(copyOf(3'500, 4'002));  // and one of its own
    MasterRecord withdrawn = copyOf(20, 4'003);
    withdrawn.Deleted = 1;
    file.push_back(withdrawn);
    file[1'200].Deleted = 1;               // withdrawn before it was ever stored,
    file.push_back(copyOf(1'200, 4'004));  // then back in a later range

    fs::create_directories(dir.Path / "par");
    fs::create_directories(dir.Path / "seq");
    WriteMasterFile(dir.Path / "par" / "NSEFO.qrf", kStamp, file);
    fs::copy_file(dir.Path / "par" / "NSEFO.qrf", dir.Path / "seq" / "NSEFO.qrf");
    auto parallel = Load(dir.Path / "par", false);
    auto sequential = Load(dir.Path / "seq", true);

    EXPECT_EQ(parallel->RecordCount(), sequential->RecordCount());
    EXPECT_EQ(parallel->GetHighestRecordNo(), sequential->GetHighestRecordNo());
    EXPECT_EQ(parallel->GetLastSequence("NSEFO"), sequential->GetLastSequence("NSEFO"));
    EXPECT_EQ(parallel->GetHighestUpdateStamp(), sequential->GetHighestUpdateStamp());
    EXPECT_EQ(Dump(*parallel), Dump(*sequential));
    for (const MasterRecord& r : file) {
        const MasterRecord* a = parallel->FindSecurityByText("NSEFO", FieldText(r.SecurityID));
        const MasterRecord* b = sequential->FindSecurityByText("NSEFO", FieldText(r.SecurityID));
        ASSERT_EQ(a == nullptr, b == nullptr) << FieldText(r.SecurityID);
        if (a) {
            EXPECT_EQ(std::memcmp(a, b, sizeof(MasterRecord)), 0) << FieldText(r.SecurityID);
        }
    }
    const MasterRecord* moved = parallel->FindSecurityByText("NSEFO", FieldText(contracts[10].SecurityID));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(FieldText(moved->Symbol), "MOVED");
    EXPECT_EQ(ByValue(moved->RecordNo), ByValue(contracts[10].RecordNo));  // the first slot's contract keeps its number
    EXPECT_EQ(parallel->FindSecurityByText("NSEFO", FieldText(contracts[20].SecurityID))->Deleted, 1);
}

TEST_F(MasterLoadTest, ExpiredContractsStayInTheStoreButOutOfTheIndexes)
{
    auto contracts = GenerateContracts(2'000);
    WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, contracts);
    auto master = Load(dir.Path, false);

    std::size_t live = 0;
    std::set<std::string> liveKeys;  // contracts of equal keys share one leaf
    for (const MasterRecord& r : contracts) {
        const MasterRecord* stored = master->FindSecurityByText("NSEFO", FieldText(r.SecurityID));
        ASSERT_NE(stored, nullptr);
        bool expired = r.ExpiryTime > 0 && r.ExpiryTime < master->GetStartOfDay();
        live += !expired;
        if (!expired) {
            std::string keys[kMasterLevels];
            MasterIndexes::ChainKeys(r, keys);
            liveKeys.insert(keys[0] + '|' + keys[1] + '|' + keys[2] + '|' + keys[3] + '|' + keys[4] + '|' + keys[5]);
        }
        // an expired contract gets no computed fields
        EXPECT_EQ(stored->InstrumentTypeCode != 0, !expired);
    }
    EXPECT_LT(live, contracts.size());
    EXPECT_EQ(master->Indexes().Leaves().size(), liveKeys.size());
    for (const MasterRecord* leaf : master->Indexes().Leaves()) {
        EXPECT_FALSE(leaf->ExpiryTime > 0 && leaf->ExpiryTime < master->GetStartOfDay());
    }
}

TEST_F(MasterLoadTest, StartOfDayIsLocalMidnight)
{
    WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, {});
    auto master = Load(dir.Path, false);
    std::int64_t start = master->GetStartOfDay();
    EXPECT_LE(start, kTestNow);
    EXPECT_GT(start, kTestNow - VRK::Util::kSecondsPerDay);
    EXPECT_EQ((start + 19'800) % VRK::Util::kSecondsPerDay, 0);  // tests run at UTC+05:30
}

TEST_F(MasterLoadTest, SmallFiles)
{
    WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, {});
    auto empty = Load(dir.Path, false);
    EXPECT_EQ(empty->RecordCount(), 0u);
    EXPECT_TRUE(empty->Indexes().Empty());
    empty.reset();

    auto one = GenerateContracts(1);
    WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, one);
    auto single = Load(dir.Path, false);
    EXPECT_EQ(single->RecordCount(), 1u);
    EXPECT_EQ(single->Indexes().Leaves().size(), 1u);
}

TEST_F(MasterLoadTest, ReopeningARebuiltFileDropsEveryIndex)
{
    WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, GenerateContracts(50));
    auto master = Load(dir.Path, false);
    EXPECT_FALSE(master->Indexes().Empty());
    const MasterRecord* held = master->FindSecurityByText("NSEFO", FieldText(GenerateContracts(1)[0].SecurityID));
    ASSERT_TRUE(master->OpenMasterFile("NSEFO", kStamp + 1));  // another day's master
    EXPECT_EQ(master->RecordCount(), 0u);
    EXPECT_TRUE(master->Indexes().Empty());
    EXPECT_EQ(FieldText(held->SecurityType), "OPTIDX");  // references handed out stay valid
}

TEST_F(MasterLoadTest, ChangesAfterTheLoadReachTheIndexes)
{
    WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, {});
    auto master = Load(dir.Path, false);
    MasterRecord r = MakeRecord({.SecurityID = "42",
                                 .ExpiryTime = kTestNow + 86'400,
                                 .ExpiryDate = "D",
                                 .Strike = 10,
                                 .RecordNo = 1,
                                 .Stamp = 5});
    ServerMessage add(r);
    master->OnRecord(add.Reader);
    const MasterRecord* stored = master->FindSecurityByText("NSEFO", "42");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(ByValue(stored->InstrumentGroup), 2001);
    EXPECT_EQ(master->Indexes().Leaves(), std::vector<const MasterRecord*>{stored});

    r.Deleted = 1;
    ServerMessage withdraw(r);
    master->OnRecord(withdraw.Reader);
    master->RemoveFromIndex(stored);
    EXPECT_TRUE(master->Indexes().Leaves().empty());
    EXPECT_EQ(master->FindSecurityByText("NSEFO", "42"), stored);
}

// A master that completes a new contract the general way: entered in the store first, then
// read back, completed and published again by OnSecurityChanged.
class GeneralPathMaster : public CVRKMaster {
public:
    using CVRKMaster::CVRKMaster;
    bool CompleteAdded(MasterRecord&) override { return false; }
};

std::vector<std::uint8_t> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new contract is completed before it is published and written to its slot from the
// completed copy; the store, its indexes, its file and its highest stamp end as the general
// path leaves them, for new, known, newer, older, withdrawn, expired and refused contracts
// and contracts that take the memory of retired ones, as server records and as updates.
TEST_F(MasterLoadTest, ANewContractCompletedBeforeItIsPublishedEndsAsTheGeneralPathLeaves)
{
    CVRKMaster fast(aliases);
    GeneralPathMaster general(aliases);
    std::vector<CVRKMaster*> masters{&fast, &general};
    const auto open = [&](std::int64_t stamp) {
        for (CVRKMaster* master : masters) {
            const fs::path folder = dir.Path / (master == &fast ? "fast" : "general");
            fs::create_directories(folder);
            master->SetClock([] { return kTestNow; });
            master->SetMasterFolder(folder.string());
            ASSERT_TRUE(master->OpenMasterFile("NSEFO", stamp));
        }
    };
    // Each master's outcome, and the record it answered with.
    const auto apply = [&](const MasterRecord& record, bool update, const std::string& what) {
        std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> answers;
        for (CVRKMaster* master : masters) {
            ServerMessage message(record, update ? kMasterUpdateCode : kMasterRecordCode);
            std::int32_t outcome = kMasterChanged;
            const MasterRecord* stored =
                update ? master->ApplyUpdate(message.Reader) : master->ApplyServerRecord(message.Reader, outcome);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(stored);
            answers.emplace_back(outcome, stored ? std::vector<std::uint8_t>(bytes, bytes + sizeof(MasterRecord))
                                                 : std::vector<std::uint8_t>());
        }
        EXPECT_EQ(answers[0], answers[1]) << what;
    };
    const auto compare = [&](const char* when) {
        // In a download's order: the file flushed, then the indexes brought up to date.
        for (CVRKMaster* master : masters) {
            ASSERT_TRUE(master->Flush());
            master->IndexPending();
        }
        EXPECT_EQ(StoredBytes(fast), StoredBytes(general)) << when;
        EXPECT_EQ(Dump(fast), Dump(general)) << when;
        EXPECT_EQ(fast.RecordCount(), general.RecordCount()) << when;
        EXPECT_EQ(fast.GetHighestUpdateStamp(), general.GetHighestUpdateStamp()) << when;
        EXPECT_EQ(fast.GetLastSequence("NSEFO"), general.GetLastSequence("NSEFO")) << when;
        // The codes of the type texts, remembered for a few texts at a time, are the tables'.
        fast.VisitExchange("NSEFO", [&](const MasterRecord* record) {
            if (record->ExpiryTime > 0 && record->ExpiryTime < kTestNow - 86'400)
                return;  // expired: kept as received
            const std::int32_t type = VRK::Base::InstrumentTypeFromText(FieldText(record->SecurityType));
            EXPECT_EQ(ByValue(record->InstrumentTypeCode), type) << FieldText(record->SecurityID);
            EXPECT_EQ(ByValue(record->InstrumentGroup), VRK::Base::InstrumentGroupOf(type));
            EXPECT_EQ(ByValue(record->OptionTypeCode), VRK::Base::OptionTypeFromText(FieldText(record->OptionType)));
        });
        EXPECT_EQ(FileBytes(dir.Path / "fast" / "NSEFO.qrf"), FileBytes(dir.Path / "general" / "NSEFO.qrf")) << when;
    };

    std::vector<MasterRecord> contracts = GenerateContracts(60);  // expired ones, aliases, groups, events
    for (std::size_t i = 0; i < contracts.size(); i += 4) {
        SetFieldText(contracts[i].QuoteExchange, "");  // second names taken from the first
        SetFieldText(contracts[i].QuoteSecurityID, "");
    }
    SetFieldText(contracts[1].SecurityType, "NOSUCHTYPE");
    SetFieldText(contracts[2].SecurityType, std::string(16, 'T'));
    SetFieldText(contracts[2].OptionType, std::string(16, 'O'));
    SetFieldText(contracts[3].ScriptID, std::string(64, 'n'));
    SetFieldText(contracts[5].SecurityID, std::string(48, '9'));
    SetFieldText(contracts[5].QuoteSecurityID, "");

    open(kStamp);
    for (std::size_t i = 0; i < contracts.size(); ++i)
        apply(contracts[i], i % 2 == 1, "new " + std::to_string(i));
    compare("after the new contracts");

    struct Change {
        const char* What;
        std::size_t Index;
        std::int64_t StampChange;
        bool Withdraw;
    } changes[] = {
        {"newer", 3, 10, false},
        {"older", 8, -500, false},
        {"same stamp", 9, 0, false},
        {"withdrawn", 10, 0, true},
    };
    for (const Change& change : changes) {
        for (const bool update : {false, true}) {
            MasterRecord next = contracts[change.Index + (update ? 20 : 0)];
            next.UpdateStamp += change.StampChange;
            next.StrikePrice += 1;
            SetFieldText(next.Symbol, "CHANGED");
            next.Deleted = change.Withdraw;
            apply(next, update, std::string(change.What) + (update ? ", update" : ", record"));
        }
    }
    MasterRecord foreign = contracts[11];
    SetFieldText(foreign.Exchange, "MCX");
    MasterRecord withdrawnNew = contracts[12];
    SetFieldText(withdrawnNew.SecurityID, "never held");
    withdrawnNew.Deleted = 1;
    for (const bool update : {false, true}) {
        apply(foreign, update, "another segment's");
        apply(withdrawnNew, update, "withdrawn, never held");
    }
    // New contracts each changed right behind their arrival, while the first version may
    // still be being indexed and written.
    for (std::size_t i = 40; i < 60; ++i) {
        MasterRecord next = contracts[i];
        SetFieldText(next.SecurityID, "behind " + std::to_string(i));
        apply(next, true, "new, then changed at once");
        next.UpdateStamp += 5;
        next.StrikePrice += 2;
        SetFieldText(next.Symbol, "RIGHT BEHIND");
        apply(next, true, "changed right behind its arrival");
    }
    compare("after the changes");

    open(kStamp + 1);  // another day's master: every record retired, its memory kept
    for (std::size_t i = 0; i < 20; ++i)
        apply(contracts[i], i % 3 == 0, "again " + std::to_string(i));
    compare("after contracts took retired records");
}

// A master whose new contracts wait, as they are indexed, until the test lets them go.
class HeldMaster : public CVRKMaster {
public:
    using CVRKMaster::CVRKMaster;
    int64_t OnSecurityAdded(const MasterRecord* record) override
    {
        ++entered;
        while (holding.load()) {
            std::this_thread::yield();
        }
        return CVRKMaster::OnSecurityAdded(record);
    }
    std::atomic<bool> holding{true};
    std::atomic<int> entered{0};
};

// A held master's tests: the master opened on the test's folder; contracts applied as a
// download's new contracts; its file kept as its last flush left it (what the master writes
// as it closes is not looked at), to be loaded once the master has gone and compared with
// what it held.
class HeldMasterTest : public MasterLoadTest {
protected:
    void Open(HeldMaster& master)
    {
        master.SetClock([] { return kTestNow; });
        master.SetMasterFolder(dir.Path.string());
        ASSERT_TRUE(master.OpenMasterFile("NSEFO", kStamp));
    }
    static void Apply(HeldMaster& master, const std::vector<MasterRecord>& contracts, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            ServerMessage message(contracts[i], kMasterUpdateCode);
            ASSERT_NE(master.ApplyUpdate(message.Reader), nullptr);
        }
    }
    // Opened, the first `count` contracts applied, and the first of them held.
    void OpenHolding(HeldMaster& master, const std::vector<MasterRecord>& contracts, std::size_t count)
    {
        Open(master);
        Apply(master, contracts, 0, count);
        while (master.entered.load() == 0) {
            std::this_thread::yield();
        }
    }
    // The call, on a thread of its own, waits while the master holds a contract and ends once
    // it lets go, every one of `contracts` indexed: its result.
    static bool WaitsUntilLetGo(HeldMaster& master, std::size_t contracts, const std::function<bool()>& call)
    {
        auto result = std::async(std::launch::async, call);
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        master.holding = false;
        const bool value = result.get();
        EXPECT_EQ(master.entered.load(), static_cast<int>(contracts));
        return value;
    }
    // Its indexes entered whole and kept as text, and its file as its last flush left it.
    void KeepIndexedFile(HeldMaster& master)
    {
        master.IndexPending();
        held = Dump(master);
        fs::copy_file(dir.Path / "NSEFO.qrf", dir.Path / "flushed.qrf");
    }
    void ExpectKeptFileLoadsAsHeld(std::size_t count)
    {
        fs::rename(dir.Path / "flushed.qrf", dir.Path / "NSEFO.qrf");
        const auto loaded = Load(dir.Path, false);
        EXPECT_EQ(loaded->RecordCount(), count);
        EXPECT_EQ(Dump(*loaded), held);
    }
    std::string held;
};

// A download's new contracts are indexed and written beside the applying thread: the step's
// flush waits for them, so the file and the indexes hold every contract applied before it.
TEST_F(HeldMasterTest, AFlushWaitsForTheNewContractsStillBeingIndexed)
{
    const std::vector<MasterRecord> contracts = GenerateContracts(12);
    {
        HeldMaster master(aliases);
        OpenHolding(master, contracts, contracts.size());
        EXPECT_TRUE(WaitsUntilLetGo(master, contracts.size(), [&master] { return master.Flush(); }));
        KeepIndexedFile(master);
    }
    ExpectKeptFileLoadsAsHeld(contracts.size());
}

// A step's end behind contracts the follower still indexes does not wait for them: the
// follower hands the step's slots and index batch on in their turn, before the next step's
// contracts, and the file and the indexes end holding every contract.
TEST_F(HeldMasterTest, AStepEndBehindContractsStillBeingIndexedIsHandedOnInTheirTurn)
{
    const std::vector<MasterRecord> contracts = GenerateContracts(24);
    {
        HeldMaster master(aliases);
        OpenHolding(master, contracts, 12);
        auto ended = std::async(std::launch::async, [&master] {
            const bool handed = master.FlushBehind();
            master.HandOverPending();
            return handed;
        });
        // Released on every way out, so a step end that waits does not hang the test.
        struct Release {
            HeldMaster& Master;
            ~Release() { Master.holding = false; }
        } release{master};
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(ended.get());
        EXPECT_EQ(master.entered.load(), 1);
        Apply(master, contracts, 12, 24);
        master.holding = false;
        EXPECT_TRUE(master.Flush());
        EXPECT_EQ(master.entered.load(), static_cast<int>(contracts.size()));
        KeepIndexedFile(master);
    }
    ExpectKeptFileLoadsAsHeld(contracts.size());
}

// The follower reads the segment name for every contract it indexes: a log-in's new name
// waits until what the follower holds is indexed.
TEST_F(HeldMasterTest, ASegmentNameChangesOnlyOnceTheFollowerHasIndexedWhatItHolds)
{
    const std::vector<MasterRecord> contracts = GenerateContracts(4);
    HeldMaster master(aliases);
    OpenHolding(master, contracts, contracts.size());
    WaitsUntilLetGo(master, contracts.size(), [&master] {
        master.SetSegmentName("NSEFO");
        return true;
    });
    EXPECT_EQ(master.GetSegmentName(), "NSEFO");
}

// A download's record is decoded into the pool record it is to become, kept for the next
// message when it is not new: a new contract after an update of a known one takes nothing of
// the update's fields.
TEST_F(MasterLoadTest, ANewContractAfterAKnownOnesUpdateTakesNothingOfIt)
{
    const std::vector<MasterRecord> contracts = GenerateContracts(2);
    MasterRecord changed = contracts[0];
    SetFieldText(changed.ScriptID, "CHANGED");
    changed.UpdateStamp += 1;
    MasterRecord sparse{};
    SetFieldText(sparse.Exchange, FieldText(contracts[1].Exchange));
    SetFieldText(sparse.SecurityID, "SPARSE1");
    sparse.RecordNo = 77;
    sparse.Sequence = 5;
    const auto stored = [&](const char* folder, bool afterUpdate) {
        const fs::path path = dir.Path / folder;
        fs::create_directories(path);
        CVRKMaster master(aliases);
        master.SetClock([] { return kTestNow; });
        master.SetMasterFolder(path.string());
        EXPECT_TRUE(master.OpenMasterFile("NSEFO", kStamp));
        if (afterUpdate) {
            for (const MasterRecord* record : {&contracts[0], static_cast<const MasterRecord*>(&changed)}) {
                ServerMessage message(*record, kMasterUpdateCode);
                EXPECT_NE(master.ApplyUpdate(message.Reader), nullptr);
            }
        }
        ServerMessage message(sparse, kMasterUpdateCode);
        const MasterRecord* record = master.ApplyUpdate(message.Reader);
        EXPECT_NE(record, nullptr);
        const MasterRecord copy = record != nullptr ? MasterRecordGuard::Read(record) : MasterRecord{};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&copy);
        return std::vector<std::uint8_t>(bytes, bytes + sizeof copy);
    };
    EXPECT_EQ(stored("after", true), stored("alone", false));
}

TEST_F(MasterLoadTest, SegmentNamesMustBePlainFileNames)
{
    for (const char* bad : {"../etc", "a/b", "", "NSE FO", "x.qrf"}) {
        CVRKMaster master(aliases);
        master.SetMasterFolder(dir.Path.string());
        EXPECT_FALSE(master.OpenMasterFile(bad, 0)) << bad;
    }
    EXPECT_TRUE(IsPlainSegmentName("NSE_FO-1"));
    EXPECT_FALSE(IsPlainSegmentName(std::string(49, 'A')));
}

TEST(MasterStoreMapTest, LookupAndFind)
{
    MasterStoreMap map;
    EXPECT_EQ(map.Lookup("NSEFO", false), nullptr);
    CVRKMaster* cm = map.GetOrCreate("NSECM");
    CVRKMaster* fo = map.GetOrCreate("NSEFO");
    CVRKMaster* bse = map.GetOrCreate("BSECM");
    EXPECT_EQ(map.GetOrCreate("NSEFO"), fo);
    struct Case {
        const char* segment;
        bool previous;
        CVRKMaster* expected;
    } cases[] = {
        {"BSECM", false, cm}, {"NSECM", false, fo}, {"NSEFO", false, fo},
        {"NSEFO", true, cm},  {"BSECM", true, bse}, {"MCX", false, bse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map.Lookup(c.segment, c.previous), c.expected) << c.segment << c.previous;
    }
    EXPECT_EQ(map.Find("MCX"), nullptr);
    MasterKey key{};
    SetFieldText(key.Exchange, "MCX");
    EXPECT_EQ(map.FindSecurity(key.Exchange), nullptr);
}

}  // namespace
}  // namespace VRK::KORV
