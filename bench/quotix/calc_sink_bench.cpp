// One worker tick of a 200-row watch with every quote column changed, through the sheet
// writer and the Calc sink into a headless office of the benchmark's own (aim: under
// 250 ms). Needs the Calc module and soffice; says so and measures nothing without them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "quotix/excel/sheet_link.h"
#include "quotix/excel/uno/tests/test_office.h"
#include "quotix/excel/uno_backend.h"

namespace {

using namespace VRK::Quotix;

constexpr int kRows = 200;

void BM_CalcSinkTickOf200ChangedRows(benchmark::State& state)
{
    Testing::CTestOffice office;
    bool skip = false;
    if (std::string why = office.Start("korvu-calc-bench", KORVU_CALC_MODULE_PATH, skip); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    CalcLinkOptions options;
    options.PipeName = office.Pipe;
    options.HiddenDocuments = true;
    CSheetLink link(std::make_unique<CCalcSink>(office.Module, options, SnapshotOptions{}), (office.Root / "app").string());
    link.SetWorkbookName("Watch.xlsx");
    link.SetOwnerName("Bench");
    link.SetEnabled(true);

    std::vector<SheetColumn> columns;
    const char* names[] = {"Exchange", "Symbol",   "BuyQty",  "BuyPrice", "SellPrice", "SellQty", "LTP",
                           "LTQty",    "Open",     "High",    "Low",      "Close",     "Volume",  "TradedTime",
                           "UpdateTime", "LTHigh", "LTLow",   "OpenInt",  "ATP",       "Percentage"};
    int order = 0;
    for (const char* name : names) {
        columns.push_back({name, true, order});
        ++order;
    }
    std::vector<MasterRecord> masters(kRows);
    std::vector<SheetRowRecord> records(kRows);
    for (int i = 0; i < kRows; ++i) {
        std::strcpy(masters[i].Exchange, "NSEFO");
        std::snprintf(masters[i].SecurityID, sizeof masters[i].SecurityID, "%d", 35000 + i);
        std::snprintf(masters[i].Symbol, sizeof masters[i].Symbol, "SYM%d", i);
        records[i].Master = &masters[i];
        link.WriteGrid(&columns, records[i], i, true);
    }
    link.ResumeUpdates();
    link.EndTick();

    double price = 100;
    for (auto _ : state) {
        price += 0.05;
        for (int i = 0; i < kRows; ++i) {
            BroadCastRecord& q = records[i].Quote;
            const auto n = static_cast<std::uint32_t>(price * 10) + static_cast<std::uint32_t>(i);
            q.SetBestBuyQty(n);
            q.SetBestBuyPrice(price + i);
            q.SetBestSellPrice(price + i + 0.05);
            q.SetBestSellQty(n + 1);
            q.SetLastPrice(price + i + 0.02);
            q.SetLastQty(n + 2);
            q.SetOpen(price + i - 1);
            q.SetHigh(price + i + 1);
            q.SetLow(price + i - 2);
            q.SetClose(price + i - 0.5);
            q.SetVolume(n * 10);
            q.SetLastTradeTime(1765000000 + n);
            q.SetRecordTime(1765000000 + n);
            q.SetLifeHigh(price + i + 10);
            q.SetLifeLow(price + i - 10);
            q.SetOpenInterest(n * 3);
            q.SetAveragePrice(price + i + 0.01);
            records[i].Percentage = price / 100;
            link.UpdateRow(records[i]);
        }
        link.EndTick();
    }
    if (!link.HasSheet())
        state.SkipWithError("the office let go of the sheet");
}
BENCHMARK(BM_CalcSinkTickOf200ChangedRows)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
