#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "positions/net_position_manager.h"

using namespace VRK::KORV;

namespace {

constexpr int kContracts = 10'000;
constexpr int kTradesPerRun = 100'000;

// One master record per contract, at fixed addresses for the engine's links.
const std::vector<MasterRecord>& Masters()
{
    static const std::vector<MasterRecord> masters = [] {
        std::vector<MasterRecord> out(kContracts);
        for (int i = 0; i < kContracts; ++i) {
            MasterRecord& m = out[i];
            std::memset(&m, 0, sizeof m);
            SetFieldText(m.Exchange, "NSEFO");
            SetFieldText(m.SecurityID, std::to_string(35000 + i));
            SetFieldText(m.SecurityType, "OPTIDX");
            SetFieldText(m.Symbol, "NIFTY");
            m.Multiplier = 1;
            m.TickSize = 0.05;
            m.QtyMultiplier = 75;
        }
        return out;
    }();
    return masters;
}

TradeRecord TradeOf(int contract, std::uint8_t side, int quantity, double price)
{
    const MasterRecord& m = Masters()[contract];
    TradeRecord t = MakeEmptyTrade();
    SetFieldText(t.UserID, "DEALER01");
    SetFieldText(t.ManagerID, "DEALER01");
    SetFieldText(t.ClientID, "CLIENT0042");
    SetFieldText(t.Exchange, "NSEFO");
    std::memcpy(t.SecurityID, m.SecurityID, sizeof t.SecurityID);
    SetFieldText(t.SecurityType, "OPTIDX");
    SetFieldText(t.Symbol, "NIFTY");
    t.Side = side;
    t.Quantity = quantity;
    t.Price = price;
    t.Multiplier = 1;
    t.ProductType = 2;
    t.Master = &m;
    return t;
}

std::unique_ptr<CNetPositionManager> EngineWithPositions()
{
    auto engine = std::make_unique<CNetPositionManager>();
    engine->SetDownloadActive(true);
    for (int i = 0; i < kContracts; ++i)
        engine->OnTrade(TradeOf(i, 1, 75, 100.0 + i % 50), kPositionViewLive);
    return engine;
}

// The 100 ms drain: one tick for each of 10,000 distinct contracts, each revaluing its
// position (the price moves every drain, so no tick returns early).
void BM_DrainRevaluesPositions(benchmark::State& state)
{
    auto engine = EngineWithPositions();
    std::vector<VRK::Net::ContractKey> keys(kContracts);
    for (int i = 0; i < kContracts; ++i)
        keys[i] = VRK::Net::MakeContractKey("NSEFO", FieldText(Masters()[i].SecurityID));
    double step = 0;
    for (auto _ : state) {
        step += 0.05;
        for (int i = 0; i < kContracts; ++i)
            engine->OnPriceTick(keys[i], 101.0 + step, 100.9 + step, 101.1 + step, 99.0);
    }
    state.SetItemsProcessed(state.iterations() * kContracts);
    state.SetLabel("aim: a drain under 5 ms");
    benchmark::DoNotOptimize(engine->Totals());
}
BENCHMARK(BM_DrainRevaluesPositions)->Unit(benchmark::kMillisecond);

// The trade download: 100,000 trades over 10,000 positions while the download flag is set
// (no notices).
void BM_DownloadTradesIntoPositions(benchmark::State& state)
{
    // Each trade is fresh from its decoder, so its bytes are at hand: one buy and one sell
    // record, given each contract in turn.
    TradeRecord buy = TradeOf(0, 1, 75, 100.0);
    TradeRecord sell = TradeOf(0, 2, 50, 101.0);
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = EngineWithPositions();
        state.ResumeTiming();
        for (int n = 0; n < kTradesPerRun; ++n) {
            const int contract = (n * 7919) % kContracts;
            TradeRecord& trade = n % 2 == 0 ? buy : sell;
            const MasterRecord& m = Masters()[contract];
            std::memcpy(trade.SecurityID, m.SecurityID, sizeof trade.SecurityID);
            trade.Master = &m;
            trade.Price = 100.0 + contract % 50 + n % 2;
            engine->OnTrade(trade, kPositionViewLive);
        }
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTradesPerRun);
    state.SetLabel("aim: over 1,000,000 trades/s");
}
BENCHMARK(BM_DownloadTradesIntoPositions)->Unit(benchmark::kMillisecond);

}  // namespace
