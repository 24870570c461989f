/*
 * Times two corporate-action jobs over a manual trade store: finding one contract's trades, and
 * applying a bonus to held trades. The trades are made in memory, written to a file in a temporary
 * folder and loaded from there, all outside the timed loops. The search calls the store directly.
 * For the bonus, the rules look trades up through StoreHost and send their messages through it to
 * the dispatcher, which is given the same store through StoreServices.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "plugins/plugin_dispatch_services.h"
#include "plugins/plugin_host.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/corporate_action_rules.h"

using namespace VRK::KORV;

namespace {

constexpr int kStoredTrades = 100'000;
constexpr int kSymbols = 1'000;
constexpr int kHeldTrades = 1'000;

// Copies at most N - 1 bytes over a zeroed field, so the text stays terminated even when it is
// cut.
template <std::size_t N>
void Put(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Midnight UTC of a day in June 2024, in seconds; Held scales it to nanoseconds.
std::int64_t Day(int d) { return VRK::Util::MakeUtcTime(2024, 6, d, 0, 0, 0); }

// The number n keeps the order and trade ids distinct. LoadStore writes slots in vector order, so
// callers must add trades with n counting up from 0.
TradeRecord Held(int n, const std::string& symbol)
{
    TradeRecord t = MakeEmptyTrade();
    t.KORVTradeID = n;  // its slot in the file LoadStore writes
    Put(t.Exchange, "NSECM");
    Put(t.SecurityID, "S" + symbol);
    Put(t.SecurityType, "EQ");
    Put(t.Symbol, symbol);
    Put(t.ClientID, "C1");
    Put(t.ExchangeOrderID, "O" + std::to_string(n));
    Put(t.ExchangeTradeID, "T" + std::to_string(n));
    // Spreads the trades over the first hour of 20 June, a week before the day both benchmarks
    // pass: n = 3601 gives 00:00:01.
    t.ExchangeTradeTime = (Day(20) + n % 3600) * 1'000'000'000;
    t.Side = 1;
    t.Quantity = 10 + n % 90;
    t.Price = 100;
    t.ProductType = 2;
    t.Multiplier = 1;
    t.Feature = 15;
    return t;
}

// Owns a fresh directory for one benchmark call. Declare it before the store, so that it is
// destroyed after it and the files outlive their user.
struct Folder {
    std::filesystem::path Path;
    Folder()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/korvu_bench_actions_XXXXXX";
        Path = ::mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(Path); }
};

class StoreServices final : public VRK::Plugins::IPluginDispatchServices {
public:
    explicit StoreServices(CManualTradeProfile& store) : m_store(store) {}
    IManualTradeOperations* ManualTrades() override { return &m_store; }

private:
    CManualTradeProfile& m_store;
};

// The rules' host over a store: trades through the dispatcher, lines dropped.
class StoreHost final : public ICorporateActionHost {
public:
    StoreHost(CManualTradeProfile& store, VRK::Plugins::CPluginHost& dispatcher)
        : m_store(store), m_dispatcher(dispatcher)
    {}
    // Answers true whatever the dispatcher made of the message, so the rules see each send as
    // accepted.
    bool SendPluginData(VRK::Base::CTagValueMessage& message) override
    {
        m_dispatcher.HandlePluginData(message);
        return true;
    }
    std::vector<TradeRecord> FindTradesSince(std::int64_t day, std::string_view contract) override
    {
        return m_store.FindTradesSince(day, contract);
    }
    std::map<std::string, TradeRecord> FindActionTrades(std::string_view key) override
    {
        return m_store.FindActionTrades(key);
    }
    // No master data is served here; the rules get a refusal for each request.
    bool MasterRequest(VRK::KORV::MasterRequest&, MasterTextList*, std::int32_t) override { return false; }
    void WriteLog(const std::string&) override {}
    void RefreshDeleteView() override {}

private:
    CManualTradeProfile& m_store;
    VRK::Plugins::CPluginHost& m_dispatcher;
};

// A store loaded from a file of the trades.
void LoadStore(CManualTradeProfile& store, std::atomic<bool>& localTrade, const Folder& folder,
               const std::vector<TradeRecord>& trades)
{
    // The path below the root has to agree with the root folder and profile name given to the
    // store further down.
    const auto file = folder.Path / "Data/Profile/ManualTrade/ManualTrade.qrf";
    std::filesystem::create_directories(file.parent_path());
    {
        // The inner block closes the stream, which flushes the last slots to the file before Load
        // reads it.
        std::ofstream out(file, std::ios::binary);
        for (const TradeRecord& t : trades) {
            auto slot = BuildManualTradeSlot(t);
            out.write(reinterpret_cast<const char*>(slot.GetData()), slot.GetSize());
        }
    }
    store.SetRootFolder(folder.Path.string());
    store.SetLocalTradeSwitch({&localTrade, nullptr});
    store.Load("ManualTrade");
}

// One symbol's trades among 100,000 stored ones (aim: under 20 ms).
void BM_CorporateAction_FindTradesSince(benchmark::State& state)
{
    Folder folder;
    std::atomic<bool> localTrade{true};
    CManualTradeProfile store;
    std::vector<TradeRecord> trades;
    trades.reserve(kStoredTrades);
    // 100,000 trades over 1,000 symbols leave 100 for each: SYM7 gets numbers 7, 1007 and so on up
    // to 99007.
    for (int i = 0; i < kStoredTrades; ++i)
        trades.push_back(Held(i, "SYM" + std::to_string(i % kSymbols)));
    LoadStore(store, localTrade, folder, trades);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.FindTradesSince(Day(27), "NSECMSYM7"));
    store.Close();
}
BENCHMARK(BM_CorporateAction_FindTradesSince)->Unit(benchmark::kMillisecond);

// A bonus over 1,000 held trades through the dispatcher into a store file; a run after the
// first also withdraws the previous run's 1,000 (aim: under 1 s).
void BM_CorporateAction_Bonus(benchmark::State& state)
{
    Folder folder;
    std::atomic<bool> localTrade{true};
    CManualTradeProfile store;
    std::vector<TradeRecord> trades;
    // One symbol for all of them, so the bonus on ABC concerns the whole store.
    for (int i = 0; i < kHeldTrades; ++i)
        trades.push_back(Held(i, "ABC"));
    LoadStore(store, localTrade, folder, trades);
    StoreServices services(store);
    VRK::Plugins::CPluginHost dispatcher;
    dispatcher.SetDispatchServices(&services);
    // The host keeps references to the store and the dispatcher, so both are declared before it
    // and outlive it.
    StoreHost host(store, dispatcher);
    CorporateActionRules rules(host);
    CorporateActionInput bonus;
    bonus.Operator = kActionBonus;
    bonus.Exchange = "NSECM";
    bonus.Symbol = "ABC";
    bonus.ActionDay = Day(27);
    bonus.FirstRatio = 1;
    bonus.SecondRatio = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(rules.ProcessTrades(bonus));
    store.Close();
}
BENCHMARK(BM_CorporateAction_Bonus)->Unit(benchmark::kMillisecond);

}  // namespace
