// A watch key cell's suggestion list: the master request a key cell makes after each typed
// key (its condition cells as the path, the typed text as the filter, at most 30 names),
// answered by the master query the program's GetMasterRequest serves, over a 100,000-contract
// master. The aim is the list within 50 ms of the key; each case reports its time beside
// aim_ms.
//
// The request is filled here as the key cell fills it: the plug-in's code cannot share a
// link with the program's.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/master/master_index.h"
#include "base/master/master_query.h"
#include "base/tests/master_fixture.h"

namespace {

using namespace VRK::KORV;
using namespace VRK::KORV::Testing;

constexpr int kContracts = 100'000;
constexpr std::int64_t kStamp = kTestNow - 3600;
constexpr std::int32_t kSuggestionLimit = 30;

struct SuggestionMaster {
    TempFolder Folder;
    MasterStoreMap Map;
    SuggestionMaster()
    {
        WriteMasterFile(Folder.Path / "NSEFO.qrf", kStamp, GenerateContracts(kContracts));
        CVRKMaster* master = Map.GetOrCreate("NSEFO");
        master->SetClock([] { return kTestNow; });
        master->SetMasterFolder(Folder.Path.string());
        master->OpenMasterFile("NSEFO", kStamp);
    }
    static SuggestionMaster& Get()
    {
        static SuggestionMaster loaded;
        return loaded;
    }
};

// By column: symbol (6), expiry (8), option type (10), strike (12); the typed text.
struct KeyCell {
    int Kind;
    const char* Filter;
};
constexpr KeyCell kCells[] = {{6, "SYM1"}, {8, ""}, {10, ""}, {12, "1"}};

void BM_KeyCellSuggestions(benchmark::State& state)
{
    const MasterStoreMap& map = SuggestionMaster::Get().Map;
    const KeyCell& cell = kCells[state.range(0)];
    std::size_t listed = 0;
    for (auto _ : state) {
        MasterRequest request;
        request.Kind = cell.Kind;
        request.S[0] = "NSEFO";
        request.S[1] = "OPTSTK";
        if (cell.Kind >= 8)
            request.S[2] = "SYM10";
        if (cell.Kind >= 10)
            request.S[3] = "EXP1";
        if (cell.Kind >= 12)
            request.S[4] = "CE";
        request.S[6] = cell.Filter;
        MasterTextList names;
        HandleMasterRequest(map, request, &names, kSuggestionLimit);
        listed = names.size();
        benchmark::DoNotOptimize(names.data());
    }
    state.counters["listed"] = static_cast<double>(listed);
    state.counters["aim_ms"] = 50;
    state.SetLabel("aim: each list under aim_ms");
}
BENCHMARK(BM_KeyCellSuggestions)->DenseRange(0, 3)->ArgName("cell")->Unit(benchmark::kMillisecond);

}  // namespace
