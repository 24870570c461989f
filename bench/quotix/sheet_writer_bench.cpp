// One worker tick of a 500-row watch with 53 columns shown and every row's quote changed,
// through the sheet writer into a sink that keeps nothing (aim: under 2 ms); and the
// snapshot file of that sheet written once (aim: under 100 ms).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quotix/excel/sheet_link.h"
#include "quotix/excel/xlsx_snapshot_sink.h"

namespace {

using namespace VRK::Quotix;

constexpr int kRows = 500;

class NullSink final : public ISpreadsheetSink {
public:
    SinkAnswer Attach() override { return SinkAnswer::Done; }
    void OnExcelCommand() override {}
    SinkAnswer OpenWorkbook(const std::string&, const std::string&) override { return SinkAnswer::Done; }
    SinkAnswer SelectSheet(const std::string&) override { return SinkAnswer::Done; }
    SinkAnswer WriteText(int, int, std::string_view text) override { return Count(text.size()); }
    SinkAnswer WriteNumber(int, int, double) override { return Count(1); }
    SinkAnswer WriteTwoDecimal(int, int, double) override { return Count(1); }
    SinkAnswer WriteUnsigned(int, int, std::uint32_t) override { return Count(1); }
    SinkAnswer WriteInteger(int, int, std::int32_t) override { return Count(1); }
    SinkAnswer Clear(int, int) override { return Count(1); }
    SinkAnswer SuspendUpdates() override { return SinkAnswer::Done; }
    SinkAnswer ResumeUpdates() override { return SinkAnswer::Done; }
    void EndTick() override {}
    void Release() override {}
    std::size_t Writes = 0;

private:
    SinkAnswer Count(std::size_t n)
    {
        Writes += n;
        return SinkAnswer::Done;
    }
};

// Every known column the grid can show, one after the other: 53 sheet columns.
std::vector<SheetColumn> AllColumns()
{
    const char* names[] = {"Exchange", "SecurityType", "SecurityID", "Symbol", "Ser/Exp", "Option",
                           "StrikePrice", "BuyQty", "BuyPrice", "SellPrice", "SellQty", "LTP", "LTQty",
                           "Open", "High", "Low", "Close", "Percentage", "Difference", "LotSize", "NetQty",
                           "Volume", "OrderQty", "Iv", "Vega", "Theta", "Gamma", "Delta", "VegaLot",
                           "ThetaLot", "GammaLot", "DeltaLot", "BuyIv", "SellIv", "TradedTime", "UpdateTime",
                           "LTHigh", "LTLow", "OpenInt", "UpperBand", "LowerBand", "CloseIV", "RollOver",
                           "UL_SyntheticPrice", "ATP", "vWAP", "IssueStartDate", "OI Chng%", "PrevOI",
                           "ScriptID", "ISIN Code", "Script Name", "FloorPrice"};
    std::vector<SheetColumn> columns;
    int order = 0;
    for (const char* name : names)
        columns.push_back({name, true, order++});
    return columns;
}

struct Watch {
    std::vector<MasterRecord> masters = std::vector<MasterRecord>(kRows);
    std::vector<SheetRowRecord> records = std::vector<SheetRowRecord>(kRows);

    Watch()
    {
        for (int i = 0; i < kRows; ++i) {
            MasterRecord& m = masters[i];
            std::strcpy(m.Exchange, "NSEFO");
            std::snprintf(m.SecurityID, sizeof m.SecurityID, "%d", 35000 + i);
            std::snprintf(m.Symbol, sizeof m.Symbol, "SYM%d", i);
            std::strcpy(m.ExpiryDate, "25DEC2026");
            m.QtyMultiplier = 50;
            records[i].Master = &m;
        }
    }
    // Every field of every row moves.
    void Move(int tick)
    {
        for (auto& r : records) {
            const double p = 100 + tick * 0.05;
            r.Quote.SetLastPrice(p);
            r.Quote.SetBestBuyPrice(p - 0.05);
            r.Quote.SetBestSellPrice(p + 0.05);
            r.Quote.SetBestBuyQty(100 + tick);
            r.Quote.SetBestSellQty(200 + tick);
            r.Quote.SetLastQty(tick % 50 + 1);
            r.Quote.SetVolume(1000 + tick);
            r.Quote.SetHigh(p + 1);
            r.Quote.SetLow(p - 1);
            r.Quote.SetAveragePrice(p);
            r.Quote.SetOpenInterest(5000 + tick);
            r.Quote.SetLastTradeTime(1765800000 + tick);
            r.Quote.SetRecordTime(1765800000 + tick);
            r.Percentage = tick * 0.01;
            r.Difference = tick * 0.05;
            r.Iv = r.Vega = r.Theta = r.Gamma = r.Delta = tick * 0.001;
            r.NetQty = tick;
        }
    }
};

void SheetWriterTick(benchmark::State& state)
{
    ::setenv("TZ", "Asia/Kolkata", 1);
    auto sink = std::make_unique<NullSink>();
    NullSink* writes = sink.get();
    CSheetLink link(std::move(sink), "/tmp");
    link.SetWorkbookName("Watch.xlsx");
    link.SetOwnerName("Bench");
    link.SetEnabled(true);
    Watch watch;
    const auto columns = AllColumns();
    for (int i = 0; i < kRows; ++i)
        link.WriteGrid(&columns, watch.records[i], i, true);
    int tick = 1;
    for (auto _ : state) {
        state.PauseTiming();
        watch.Move(tick++);
        const std::size_t before = writes->Writes;
        state.ResumeTiming();
        for (const auto& record : watch.records)
            link.UpdateRow(record);
        link.EndTick();
        benchmark::DoNotOptimize(writes->Writes - before);
    }
}
BENCHMARK(SheetWriterTick)->Name("SheetWriter/Tick500x53")->Unit(benchmark::kMillisecond);

void SheetWriterSnapshot(benchmark::State& state)
{
    ::setenv("TZ", "Asia/Kolkata", 1);
    char pattern[] = "/tmp/korvu-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    auto sink = std::make_unique<XlsxSnapshotSink>();
    XlsxSnapshotSink* snapshot = sink.get();
    CSheetLink link(std::move(sink), folder);
    link.SetWorkbookName("Watch.xlsx");
    link.SetOwnerName("Bench");
    link.SetEnabled(true);
    Watch watch;
    watch.Move(1);
    const auto columns = AllColumns();
    for (int i = 0; i < kRows; ++i)
        link.WriteGrid(&columns, watch.records[i], i, true);
    int tick = 2;
    for (auto _ : state) {
        state.PauseTiming();
        snapshot->WriteNumber(2, 12, tick++);  // one changed cell makes the tick write the file
        state.ResumeTiming();
        link.EndTick();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(SheetWriterSnapshot)->Name("SheetWriter/Snapshot500x53")->Unit(benchmark::kMillisecond);

}  // namespace
