#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/records/trade_store.h"
#include "base/wire/tag_value.h"

using namespace VRK::KORV;
using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

constexpr int kTrades = 100'000;

// The server's trade messages of one busy day: distinct numbers, typical texts.
const std::vector<std::vector<std::uint8_t>>& TradeMessages()
{
    static const std::vector<std::vector<std::uint8_t>> messages = [] {
        std::vector<std::vector<std::uint8_t>> out;
        out.reserve(kTrades);
        CVRKTradeImpl codec;
        CTagValueMessage message;
        TradeRecord r = MakeEmptyTrade();
        std::strcpy(r.UserID, "DEALER01");
        std::strcpy(r.Exchange, "NSEFO");
        std::strcpy(r.SecurityType, "OPTIDX");
        std::strcpy(r.Symbol, "NIFTY");
        std::strcpy(r.ExpiryDate, "27MAR2026");
        std::strcpy(r.OptionType, "CE");
        std::strcpy(r.ClientID, "CLIENT0042");
        std::strcpy(r.MemberID, "90210");
        std::strcpy(r.CTCLID, "111111111111000");
        r.StrikePrice = 22500;
        r.Multiplier = 1;
        r.QtyMultiplier = 75;
        r.TickSize = 0.05;
        r.PriceDecimals = 2;
        r.ProductType = 3;
        for (int i = 1; i <= kTrades; ++i) {
            r.KORVTradeID = i;
            r.KORVOrderID = 500000 + i / 3;
            std::snprintf(r.ExchangeTradeID, sizeof r.ExchangeTradeID, "%d", 40000000 + i);
            std::snprintf(r.ExchangeOrderID, sizeof r.ExchangeOrderID, "1100000%09d", i / 3);
            std::snprintf(r.SecurityID, sizeof r.SecurityID, "%d", 35000 + i % 400);
            r.Side = static_cast<std::uint8_t>(1 + i % 2);
            r.Quantity = 75 * (1 + i % 4);
            r.Price = 100 + (i % 2000) * 0.05;
            r.ExchangeTradeTime = 1772699829 + i;
            message.ResetBody();
            codec.EncodeTrade(message, r, false, kTradeMessageCode, false);
            message.Finish();
            out.emplace_back(message.GetData(), message.GetData() + message.GetSize());
        }
        return out;
    }();
    return messages;
}

// The session's trade path: frame, key, body, then the per-owner map with the duplicate check.
void BM_DecodeTradesIntoStore(benchmark::State& state)
{
    const auto& messages = TradeMessages();
    for (auto _ : state) {
        auto store = std::make_unique<CVRKTrade>();
        const std::string owner = "ACCESS-1";
        for (const auto& bytes : messages) {
            CTagValueReader reader(bytes.data(), bytes.size());
            if (!reader.Frame())
                state.SkipWithError("trade message did not frame");
            TradeRecord record = MakeEmptyTrade();
            store->DecodeTradeKey(reader, record);
            store->DecodeTrade(reader, record);
            store->AddTrade(owner, record);
        }
        benchmark::DoNotOptimize(store.get());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}
BENCHMARK(BM_DecodeTradesIntoStore)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace
