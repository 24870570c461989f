// The "Local Trade" dialog on the offscreen platform over a store of 100,000 trades: View of
// "All Data" (every trade listed into the dialog's grid), and the carry-forward View, which
// asks the closing prices of each trade's contract and nets the trades per position. Each
// figure is printed beside its aim ("aim_ms").
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateEdit>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "base/records/bhav_copy_store.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/delete_data_dialog.h"
#include "trades/trade_book_bridge.h"
#include "ui/message_box.h"

namespace {

using VRK::KORV::CDeleteData;
using VRK::KORV::CManualTradeProfile;
using VRK::KORV::CTradeBookBridge;
using VRK::KORV::TradeRecord;

constexpr int kTrades = 100'000;

// 100,000 trades of 500 contracts and 40 clients over about a day (held in memory only).
struct Desk {
    // The function gives a fixed time in nanoseconds, one second after the last trade made below,
    // so runs do not depend on the day they are made.
    CManualTradeProfile store{nullptr, [] { return std::int64_t{1'765'100'000} * 1'000'000'000; }};
    std::unique_ptr<CTradeBookBridge> bridge;
    VRK::UI::CScriptedMessageBox box;
    std::map<std::string, VRK::KORV::BhavCopyRecord> closing;
    std::unique_ptr<CDeleteData> dialog;

    Desk()
    {
        // Qt needs the application before the first widget; later Desks get the same one back.
        VRK::Bench::OffscreenApp();
        char text[64];
        // The remainders set the mix. 500 and 40 repeat together every 1,000 trades, so a contract
        // meets just two clients: i = 7 gives C7 and i = 507 gives C27. As 500 is even, a
        // contract's trades also stay on one side.
        for (int i = 0; i < kTrades; ++i) {
            TradeRecord t = VRK::KORV::MakeEmptyTrade();
            VRK::Bench::PutText(t.Exchange, i % 3 == 0 ? "NSEFO" : "NSECM");
            std::snprintf(text, sizeof text, "%d", 1000 + i % 500);
            VRK::Bench::PutText(t.SecurityID, text);
            VRK::Bench::PutText(t.SecurityType, "EQ");
            std::snprintf(text, sizeof text, "SYM%d", i % 500);
            VRK::Bench::PutText(t.Symbol, text);
            std::snprintf(text, sizeof text, "C%d", i % 40);
            VRK::Bench::PutText(t.ClientID, text);
            std::snprintf(text, sizeof text, "T%d", i);
            VRK::Bench::PutText(t.ExchangeTradeID, text);
            VRK::Bench::PutText(t.ExchangeOrderID, text);
            t.ExchangeTradeTime = (std::int64_t{1'765'000'000} + i) * 1'000'000'000;
            t.Side = static_cast<std::uint8_t>(1 + i % 2);
            // Quantities run from 1 to 997: i = 33 gives 1023 % 997 + 1 = 27. The largest product,
            // about 3.1 million, fits an int.
            t.Quantity = 1 + (i * 31) % 997;
            t.Price = 100 + (i % 1000) / 4.0;
            t.Multiplier = 1;
            t.Feature = 15;
            store.SaveTrade(t, false);
        }
        // Covers SYM0 to SYM499, the same names the trades use, so a lookup by a trade's symbol
        // finds a record.
        for (int s = 0; s < 500; ++s) {
            std::snprintf(text, sizeof text, "SYM%d", s);
            VRK::KORV::BhavCopyRecord& r = closing[text];
            r = {};
            r.v40125 = 100 + s;
            r.v40118 = 101 + s;
        }
        // Returns a pointer into the map, whose entries stay in place; nothing is added after this
        // point. The captured this ties the lookup to the Desk's address.
        store.SetBhavCopyLookup([this](VRK::KORV::BhavCopyRequest& request) -> const VRK::KORV::BhavCopyRecord* {
            const auto found = closing.find(request.symbol);
            return found != closing.end() ? &found->second : nullptr;
        });
        bridge = std::make_unique<CTradeBookBridge>(CTradeBookBridge::Services{});
        store.SetDeleteDataView(bridge.get());
        VRK::KORV::DeleteDataServices services;
        services.store = &store;
        services.bridge = bridge.get();
        services.box = &box;
        dialog = std::make_unique<CDeleteData>(std::move(services));
        // The trades fall on 6 and 7 December 2025 UTC, well inside these dates.
        dialog->findChild<QDateEdit*>("3016")->setDate({2025, 12, 1});
        dialog->findChild<QDateEdit*>("3017")->setDate({2025, 12, 31});
        dialog->resize(1400, 800);
        dialog->show();
        // Handles the events that showing the dialog has queued, so they are not charged to the
        // first timed View.
        QApplication::processEvents();
    }
    // The dialog goes first because its services point at the store, bridge and box. The store
    // then drops its pointer to the bridge, which is destroyed before the store.
    ~Desk()
    {
        dialog.reset();
        store.SetDeleteDataView(nullptr);
    }
    // The id is the button's object name and must exist, since findChild gives null for an unknown
    // one.
    void Choose(const char* id) { dialog->findChild<QRadioButton*>(id)->click(); }
};

void BM_DeleteDataViewAll100k(benchmark::State& state)
{
    Desk desk;
    for (auto _ : state) {
        desk.Choose("3003");
        desk.dialog->OnView();
        // repaint draws at once, where update would only queue the work and leave it out of the
        // timing.
        desk.dialog->Grid()->viewport()->repaint();
    }
    state.counters["rows"] = static_cast<double>(desk.dialog->Grid()->RowCount());
    state.counters["aim_ms"] = 1000;
}
BENCHMARK(BM_DeleteDataViewAll100k)->Unit(benchmark::kMillisecond);

void BM_DeleteDataCarryForwardView100k(benchmark::State& state)
{
    // Each call builds its own Desk before the loop, so filling the store is not timed and nothing
    // carries over from the other benchmark.
    Desk desk;
    for (auto _ : state) {
        desk.Choose("3020");
        desk.dialog->OnView();
        desk.dialog->Grid()->viewport()->repaint();
    }
    state.counters["rows"] = static_cast<double>(desk.dialog->Grid()->RowCount());
    state.counters["aim_ms"] = 2000;
}
BENCHMARK(BM_DeleteDataCarryForwardView100k)->Unit(benchmark::kMillisecond);

}  // namespace
