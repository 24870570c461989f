#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/containers/kept_blocks.h"
#include "base/master/master_chain_index.h"
#include "base/master/master_index.h"
#include "master_fixture.h"
#include "master_index_dump.h"

namespace VRK::KORV {
namespace {

using Testing::ContractFields;
using Testing::MakeRecord;

constexpr std::int64_t kMar = 2'000'000'000;  // expiries in the future of any test clock
constexpr std::int64_t kApr = 2'000'600'000;

// A small segment: two expiries of NIFTY options (April preferred), a lower-case stock
// option symbol, futures and an index.
class ChainIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Add({.SecurityID = "1", .ExpiryTime = kMar, .ExpiryDate = "27MAR2033", .OptionType = "CE", .Strike = 1000});
        Add({.SecurityID = "2", .ExpiryTime = kMar, .ExpiryDate = "27MAR2033", .OptionType = "CE", .Strike = 100.5});
        Add({.SecurityID = "3", .ExpiryTime = kMar, .ExpiryDate = "27MAR2033", .OptionType = "PE", .Strike = 100.5});
        Add({.SecurityID = "4",
             .ExpiryTime = kApr,
             .ExpiryDate = "03APR2033",
             .OptionType = "CE",
             .Strike = 200,
             .Flag5060 = 1,
             .Event = "BONUS"});
        Add({.SecurityID = "5",
             .SecurityType = "OPTSTK",
             .Symbol = "abc",
             .ExpiryTime = kMar,
             .ExpiryDate = "27MAR2033",
             .Strike = 50});
        Add({.SecurityID = "6",
             .SecurityType = "FUTIDX",
             .Symbol = "XABC",
             .ExpiryTime = kMar,
             .ExpiryDate = "27MAR2033",
             .OptionType = "XX"});
        Add({.SecurityID = "7",
             .SecurityType = "FUTIDX",
             .Symbol = "NIFTY",
             .ExpiryTime = kMar,
             .ExpiryDate = "27MAR2033",
             .OptionType = "XX",
             .Group = "G1",
             .Alias = "NFO"});
        Add({.SecurityID = "8",
             .SecurityType = "INDEX",
             .Symbol = "NIFTY",
             .OptionType = "",
             .Group = "G1",
             .Flag5108 = 1});
        for (const MasterRecord& r : records) {
            index.Index(&r, "NSEFO");
        }
    }
    void Add(ContractFields fields) { records.push_back(MakeRecord(fields)); }
    const MasterRecord& Rec(const char* securityID) const
    {
        for (const MasterRecord& r : records) {
            if (FieldText(r.SecurityID) == securityID)
                return r;
        }
        throw std::out_of_range(securityID);
    }
    MasterTextList List(const MasterPath& path, const std::string& filter = "", std::size_t limit = 100)
    {
        MasterTextList list;
        MasterSeenSet seen;
        index.QueryList(path, 0, filter, list, seen, limit);
        return list;
    }

    std::deque<MasterRecord> records;  // stable addresses, as in the store
    MasterAliasMap aliases;
    MasterIndexes index{aliases};
};

TEST_F(ChainIndexTest, QueryListCases)
{
    struct Case {
        MasterPath path;
        std::string filter;
        std::size_t limit;
        MasterTextList expected;
    } cases[] = {
        // symbols of every type, each once, type then symbol order
        {{"NSEFO", "", ""}, "", 100, {"NIFTY", "XABC", "ABC"}},
        {{"NSEFO", ""}, "OPT", 100, {"OPTIDX", "OPTSTK"}},
        {{"NSEFO", "OPTIDX", ""}, "", 100, {"NIFTY"}},
        {{"NSEFO", "", ""}, "AB", 100, {"ABC"}},
        // the preferred April expiry leads although its key sorts later
        {{"NSEFO", "OPTIDX", "NIFTY", ""}, "", 100, {"03APR2033", "27MAR2033"}},
        {{"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", ""}, "", 100, {"CE", "PE"}},
        // strikes in numeric order thanks to the zero-padded key
        {{"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", ""}, "", 100, {"100.50", "1000.00"}},
        {{"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", ""}, "100.", 100, {"100.50"}},
        {{"NSEFO", "", ""}, "", 2, {"NIFTY", "XABC"}},
        {{"NSEFO", "", ""}, "", 0, {}},
        {{"NSEFO", "NOPE", ""}, "", 100, {}},
        {{""}, "", 100, {"NSEFO"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(List(c.path, c.filter, c.limit), c.expected) << ::testing::PrintToString(c.path) << " " << c.filter;
    }
}

TEST_F(ChainIndexTest, QueryTreeCases)
{
    struct Case {
        MasterPath path;
        int target;
        int direction;
        const char* expected;  // SecurityID, or null
    } cases[] = {
        {{"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", "00000000000000000100.50"}, -1, 0, "2"},
        // stepping forward at level 3 from the last expiry stays on it
        {{"NSEFO", "OPTIDX", "NIFTY", "03APR2033", "CE", "00000000000000000200.00"}, 3, 0, "4"},
        {{"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", ""}, 3, 0, "4"},
        {{"NSEFO", "OPTIDX", "NIFTY", "03APR2033", "CE", ""}, 3, 1, "2"},
        // an expiry text that matches nothing takes the preferred expiry
        {{"NSEFO", "OPTIDX", "NIFTY", "01JAN2000", "CE", ""}, -1, 0, "4"},
        // an empty last component: the first child's representative (the last indexed under it)
        {{"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", ""}, -1, 0, "2"},
        // a strike given as "%.2lf" text is matched by the default rule
        {{"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", "1000.00"}, -1, 0, "1"},
        {{"NSEFO", "OPTSTK", "ABC", "", "", ""}, -1, 0, "5"},
        {{"BSEFO", "OPTIDX"}, -1, 0, "4"},
    };
    for (const Case& c : cases) {
        const MasterRecord* r = index.QueryTree(c.path, 0, c.target, c.direction);
        ASSERT_NE(r, nullptr) << ::testing::PrintToString(c.path);
        EXPECT_EQ(FieldText(r->SecurityID), c.expected) << ::testing::PrintToString(c.path);
    }
}

TEST_F(ChainIndexTest, GroupNameAliasAndEventIndexes)
{
    EXPECT_EQ(index.GroupCount(), 1u);
    EXPECT_EQ(index.FindName("NIFTY8"), &Rec("8"));
    EXPECT_EQ(aliases.Find("NFO"), std::optional<std::string>("NSEFO"));
    EXPECT_FALSE(aliases.Find("NSEFO"));
    // the later record with UnderlyingPreferredFlag becomes the group's main record
    const MasterRecord* main = index.WithGroups([](const auto& groups) { return groups.at("G1").Representative; });
    EXPECT_EQ(main, &Rec("8"));

    std::vector<const MasterRecord*> events;
    index.GetEventList(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], &Rec("4"));
}

TEST_F(ChainIndexTest, LowerCaseSymbolIsKeyedUpperAndRemovable)
{
    EXPECT_EQ(List({"NSEFO", "OPTSTK", ""}), MasterTextList{"ABC"});
    index.Remove(&Rec("5"));
    EXPECT_EQ(List({"NSEFO", ""}), (MasterTextList{"FUTIDX", "INDEX", "OPTIDX"}));
}

TEST_F(ChainIndexTest, RemovingTheLastLeafPrunesUpToTheSegment)
{
    index.Remove(&Rec("3"));  // the only PE strike
    EXPECT_EQ(List({"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", ""}), MasterTextList{"CE"});
    index.Remove(&Rec("7"));
    index.Remove(&Rec("8"));
    EXPECT_EQ(index.GroupCount(), 0u);
    for (const char* id : {"1", "2", "4", "5", "6"}) {
        index.Remove(&Rec(id));
    }
    EXPECT_TRUE(index.Leaves().empty());
    EXPECT_EQ(List({""}), MasterTextList{});
    // names and aliases stay until the store is reopened
    EXPECT_EQ(index.NameCount(), 8u);
    index.Clear();
    EXPECT_TRUE(index.Empty());
}


// Every node of the chain and group indexes with its key and representative, and the record
// each contract's name finds.
std::string IndexText(const MasterIndexes& indexes, const std::vector<MasterRecord>& contracts)
{
    std::ostringstream out;
    out << Testing::IndexDump(indexes) << '\n';
    for (const MasterRecord& contract : contracts) {
        const MasterRecord* named = indexes.FindName(FieldText(contract.ScriptID));
        out << FieldText(contract.ScriptID) << '=' << (named ? FieldText(named->SecurityID) : "-") << '\n';
    }
    return out.str();
}

std::unique_ptr<CVRKMaster> LoadFolder(MasterAliasMap& aliases, const std::filesystem::path& folder, bool sequential)
{
    auto master = std::make_unique<CVRKMaster>(aliases);
    master->SetClock([] { return Testing::kTestNow; });
    master->SetMasterFolder(folder.string());
    master->SetSequentialLoad(sequential);
    EXPECT_TRUE(master->OpenMasterFile("NSEFO", Testing::kTestNow - 3600));
    return master;
}

// A record's chain key, made in one go at the end of a shared array, is its six level keys
// each closed by a zero but the last: for full-width fields, lower-case symbols, expiry texts
// and negative times, and prices of every width, up to one too wide for the key's own room.
TEST(ChainKeyTest, AppendedKeysAreTheLevelKeysJoined)
{
    struct Case {
        const char* Exchange;
        const char* Type;
        const char* Symbol;
        std::int64_t ExpiryTime;
        const char* ExpiryKey;
        const char* ExpiryDate;
        const char* OptionType;
        double Strike;
        int Decimals;
    };
    const std::string wide48(48, 'E');
    const std::string wide32(32, 's');
    const std::string wide16(16, 'T');
    const Case cases[] = {
        {"NSEFO", "OPTIDX", "nifty", kMar, "", "27MAR2033", "CE", 1000.5, 2},
        {"NSEFO", "OPTSTK", "Tata-Mo", kApr, "W1", "01APR2033", "PE", -0.001, 2},
        {"BSE", "FUTIDX", "SENSEX", -86'400, "", "", "", 0.0, 0},
        {"", "", "", 0, "", "", "", -123456789.125, 3},
        {wide48.c_str(), wide16.c_str(), wide32.c_str(), 0, wide16.c_str(), wide32.c_str(), wide16.c_str(),
         4503599627370495.5, 9},
        {"MCX", "OPTFUT", "gold", std::numeric_limits<std::int64_t>::max(), "", "05JUN2033", "CE", 1e300, 15},
        {"MCX", "OPTFUT", "gold", std::numeric_limits<std::int64_t>::min(), "", "05JUN2033", "PE", -1e22, 10},
    };
    VRK::Base::HugePageVector<char> keys{'x'};  // an array already holding something
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<MasterRecord> records;
    for (const Case& c : cases) {
        MasterRecord r{};
        SetFieldText(r.Exchange, c.Exchange);
        SetFieldText(r.SecurityType, c.Type);
        SetFieldText(r.Symbol, c.Symbol);
        r.ExpiryTime = c.ExpiryTime;
        SetFieldText(r.ExpiryKey, c.ExpiryKey);
        SetFieldText(r.ExpiryDate, c.ExpiryDate);
        SetFieldText(r.OptionType, c.OptionType);
        r.StrikePrice = c.Strike;
        r.PriceDecimals = static_cast<std::uint8_t>(c.Decimals);
        const std::size_t at = keys.size();
        MasterIndexes::AppendChainKey(r, keys);
        spans.emplace_back(at, keys.size() - at);
        records.push_back(r);
    }
    EXPECT_EQ(keys.front(), 'x');
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string levels[kMasterLevels];
        MasterIndexes::ChainKeys(records[i], levels);
        std::string joined;
        for (const std::string& level : levels) {
            joined += level;
            joined += '\0';
        }
        joined.pop_back();
        EXPECT_EQ(std::string(keys.data() + spans[i].first, spans[i].second), joined) << "case " << i;
    }
}

// The chain key as plainly as it can be said: each text up to its first zero or its field's
// end, the symbol's a-z upper-cased, the expiry key or else the time as "%012lld" and the
// date, and the price as "%023.*lf", joined by zeros.
std::string PlainChainKey(const MasterRecord& r)
{
    const auto text = [](const auto& field) { return std::string(field, ::strnlen(field, sizeof field)); };
    std::string symbol = text(r.Symbol);
    for (char& c : symbol) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    char time[32];
    std::snprintf(time, sizeof time, "%012lld", static_cast<long long>(r.ExpiryTime));
    const std::string expiry = r.ExpiryKey[0] != 0 ? text(r.ExpiryKey) : time + text(r.ExpiryDate);
    char price[512];
    std::snprintf(price, sizeof price, "%023.*lf", static_cast<int>(r.PriceDecimals), r.StrikePrice);
    return text(r.Exchange) + '\0' + text(r.SecurityType) + '\0' + symbol + '\0' + expiry + '\0' +
           text(r.OptionType) + '\0' + price;
}

// Keys order the chains, so not one byte of one may change: a generated master and records
// at the edges (fields full to their last byte with no zero, empty ones, bytes past ASCII in
// a symbol, negative and huge times, expiry keys, prices of every sign, size and decimals),
// made into keys one after another in one array, against the plain reference. The same
// records taken in bulk give the names and second segment names indexing each in turn gives.
TEST(ChainKeyTest, KeysAndTextsOfATableOfRecordsMatchAPlainReference)
{
    std::vector<MasterRecord> records = Testing::GenerateContracts(3'000);
    const auto fill = [](auto& field, char c) { std::memset(field, c, sizeof field); };
    const double prices[] = {0.0, -0.0, 0.05, -0.05, 1.005, 99.995, 22500, -22500.25, 123456789.125, 1e-9, 5e-7,
                             4503599627370495.5, -1e15, 1e21, 1e300, -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    const std::int64_t times[] = {0, 1, -1, -86'400, kMar, 999'999'999'999, 1'000'000'000'000,
                                  std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
    const char* quotes[] = {"", "NSEFO", "NSEF", "NSEFOX", "OTHER"};
    int n = 0;
    for (const double price : prices) {
        for (const int decimals : {0, 1, 2, 4, 9, 10, 20}) {
            MasterRecord r{};
            SetFieldText(r.Exchange, "NSEFO");
            SetFieldText(r.SecurityID, "E" + std::to_string(n));
            SetFieldText(r.ScriptID, "EDGE-" + std::to_string(n));
            const std::int64_t time = times[static_cast<std::size_t>(n) % std::size(times)];
            r.ExpiryTime = time;
            SetFieldText(r.ExpiryDate, n % 3 ? "27MAR2033" : "");
            SetFieldText(r.ExpiryKey, n % 5 == 1 ? "W1" : "");
            SetFieldText(r.SecurityType, n % 2 ? "OPTIDX" : "");
            SetFieldText(r.Symbol, n % 4 ? "nifty\xe9z{@" : "");
            SetFieldText(r.OptionType, n % 3 ? "CE" : "");
            SetFieldText(r.QuoteExchange, quotes[static_cast<std::size_t>(n) % std::size(quotes)]);
            SetFieldText(r.UnderlyingName, n % 2 ? "NIFTY" : "");
            r.StrikePrice = price;
            r.PriceDecimals = static_cast<std::uint8_t>(decimals);
            records.push_back(r);
            ++n;
        }
    }
    // Every text field full to its last byte, the second segment name differing from the
    // segment only past the 48 bytes keys compare.
    MasterRecord full{};
    for (char* field : {full.Exchange, full.QuoteExchange, full.SecurityID})
        std::memset(field, 'E', 49);
    full.QuoteExchange[48] = 'Q';
    fill(full.SecurityType, 'T');
    fill(full.Symbol, 'z');
    fill(full.ExpiryDate, 'D');
    fill(full.OptionType, 'O');
    fill(full.ScriptID, 'N');
    fill(full.UnderlyingName, 'G');
    full.ExpiryTime = 1'700'000'000;
    full.StrikePrice = -99999999999.999;
    full.PriceDecimals = 9;
    records.push_back(full);
    fill(full.ExpiryKey, 'K');
    full.QuoteExchange[47] = 'Q';  // now a second name of its own
    full.ScriptID[0] = 'M';
    records.push_back(full);

    VRK::Base::HugePageVector<char> keys{'x'};
    std::vector<std::size_t> starts;
    for (const MasterRecord& r : records) {
        starts.push_back(keys.size());
        MasterIndexes::AppendChainKey(r, keys);
    }
    starts.push_back(keys.size());
    EXPECT_EQ(keys.front(), 'x');
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(std::string(keys.data() + starts[i], starts[i + 1] - starts[i]), PlainChainKey(records[i]))
            << "record " << i;
    }

    MasterAliasMap bulkAliases;
    MasterAliasMap inTurnAliases;
    MasterIndexes bulk(bulkAliases);
    MasterIndexes inTurn(inTurnAliases);
    for (const MasterRecord& r : records) {
        bulk.IndexLater(&r, "SEG");
        inTurn.Index(&r, "SEG");
    }
    bulk.IndexPending();
    EXPECT_EQ(Testing::IndexDump(bulk), Testing::IndexDump(inTurn));
    EXPECT_EQ(bulk.Leaves(), inTurn.Leaves());
    for (const MasterRecord& r : records) {
        const std::string_view name = FieldText(r.ScriptID);
        EXPECT_EQ(bulk.FindName(name), inTurn.FindName(name)) << name;
        const std::string_view quote = FieldText(r.QuoteExchange);
        EXPECT_EQ(bulkAliases.Find(quote), inTurnAliases.Find(quote)) << quote;
    }
    EXPECT_EQ(bulkAliases.Find(std::string(47, 'E') + "Q"), std::optional<std::string>("SEG"));
    EXPECT_EQ(bulkAliases.Find("NSEFOX"), std::optional<std::string>("SEG"));
    EXPECT_EQ(bulkAliases.Find("NSEFO"), std::nullopt);
}

// A load builds its indexes in ranges of key order side by side, and its groups by ranges
// of records: the result is that of indexing each live record in turn in SecurityID order,
// with keys shared by many records across the ranges, preferred members, one large group
// and shared names.
TEST(ChainIndexLoadTest, ALoadsIndexesAreThoseOfIndexingEachRecordInTurn)
{
    std::vector<MasterRecord> contracts = Testing::GenerateContracts(30'000);
    for (std::size_t i = 0; i < contracts.size(); ++i) {
        if (i % 4 == 0) {
            SetFieldText(contracts[i].UnderlyingName, "BIG");
        }
        contracts[i].UnderlyingPreferredFlag = i % 37 == 0;
        if (i % 3 == 1) {
            // Names too long for a string's own room, as most options' are.
            SetFieldText(contracts[i].ScriptID, "A-NAME-PAST-SIXTEEN-" + std::to_string(i));
        }
        if (i % 9 == 5) {
            SetFieldText(contracts[i].ScriptID, FieldText(contracts[i - 4].ScriptID));
        }
    }
    MasterAliasMap aliases;
    Testing::TempFolder folder;
    Testing::WriteMasterFile(folder.Path / "NSEFO.qrf", Testing::kTestNow - 3600, contracts);
    for (const bool sequential : {false, true}) {
        const auto loaded = LoadFolder(aliases, folder.Path, sequential);
        MasterIndexes inTurn(aliases);
        loaded->FindExchange("NSEFO", [&](const CVRKMasterImpl::SecurityMap& securities) {
            for (const auto& [key, record] : securities) {
                if (record->ExpiryTime == 0 || record->ExpiryTime > Testing::kTestNow) {
                    inTurn.Index(record, "NSEFO");
                }
            }
        });
        EXPECT_EQ(IndexText(loaded->Indexes(), contracts), IndexText(inTurn, contracts))
            << (sequential ? "one thread" : "the workers");
    }
}

// A load's index takes the memory an earlier index left (kept once its master is gone),
// with that index's entries still in it. An index built there from another file must be the
// one a load into fresh memory builds, as in a fresh process: nothing of the first file's
// entries may show through, by the workers' load or by one thread's.
TEST(ChainIndexMemoryTest, AnIndexInAnEarlierIndexsMemoryIsTheOneFreshMemoryGives)
{
    MasterAliasMap aliases;
    Testing::TempFolder first;
    Testing::TempFolder second;
    std::vector<MasterRecord> earlier = Testing::GenerateContracts(30'000);
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        SetFieldText(earlier[i].Symbol, "OLD" + std::to_string(i % 300));
        SetFieldText(earlier[i].UnderlyingName, i % 3 == 0 ? "OLDGROUP" + std::to_string(i % 7) : "");
        SetFieldText(earlier[i].ScriptID, "OLDNAME" + std::to_string(i));
    }
    std::vector<MasterRecord> later = Testing::GenerateContracts(12'000);
    Testing::WriteMasterFile(first.Path / "NSEFO.qrf", Testing::kTestNow - 3600, earlier);
    Testing::WriteMasterFile(second.Path / "NSEFO.qrf", Testing::kTestNow - 3600, later);
    for (const bool sequential : {false, true}) {
        VRK::Base::FreeKeptBlocks();
        const std::string fresh = IndexText(LoadFolder(aliases, second.Path, sequential)->Indexes(), later);
        VRK::Base::FreeKeptBlocks();
        LoadFolder(aliases, first.Path, sequential).reset();
        const std::size_t kept = VRK::Base::KeptBlockBytes();
        ASSERT_GT(kept, 0u);
        const auto reused = LoadFolder(aliases, second.Path, sequential);
        EXPECT_LT(VRK::Base::KeptBlockBytes(), kept) << "the load took no kept memory";
        EXPECT_EQ(IndexText(reused->Indexes(), later), fresh) << (sequential ? "one thread" : "the workers");
    }
    VRK::Base::FreeKeptBlocks();
}

}  // namespace
}  // namespace VRK::KORV
